// The configuration exports, called through the loaded library as a host
// calls them.
#include "WystHost.h"

#include "Utilities/ExtendedPrecision.h"
#include "Utilities/JsonUtilities.h"
#include "Utilities/SecureJsonObject.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace {

using utils::json;
using wysttest::Logs;

// The size of the comma-separated id list with its terminating zero: 1265 characters plus one, as
// ConfigParameterIds.BufferSizes asserts. parameterIds sizes its buffer to exactly this.
constexpr size_t idListSize = 1266;

// Indices past 32 bits where size_t holds them (a cut to 32 bits would make
// them small valid ones); the fallback, an index just as invalid, where not.
constexpr size_t wideIndex(unsigned long long value, size_t fallback)
{
    // std::numeric_limits<size_t>::digits counts the value bits. With a 64-bit size_t the value
    // passes through unchanged. With a 32-bit one, the cast would turn 1ull << 32 into 0, a valid
    // index, so the fallback is used instead.
    return std::numeric_limits<size_t>::digits > 32 ? static_cast<size_t>(value) : fallback;
}
// 4294967296 where size_t is 64 bits, otherwise SIZE_MAX. Tests pass it to every export that takes
// an index or a program number, so a 32-bit cut would show up as an accepted call.
constexpr size_t indexBeyond32Bits = wideIndex(1ull << 32, std::numeric_limits<size_t>::max());

using wysttest::Handle;

// Splits the export's text at each comma. The id after the last comma has no comma behind it, so
// it is pushed once the loop reaches the zero. For example, "a,b" gives {"a", "b"}, and an empty
// text gives one empty id.
std::vector<std::string> parameterIds()
{
    std::vector<char> buffer(idListSize, 'x');
    WYST_EXPORT(config_parameterIds)(buffer.data(), buffer.size());
    std::vector<std::string> ids;
    std::string current;
    for (const char* c = buffer.data(); *c != '\0'; ++c) {
        if (*c == ',') {
            ids.push_back(current);
            current.clear();
        } else {
            current += *c;
        }
    }
    ids.push_back(current);
    return ids;
}

// Every byte, padding included, gets the same fill pattern. Fields an export leaves unwritten
// therefore keep a known value. Whole variants can then be compared with memcmp, as
// SetIndexPastTheEndIsRefusedForEveryKind and RefusedReadLeavesTheResultUntouched do.
ValueVariant prefilled()
{
    ValueVariant variant;
    std::memset(&variant, 0x5A, sizeof variant);
    return variant;
}

// A refused read becomes a test failure naming the id. The variant is still returned, and then
// holds only the fill pattern.
ValueVariant valueOf(DllHandle handle, const char* id)
{
    ValueVariant variant = prefilled();
    EXPECT_TRUE(WYST_EXPORT(config_value)(handle, id, &variant)) << id;
    return variant;
}

float floatOf(DllHandle handle, const char* id)
{
    // Reads the float field whatever type code the export wrote, so callers use it only for ids
    // known to hold floats.
    return valueOf(handle, id).floatValue;
}

int32_t intOf(DllHandle handle, const char* id)
{
    return valueOf(handle, id).intValue;
}

ValueVariant makeFloat(float value)
{
    ValueVariant variant = prefilled();
    variant.type = VALUE_VARIANT_FLOAT;
    variant.floatValue = value;
    return variant;
}

// The type code is a parameter, so tests can send enumeration codes such as 101 or 500, or codes
// that fit no parameter.
ValueVariant makeInt(int32_t type, int32_t value)
{
    ValueVariant variant = prefilled();
    variant.type = type;
    variant.intValue = value;
    return variant;
}

ValueVariant makeBool(bool value)
{
    ValueVariant variant = prefilled();
    variant.type = VALUE_VARIANT_BOOL;
    variant.boolValue = value;
    return variant;
}

ValueVariant makeText(const char* text)
{
    ValueVariant variant = prefilled();
    variant.type = VALUE_VARIANT_STRING;
    // The string field is zeroed first, so every byte after the text is zero. strncpy copies at
    // most size minus one bytes, so the last byte stays zero and a longer text is cut.
    std::memset(variant.stringValue, 0, sizeof variant.stringValue);
    std::strncpy(variant.stringValue, text, sizeof variant.stringValue - 1);
    return variant;
}

bool setValue(DllHandle handle, const char* id, const ValueVariant& value)
{
    // The export takes the variant by pointer, so the reference's address is handed over.
    return WYST_EXPORT(config_setValue)(handle, id, &value);
}

// The document text; the size probe's log line is not kept.
std::string save(DllHandle handle)
{
    // The first call is a size probe with a one-byte temporary buffer. It answers the length
    // needed including the terminating zero, writes nothing and logs "buffer to small". The second
    // call must answer the same length. Cutting the shared log list back to linesBefore drops the
    // probe's line, and also any other line either call added.
    const size_t linesBefore = Logs::lines().size();
    const size_t needed = WYST_EXPORT(config_saveToJson)(handle, std::vector<char>(1).data(), 1);
    std::vector<char> buffer(needed);
    EXPECT_EQ(WYST_EXPORT(config_saveToJson)(handle, buffer.data(), buffer.size()), needed);
    Logs::lines().resize(linesBefore);
    return std::string(buffer.data());
}

bool load(DllHandle handle, const std::string& text)
{
    // The size passed includes the terminating zero of c_str(). SavedTextLoadsBack shows the
    // export also takes a size without it.
    return WYST_EXPORT(config_loadFromJson)(handle, text.c_str(), text.size() + 1);
}

// The lines of one call, as level and message.
std::vector<std::pair<std::string, std::string>> linesOf(const Logs& logs)
{
    // The file and signature are dropped, so a whole call's output can be compared at once against
    // a LevelAndMessage list.
    std::vector<std::pair<std::string, std::string>> result;
    for (size_t i = 0; i < logs.size(); ++i) {
        const auto line = logs.at(i);
        result.emplace_back(line.level, line.message);
    }
    return result;
}

using LevelAndMessage = std::vector<std::pair<std::string, std::string>>;

// ---------------------------------------------------------------------------
// Dispatch: null arguments and unknown ids of the fourteen exports that take
// an id.

struct DispatchingExport {
    // Printed with every failed expectation, so the failing row can be told apart.
    const char* name;
    // Must match, character for character, the signature field of the log line the export writes.
    const char* signature;
    // Whether a null handle, id or extra pointer writes exactly one "invalid input" ERROR line.
    // Otherwise no line at all is expected.
    bool logsNullInput;
    // Whether an unknown id writes exactly one "id not found: <id>" ERROR line. Otherwise no line
    // at all is expected.
    bool logsUnknownId;
    // Calls the export; a null pointer argument when nullExtra; answers
    // whether the result is the export's neutral one.
    std::function<bool(DllHandle, const char*, bool nullExtra)> callIsNeutral;
    // Whether the export takes a pointer besides the id that callIsNeutral can replace with null.
    bool hasExtraPointer;
};

// The neutral answer is zero for the index, count, unit, state and special-value exports, and
// false for the bool exports. Index arguments are always 0. The lambdas capture nothing, so the
// objects they point to are statics that outlive every call. result is one output buffer shared by
// both reading rows.
std::vector<DispatchingExport> dispatchingExports()
{
    static const SpecialValue special = 0;
    static ValueVariant result;
    static const ValueVariant floatValue = makeFloat(5.0f);
    return {
        {"config_index", "size_t config_index(DllHandle, const char*)", true, false,
         [](DllHandle h, const char* id, bool) { return WYST_EXPORT(config_index)(h, id) == 0; }, false},
        {"config_indexCount", "size_t config_indexCount(DllHandle, const char*)", true, false,
         [](DllHandle h, const char* id, bool) { return WYST_EXPORT(config_indexCount)(h, id) == 0; }, false},
        {"config_setIndex", "bool config_setIndex(DllHandle, const char*, size_t)", true, false,
         [](DllHandle h, const char* id, bool) { return !WYST_EXPORT(config_setIndex)(h, id, 0); }, false},
        {"config_unit", "Unit config_unit(DllHandle, const char*)", true, true,
         [](DllHandle h, const char* id, bool) { return WYST_EXPORT(config_unit)(h, id) == 0; }, false},
        {"config_defaultIndex", "size_t config_defaultIndex(DllHandle, const char*)", true, true,
         [](DllHandle h, const char* id, bool) { return WYST_EXPORT(config_defaultIndex)(h, id) == 0; }, false},
        {"config_isEnabled", "bool config_isEnabled(DllHandle, const char*)", true, true,
         [](DllHandle h, const char* id, bool) { return !WYST_EXPORT(config_isEnabled)(h, id); }, false},
        {"config_isAvailable", "bool config_isAvailable(DllHandle, const char*)", true, true,
         [](DllHandle h, const char* id, bool) { return !WYST_EXPORT(config_isAvailable)(h, id); }, false},
        {"config_isProgramParameter", "bool config_isProgramParameter(DllHandle, const char*)", true, true,
         [](DllHandle h, const char* id, bool) { return !WYST_EXPORT(config_isProgramParameter)(h, id); }, false},
        {"config_stateOfIndex", "config::ValueState config_stateOfIndex(DllHandle, const char*, size_t)", true, true,
         [](DllHandle h, const char* id, bool) { return WYST_EXPORT(config_stateOfIndex)(h, id, 0) == 0; }, false},
        {"config_is", "bool config_is(DllHandle, const char*, const config::SpecialValue&)", true, true,
         [](DllHandle h, const char* id, bool nullExtra) {
             // nullExtra replaces the pointer to the compared special value with null; otherwise
             // the static special value 0 is passed.
             return !WYST_EXPORT(config_is)(h, id, nullExtra ? nullptr : &special);
         },
         true},
        {"config_value", "bool config_value(DllHandle, const char*, ValueVariant*)", true, true,
         [](DllHandle h, const char* id, bool nullExtra) {
             // The shared static result is overwritten by each call that accepts the id; only the
             // answer is checked.
             return !WYST_EXPORT(config_value)(h, id, nullExtra ? nullptr : &result);
         },
         true},
        {"config_valueOfIndex", "bool config_valueOfIndex(DllHandle, const char*, size_t, ValueVariant*)", true, true,
         [](DllHandle h, const char* id, bool nullExtra) {
             return !WYST_EXPORT(config_valueOfIndex)(h, id, 0, nullExtra ? nullptr : &result);
         },
         true},
        {"config_setValue", "bool config_setValue(DllHandle, const char*, const ValueVariant&)", false, true,
         [](DllHandle h, const char* id, bool nullExtra) {
             // floatValue is a float variant made once with the fill pattern elsewhere. No row
             // reaches config_setValue with a known id and a real value, so these calls never
             // change the handle.
             return !WYST_EXPORT(config_setValue)(h, id, nullExtra ? nullptr : &floatValue);
         },
         true},
        {"config_specialValueFromValue",
         "config::SpecialValue config_specialValueFromValue(DllHandle, const char*, const ValueVariant&)", true, true,
         [](DllHandle h, const char* id, bool nullExtra) {
             return WYST_EXPORT(config_specialValueFromValue)(h, id, nullExtra ? nullptr : &floatValue) == 0;
         },
         true},
    };
}

TEST(ConfigDispatch, NullArgumentsGiveTheNeutralResult)
{
    // One handle serves all exports. The neutral calls pass a null handle, a null id or an unknown
    // id, so none of them changes it.
    Handle handle;
    Logs logs;
    for (const auto& exported : dispatchingExports()) {
        // Each export is tried once with a null handle and a known id, and once with a valid
        // handle and a null id.
        std::vector<std::pair<DllHandle, const char*>> calls = {{nullptr, "cpap"}, {handle, nullptr}};
        for (const auto& [h, id] : calls) {
            logs.clear();
            EXPECT_TRUE(exported.callIsNeutral(h, id, false)) << exported.name;
            if (exported.logsNullInput) {
                ASSERT_EQ(logs.size(), 1u) << exported.name;
                EXPECT_EQ(logs.at(0).level, "ERROR");
                EXPECT_EQ(logs.at(0).message, "invalid input");
                EXPECT_EQ(logs.at(0).signature, exported.signature);
                // The line must come from DllConfiguration.cpp. A check on the null input inside a
                // helper in another file would fail here.
                EXPECT_NE(logs.at(0).file.find("DllConfiguration.cpp"), std::string::npos);
            } else {
                EXPECT_EQ(logs.size(), 0u) << exported.name;
            }
        }
        // With a valid handle and a known id, only the extra pointer is null. The same neutral
        // answer and logging rule must hold.
        if (exported.hasExtraPointer) {
            logs.clear();
            EXPECT_TRUE(exported.callIsNeutral(handle, "cpap", true)) << exported.name;
            EXPECT_EQ(linesOf(logs), (exported.logsNullInput ? LevelAndMessage{{"ERROR", "invalid input"}}
                                                             : LevelAndMessage{}))
                << exported.name;
        }
    }
}

TEST(ConfigDispatch, UnknownIdsAreLoggedByElevenExportsOnly)
{
    Handle handle;
    Logs logs;
    std::string longId(300000, 'c');
    const std::vector<std::string> unknownIds = {"Cpap", "CPAP", "cpap ", "ActiveProgram", "", longId,
                                                 std::string(1, static_cast<char>(0xE9))};
    for (const auto& exported : dispatchingExports()) {
        for (const auto& id : unknownIds) {
            logs.clear();
            // The id's size is printed rather than the id, so the long id does not flood the
            // failure output.
            EXPECT_TRUE(exported.callIsNeutral(handle, id.c_str(), false)) << exported.name << " " << id.size();
            // The eleven rows with logsUnknownId are all but config_index, config_indexCount and
            // config_setIndex. Those three must stay silent on an unknown id.
            if (exported.logsUnknownId) {
                ASSERT_EQ(logs.size(), 1u) << exported.name;
                EXPECT_EQ(logs.at(0).level, "ERROR");
                EXPECT_EQ(logs.at(0).message, "id not found: " + id);
                EXPECT_EQ(logs.at(0).signature, exported.signature);
            } else {
                EXPECT_EQ(logs.size(), 0u) << exported.name;
            }
        }
    }
}

TEST(ConfigDispatch, EveryListedIdIsKnownToEveryExport)
{
    Handle handle;
    Logs logs;
    const auto ids = parameterIds();
    ASSERT_EQ(ids.size(), 79u);
    for (const auto& exported : dispatchingExports()) {
        for (const auto& id : ids) {
            exported.callIsNeutral(handle, id.c_str(), false);
        }
    }
    for (size_t i = 0; i < logs.size(); ++i) {
        EXPECT_EQ(logs.at(i).message.find("id not found"), std::string::npos) << logs.at(i).message;
    }
    // Bytes after the terminating zero are never part of the id.
    const char withTail[] = "cpap\0tail";
    // The array holds "cpap", a zero, "tail" and the literal's own zero. The export must stop at
    // the first zero and treat it as "cpap".
    EXPECT_EQ(WYST_EXPORT(config_unit)(handle, withTail), WYST_EXPORT(config_unit)(handle, "cpap"));
    EXPECT_NE(WYST_EXPORT(config_indexCount)(handle, withTail), 0u);
}

TEST(ConfigDispatch, ProgramAndDeviceParameters)
{
    Handle handle;
    size_t programParameters = 0;
    for (const auto& id : parameterIds()) {
        programParameters += WYST_EXPORT(config_isProgramParameter)(handle, id.c_str()) ? 1 : 0;
    }
    EXPECT_EQ(programParameters, 60u);
    EXPECT_FALSE(WYST_EXPORT(config_isProgramParameter)(handle, "activeProgram"));
    EXPECT_TRUE(WYST_EXPORT(config_isProgramParameter)(handle, "cpap"));
    // After program 2 is viewed, programName must still be classed as a program parameter and
    // pressureUnit must not.
    WYST_EXPORT(config_viewProgram)(handle, 2);
    EXPECT_TRUE(WYST_EXPORT(config_isProgramParameter)(handle, "programName"));
    EXPECT_FALSE(WYST_EXPORT(config_isProgramParameter)(handle, "pressureUnit"));
}

// ---------------------------------------------------------------------------
// Parameter properties.

TEST(ConfigProperties, IndicesStayBelowTheCountForEveryId)
{
    // For each listed id: at least one index, current and default index below the count, and every
    // index at or past the count answering state 2 when available, 0 when not. In-range indices
    // answer 1 or 3 when available, 0 when not. An unavailable parameter is not enabled and
    // matches none of the special values 0, 2 and 3. None of these calls may log.
    Handle handle;
    Logs logs;
    for (const auto& id : parameterIds()) {
        const size_t count = WYST_EXPORT(config_indexCount)(handle, id.c_str());
        EXPECT_GE(count, 1u) << id;
        EXPECT_LT(WYST_EXPORT(config_index)(handle, id.c_str()), count) << id;
        EXPECT_LT(WYST_EXPORT(config_defaultIndex)(handle, id.c_str()), count) << id;
        const bool available = WYST_EXPORT(config_isAvailable)(handle, id.c_str());
        EXPECT_EQ(WYST_EXPORT(config_stateOfIndex)(handle, id.c_str(), count), available ? 2 : 0) << id;
        // Indices beyond 32 bits are past the end, never cut to 32 bits.
        for (const size_t beyond : {std::numeric_limits<size_t>::max(), indexBeyond32Bits}) {
            EXPECT_EQ(WYST_EXPORT(config_stateOfIndex)(handle, id.c_str(), beyond), available ? 2 : 0) << id;
        }
        for (size_t index = 0; index < count; ++index) {
            const ValueState state = WYST_EXPORT(config_stateOfIndex)(handle, id.c_str(), index);
            EXPECT_TRUE(available ? (state == 1 || state == 3) : state == 0) << id << " " << index;
        }
        if (!available) {
            EXPECT_FALSE(WYST_EXPORT(config_isEnabled)(handle, id.c_str())) << id;
            for (const SpecialValue special : {0, 2, 3}) {
                EXPECT_FALSE(WYST_EXPORT(config_is)(handle, id.c_str(), &special)) << id;
            }
        }
    }
    EXPECT_EQ(logs.size(), 0u);
}

TEST(ConfigProperties, SetIndexPastTheEndIsRefusedForEveryKind)
{
    Handle handle;
    Logs logs;
    // One id for each value type the tests use: float, int, bool, text and enumeration. The text
    // id has a count of 1, so index 0 is its only valid one.
    for (const char* id : {"cpap", "displayBrightness", "bluetoothEnabled", "programName", "therapyMode"}) {
        const size_t count = WYST_EXPORT(config_indexCount)(handle, id);
        const size_t before = WYST_EXPORT(config_index)(handle, id);
        const ValueVariant valueBefore = valueOf(handle, id);
        // For cpap, whose count is 81, the message for count + 7 reads "Index out of range: 88
        // (size is 81)". Each refusal must write exactly one FATAL line.
        for (const size_t index : {count, count + 7, indexBeyond32Bits}) {
            logs.clear();
            EXPECT_FALSE(WYST_EXPORT(config_setIndex)(handle, id, index)) << id;
            ASSERT_EQ(logs.size(), 1u) << id;
            EXPECT_EQ(logs.at(0).level, "FATAL");
            EXPECT_EQ(logs.at(0).message,
                      "Index out of range: " + std::to_string(index) + " (size is " + std::to_string(count) + ")");
        }
        EXPECT_EQ(WYST_EXPORT(config_index)(handle, id), before) << id;
        const ValueVariant valueAfter = valueOf(handle, id);
        // Both variants start from the fill pattern, so a byte-wise comparison shows that no field
        // changed, the unused ones included.
        EXPECT_EQ(std::memcmp(&valueBefore, &valueAfter, sizeof valueAfter), 0) << id;
    }
}

TEST(ConfigProperties, SetIndexAnswersForTheValueAndMovesTheIndex)
{
    Handle handle;
    // Index 3 of displayBrightness must read back as the int value 40.
    EXPECT_TRUE(WYST_EXPORT(config_setIndex)(handle, "displayBrightness", 3));
    EXPECT_EQ(WYST_EXPORT(config_index)(handle, "displayBrightness"), 3u);
    EXPECT_EQ(intOf(handle, "displayBrightness"), 40);

    // programName offers one value, the empty name.
    EXPECT_EQ(WYST_EXPORT(config_indexCount)(handle, "programName"), 1u);
    // Setting a text other than the one offered value is accepted. The index stays 0, and
    // setIndex(0) then puts the empty name back.
    EXPECT_TRUE(setValue(handle, "programName", makeText("Night")));
    EXPECT_STREQ(valueOf(handle, "programName").stringValue, "Night");
    EXPECT_EQ(WYST_EXPORT(config_index)(handle, "programName"), 0u);
    EXPECT_TRUE(WYST_EXPORT(config_setIndex)(handle, "programName", 0));
    EXPECT_STREQ(valueOf(handle, "programName").stringValue, "");
}

// Finds an available parameter with an index that a constraint excludes.
bool findConstrainedIndex(DllHandle handle, std::string& idOut, size_t& indexOut)
{
    for (const auto& id : parameterIds()) {
        const size_t count = WYST_EXPORT(config_indexCount)(handle, id.c_str());
        for (size_t index = 0; index < count; ++index) {
            if (WYST_EXPORT(config_stateOfIndex)(handle, id.c_str(), index) == 3) {
                idOut = id;
                indexOut = index;
                return true;
            }
        }
    }
    return false;
}

TEST(ConfigRules, ConstrainedIndexIsRefusedButSetValueStillAnswersTrue)
{
    Handle handle;
    std::string id;
    size_t index = 0;
    ASSERT_TRUE(findConstrainedIndex(handle, id, index)) << "the defaults constrain some value";
    const std::string before = save(handle);
    const size_t indexBefore = WYST_EXPORT(config_index)(handle, id.c_str());

    EXPECT_FALSE(WYST_EXPORT(config_setIndex)(handle, id.c_str(), index)) << id;
    EXPECT_EQ(save(handle), before);

    ValueVariant excluded = prefilled();
    ASSERT_TRUE(WYST_EXPORT(config_valueOfIndex)(handle, id.c_str(), index, &excluded));
    EXPECT_TRUE(WYST_EXPORT(config_setValue)(handle, id.c_str(), &excluded)) << id;
    EXPECT_EQ(WYST_EXPORT(config_index)(handle, id.c_str()), indexBefore) << id;
    EXPECT_EQ(save(handle), before);
}

TEST(ConfigRules, AvailabilityFollowsTheTherapyMode)
{
    Handle handle;
    const size_t modes = WYST_EXPORT(config_indexCount)(handle, "therapyMode");
    bool seenAvailable = false;
    bool seenUnavailable = false;
    for (size_t i = 0; i < modes; ++i) {
        ValueVariant mode = prefilled();
        ASSERT_TRUE(WYST_EXPORT(config_valueOfIndex)(handle, "therapyMode", i, &mode));
        EXPECT_EQ(mode.type, 112);
        EXPECT_TRUE(setValue(handle, "therapyMode", mode));
        const bool cpapMode = intOf(handle, "therapyMode") == 0;
        EXPECT_EQ(WYST_EXPORT(config_isAvailable)(handle, "cpap"), cpapMode) << mode.intValue;
        (cpapMode ? seenAvailable : seenUnavailable) = true;
        if (!cpapMode) {
            EXPECT_FALSE(WYST_EXPORT(config_isEnabled)(handle, "cpap"));
            // While cpap is unavailable, even index 0 answers state 0.
            EXPECT_EQ(WYST_EXPORT(config_stateOfIndex)(handle, "cpap", 0), 0);
        }
    }
    EXPECT_TRUE(seenAvailable);
    EXPECT_TRUE(seenUnavailable);
}

TEST(ConfigRules, SpecialValuesOfTheCurrentValue)
{
    Handle handle;
    Logs logs;
    // reminderFilterChangeInterval is switched off (-1) by default.
    const SpecialValue none = 0;
    const SpecialValue off = 2;
    ASSERT_TRUE(WYST_EXPORT(config_isAvailable)(handle, "reminderFilterChangeInterval"));
    EXPECT_TRUE(WYST_EXPORT(config_is)(handle, "reminderFilterChangeInterval", &off));
    EXPECT_FALSE(WYST_EXPORT(config_is)(handle, "reminderFilterChangeInterval", &none));
    // Setting 5 leaves the off state, so the current value now matches special value 0 rather than
    // 2.
    EXPECT_TRUE(setValue(handle, "reminderFilterChangeInterval", makeInt(VALUE_VARIANT_INT, 5)));
    EXPECT_EQ(intOf(handle, "reminderFilterChangeInterval"), 5);
    EXPECT_TRUE(WYST_EXPORT(config_is)(handle, "reminderFilterChangeInterval", &none));
    EXPECT_FALSE(WYST_EXPORT(config_is)(handle, "reminderFilterChangeInterval", &off));

    const ValueVariant minusOne = makeInt(VALUE_VARIANT_INT, -1);
    const ValueVariant four = makeInt(VALUE_VARIANT_INT, 4);
    const std::string before = save(handle);
    EXPECT_EQ(WYST_EXPORT(config_specialValueFromValue)(handle, "reminderFilterChangeInterval", &minusOne), 2);
    EXPECT_EQ(WYST_EXPORT(config_specialValueFromValue)(handle, "reminderFilterChangeInterval", &four), 0);
    const ValueVariant zeroMode = makeInt(114, 0);
    // An enumeration value of 0, sent under code 114, classifies as special value 3 for
    // inspTriggerSensitivity.
    EXPECT_EQ(WYST_EXPORT(config_specialValueFromValue)(handle, "inspTriggerSensitivity", &zeroMode), 3);
    // Exact only: close to the special value is no match.
    const ValueVariant almostOff = makeFloat(-0.999f);
    EXPECT_EQ(WYST_EXPORT(config_specialValueFromValue)(handle, "alarmLimitApnea", &almostOff), 0);
    const ValueVariant apneaOff = makeFloat(-1.0f);
    EXPECT_EQ(WYST_EXPORT(config_specialValueFromValue)(handle, "alarmLimitApnea", &apneaOff), 2);
    EXPECT_EQ(save(handle), before);
    EXPECT_EQ(logs.size(), 0u);
}

// ---------------------------------------------------------------------------
// Values.

TEST(ConfigValues, ValueVariantLayout)
{
    // These offsets fix the layout a separately built host relies on. There are 4 padding bytes
    // between floatValue and doubleValue, and 3 after boolValue. prefilled gives them the fill
    // pattern too.
    EXPECT_EQ(sizeof(ValueVariant), 72u);
    EXPECT_EQ(offsetof(ValueVariant, type), 0u);
    EXPECT_EQ(offsetof(ValueVariant, unit), 4u);
    EXPECT_EQ(offsetof(ValueVariant, floatValue), 8u);
    EXPECT_EQ(offsetof(ValueVariant, doubleValue), 16u);
    EXPECT_EQ(offsetof(ValueVariant, boolValue), 24u);
    EXPECT_EQ(offsetof(ValueVariant, intValue), 28u);
    EXPECT_EQ(offsetof(ValueVariant, uintValue), 32u);
    EXPECT_EQ(offsetof(ValueVariant, stringValue), 36u);
}

TEST(ConfigValues, ReadsEachKindWithItsCodeAndUnit)
{
    Handle handle;
    Logs logs;
    struct Case {
        const char* id;
        int32_t type;
    };
    for (const Case& c : {Case{"cpap", 2}, Case{"activeProgram", 4}, Case{"bluetoothEnabled", 1},
                          Case{"programName", 5}, Case{"therapyMode", 112}, Case{"o2CellControl", 110},
                          Case{"guiLanguagePrimary", 106}, Case{"guiLanguageSecondary", 106},
                          Case{"guiBackgroundPicture", 100}, Case{"inspTriggerSensitivity", 114},
                          Case{"guiTimeFormat", 113}}) {
        ValueVariant variant = prefilled();
        variant.floatValue = 1.5f;
        ASSERT_TRUE(WYST_EXPORT(config_value)(handle, c.id, &variant)) << c.id;
        EXPECT_EQ(variant.type, c.type) << c.id;
        EXPECT_EQ(variant.unit, WYST_EXPORT(config_unit)(handle, c.id)) << c.id;
        if (c.type != 2) {
            EXPECT_EQ(variant.floatValue, 1.5f) << c.id;
        }
        if (c.type != 5) {
            for (char byte : variant.stringValue) {
                EXPECT_EQ(byte, '\0') << c.id;
            }
        }
    }
    // cpap has unit 1 and a default of 4.0. activeProgram starts at 1, and the default programName
    // is empty with every byte of the string field zero.
    EXPECT_EQ(WYST_EXPORT(config_unit)(handle, "cpap"), 1);
    EXPECT_EQ(floatOf(handle, "cpap"), 4.0f);
    EXPECT_EQ(intOf(handle, "activeProgram"), 1);
    const ValueVariant name = valueOf(handle, "programName");
    for (char byte : name.stringValue) {
        EXPECT_EQ(byte, '\0');
    }
    EXPECT_EQ(logs.size(), 0u);
}

TEST(ConfigValues, RefusedReadLeavesTheResultUntouched)
{
    Handle handle;
    Logs logs;
    ValueVariant variant = makeInt(VALUE_VARIANT_INT, 7);
    const ValueVariant before = variant;
    EXPECT_FALSE(WYST_EXPORT(config_value)(handle, "CPAP", &variant));
    EXPECT_FALSE(WYST_EXPORT(config_valueOfIndex)(handle, "cpap", 81, &variant));
    EXPECT_FALSE(WYST_EXPORT(config_valueOfIndex)(handle, "cpap", indexBeyond32Bits, &variant));
    EXPECT_EQ(std::memcmp(&variant, &before, sizeof variant), 0);
    // The third message must print the full 64-bit number, which shows the index was not cut
    // before the range check.
    EXPECT_EQ(linesOf(logs), (LevelAndMessage{{"ERROR", "id not found: CPAP"},
                                              {"FATAL", "Index out of range: 81 (size is 81)"},
                                              {"FATAL", "Index out of range: " + std::to_string(indexBeyond32Bits) +
                                                            " (size is 81)"}}));
    EXPECT_EQ(logs.at(1).signature, "bool config_valueOfIndex(DllHandle, const char*, size_t, ValueVariant*)");
}

TEST(ConfigValues, ValueOfIndexCoversTheRangeOfEveryKind)
{
    Handle handle;
    Logs logs;
    ValueVariant first = prefilled();
    ValueVariant last = prefilled();
    ASSERT_TRUE(WYST_EXPORT(config_valueOfIndex)(handle, "cpap", 0, &first));
    ASSERT_TRUE(WYST_EXPORT(config_valueOfIndex)(handle, "cpap", 80, &last));
    EXPECT_EQ(first.floatValue, 4.0f);
    EXPECT_FLOAT_EQ(last.floatValue, 20.0f);
    for (const auto& id : parameterIds()) {
        const size_t count = WYST_EXPORT(config_indexCount)(handle, id.c_str());
        ValueVariant variant = prefilled();
        EXPECT_TRUE(WYST_EXPORT(config_valueOfIndex)(handle, id.c_str(), 0, &variant)) << id;
        // count - 1 relies on every count being at least 1, which
        // IndicesStayBelowTheCountForEveryId checks.
        EXPECT_TRUE(WYST_EXPORT(config_valueOfIndex)(handle, id.c_str(), count - 1, &variant)) << id;
        logs.clear();
        EXPECT_FALSE(WYST_EXPORT(config_valueOfIndex)(handle, id.c_str(), count, &variant)) << id;
        EXPECT_EQ(linesOf(logs), (LevelAndMessage{{"FATAL", "Index out of range: " + std::to_string(count) +
                                                                " (size is " + std::to_string(count) + ")"}}))
            << id;
    }
    // Reading by index changes nothing.
    EXPECT_EQ(WYST_EXPORT(config_index)(handle, "cpap"), 0u);
    EXPECT_EQ(floatOf(handle, "cpap"), 4.0f);
}

TEST(ConfigValues, WritesEachKind)
{
    Handle handle;
    Logs logs;
    // A float between two grid values is fitted to the range.
    ASSERT_TRUE(WYST_EXPORT(config_isAvailable)(handle, "ipap"));
    EXPECT_TRUE(setValue(handle, "ipap", makeFloat(12.3f)));
    const float ipap = floatOf(handle, "ipap");
    // 12.3 is not one of ipap's grid values. Either neighbour is accepted, but the value read back
    // must equal the grid value at ipap's new index.
    EXPECT_TRUE(ipap == 12.2f || ipap == 12.4f) << ipap;
    ValueVariant atIndex = prefilled();
    WYST_EXPORT(config_valueOfIndex)(handle, "ipap", WYST_EXPORT(config_index)(handle, "ipap"), &atIndex);
    EXPECT_EQ(atIndex.floatValue, ipap);

    EXPECT_TRUE(setValue(handle, "displayBrightness", makeInt(VALUE_VARIANT_INT, 70)));
    EXPECT_EQ(intOf(handle, "displayBrightness"), 70);

    EXPECT_TRUE(setValue(handle, "autoLockTouch", makeBool(true)));
    EXPECT_TRUE(valueOf(handle, "autoLockTouch").boolValue);
    // Any byte other than zero is true.
    ValueVariant odd = makeBool(false);
    const unsigned char two = 2;
    std::memcpy(&odd.boolValue, &two, 1);
    EXPECT_TRUE(setValue(handle, "autoLockTouch", makeBool(false)));
    EXPECT_FALSE(valueOf(handle, "autoLockTouch").boolValue);
    EXPECT_TRUE(setValue(handle, "autoLockTouch", odd));
    EXPECT_TRUE(valueOf(handle, "autoLockTouch").boolValue);

    EXPECT_TRUE(setValue(handle, "programName", makeText("Day 2")));
    EXPECT_STREQ(valueOf(handle, "programName").stringValue, "Day 2");

    // An enumeration takes the int field under any code from 100 up.
    EXPECT_TRUE(setValue(handle, "guiLanguagePrimary", makeInt(101, 3)));
    EXPECT_EQ(intOf(handle, "guiLanguagePrimary"), 3);
    EXPECT_TRUE(setValue(handle, "guiLanguagePrimary", makeInt(500, 4)));
    EXPECT_EQ(intOf(handle, "guiLanguagePrimary"), 4);
    EXPECT_EQ(logs.size(), 0u);
}

// Every code a host could send that does not fit some value type.
constexpr int32_t typeCodes[] = {-1, 0, 1, 2, 3, 4, 5, 6, 7, 99, 100, 106, 112, 114, 115, 500};

bool fits(int32_t parameterType, int32_t code)
{
    // For example, a parameter of code 106 fits code 500 but not 99, while a parameter of code 1
    // fits only 1.
    return parameterType >= VALUE_VARIANT_BACKGROUND_PICTURE ? code >= VALUE_VARIANT_BACKGROUND_PICTURE
                                                             : code == parameterType;
}

// The zero value of the parameter's own type, as the conversion gave it for a
// code that did not fit.
ValueVariant zeroOf(int32_t parameterType)
{
    // Only the bool, float, int and string fields are zeroed; the double and unsigned fields keep
    // the fill pattern.
    ValueVariant variant = prefilled();
    variant.type = parameterType;
    variant.boolValue = false;
    variant.floatValue = 0.0f;
    variant.intValue = 0;
    std::memset(variant.stringValue, 0, sizeof variant.stringValue);
    return variant;
}

TEST(ConfigValues, WrongTypeCodeIsRefusedWithNothingChanged)
{
    Logs logs;
    size_t cases = 0;
    for (const std::string& parameter : parameterIds()) {
        const char* id = parameter.c_str();
        // A fresh handle per parameter, so changes made for one id cannot affect the next.
        Handle handle;
        const int32_t parameterType = valueOf(handle, id).type;
        // Off the zero value where the range allows, so that handing it over shows.
        const size_t count = WYST_EXPORT(config_indexCount)(handle, id);
        // Either call may be refused, for example by a constraint. Both answers are ignored; the
        // aim is only to move the parameter off its default where the range allows.
        WYST_EXPORT(config_setIndex)(handle, id, count / 2);
        WYST_EXPORT(config_setIndex)(handle, id, count - 1);
        const std::string before = save(handle);
        const size_t index = WYST_EXPORT(config_index)(handle, id);
        const ValueVariant zero = zeroOf(parameterType);
        // The special value a zero of the parameter's own type gives. A refused variant must
        // classify the same way.
        const SpecialValue zeroSpecial = WYST_EXPORT(config_specialValueFromValue)(handle, id, &zero);
        for (const int32_t code : typeCodes) {
            if (fits(parameterType, code)) {
                continue;
            }
            ++cases;
            const std::string what = parameter + " code " + std::to_string(code);
            ValueVariant variant = prefilled();
            variant.type = code;
            logs.clear();
            EXPECT_FALSE(setValue(handle, id, variant)) << what;
            LevelAndMessage expected;
            // An enumeration parameter writes "Wrong enum type" first. After that, every parameter
            // writes the unknown-type line and the line saying nothing changed.
            if (parameterType >= VALUE_VARIANT_BACKGROUND_PICTURE) {
                expected.emplace_back("ERROR", "Wrong enum type");
            }
            expected.emplace_back("ERROR", "Unknown type '" + std::to_string(code) + "'");
            expected.emplace_back("ERROR", "Type '" + std::to_string(code) + "' does not fit '" + parameter +
                                               "', nothing changed");
            EXPECT_EQ(linesOf(logs), expected) << what;
            EXPECT_EQ(WYST_EXPORT(config_index)(handle, id), index) << what;
            EXPECT_EQ(WYST_EXPORT(config_specialValueFromValue)(handle, id, &variant), zeroSpecial) << what;
            EXPECT_TRUE(save(handle) == before) << what << ": the saved document changed";
        }
    }
    // 63 parameters of a plain type refuse 15 of the codes each, 16 enumerations 10.
    EXPECT_EQ(cases, 63u * 15u + 16u * 10u);
}

// The float parameters with the smallest and largest value of each range.
struct FloatParameter {
    std::string id;
    float lowest;
    float highest;
};

// The minimum and maximum are taken over every index, so no order of a grid's values is assumed.
// Each value is read through valueOfIndex with the fill pattern underneath.
std::vector<FloatParameter> floatParameters(DllHandle handle)
{
    std::vector<FloatParameter> result;
    for (const std::string& id : parameterIds()) {
        if (valueOf(handle, id.c_str()).type != VALUE_VARIANT_FLOAT) {
            continue;
        }
        FloatParameter parameter{id, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
        const size_t count = WYST_EXPORT(config_indexCount)(handle, id.c_str());
        for (size_t i = 0; i < count; ++i) {
            ValueVariant value = prefilled();
            EXPECT_TRUE(WYST_EXPORT(config_valueOfIndex)(handle, id.c_str(), i, &value)) << id;
            parameter.lowest = std::min(parameter.lowest, value.floatValue);
            parameter.highest = std::max(parameter.highest, value.floatValue);
        }
        result.push_back(parameter);
    }
    return result;
}

// Moves a parameter off its first grid value, where a fitted NaN would land.
void leaveFirstIndex(DllHandle handle, const std::string& id)
{
    // The loop tries indices from the highest down to 1 and stops at the first one accepted. For a
    // count of 3 it tries 2, then 1. With a count of 1 the body never runs and the parameter stays
    // at index 0.
    for (size_t i = WYST_EXPORT(config_indexCount)(handle, id.c_str()); i-- > 1;) {
        if (WYST_EXPORT(config_setIndex)(handle, id.c_str(), i)) {
            return;
        }
    }
}

TEST(ConfigValues, NaNIsRefusedAndInfinitiesGoToTheRangeEnds)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    const Handle defaults;
    const std::vector<FloatParameter> parameters = floatParameters(defaults);
    ASSERT_EQ(parameters.size(), 44u);
    Logs logs;
    for (const FloatParameter& parameter : parameters) {
        const char* id = parameter.id.c_str();
        for (const float request : {nan, -nan, inf, -inf}) {
            const std::string what = parameter.id + " " + std::to_string(request);
            Handle handle;
            leaveFirstIndex(handle, id);
            const std::string before = save(handle);
            const size_t index = WYST_EXPORT(config_index)(handle, id);
            logs.clear();
            const bool answer = setValue(handle, id, makeFloat(request));
            const size_t lines = logs.size();
            // NaN in either sign must be refused with one ERROR line carrying setValue's
            // signature. The document and index stay as before.
            if (std::isnan(request)) {
                EXPECT_FALSE(answer) << what;
                EXPECT_TRUE(save(handle) == before) << what << ": the saved document changed";
                EXPECT_EQ(WYST_EXPORT(config_index)(handle, id), index) << what;
                ASSERT_EQ(lines, 1u) << what;
                EXPECT_EQ(logs.at(0).level, "ERROR");
                EXPECT_EQ(logs.at(0).signature, "bool config_setValue(DllHandle, const char*, const ValueVariant&)");
                const std::string message = logs.at(0).message;
                EXPECT_EQ(message.rfind("config_setValue threw exception: ", 0), 0u) << message;
                EXPECT_NE(message.find(": NaN is not a value, nothing changed"), std::string::npos) << message;
                continue;
            }
            // Exactly what the range's end value itself gives.
            Handle end;
            leaveFirstIndex(end, id);
            EXPECT_TRUE(answer) << what;
            EXPECT_TRUE(setValue(end, id, makeFloat(request > 0 ? parameter.highest : parameter.lowest))) << what;
            EXPECT_TRUE(save(handle) == save(end)) << what << ": not what the range's end value gives";
            EXPECT_EQ(lines, 0u) << what;
        }
    }
}

TEST(ConfigValues, NaNAndInfinitiesHaveNoSpecialValue)
{
    Handle handle;
    Logs logs;
    const std::string before = save(handle);
    const ValueVariant off = makeFloat(-1.0f);
    ASSERT_EQ(WYST_EXPORT(config_specialValueFromValue)(handle, "alarmLimitApnea", &off), 2);
    for (const char* id : {"alarmLimitApnea", "epap", "tiTimed", "ipap"}) {
        for (const float value : {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                                  std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()}) {
            const ValueVariant variant = makeFloat(value);
            EXPECT_EQ(WYST_EXPORT(config_specialValueFromValue)(handle, id, &variant), 0) << id << " " << value;
        }
    }
    EXPECT_EQ(save(handle), before);
    EXPECT_EQ(logs.size(), 0u);
}

TEST(ConfigValues, ProgramParametersFollowTheShownProgram)
{
    Handle handle;
    WYST_EXPORT(config_viewProgram)(handle, 1);
    EXPECT_TRUE(setValue(handle, "ipap", makeFloat(15.0f)));
    EXPECT_TRUE(setValue(handle, "programName", makeText("Second")));
    EXPECT_TRUE(setValue(handle, "displayBrightness", makeInt(VALUE_VARIANT_INT, 90)));
    EXPECT_EQ(floatOf(handle, "ipap"), 15.0f);

    WYST_EXPORT(config_viewProgram)(handle, 0);
    EXPECT_EQ(floatOf(handle, "ipap"), 10.0f);
    EXPECT_STREQ(valueOf(handle, "programName").stringValue, "");
    WYST_EXPORT(config_viewProgram)(handle, 1);
    EXPECT_EQ(floatOf(handle, "ipap"), 15.0f);
    EXPECT_EQ(intOf(handle, "displayBrightness"), 90);
    EXPECT_STREQ(valueOf(handle, "programName").stringValue, "Second");
    // Device parameters do not depend on the view.
    EXPECT_EQ(intOf(handle, "activeProgram"), 1);
}

// ---------------------------------------------------------------------------
// Product type and program view.

TEST(ConfigView, ProductType)
{
    // The product type starts at 2. Setting the same type again leaves the document unchanged, and
    // 7 is accepted here even though a document carrying it is refused on load.
    Handle handle;
    Logs logs;
    EXPECT_EQ(WYST_EXPORT(config_deviceProductType)(handle), 2u);
    EXPECT_TRUE(WYST_EXPORT(config_setDeviceProductType)(handle, 3));
    EXPECT_EQ(WYST_EXPORT(config_deviceProductType)(handle), 3u);
    const std::string saved = save(handle);
    EXPECT_TRUE(WYST_EXPORT(config_setDeviceProductType)(handle, 3));
    EXPECT_EQ(save(handle), saved);
    EXPECT_TRUE(WYST_EXPORT(config_setDeviceProductType)(handle, 7));
    EXPECT_EQ(WYST_EXPORT(config_deviceProductType)(handle), 7u);
    EXPECT_EQ(logs.size(), 0u);

    // With a null handle, the getter answers 0 and the setter false. Each of the four calls writes
    // one "invalid input" ERROR line with its own signature, in call order.
    EXPECT_EQ(WYST_EXPORT(config_deviceProductType)(nullptr), 0u);
    EXPECT_FALSE(WYST_EXPORT(config_setDeviceProductType)(nullptr, 3));
    WYST_EXPORT(config_viewProgram)(nullptr, 1);
    WYST_EXPORT(config_viewActiveProgram)(nullptr);
    ASSERT_EQ(logs.size(), 4u);
    const std::vector<std::string> signatures = {"DeviceProductType config_deviceProductType(DllHandle)",
                                                 "bool config_setDeviceProductType(DllHandle, DeviceProductType)",
                                                 "void config_viewProgram(DllHandle, size_t)",
                                                 "void config_viewActiveProgram(DllHandle)"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(logs.at(i).level, "ERROR");
        EXPECT_EQ(logs.at(i).message, "invalid input");
        EXPECT_EQ(logs.at(i).signature, signatures[i]);
    }
}

TEST(ConfigView, ProgramNumbersPastTheLastAreIgnored)
{
    Handle handle;
    WYST_EXPORT(config_viewProgram)(handle, 1);
    EXPECT_TRUE(setValue(handle, "programEnabled", makeBool(true)));
    EXPECT_TRUE(setValue(handle, "ipap", makeFloat(12.0f)));
    WYST_EXPORT(config_viewActiveProgram)(handle);
    EXPECT_EQ(floatOf(handle, "ipap"), 10.0f);

    Logs logs;
    const std::string before = save(handle);
    for (const size_t program :
         {size_t{4}, size_t{1000}, wideIndex((1ull << 32) + 2, std::numeric_limits<size_t>::max() - 1),
          std::numeric_limits<size_t>::max()}) {
        WYST_EXPORT(config_viewProgram)(handle, program);
    }
    EXPECT_EQ(save(handle), before);
    EXPECT_EQ(floatOf(handle, "ipap"), 10.0f);
    // No view was fixed: the shown program still follows the active one.
    EXPECT_TRUE(setValue(handle, "activeProgram", makeInt(VALUE_VARIANT_INT, 2)));
    EXPECT_EQ(floatOf(handle, "ipap"), 12.0f);
    EXPECT_EQ(logs.size(), 0u);
}

// Enables program number (0-based) and makes it the active one.
void activate(DllHandle handle, size_t program)
{
    // The view is fixed on the program so that programEnabled is written to it. It stays fixed
    // after this helper returns.
    WYST_EXPORT(config_viewProgram)(handle, program);
    EXPECT_TRUE(setValue(handle, "programEnabled", makeBool(true)));
    EXPECT_TRUE(setValue(handle, "activeProgram", makeInt(VALUE_VARIANT_INT, static_cast<int32_t>(program) + 1)));
    EXPECT_EQ(intOf(handle, "activeProgram"), static_cast<int32_t>(program) + 1);
}

TEST(ConfigView, ViewStaysFixedUntilReleased)
{
    Handle handle;
    // Mark the programs by their ipap.
    for (size_t program = 0; program < 4; ++program) {
        // Program n gets ipap 10 + 2n, so 10, 12, 14 and 16 tell which program is shown.
        WYST_EXPORT(config_viewProgram)(handle, program);
        EXPECT_TRUE(setValue(handle, "programEnabled", makeBool(true)));
        EXPECT_TRUE(setValue(handle, "ipap", makeFloat(10.0f + 2.0f * static_cast<float>(program))));
    }
    WYST_EXPORT(config_viewProgram)(handle, 1);
    EXPECT_EQ(floatOf(handle, "ipap"), 12.0f);
    // While a view is fixed, changing the active program to 3 leaves the shown program at 1.
    EXPECT_TRUE(setValue(handle, "activeProgram", makeInt(VALUE_VARIANT_INT, 3)));
    EXPECT_EQ(intOf(handle, "activeProgram"), 3);
    EXPECT_EQ(floatOf(handle, "ipap"), 12.0f) << "the view stays on the second program";

    WYST_EXPORT(config_viewActiveProgram)(handle);
    // Releasing the view shows the active program 3, which is 0-based program 2 with ipap 14.0.
    EXPECT_EQ(floatOf(handle, "ipap"), 14.0f);
    // Without a view the shown program follows the active one.
    EXPECT_TRUE(setValue(handle, "activeProgram", makeInt(VALUE_VARIANT_INT, 4)));
    EXPECT_EQ(floatOf(handle, "ipap"), 16.0f);
    // Index 1 of activeProgram is the value 2, so program 1 with ipap 12.0 is shown.
    EXPECT_TRUE(WYST_EXPORT(config_setIndex)(handle, "activeProgram", 1));
    EXPECT_EQ(floatOf(handle, "ipap"), 12.0f);

    // Viewing the program already shown still fixes the view.
    WYST_EXPORT(config_viewProgram)(handle, 1);
    EXPECT_TRUE(setValue(handle, "activeProgram", makeInt(VALUE_VARIANT_INT, 1)));
    EXPECT_EQ(floatOf(handle, "ipap"), 12.0f);
    WYST_EXPORT(config_viewActiveProgram)(handle);
    EXPECT_EQ(floatOf(handle, "ipap"), 10.0f);
    // Releasing without a view changes nothing.
    const std::string before = save(handle);
    WYST_EXPORT(config_viewActiveProgram)(handle);
    EXPECT_EQ(save(handle), before);
    EXPECT_EQ(floatOf(handle, "ipap"), 10.0f);
}

// ---------------------------------------------------------------------------
// Parameter id list.

TEST(ConfigParameterIds, BufferSizes)
{
    // A null buffer is refused with either size. The answer is still the full 1266, and the line
    // comes from the shared copy helper with its own signature.
    Logs logs;
    auto ids = WYST_EXPORT(config_parameterIds);
    for (const size_t size : {size_t{0}, size_t{5000}}) {
        logs.clear();
        EXPECT_EQ(ids(nullptr, size), idListSize);
        ASSERT_EQ(logs.size(), 1u);
        EXPECT_EQ(logs.at(0).level, "ERROR");
        EXPECT_EQ(logs.at(0).message, "buffer to small, should be at least 1266");
        EXPECT_EQ(logs.at(0).signature, "size_t copy_string_to_buffer(const string&, char*, size_t)");
    }

    std::vector<char> buffer(2000, 'x');
    logs.clear();
    // One byte short is refused as a whole: one line is logged and not even the first byte is
    // written.
    EXPECT_EQ(ids(buffer.data(), 1265), idListSize);
    EXPECT_EQ(logs.size(), 1u);
    EXPECT_EQ(buffer[0], 'x');

    logs.clear();
    // The exact size takes 1265 characters and the zero. The byte just past the given size must
    // keep its 'x'.
    EXPECT_EQ(ids(buffer.data(), 1266), idListSize);
    EXPECT_EQ(logs.size(), 0u);
    EXPECT_EQ(std::strlen(buffer.data()), 1265u);
    EXPECT_EQ(buffer[1266], 'x');
    const std::string first(buffer.data());

    std::fill(buffer.begin(), buffer.end(), 'x');
    // In a larger buffer, every byte from the terminating zero to the end is zeroed, not only the
    // first.
    EXPECT_EQ(ids(buffer.data(), buffer.size()), idListSize);
    EXPECT_EQ(std::string(buffer.data()), first);
    for (size_t i = 1265; i < buffer.size(); ++i) {
        ASSERT_EQ(buffer[i], '\0') << i;
    }
    EXPECT_EQ(first.substr(0, 45), "activeProgram,alarmLimitApnea,alarmLimitCO2Hi");
    EXPECT_EQ(first.substr(first.size() - 24), "tiMin,tiTimed,vtcEnabled");

    // The ids are sorted, and the set of 79 distinct ones shows there are no duplicates.
    const auto list = parameterIds();
    EXPECT_EQ(list.size(), 79u);
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
    EXPECT_EQ(std::set<std::string>(list.begin(), list.end()).size(), 79u);
}

// ---------------------------------------------------------------------------
// Configuration document.

TEST(ConfigDocument, SaveArgumentsAndBufferSizes)
{
    // A null handle, a null buffer and a zero size each answer 0 with one "invalid input" line.
    Handle handle;
    Logs logs;
    char one[1] = {'x'};
    EXPECT_EQ(WYST_EXPORT(config_saveToJson)(nullptr, one, 1), 0u);
    EXPECT_EQ(WYST_EXPORT(config_saveToJson)(handle, nullptr, 100), 0u);
    EXPECT_EQ(WYST_EXPORT(config_saveToJson)(handle, one, 0), 0u);
    ASSERT_EQ(logs.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(logs.at(i).message, "invalid input");
        EXPECT_EQ(logs.at(i).signature, "size_t config_saveToJson(DllHandle, char*, size_t)");
    }

    logs.clear();
    // A one-byte buffer gets nothing written. The answer is the needed size, more than 1000 bytes
    // for the default document, and the log line names it.
    const size_t needed = WYST_EXPORT(config_saveToJson)(handle, one, 1);
    EXPECT_GT(needed, 1000u);
    EXPECT_EQ(one[0], 'x');
    EXPECT_EQ(linesOf(logs),
              (LevelAndMessage{{"ERROR", "buffer to small, should be at least " + std::to_string(needed)}}));

    std::vector<char> buffer(needed, 'x');
    // A buffer of exactly the needed size is filled with needed - 1 characters and the zero.
    EXPECT_EQ(WYST_EXPORT(config_saveToJson)(handle, buffer.data(), needed), needed);
    EXPECT_EQ(std::strlen(buffer.data()), needed - 1);
    const std::string text(buffer.data());
    // No option: one member per line, no indentation; the option is stored.
    EXPECT_NE(text.find("\n\"checksum\""), std::string::npos);
    EXPECT_EQ(text.find("\n "), std::string::npos);
    EXPECT_EQ(save(handle), text);
}

TEST(ConfigDocument, SaveFollowsTheIndentOption)
{
    Handle handle;
    Logs logs;
    auto setOption = WYST_EXPORT(set_option);
    setOption(handle, "json.indent", "-1");
    EXPECT_EQ(save(handle).find('\n'), std::string::npos);
    setOption(handle, "json.indent", "4");
    EXPECT_NE(save(handle).find("\n    \"checksum\""), std::string::npos);
    // " 2" and "2abc" both give an indent of two spaces: leading spaces are skipped and trailing
    // characters ignored. The three-space check rules out a wider indent.
    for (const char* two : {" 2", "2abc"}) {
        setOption(handle, "json.indent", two);
        const std::string text = save(handle);
        EXPECT_NE(text.find("\n  \"checksum\""), std::string::npos) << two;
        EXPECT_EQ(text.find("\n   \"checksum\""), std::string::npos) << two;
    }
    // Floats are read up to their first character that is no digit.
    for (const auto& [text, lineStart] : {std::pair{"2.5", "\n  \"checksum\""}, std::pair{"1e3", "\n \"checksum\""},
                                          std::pair{"-0.5", "\n\"checksum\""}}) {
        setOption(handle, "json.indent", text);
        const std::string saved = save(handle);
        EXPECT_NE(saved.find(lineStart), std::string::npos) << text;
    }
    // No number at all, or none an int holds: every answer fails, naming the option.
    const std::pair<const char*, const char*> refused[] = {
        {"abc", "is not a whole number"},   {"nan", "is not a whole number"},
        {"-inf", "is not a whole number"},  {"infinity", "is not a whole number"},
        {"", "is not a whole number"},      {"3000000000.5", "is out of the int range"},
    };
    // For each refused option text, a save into a large enough buffer answers 0, leaves the first
    // byte as it was, and writes one line quoting the option text and the reason.
    for (const auto& [text, why] : refused) {
        setOption(handle, "json.indent", text);
        logs.clear();
        std::vector<char> buffer(100000, 'x');
        EXPECT_EQ(WYST_EXPORT(config_saveToJson)(handle, buffer.data(), buffer.size()), 0u) << text;
        EXPECT_EQ(buffer[0], 'x');
        EXPECT_EQ(linesOf(logs), (LevelAndMessage{{"ERROR", std::string("config_saveToJson threw exception: stoi: "
                                                                         "json.indent '") +
                                                                 text + "' " + why}}));
    }
}

TEST(ConfigDocument, SavedTextLoadsBack)
{
    Handle source;
    activate(source, 2);
    EXPECT_TRUE(setValue(source, "programName", makeText("Travel")));
    EXPECT_TRUE(setValue(source, "ipap", makeFloat(18.0f)));
    EXPECT_TRUE(setValue(source, "pressureUnit", makeInt(108, 0)));
    WYST_EXPORT(config_viewProgram)(source, 0);
    EXPECT_TRUE(setValue(source, "ipap", makeFloat(11.0f)));
    EXPECT_TRUE(WYST_EXPORT(config_setDeviceProductType)(source, 3));
    WYST_EXPORT(set_option)(source, "json.indent", "3");
    const std::string text = save(source);

    Handle target;
    Logs logs;
    // The target has no fixed view, so it shows the active program 3 with ipap 18.0.
    EXPECT_TRUE(load(target, text));
    EXPECT_EQ(WYST_EXPORT(config_deviceProductType)(target), 3u);
    EXPECT_EQ(intOf(target, "activeProgram"), 3);
    EXPECT_EQ(intOf(target, "pressureUnit"), 0);
    EXPECT_STREQ(valueOf(target, "programName").stringValue, "Travel");
    EXPECT_EQ(floatOf(target, "ipap"), 18.0f);
    WYST_EXPORT(config_viewProgram)(target, 0);
    EXPECT_EQ(floatOf(target, "ipap"), 11.0f);
    // Both handles are brought to the same view and the same indent option before their saved
    // texts are compared.
    WYST_EXPORT(config_viewProgram)(source, 2);
    WYST_EXPORT(config_viewProgram)(target, 2);
    WYST_EXPORT(set_option)(target, "json.indent", "3");
    EXPECT_EQ(save(target), save(source));

    // A text whose size holds no terminating zero is taken as those bytes.
    Handle third;
    // The size excludes the terminating zero, so the export must stop at the size rather than look
    // for a zero.
    EXPECT_TRUE(WYST_EXPORT(config_loadFromJson)(third, text.data(), text.size()));
    EXPECT_EQ(WYST_EXPORT(config_deviceProductType)(third), 3u);
    // A zero byte ends the text before size does.
    Handle fourth;
    const std::string withTail = text + std::string(1, '\0') + "garbage";
    // The bytes after the embedded zero would make the JSON invalid, so the load succeeding shows
    // they are ignored.
    EXPECT_TRUE(WYST_EXPORT(config_loadFromJson)(fourth, withTail.data(), withTail.size()));
}

// Loads text into a fresh handle; expects a refusal that leaves the handle's
// document unchanged, and answers the lines it wrote.
LevelAndMessage refusedLoad(const std::string& text)
{
    // ipap is set to 14.0 first, so the document differs from the defaults. A failed load that
    // reset the handle would then show in the comparison.
    Handle handle;
    EXPECT_TRUE(setValue(handle, "ipap", makeFloat(14.0f)));
    const std::string before = save(handle);
    Logs logs;
    EXPECT_FALSE(load(handle, text)) << text.substr(0, 80);
    const auto lines = linesOf(logs);
    for (size_t i = 0; i < logs.size(); ++i) {
        // Only lines from DllConfiguration.cpp must carry the loader's signature; lines from other
        // files are not checked.
        if (logs.at(i).file.find("DllConfiguration.cpp") != std::string::npos) {
            EXPECT_EQ(logs.at(i).signature, "bool config_loadFromJson(DllHandle, const char*, size_t)");
        }
    }
    EXPECT_EQ(save(handle), before);
    return lines;
}

json documentOf(const std::string& text)
{
    return json::parse(text);
}

// Rebuilds the envelope around edited content, with a valid checksum.
std::string reenveloped(const std::string& saved, const std::function<void(json&)>& edit,
                        const std::string& type = "zelvo::config::TherapyConfiguration", uint32_t version = 2)
{
    // The content is taken from data.content of the saved document and edited. It is then wrapped
    // again with the given type and version, which default to the ones a load accepts.
    json content = documentOf(saved).at("data").at("content");
    edit(content);
    json document;
    utils::SecureJsonObject(type, version, content) >> document;
    return document.dump();
}

TEST(ConfigDocument, LoadRefusals)
{
    Handle handle;
    const std::string saved = save(handle);
    {
        Logs logs;
        // A size of 0, a null text and a null handle each write one "invalid input" line.
        EXPECT_FALSE(WYST_EXPORT(config_loadFromJson)(handle, saved.c_str(), 0));
        EXPECT_FALSE(WYST_EXPORT(config_loadFromJson)(handle, nullptr, 10));
        EXPECT_FALSE(WYST_EXPORT(config_loadFromJson)(nullptr, saved.c_str(), saved.size()));
        EXPECT_EQ(linesOf(logs), (LevelAndMessage{{"ERROR", "invalid input"},
                                                  {"ERROR", "invalid input"},
                                                  {"ERROR", "invalid input"}}));
    }

    const std::string parsePrefix = "Error parsing therapy configuration: 101:[json.exception.parse_error.101]";
    // An empty text, a leading comment, text after the document and an unclosed brace are all
    // parse errors: one WARN line with error code 101. Trailing whitespace, by contrast, is
    // accepted.
    for (const std::string& text : {std::string(), std::string("/* note */") + saved, saved + " x", std::string("{")}) {
        const auto lines = refusedLoad(text);
        ASSERT_EQ(lines.size(), 1u) << text.substr(0, 40);
        EXPECT_EQ(lines[0].first, "WARN");
        EXPECT_EQ(lines[0].second.substr(0, parsePrefix.size()), parsePrefix) << lines[0].second;
    }
    EXPECT_TRUE(load(handle, saved + " \n\t"));

    // JSON that parses but has no valid envelope fails the checksum. So does a document whose
    // content was edited without being enveloped again.
    for (const std::string& text : {std::string("{}"), std::string("[]"), std::string("5")}) {
        EXPECT_EQ(refusedLoad(text), (LevelAndMessage{{"ERROR", "invalid checksum"}})) << text;
    }
    json edited = documentOf(saved);
    edited["data"]["content"]["device"]["activeProgram"] = 2;
    EXPECT_EQ(refusedLoad(edited.dump()), (LevelAndMessage{{"ERROR", "invalid checksum"}}));

    // Both documents carry a valid checksum, so the type and the version are what is refused:
    // another type name, or version 3.
    EXPECT_EQ(refusedLoad(reenveloped(saved, [](json&) {}, "zelvo::config::Other")),
              (LevelAndMessage{{"WARN", "Invalid Type"}}));
    EXPECT_EQ(refusedLoad(reenveloped(saved, [](json&) {}, "zelvo::config::TherapyConfiguration", 3)),
              (LevelAndMessage{{"WARN", "Invalid version"}}));

    // Removing one device member leaves the checksum valid. The refusal names the missing member.
    const auto missing = refusedLoad(reenveloped(saved, [](json& content) { content["device"].erase("offlineMode"); }));
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].first, "WARN");
    EXPECT_EQ(missing[0].second.rfind("Invalid format in therapy configuration: ", 0), 0u) << missing[0].second;
    EXPECT_NE(missing[0].second.find("offlineMode"), std::string::npos) << missing[0].second;
}

TEST(ConfigDocument, ProductTypeTheDocumentMayNotCarry)
{
    Handle source;
    EXPECT_TRUE(WYST_EXPORT(config_setDeviceProductType)(source, 7));
    const auto lines = refusedLoad(save(source));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], (std::pair<std::string, std::string>{"WARN", "product type not found"}));
    EXPECT_EQ(lines[1], (std::pair<std::string, std::string>{"WARN", "InvalidProductType: 7"}));

    Handle target;
    EXPECT_TRUE(WYST_EXPORT(config_setDeviceProductType)(target, 7));
    EXPECT_FALSE(load(target, save(source)));
    EXPECT_EQ(WYST_EXPORT(config_deviceProductType)(target), 7u);
}

TEST(ConfigDocument, DeeplyNestedDocumentIsAParseError)
{
    // The 8-byte prefix {"data": makes the brace level 1. 256 brackets reach level 257, and the
    // 257th bracket, at byte 8 + 257 = 265, would open level 258.
    const std::string deep = "{\"data\":" + std::string(200000, '[') + std::string(200000, ']') + "}";
    const auto lines = refusedLoad(deep);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, "WARN");
    EXPECT_EQ(lines[0].second, "Error parsing therapy configuration: 101:[json.exception.parse_error.101] parse error "
                               "at byte 265: document nests deeper than 257 levels");

    // Brackets inside texts do not count, escaped quotes and backslashes
    // included.
    Handle handle;
    const std::string saved = save(handle);
    // The name holds an escaped quote, 1000 brackets and a trailing backslash. The load succeeds,
    // so brackets inside a string are not counted, and neither an escaped quote nor a final
    // escaped backslash ends the string early.
    const std::string bracketsInName = reenveloped(saved, [](json& content) {
        content["programs"][0]["programName"] = "\\\"" + std::string(1000, '[') + "\\";
    });
    ASSERT_NE(bracketsInName.find("\\\\\\\"[[["), std::string::npos);
    Handle target;
    EXPECT_TRUE(load(target, bracketsInName));

    // The limit itself is no parse error: such a text goes on to the checksum test.
    EXPECT_EQ(refusedLoad(std::string(257, '[') + std::string(257, ']')),
              (LevelAndMessage{{"ERROR", "invalid checksum"}}));
    const auto beyond = refusedLoad(std::string(258, '[') + std::string(258, ']'));
    ASSERT_EQ(beyond.size(), 1u);
    EXPECT_EQ(beyond[0].second.rfind("Error parsing therapy configuration: 101:", 0), 0u);
}

TEST(ConfigDocument, OlderVersionsAreUpgraded)
{
    Handle source;
    EXPECT_TRUE(setValue(source, "ipap", makeFloat(16.0f)));
    EXPECT_TRUE(setValue(source, "guiBackgroundPicture", makeInt(100, 3)));
    const std::string saved = save(source);

    Handle target;
    EXPECT_TRUE(load(target, reenveloped(saved, [](json&) {}, "zelvo::config::TherapyConfiguration", 1)));
    EXPECT_EQ(floatOf(target, "ipap"), 16.0f);
    EXPECT_EQ(intOf(target, "guiBackgroundPicture"), 3);

    // Version 0 content lacks the background picture, which then starts at 0.
    json content = documentOf(saved).at("data").at("content");
    content["device"].erase("guiBackgroundPicture");
    for (auto& program : content["programs"]) {
        program.erase("alarmLimitCO2High");
        program.erase("alarmLimitCO2Low");
    }
    json old = utils::hash_json(content);
    Handle older;
    EXPECT_TRUE(load(older, old.dump()));
    EXPECT_EQ(floatOf(older, "ipap"), 16.0f);
    EXPECT_EQ(intOf(older, "guiBackgroundPicture"), 0);

    // Older content whose own "version" is no number: the JSON library's
    // error reaches the loader, which names it as an invalid value.
    content["version"] = "two";
    const auto lines = refusedLoad(utils::hash_json(content).dump());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, "WARN");
    EXPECT_EQ(lines[0].second.rfind("Invalid values in therapy configuration: 302:[json.exception.type_error.302]", 0),
              0u)
        << lines[0].second;
}

// Hosts built with Visual C++ run the x87 unit at 53-bit precision; the grid
// arithmetic in long double must answer as at 64 bits, and the host must get
// its own control word back.
class HostControlWord {
public:
    // Saves the current word, then sets the given one. The destructor puts the saved word back.
    // Copying is deleted, so the word is restored exactly once.
    explicit HostControlWord(uint16_t word) : saved_(utils::x87ControlWord()) { utils::setX87ControlWord(word); }
    ~HostControlWord() { utils::setX87ControlWord(saved_); }
    HostControlWord(const HostControlWord&) = delete;
    HostControlWord& operator=(const HostControlWord&) = delete;

private:
    uint16_t saved_;
};

uint16_t withPrecision(uint16_t precision)
{
    // Clears both the precision and the rounding bits and sets those given in precision. Every
    // other bit of the current word is kept.
    return static_cast<uint16_t>((utils::x87ControlWord() & ~utils::x87PrecisionAndRoundingMask) | precision);
}

struct MidpointRun {
    // The index each midpoint landed on, in the order the values were set. Runs under two words
    // can therefore be compared entry by entry.
    std::vector<size_t> indices;
    // Counts the calls after which the control word differed from the one set for the run.
    size_t wordsChanged = 0;
};

// Sets every float parameter to the midpoint of each pair of neighbouring
// grid values, in order, and reads the index it lands on.
MidpointRun setMidpoints(uint16_t word)
{
    // The handle and the id list are made before the guard, so they are created under the caller's
    // word. Locals are destroyed in reverse order, so the word is restored before the handle goes
    // away.
    Handle handle;
    const std::vector<std::string> ids = parameterIds();
    MidpointRun run;
    const HostControlWord host(word);
    for (const auto& id : ids) {
        if (valueOf(handle, id.c_str()).type != VALUE_VARIANT_FLOAT) {
            continue;
        }
        const size_t count = WYST_EXPORT(config_indexCount)(handle, id.c_str());
        for (size_t i = 0; i + 1 < count; ++i) {
            ValueVariant low = prefilled();
            ValueVariant high = prefilled();
            WYST_EXPORT(config_valueOfIndex)(handle, id.c_str(), i, &low);
            WYST_EXPORT(config_valueOfIndex)(handle, id.c_str(), i + 1, &high);
            // Each value set starts from the index the previous midpoint left, so the sequence of
            // calls is the same under both words.
            setValue(handle, id.c_str(), makeFloat((low.floatValue + high.floatValue) / 2.0f));
            run.indices.push_back(WYST_EXPORT(config_index)(handle, id.c_str()));
            run.wordsChanged += utils::x87ControlWord() != word ? 1 : 0;
        }
    }
    return run;
}

TEST(HostPrecision, GridAnswersAtFiftyThreeBitsAreThoseAtSixtyFour)
{
    // Where there is no x87 unit, the test is skipped.
    if (!utils::hasX87ControlWord) {
        GTEST_SKIP() << "no x87 unit";
    }
    // The caller's own word must be back once both runs have restored theirs.
    const uint16_t hostWord = utils::x87ControlWord();
    const MidpointRun extended = setMidpoints(withPrecision(utils::x87Extended));
    const MidpointRun reduced = setMidpoints(withPrecision(utils::x87Double));
    EXPECT_EQ(utils::x87ControlWord(), hostWord);
    // More than 5000 midpoints, over all float parameters, must each land on the same index under
    // both words.
    EXPECT_GT(extended.indices.size(), 5000u);
    ASSERT_EQ(reduced.indices.size(), extended.indices.size());
    size_t differing = 0;
    for (size_t i = 0; i < extended.indices.size(); ++i) {
        differing += reduced.indices[i] != extended.indices[i] ? 1 : 0;
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_EQ(reduced.wordsChanged, 0u) << "an export left the host's control word changed";

    Handle handle;
    // The guard holds the 53-bit word until the end of the test, and 9.75 set for frequency must
    // read back as 10.0 under it.
    const HostControlWord host(withPrecision(utils::x87Double));
    EXPECT_TRUE(setValue(handle, "frequency", makeFloat(9.75f)));
    EXPECT_EQ(floatOf(handle, "frequency"), 10.0f);
}

} // namespace
