// A clinician's session at the configuration, built from the domain rather
// than from raw bytes: a product type, then therapy mode, hose system and
// patient type from their enumerations, program views, switches, and values
// at, just inside and just outside each parameter's present limits, in every
// program. After every move each parameter's value lies on its range and
// within its constraints and a refused write has changed nothing; every 64
// moves and after the last, the saved document reloads to the same text.
#include "FuzzSupport.h"
#include "TherapyMoves.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using namespace fuzz::therapy;

const std::vector<std::string>& ids()
{
    static const std::vector<std::string> all = fuzz::parameterIds();
    return all;
}

// The input read front to back; an exhausted input ends the session.
class Reader {
public:
    Reader(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}

    bool done() const { return position_ >= size_; }
    size_t below(size_t count) { return done() ? 0 : bytes_[position_++] % count; }
    const std::string& parameter() { return ids()[below(ids().size())]; }

private:
    const uint8_t* bytes_;
    size_t size_;
    size_t position_ = 0;
};

// The indices a parameter accepts now: the lowest and highest whose state is
// selectable. None for a parameter that is not available or accepts nothing.
struct Limits {
    size_t count = 0;
    std::optional<size_t> lowest;
    std::optional<size_t> highest;
};

Limits limitsOf(DllHandle handle, const char* id)
{
    Limits limits;
    limits.count = config_indexCount(handle, id);
    for (size_t i = 0; i < limits.count; ++i) {
        if (config_stateOfIndex(handle, id, i) == 1) {
            if (!limits.lowest) {
                limits.lowest = i;
            }
            limits.highest = i;
        }
    }
    return limits;
}

ValueVariant valueOfIndex(DllHandle handle, const char* id, size_t index)
{
    ValueVariant value{};
    fuzz::check(config_valueOfIndex(handle, id, index, &value), "a parameter gives no value for an index", id);
    return value;
}

// The lockout time is fitted to the grid value nearest to its limit, which
// may lie up to half a grid step above it; its own constraint then excludes
// it, and the index below is the one it accepts.
template <typename T>
bool withinConstraints(const config::IParameter<T>& parameter, const std::string& id, unsigned index)
{
    if (parameter.stateOfIndex(index) != config::ValueState(3)) {
        return true;
    }
    return id == "inspTriggerLockoutTime" && (index == 0 || parameter.stateOfIndex(index - 1) == config::ValueState(1));
}

// The program name keeps at most eight blanks, digits and Latin letters.
bool cleanName(const std::string& name)
{
    return name.size() <= 8 &&
           name.find_first_not_of(" 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") == std::string::npos;
}

template <typename T>
void checkParameter(const config::IParameter<T>& parameter, const std::string& id)
{
    const unsigned index = parameter.index();
    fuzz::check(index < parameter.indexCount(), "a parameter's index lies outside its range",
                id + " index " + std::to_string(index) + " of " + std::to_string(parameter.indexCount()));
    if constexpr (std::is_same_v<T, std::string>) {
        fuzz::check(cleanName(parameter.value()), "the program name is not clean", parameter.value());
    } else {
        fuzz::check(fuzz::sameField(parameter.value(), parameter.valueOfIndex(index)),
                    "a parameter's value is not the value of its index", id);
        fuzz::check(withinConstraints(parameter, id, index), "a parameter's value is excluded by its constraints",
                    id + " index " + std::to_string(index));
    }
}

// Every parameter holds a value of its range, which its constraints accept;
// the text parameter, which has no grid, holds a clean name. Read through the
// configuration's own parameters: the exports answer from them, and a move
// needs the whole check.
void checkParameters(DllHandle handle)
{
    fuzz::inspect(handle, [](wyst::CallFrame& frame) {
        const auto& configuration = frame.configuration();
#define WYST_FUZZ_CHECK(id, Name, Type) checkParameter(configuration.id(), #id);
        ZELVO_THERAPY_PARAMETERS(WYST_FUZZ_CHECK, WYST_FUZZ_CHECK)
#undef WYST_FUZZ_CHECK
    });
}

// Saved, loaded into a fresh handle and saved again, a configuration gives the
// same text. Under an explicit view of another program the active program was
// last fitted under whatever held then, and the fresh handle fits it anew: its
// text must stay the same from the first reload on.
void checkDocument(DllHandle handle)
{
    const DeviceProductType type = config_deviceProductType(handle);
    if (!(type <= 3 || type == 11 || type == 12)) {
        return; // a product type the document does not take
    }
    const std::string saved = fuzz::saveConfiguration(handle);
    fuzz::Handle reloaded;
    fuzz::check(config_loadFromJson(reloaded.get(), saved.c_str(), saved.size() + 1),
                "a saved document does not reload", saved);
    const std::string again = fuzz::saveConfiguration(reloaded.get());
    bool viewsActive = false;
    fuzz::inspect(handle, [&](wyst::CallFrame& frame) {
        const auto& configuration = frame.configuration();
        viewsActive = !configuration.viewedProgram() ||
                      *configuration.viewedProgram() == static_cast<unsigned>(configuration.activeProgram().index());
    });
    if (viewsActive) {
        fuzz::check(again == saved, "a reloaded document saves to another text", saved + "\n---\n" + again);
        return;
    }
    fuzz::Handle second;
    fuzz::check(config_loadFromJson(second.get(), again.c_str(), again.size() + 1),
                "a saved document does not reload", again);
    const std::string third = fuzz::saveConfiguration(second.get());
    fuzz::check(third == again, "a reloaded document saves to another text", again + "\n---\n" + third);
}

// A write the parameter must refuse (an index out of range or excluded by a
// constraint, a code its range does not hold) changes nothing, and an index
// write answers false.
class Write {
public:
    Write(DllHandle handle, bool refused) : handle_(handle), refused_(refused)
    {
        if (refused_) {
            before_ = fuzz::values(handle);
        }
    }

    void checkAnswer(bool answer, const std::string& what) const
    {
        fuzz::check(!(refused_ && answer), "a refused write answered true", what);
        checkEffect(what);
    }

    void checkEffect(const std::string& what) const
    {
        if (refused_) {
            fuzz::check(fuzz::sameValues(before_, fuzz::values(handle_)), "a refused write changed the configuration",
                        what);
        }
    }

private:
    DllHandle handle_;
    bool refused_;
    zelvo::config::TherapyConfigurationValues before_;
};

bool refusedIndex(DllHandle handle, const char* id, size_t index)
{
    if (index >= config_indexCount(handle, id)) {
        return true;
    }
    return config_stateOfIndex(handle, id, index) == 3;
}

void setIndex(DllHandle handle, const std::string& id, size_t index)
{
    const Write write(handle, refusedIndex(handle, id.c_str(), index));
    write.checkAnswer(config_setIndex(handle, id.c_str(), index), id + " index " + std::to_string(index));
}

// A float written as a value; a float next to a grid value is fitted to it, so
// the write is refused when that index is.
void setFloat(DllHandle handle, const std::string& id, float value, std::optional<size_t> fittedIndex)
{
    ValueVariant variant = valueOfIndex(handle, id.c_str(), 0);
    variant.floatValue = value;
    const Write write(handle, fittedIndex && refusedIndex(handle, id.c_str(), *fittedIndex));
    // The answer of a value write only says the value was handed over.
    config_setValue(handle, id.c_str(), &variant);
    write.checkEffect(id + " value " + std::to_string(value));
}

std::optional<size_t> step(std::optional<size_t> index, int by, size_t count)
{
    if (!index || (by < 0 && *index == 0) || (by > 0 && *index + 1 >= count)) {
        return std::nullopt;
    }
    return by < 0 ? *index - 1 : *index + 1;
}

void placeAtLimit(DllHandle handle, const std::string& id, Place place)
{
    const Limits limits = limitsOf(handle, id.c_str());
    if (limits.count == 0) {
        return;
    }
    const bool isFloat = valueOfIndex(handle, id.c_str(), 0).type == VALUE_VARIANT_FLOAT;
    const auto gridValue = [&](size_t index) { return valueOfIndex(handle, id.c_str(), index).floatValue; };
    const auto index = [&](std::optional<size_t> i) {
        if (i) {
            setIndex(handle, id, *i);
        }
    };
    // A float beside a limit: a float step away, or halfway to the next grid value.
    const auto beside = [&](std::optional<size_t> limit, int by, bool halfway) {
        if (!isFloat || !limit) {
            return;
        }
        const float at = gridValue(*limit);
        const auto next = step(limit, by, limits.count);
        if (!halfway) {
            setFloat(handle, id, std::nextafter(at, by * std::numeric_limits<float>::infinity()), limit);
        } else if (next) {
            setFloat(handle, id, at + (gridValue(*next) - at) / 2.0f, std::nullopt);
        }
    };
    switch (place) {
    case Place::Lowest:
        return index(limits.lowest);
    case Place::Highest:
        return index(limits.highest);
    case Place::InsideLowest:
        return index(step(limits.lowest, 1, limits.count));
    case Place::InsideHighest:
        return index(step(limits.highest, -1, limits.count));
    case Place::BelowLowest:
        return index(step(limits.lowest, -1, limits.count));
    case Place::AboveHighest:
        return index(step(limits.highest, 1, limits.count));
    case Place::First:
        return setIndex(handle, id, 0);
    case Place::Last:
        return setIndex(handle, id, limits.count - 1);
    case Place::PastEnd:
        return setIndex(handle, id, limits.count);
    case Place::BelowLowestOffGrid:
        return beside(limits.lowest, -1, false);
    case Place::AboveHighestOffGrid:
        return beside(limits.highest, 1, false);
    case Place::BetweenLowest:
        return beside(limits.lowest, -1, true);
    case Place::BetweenHighest:
        return beside(limits.highest, 1, true);
    default:
        break;
    }
    if (!isFloat) {
        return;
    }
    constexpr float huge = std::numeric_limits<float>::max();
    constexpr float infinity = std::numeric_limits<float>::infinity();
    const float fixed[] = {infinity, -infinity, -huge, huge, -1.0f, 0.0f};
    setFloat(handle, id, fixed[static_cast<size_t>(place) - static_cast<size_t>(Place::PlusInfinity)], std::nullopt);
}

// An integer or enumeration code written as a value: refused unless its range
// holds it at an index its constraints accept.
void setCode(DllHandle handle, const std::string& id, int32_t code)
{
    const size_t count = config_indexCount(handle, id.c_str());
    ValueVariant variant = valueOfIndex(handle, id.c_str(), 0);
    if (variant.type == VALUE_VARIANT_FLOAT || variant.type == VALUE_VARIANT_BOOL ||
        variant.type == VALUE_VARIANT_STRING) {
        return;
    }
    bool refused = true;
    for (size_t i = 0; i < count && refused; ++i) {
        if (valueOfIndex(handle, id.c_str(), i).intValue == code) {
            refused = refusedIndex(handle, id.c_str(), i);
        }
    }
    variant.intValue = code;
    const Write write(handle, refused);
    config_setValue(handle, id.c_str(), &variant);
    write.checkEffect(id + " code " + std::to_string(code));
}

void setName(DllHandle handle, const char* name)
{
    ValueVariant variant = valueOfIndex(handle, "programName", 0);
    std::memset(variant.stringValue, 0, sizeof variant.stringValue);
    std::strncpy(variant.stringValue, name, sizeof variant.stringValue); // the longest fills it, unterminated
    config_setValue(handle, "programName", &variant);
}

// Every index's state, which runs each constraint of the parameter on it.
void probe(DllHandle handle, const std::string& id)
{
    const size_t count = config_indexCount(handle, id.c_str());
    for (size_t i = 0; i <= count; ++i) {
        const ValueState state = config_stateOfIndex(handle, id.c_str(), i);
        fuzz::check(i < count || state == 0 || state == 2, "an index past the range is in range", id);
    }
    config_isEnabled(handle, id.c_str());
}

void play(Reader& input, DllHandle handle)
{
    switch (static_cast<Move>(input.below(static_cast<size_t>(Move::Count)))) {
    case Move::ProductType:
        config_setDeviceProductType(handle, productTypes[input.below(std::size(productTypes))]);
        break;
    case Move::TherapyMode:
        setIndex(handle, "therapyMode", input.below(17));
        break;
    case Move::HoseSystem:
        setIndex(handle, "hoseSystem", input.below(4));
        break;
    case Move::PatientType:
        setIndex(handle, "patientType", input.below(3));
        break;
    case Move::View: {
        const size_t program = input.below(6);
        if (program == 4) {
            config_viewActiveProgram(handle);
        } else {
            config_viewProgram(handle, program == 5 ? SIZE_MAX : program);
        }
        break;
    }
    case Move::Limit: {
        const std::string& id = input.parameter();
        placeAtLimit(handle, id, static_cast<Place>(input.below(static_cast<size_t>(Place::Count))));
        break;
    }
    case Move::Switch: {
        const std::string& id = input.parameter();
        if (valueOfIndex(handle, id.c_str(), 0).type == VALUE_VARIANT_BOOL) {
            setIndex(handle, id, input.below(2));
        }
        break;
    }
    case Move::Code: {
        const std::string& id = input.parameter();
        setCode(handle, id, static_cast<int32_t>(input.below(256)) - 1);
        break;
    }
    case Move::Name:
        setName(handle, programNames[input.below(std::size(programNames))]);
        break;
    case Move::Probe:
        probe(handle, input.parameter());
        break;
    case Move::Count:
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ids();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    Reader input(bytes, size);
    fuzz::Handle handle;
    const DllHandle h = handle.get();
    config_setDeviceProductType(h, productTypes[input.below(std::size(productTypes))]);
    // Saving and reloading costs as much as some dozens of moves: every 64
    // moves, and after the last.
    for (int moves = 1; moves <= 256 && !input.done(); ++moves) {
        play(input, h);
        checkParameters(h);
        if (moves % 64 == 0 || input.done()) {
            checkDocument(h);
        }
    }
    return 0;
}
