// A host's sequence of configuration calls with fuzzed arguments: values of
// every type code with any bytes in the variant, NaNs, indices, program
// views, product types and options. After every step each parameter's value
// lies on its range; a NaN for a float parameter and a type code that does
// not fit are refused, and a refused write changes nothing; the saved
// document reloads.
#include "FuzzSupport.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

const std::vector<std::string>& ids()
{
    static const std::vector<std::string> all = fuzz::parameterIds();
    return all;
}

std::string pickId(FuzzedDataProvider& input)
{
    if (input.ConsumeIntegralInRange(0, 31) == 0) {
        return input.ConsumeRandomLengthString(24); // mostly unknown ids
    }
    return ids()[input.ConsumeIntegralInRange<size_t>(0, ids().size() - 1)];
}

int32_t pickTypeCode(FuzzedDataProvider& input)
{
    static constexpr int32_t known[] = {0, 1, 2, 3, 4, 5, 6, 100, 101, 102, 103, 104, 105, 106, 107,
                                        108, 109, 110, 111, 112, 113, 114};
    return input.ConsumeIntegralInRange(0, 7) == 0 ? input.ConsumeIntegral<int32_t>() : input.PickValueInArray(known);
}

// A variant as a host might fill it: often a value of the parameter's own
// kind on its grid or next to it, otherwise any bytes at all (bool bytes other
// than 0 and 1, any float bits, texts without a terminating zero).
ValueVariant fuzzedVariant(FuzzedDataProvider& input, DllHandle handle, const std::string& id)
{
    ValueVariant value;
    std::memset(&value, 0, sizeof value);
    const size_t count = config_indexCount(handle, id.c_str());
    if (count > 0 && input.ConsumeIntegralInRange(0, 3) != 0 &&
        config_valueOfIndex(handle, id.c_str(), input.ConsumeIntegralInRange<size_t>(0, count - 1), &value)) {
        switch (input.ConsumeIntegralInRange(0, 3)) {
        case 0:
            value.floatValue += 0.05f * static_cast<float>(input.ConsumeIntegralInRange(-20, 20));
            break;
        case 1:
            value.intValue += input.ConsumeIntegralInRange(-3, 3);
            break;
        default:
            break; // the grid value itself
        }
        return value;
    }
    const auto raw = input.ConsumeBytes<unsigned char>(sizeof value);
    if (!raw.empty()) {
        std::memcpy(&value, raw.data(), raw.size());
    }
    value.type = pickTypeCode(input);
    return value;
}

// A float that is no number, as a host's uninitialised value or 0/0 gives
// it: either sign, any payload.
ValueVariant notANumber(FuzzedDataProvider& input)
{
    ValueVariant value;
    std::memset(&value, 0, sizeof value);
    value.type = VALUE_VARIANT_FLOAT;
    const uint32_t bits = 0x7F800000u | input.ConsumeIntegralInRange<uint32_t>(1, 0x7FFFFFu) |
                          (input.ConsumeBool() ? 0x80000000u : 0u);
    std::memcpy(&value.floatValue, &bits, sizeof bits);
    return value;
}

bool isFloatParameter(DllHandle handle, const std::string& id)
{
    ValueVariant value{};
    return config_value(handle, id.c_str(), &value) && value.type == VALUE_VARIANT_FLOAT;
}

// A type code that does not fit the parameter: 1, 2, 4 and 5 fit only their
// own type, an enumeration takes every code from 100 up.
bool codeMisfits(DllHandle handle, const std::string& id, int32_t code)
{
    ValueVariant value{};
    if (!config_value(handle, id.c_str(), &value) || value.type == VALUE_VARIANT_NONE) {
        return false;
    }
    return value.type >= VALUE_VARIANT_BACKGROUND_PICTURE ? code < VALUE_VARIANT_BACKGROUND_PICTURE
                                                          : code != value.type;
}

// A write: a NaN for a float parameter and a type code that does not fit
// must be refused, and a refused write changes nothing. Where a NaN is
// refused, the saved documents before and after are compared as well; the
// value snapshot serves for the rest.
void setValue(DllHandle handle, const std::string& id, const ValueVariant& value)
{
    const bool nanForFloat = value.type == VALUE_VARIANT_FLOAT && std::isnan(value.floatValue) &&
                             isFloatParameter(handle, id);
    const bool misfit = codeMisfits(handle, id, value.type);
    const auto before = fuzz::values(handle);
    const std::string document = nanForFloat ? fuzz::saveConfiguration(handle) : std::string();
    const bool answer = config_setValue(handle, id.c_str(), &value);
    fuzz::check(!(nanForFloat && answer), "a NaN was taken", id);
    fuzz::check(!(misfit && answer), "a type code that does not fit was taken", id);
    if (!answer) {
        fuzz::check(fuzz::sameValues(fuzz::values(handle), before), "a refused write changed the configuration", id);
    }
    if (nanForFloat) {
        fuzz::check(fuzz::saveConfiguration(handle) == document, "a refused NaN changed the saved document", id);
    }
}

bool sameValue(const ValueVariant& a, const ValueVariant& b)
{
    if (a.type != b.type || a.unit != b.unit) {
        return false;
    }
    switch (a.type) {
    case VALUE_VARIANT_BOOL:
        return a.boolValue == b.boolValue;
    case VALUE_VARIANT_FLOAT:
        return std::memcmp(&a.floatValue, &b.floatValue, sizeof a.floatValue) == 0;
    case VALUE_VARIANT_STRING:
        return std::strncmp(a.stringValue, b.stringValue, sizeof a.stringValue) == 0;
    default:
        return a.intValue == b.intValue;
    }
}

// Every parameter holds a value of its range: its index lies inside the
// range and the range's value there is the parameter's value.
void checkRanges(DllHandle handle)
{
    for (const auto& id : ids()) {
        ValueVariant value{};
        fuzz::check(config_value(handle, id.c_str(), &value), "a parameter gives no value", id);
        const size_t count = config_indexCount(handle, id.c_str());
        const size_t index = config_index(handle, id.c_str());
        fuzz::check(index < count, "a parameter's index lies outside its range",
                    id + " index " + std::to_string(index) + " of " + std::to_string(count));
        ValueVariant ofIndex{};
        fuzz::check(config_valueOfIndex(handle, id.c_str(), index, &ofIndex), "the value of a parameter's index",
                    id);
        fuzz::check(sameValue(value, ofIndex), "a parameter's value is not the value of its index", id);
        // An unavailable parameter answers 0 for every index.
        const ValueState pastEnd = config_stateOfIndex(handle, id.c_str(), count);
        fuzz::check(pastEnd == (config_isAvailable(handle, id.c_str()) ? 2 : 0),
                    "an index past the range is not out of range", id);
    }
}

bool documentAcceptsProductType(DeviceProductType type)
{
    return type <= 3 || type == 11 || type == 12;
}

// The setter takes any product type, the document only some; a configuration
// of another type saves a document that is refused on load, as intended.
void checkReload(DllHandle handle)
{
    if (!documentAcceptsProductType(config_deviceProductType(handle))) {
        return;
    }
    const std::string text = fuzz::saveConfiguration(handle);
    if (text.empty()) {
        return; // no document under the current options
    }
    fuzz::Handle fresh;
    fuzz::check(config_loadFromJson(fresh.get(), text.c_str(), text.size() + 1), "a saved document does not reload",
                text);
}

void readAll(FuzzedDataProvider& input, DllHandle handle)
{
    const std::string id = pickId(input);
    const char* text = id.c_str();
    const size_t index = input.ConsumeIntegral<size_t>();
    const SpecialValue special = input.ConsumeIntegral<SpecialValue>();
    const ValueVariant variant = fuzzedVariant(input, handle, id);
    ValueVariant result{};
    config_index(handle, text);
    config_indexCount(handle, text);
    config_unit(handle, text);
    config_defaultIndex(handle, text);
    config_isEnabled(handle, text);
    config_isAvailable(handle, text);
    config_isProgramParameter(handle, text);
    config_stateOfIndex(handle, text, index);
    config_is(handle, text, &special);
    config_valueOfIndex(handle, text, index, &result);
    config_specialValueFromValue(handle, text, &variant);
    config_deviceProductType(handle);
}

DeviceProductType pickProductType(FuzzedDataProvider& input)
{
    static constexpr DeviceProductType known[] = {0, 1, 2, 3, 11, 12};
    return input.ConsumeIntegralInRange(0, 7) == 0 ? input.ConsumeIntegral<DeviceProductType>()
                                                   : input.PickValueInArray(known);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ids();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    FuzzedDataProvider input(bytes, size);
    fuzz::Handle handle;
    const DllHandle h = handle.get();
    // Start from any product type and therapy mode.
    config_setDeviceProductType(h, pickProductType(input));
    config_setIndex(h, "therapyMode", input.ConsumeIntegralInRange<size_t>(0, 15));
    checkRanges(h);

    for (int step = 0; step < 24 && input.remaining_bytes() > 0; ++step) {
        switch (input.ConsumeIntegralInRange(0, 10)) {
        case 0:
        case 1:
        case 2: {
            const std::string id = pickId(input);
            setValue(h, id, fuzzedVariant(input, h, id));
            break;
        }
        case 10: {
            const std::string id = pickId(input);
            setValue(h, id, notANumber(input));
            break;
        }
        case 3:
        case 4: {
            const std::string id = pickId(input);
            const size_t count = config_indexCount(h, id.c_str());
            const size_t index = input.ConsumeBool() ? input.ConsumeIntegralInRange<size_t>(0, count + 1)
                                                     : input.ConsumeIntegral<size_t>();
            config_setIndex(h, id.c_str(), index);
            break;
        }
        case 5:
            config_viewProgram(h, input.ConsumeBool() ? input.ConsumeIntegralInRange<size_t>(0, 5)
                                                      : input.ConsumeIntegral<size_t>());
            break;
        case 6:
            config_viewActiveProgram(h);
            break;
        case 7:
            config_setDeviceProductType(h, pickProductType(input));
            break;
        case 8: {
            const std::string key = input.ConsumeBool() ? "json.indent" : input.ConsumeRandomLengthString(12);
            const std::string value = input.ConsumeRandomLengthString(12);
            // Printing every log line would only slow the run down.
            if (key != "log.stdout") {
                set_option(h, key.c_str(), value.c_str());
            }
            break;
        }
        default:
            readAll(input, h);
            break;
        }
        checkRanges(h);
    }
    // Saving and loading cost more than a whole step; once per sequence.
    checkReload(h);
    return 0;
}
