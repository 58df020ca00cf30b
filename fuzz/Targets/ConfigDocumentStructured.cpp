// Valid saved documents with fields overwritten by fuzzed values and the
// checksum recomputed, so that inputs get past the checksum to the loader and
// the rules. The same checks as for plain bytes apply.
#include "FuzzSupport.h"

#include "Utilities/JsonUtilities.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using utils::json;

struct Base {
    json document; // the whole envelope; its checksum is recomputed
    json data;
    std::vector<json::json_pointer> leaves;
};

void collectLeaves(const json& value, const json::json_pointer& at, std::vector<json::json_pointer>& leaves)
{
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            collectLeaves(member, at / key, leaves);
        }
    } else if (value.is_array()) {
        for (size_t i = 0; i < value.size(); ++i) {
            collectLeaves(value[i], at / i, leaves);
        }
    } else {
        leaves.push_back(at);
    }
}

void setIndex(DllHandle handle, const char* id, size_t index)
{
    config_setIndex(handle, id, index);
}

// Saved documents of every product type the document accepts, every therapy
// mode and both patient types, in a program other than the first too.
std::vector<Base> makeBases()
{
    std::vector<Base> bases;
    for (const DeviceProductType type : {0u, 1u, 2u, 3u, 11u, 12u}) {
        fuzz::Handle probe;
        config_setDeviceProductType(probe.get(), type);
        const size_t modes = config_indexCount(probe.get(), "therapyMode");
        for (size_t mode = 0; mode < modes; ++mode) {
            for (size_t patient = 0; patient < 2; ++patient) {
                fuzz::Handle handle;
                config_setDeviceProductType(handle.get(), type);
                if (mode % 2 == 1) {
                    setIndex(handle.get(), "activeProgram", 1);
                    config_viewActiveProgram(handle.get());
                }
                setIndex(handle.get(), "patientType", patient);
                setIndex(handle.get(), "therapyMode", mode);
                Base base;
                base.document = json::parse(fuzz::saveConfiguration(handle.get()));
                base.data = base.document.at("data");
                collectLeaves(base.data, json::json_pointer{}, base.leaves);
                bases.push_back(std::move(base));
            }
        }
    }
    fuzz::check(!bases.empty(), "no base documents");
    return bases;
}

const std::vector<Base>& bases()
{
    static const std::vector<Base> all = makeBases();
    return all;
}

// Numbers near the grid points of a parameter and far away from them, and
// every other kind of JSON value.
json fuzzedValue(FuzzedDataProvider& input, const json& original, const Base& base)
{
    const double number = original.is_number() ? original.get<double>() : 0.0;
    switch (input.ConsumeIntegralInRange(0, 12)) {
    case 0: {
        static constexpr double steps[] = {0.01, 0.05, 0.1, 0.5, 1.0, 5.0};
        return number + input.PickValueInArray(steps) * input.ConsumeIntegralInRange(-10, 10);
    }
    case 1: {
        const float f = static_cast<float>(number);
        return static_cast<double>(std::nextafter(f, input.ConsumeBool() ? std::numeric_limits<float>::infinity()
                                                                         : -std::numeric_limits<float>::infinity()));
    }
    case 2:
        return input.ConsumeFloatingPoint<double>();
    case 3:
        return input.ConsumeIntegral<std::int64_t>();
    case 4:
        return input.ConsumeIntegral<std::uint64_t>();
    case 5:
        return input.ConsumeIntegralInRange(-3, 40);
    case 6:
        return input.ConsumeBool();
    case 7:
        return input.ConsumeRandomLengthString(40);
    case 8:
        return nullptr;
    case 9:
        return input.ConsumeBool() ? json::array() : json::array({original});
    case 10:
        return json::object();
    case 11:
        return static_cast<double>(input.ConsumeIntegral<std::int32_t>()) / 10.0;
    default:
        // The value of another field.
        return base.data.at(base.leaves[input.ConsumeIntegralInRange<size_t>(0, base.leaves.size() - 1)]);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    bases();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    FuzzedDataProvider input(bytes, size);
    const auto& all = bases();
    const Base& base = all[input.ConsumeIntegralInRange<size_t>(0, all.size() - 1)];
    json data = base.data;
    const int edits = input.ConsumeIntegralInRange(1, 6);
    for (int edit = 0; edit < edits && input.remaining_bytes() > 0; ++edit) {
        const auto& at = base.leaves[input.ConsumeIntegralInRange<size_t>(0, base.leaves.size() - 1)];
        if (!data.contains(at)) {
            continue; // its member was removed or replaced by an earlier edit
        }
        if (input.ConsumeIntegralInRange(0, 15) == 0) {
            json& parent = data[at.parent_pointer()];
            if (parent.is_object()) {
                parent.erase(at.back());
            } else {
                parent.erase(std::stoul(at.back()));
            }
            continue;
        }
        const json original = data[at];
        data[at] = fuzzedValue(input, original, base);
    }
    json document = base.document;
    try {
        document["checksum"] = utils::json_sha256(data);
    } catch (const std::exception&) {
        // A text that cannot be hashed keeps the base's checksum.
    }
    document["data"] = std::move(data);
    if (input.ConsumeIntegralInRange(0, 31) == 0) {
        document["version"] = fuzzedValue(input, document["version"], base);
    }
    const std::string text = document.dump(input.ConsumeIntegralInRange(-1, 3), ' ', false,
                                           json::error_handler_t::replace);
    fuzz::checkDocumentLoad(text.c_str(), text.size() + 1);
    return 0;
}
