/*
 * Gathers every library export into one table of named rows. Each row says how a host calls an
 * export and how its answers become text Parts. Each Part pairs the text read with the text
 * expected when the call fails. Hooked calls go through LibraryCall. It skips a call whose first
 * DllHandle argument the admits hook refuses, answering the value-initialized result. Otherwise it
 * runs the enter and leave hooks around the call. Images and JSON documents that rows need are
 * built once, lazily, in function-local statics with unhooked calls. hostCall finds a row by name.
 */
#pragma once

// The host calls of the export tests: every export, as a host calls it, in
// one table. The out-of-memory sweep, the re-entry sweep and the thread test
// pick their calls from it by name, and a test fails when an export of the
// linker's list has no row.

#include "HistoryFixture.h"
#include "TherapyDaysImage.h"
#include "WystHost.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace wysttest {

// One answer of a call as text, and its text when the call fails.
struct Part {
    std::string text;
    std::string neutral;
};
using Parts = std::vector<Part>;

// Work a test does around each library call of the table: the out-of-memory
// sweep lets only the library's allocations fail. A call on a handle that
// `admits` refuses is not made (a host calls no handle it freed); it answers
// its zero value.
struct LibraryCallHooks {
    // Run just before an admitted library call. Null means nothing is run.
    void (*enter)() = nullptr;
    // Run after the call returns or throws, from a destructor.
    void (*leave)() = nullptr;
    // Null admits every handle.
    bool (*admits)(DllHandle) = nullptr;
};
inline LibraryCallHooks& libraryCallHooks()
{
    // A static in an inline function is one object for the whole program, so hooks a test sets
    // here reach every row.
    static LibraryCallHooks hooks;
    return hooks;
}

// The log callback the set_logger row registers: the test's own.
inline log_callback& hostLogger()
{
    // Null until a test assigns it. The set_logger row passes whatever it holds at call time.
    static log_callback logger = nullptr;
    return logger;
}

// Declared only: the one specialization below takes a function type, so the argument must be a
// function type such as decltype of an export.
template <typename Function>
class LibraryCall;

template <typename Result, typename... Arguments>
class LibraryCall<Result(Arguments...)> {
public:
    explicit LibraryCall(Result (*function)(Arguments...)) : function_(function) {}
    Result operator()(Arguments... arguments) const
    {
        // A refused call answers Result(), which is 0, false or null, and plain return for void.
        if (!admitted(arguments...)) {
            return Result();
        }
        // Built only after admission, so a refused call runs neither hook. Its destructor runs
        // leave after function_ returns.
        const Hooked hooked;
        return function_(arguments...);
    }

private:
    // Zero-argument exports are always admitted.
    static bool admitted() { return true; }
    // Only the first argument is checked, and only when its type is exactly DllHandle. A handle in
    // a later position passes unchecked.
    template <typename First, typename... Rest>
    static bool admitted(First first, Rest...)
    {
        if constexpr (std::is_same_v<First, DllHandle>) {
            return libraryCallHooks().admits == nullptr || libraryCallHooks().admits(first);
        } else {
            return true;
        }
    }

    struct Hooked {
        Hooked()
        {
            if (libraryCallHooks().enter != nullptr) {
                libraryCallHooks().enter();
            }
        }
        ~Hooked()
        {
            if (libraryCallHooks().leave != nullptr) {
                libraryCallHooks().leave();
            }
        }
    };
    Result (*function_)(Arguments...);
};

// decltype(::name) gives the export's declared function type. WYST_EXPORT(name) must convert to a
// pointer of that type for the constructor.
#define WYST_CALL_EXPORT(name) (::wysttest::LibraryCall<decltype(::name)>(WYST_EXPORT(name)))

inline std::string dateText(const DateTime& d)
{
    // Fields are not zero-padded: {2024, 3, 1, 12, 0, 0} reads "2024-3-1T12:0:0".
    return std::to_string(d.year) + "-" + std::to_string(d.month) + "-" + std::to_string(d.day) + "T" +
           std::to_string(d.hour) + ":" + std::to_string(d.minute) + ":" + std::to_string(d.second);
}

// A text answer: its size and its text; 0 when the call failed.
inline std::string bufferText(size_t size, const std::vector<char>& buffer)
{
    if (size == 0) {
        return "0";
    }
    // The answered size counts the terminator. A size of 6 over "hello\0" gives "6 hello". A size
    // of 70000 over the 65536-byte buffer gives "70000 <not written>".
    const bool written = size <= buffer.size() && buffer[size - 1] == '\0';
    return std::to_string(size) + " " + (written ? std::string(buffer.data(), size - 1) : "<not written>");
}

inline void textAnswer(const std::function<size_t(char*, size_t)>& call, Parts& parts)
{
    // Prefilled with 'x' so a terminator the call did not write is never found by chance.
    std::vector<char> buffer(65536, 'x');
    const size_t size = call(buffer.data(), buffer.size());
    // Its neutral "0" is what bufferText gives a failed call.
    parts.push_back({bufferText(size, buffer), "0"});
}

using ListExport = size_t(DllHandle, int64_t, int64_t, char*, size_t);

// The size probe and the fill, as hosts call; no fill after a failed probe.
inline void listAnswer(ListExport* function, DllHandle handle, int64_t from, int64_t duration, Parts& parts)
{
    const LibraryCall<ListExport> list(function);
    // A one-byte buffer, so the first call answers the size needed.
    char probe[1] = {0};
    const size_t needed = list(handle, from, duration, probe, sizeof probe);
    parts.push_back({std::to_string(needed), "0"});
    // Sized exactly to the need and prefilled with 'x', as in textAnswer.
    std::vector<char> buffer(needed, 'x');
    // A zero need makes no second call and reads as "0". Either way two parts are pushed.
    const size_t filled = needed == 0 ? 0 : list(handle, from, duration, buffer.data(), buffer.size());
    parts.push_back({bufferText(filled, buffer), "0"});
}

inline void selectMarch(DllHandle handle)
{
    // Three days, from noon on the first to noon on the fourth.
    const DateTime begin{2024, 3, 1, 12, 0, 0};
    const DateTime end{2024, 3, 4, 12, 0, 0};
    WYST_CALL_EXPORT(statistic_selectPeriod)(handle, &begin, &end);
}

// The prepare step of rows needing none.
inline void nothing(DllHandle) {}

// A parameter id no configuration has.
inline constexpr const char* unknownId = "noSuchParameter";

// Another image: one alarm of its own.
inline const std::vector<unsigned char>& otherImage()
{
    // Runs once, at the first call. The static keeps data() valid for every later load. It holds
    // one alarm from 7 * hour to 8 * hour.
    static const std::vector<unsigned char> image = [] {
        HistoryDatabase database;
        database.alarm(7 * hour, storedId("Apnea"), 8 * hour);
        return database.image();
    }();
    return image;
}

inline const std::vector<unsigned char>& noImage()
{
    // 4096 copies of one byte, for the row loading no image.
    static const std::vector<unsigned char> bytes(4096, 0x5A);
    return bytes;
}

inline std::string boolText(bool value)
{
    return value ? "1" : "0";
}

inline std::string valueText(bool ok, const ValueVariant& value)
{
    if (!ok) {
        return "0";
    }
    // A success reads "1 type/int/float/double/uint". boolValue and stringValue are not shown.
    return "1 " + std::to_string(value.type) + "/" + std::to_string(value.intValue) + "/" +
           std::to_string(value.floatValue) + "/" + std::to_string(value.doubleValue) + "/" +
           std::to_string(value.uintValue);
}

inline bool setFloat(DllHandle handle, const char* id, float number)
{
    // Type 2 with floatValue, the same pairing the documents below use.
    ValueVariant value{};
    value.type = 2;
    value.floatValue = number;
    return WYST_CALL_EXPORT(config_setValue)(handle, id, &value);
}

// The O2 cell control switched to its other end, as a host sets a value it
// read from the value list.
inline void switchOxygen(DllHandle handle, Parts& parts)
{
    // The count and index are read unhooked; only the set below is hooked.
    const size_t count = WYST_EXPORT(config_indexCount)(handle, "o2CellControl");
    const size_t index = WYST_EXPORT(config_index)(handle, "o2CellControl");
    ValueVariant value{};
    // Not on the last index, it picks the last; on the last, it picks 0. With count 3, index 0
    // gives 2 and index 2 gives 0.
    WYST_EXPORT(config_valueOfIndex)(handle, "o2CellControl", index + 1 < count ? count - 1 : 0, &value);
    parts.push_back({boolText(WYST_CALL_EXPORT(config_setValue)(handle, "o2CellControl", &value)), "0"});
}

// Values of every kind, and one that cannot be computed (a percentile's
// rank past 100), which answers false with its reason in one ERROR line.
inline void statisticValues(DllHandle handle, Parts& parts)
{
    struct Asked {
        Statistics id;
        std::uint32_t threshold;
    };
    // Each pair is a statistic id and a threshold. Only the last pair has a nonzero threshold.
    for (const Asked asked : {Asked{100, 0}, Asked{106, 0}, Asked{110, 0}, Asked{114, 0}, Asked{115, 0},
                              Asked{401, 0}, Asked{403, 0}, Asked{506, 0}, Asked{303, 101}}) {
        ValueVariant value{};
        const bool ok = WYST_CALL_EXPORT(statistic_value)(handle, asked.id, 0, 0, asked.threshold, &value);
        const std::string name = std::to_string(asked.id) + "=";
        // One part per id, as "id=uint/double" or "id=false". "id=false" is also the neutral.
        parts.push_back({name + (ok ? std::to_string(value.uintValue) + "/" + std::to_string(value.doubleValue)
                                    : std::string("false")),
                         name + "false"});
    }
}

inline void saveConfiguration(DllHandle handle, Parts& parts)
{
    textAnswer([handle](char* b, size_t s) { return WYST_CALL_EXPORT(config_saveToJson)(handle, b, s); }, parts);
}

// The configuration document of a handle whose IPAP was changed.
inline const std::string& changedDocument()
{
    // Built once with unhooked calls, so a sweep never sees these calls. size - 1 drops the
    // terminator counted in the answer.
    static const std::string document = [] {
        DllHandle handle = WYST_EXPORT(createHandle)();
        ValueVariant value{};
        value.type = 2;
        value.floatValue = 12.3f;
        WYST_EXPORT(config_setValue)(handle, "ipap", &value);
        std::vector<char> buffer(65536);
        const size_t size = WYST_EXPORT(config_saveToJson)(handle, buffer.data(), buffer.size());
        WYST_EXPORT(freeHandle)(handle);
        return std::string(buffer.data(), size - 1);
    }();
    return document;
}

// The configuration document of a handle whose programs 2 and 4 and whose
// O2 cell control were changed: loaded, its programs out of view hold
// values the load wrote into them.
inline const std::string& loadedDocument()
{
    static const std::string document = [] {
        DllHandle handle = WYST_EXPORT(createHandle)();
        // Views index 1, enables and names it and sets its IPAP. Index 3 then gets an IPAP of its
        // own.
        WYST_EXPORT(config_viewProgram)(handle, 1);
        ValueVariant value{};
        value.type = 1;
        value.boolValue = true;
        WYST_EXPORT(config_setValue)(handle, "programEnabled", &value);
        // Reset, so no field of the bool set goes along with the string.
        value = ValueVariant{};
        value.type = 5;
        // snprintf stops at the field's size and always writes a terminator.
        std::snprintf(value.stringValue, sizeof value.stringValue, "%s", "Loaded");
        WYST_EXPORT(config_setValue)(handle, "programName", &value);
        setFloat(handle, "ipap", 10.0f);
        WYST_EXPORT(config_viewProgram)(handle, 3);
        setFloat(handle, "ipap", 14.0f);
        // Back to the active program before the O2 switch, whose parts are dropped.
        WYST_EXPORT(config_viewActiveProgram)(handle);
        Parts ignored;
        switchOxygen(handle, ignored);
        std::vector<char> buffer(65536);
        const size_t size = WYST_EXPORT(config_saveToJson)(handle, buffer.data(), buffer.size());
        WYST_EXPORT(freeHandle)(handle);
        return std::string(buffer.data(), size - 1);
    }();
    return document;
}

// All a host can read of the configuration: the saved document and, for
// every parameter, index, default index, value, enabled and available flags
// and the state of every index. Read without the hooks: it is no call under
// test.
inline void readConfiguration(DllHandle handle, Parts& parts)
{
    // Every read here is unhooked, so a hook the test set affects none of them.
    std::vector<char> buffer(65536);
    const size_t size = WYST_EXPORT(config_saveToJson)(handle, buffer.data(), buffer.size());
    std::string text = bufferText(size, buffer);
    std::vector<char> ids(4096);
    // A comma-separated id list. Its answered size is not read.
    WYST_EXPORT(config_parameterIds)(ids.data(), ids.size());
    std::string id;
    // A comma or NUL ends an id. The NUL also ends the loop after that id's line. "ipap,epap"
    // gives two lines.
    for (const char* at = ids.data();; ++at) {
        if (*at != ',' && *at != '\0') {
            id += *at;
            continue;
        }
        ValueVariant value{};
        const bool ok = WYST_EXPORT(config_value)(handle, id.c_str(), &value);
        // Per id: index, default index, value text, then enabled and available flags as two
        // digits.
        text += "\n" + id + " " + std::to_string(WYST_EXPORT(config_index)(handle, id.c_str())) + " " +
                std::to_string(WYST_EXPORT(config_defaultIndex)(handle, id.c_str())) + " " + valueText(ok, value) +
                " " + boolText(WYST_EXPORT(config_isEnabled)(handle, id.c_str())) +
                boolText(WYST_EXPORT(config_isAvailable)(handle, id.c_str())) + " ";
        // Then one state digit per index, with no separator.
        const size_t count = WYST_EXPORT(config_indexCount)(handle, id.c_str());
        for (size_t i = 0; i < count; ++i) {
            text += std::to_string(WYST_EXPORT(config_stateOfIndex)(handle, id.c_str(), i));
        }
        id.clear();
        if (*at == '\0') {
            break;
        }
    }
    parts.push_back({text, ""});
}

// One row: a call of an export as a host makes it.
struct HostCall {
    // hostCall matches this name. Rows sharing one export differ here.
    const char* name;
    // The export, as the linker's list and a refusal name it.
    const char* exportName;
    // Calls made on a loaded handle before the call.
    std::function<void(DllHandle)> prepare;
    // The call; each answer adds a part.
    std::function<void(DllHandle, Parts&)> call;
    // Whether the call changes the configuration: its effect is all the
    // configuration reads back.
    bool changesConfiguration = false;
};

inline std::function<void(DllHandle, Parts&)> answerOf(std::function<std::string(DllHandle)> call,
                                                       std::string neutral = "0")
{
    // The row's call yields its whole answer as one part.
    return [call, neutral](DllHandle h, Parts& parts) { parts.push_back({call(h), neutral}); };
}

inline std::function<void(DllHandle, Parts&)> listOf(ListExport* function, int64_t from, int64_t duration)
{
    return [function, from, duration](DllHandle h, Parts& parts) { listAnswer(function, h, from, duration, parts); };
}

inline const std::vector<HostCall>& hostCalls()
{
    using P = Parts;
    // Built at the first call and kept. hostCall returns references into it.
    static const std::vector<HostCall> table = {
        // A host frees only a handle it got.
        {"createHandle", "createHandle", nothing, answerOf([](DllHandle) {
             // Makes its own handle and ignores the one under test. A host frees only a handle it
             // got, so a null is never freed.
             DllHandle made = WYST_CALL_EXPORT(createHandle)();
             if (made != nullptr) {
                 WYST_EXPORT(freeHandle)(made);
             }
             return std::string(made != nullptr ? "handle" : "null");
         }, "null")},
        {"freeHandle", "freeHandle", nothing, [](DllHandle h, P&) { WYST_CALL_EXPORT(freeHandle)(h); }},
        {"loadDb", "loadDb", nothing,
         answerOf([](DllHandle h) {
             // Loads the alarm-only image into the handle under test.
             return boolText(WYST_CALL_EXPORT(loadDb)(h, otherImage().data(), otherImage().size()));
         })},
        {"loadDb of no image", "loadDb", nothing,
         answerOf([](DllHandle h) {
             return boolText(WYST_CALL_EXPORT(loadDb)(h, noImage().data(), noImage().size()));
         })},
        {"set_logger", "set_logger", nothing, [](DllHandle, P&) { WYST_CALL_EXPORT(set_logger)(hostLogger()); }},
        // A value too long to be held without memory (what follows the
        // number is ignored): a failed set must not leave it half set.
        {"set_option", "set_option", nothing,
         answerOf([](DllHandle h) {
             // The suffix after the number makes the value longer than one a string can hold
             // inline.
             return boolText(WYST_CALL_EXPORT(set_option)(h, "json.indent", "2 (the rest is ignored)"));
         })},
        {"version", "version", nothing,
         answerOf([](DllHandle) { return std::to_string(WYST_CALL_EXPORT(version)()); })},

        {"config_index", "config_index", nothing,
         answerOf([](DllHandle h) { return std::to_string(WYST_CALL_EXPORT(config_index)(h, "ipap")); })},
        {"config_index of no id", "config_index", nothing,
         answerOf([](DllHandle h) { return std::to_string(WYST_CALL_EXPORT(config_index)(h, nullptr)); })},
        {"config_indexCount", "config_indexCount", nothing,
         answerOf([](DllHandle h) { return std::to_string(WYST_CALL_EXPORT(config_indexCount)(h, "ipap")); })},
        {"config_indexCount of no id", "config_indexCount", nothing,
         answerOf([](DllHandle h) { return std::to_string(WYST_CALL_EXPORT(config_indexCount)(h, nullptr)); })},
        {"config_setIndex epap 2", "config_setIndex", nothing,
         answerOf([](DllHandle h) { return boolText(WYST_CALL_EXPORT(config_setIndex)(h, "epap", 2)); }), true},
        {"config_setIndex therapyMode 0", "config_setIndex",
         [](DllHandle h) {
             Parts ignored;
             switchOxygen(h, ignored);
         },
         answerOf([](DllHandle h) { return boolText(WYST_CALL_EXPORT(config_setIndex)(h, "therapyMode", 0)); }),
         true},
        {"config_setIndex of no id", "config_setIndex", nothing,
         answerOf([](DllHandle h) { return boolText(WYST_CALL_EXPORT(config_setIndex)(h, nullptr, 0)); })},
        {"config_unit", "config_unit", nothing,
         answerOf([](DllHandle h) { return std::to_string(WYST_CALL_EXPORT(config_unit)(h, "ipap")); })},
        {"config_unit of an unknown id", "config_unit", nothing,
         answerOf([](DllHandle h) { return std::to_string(WYST_CALL_EXPORT(config_unit)(h, unknownId)); })},
        {"config_defaultIndex", "config_defaultIndex", nothing,
         answerOf([](DllHandle h) { return std::to_string(WYST_CALL_EXPORT(config_defaultIndex)(h, "ipap")); })},
        {"config_defaultIndex of an unknown id", "config_defaultIndex", nothing,
         answerOf([](DllHandle h) { return std::to_string(WYST_CALL_EXPORT(config_defaultIndex)(h, unknownId)); })},
        {"config_isEnabled", "config_isEnabled", nothing,
         answerOf([](DllHandle h) { return boolText(WYST_CALL_EXPORT(config_isEnabled)(h, "ipap")); })},
        {"config_isEnabled of an unknown id", "config_isEnabled", nothing,
         answerOf([](DllHandle h) { return boolText(WYST_CALL_EXPORT(config_isEnabled)(h, unknownId)); })},
        {"config_isAvailable", "config_isAvailable", nothing,
         answerOf([](DllHandle h) { return boolText(WYST_CALL_EXPORT(config_isAvailable)(h, "ipap")); })},
        {"config_isAvailable of an unknown id", "config_isAvailable", nothing,
         answerOf([](DllHandle h) { return boolText(WYST_CALL_EXPORT(config_isAvailable)(h, unknownId)); })},
        {"config_isProgramParameter", "config_isProgramParameter", nothing,
         answerOf([](DllHandle h) { return boolText(WYST_CALL_EXPORT(config_isProgramParameter)(h, "ipap")); })},
        {"config_isProgramParameter of an unknown id", "config_isProgramParameter", nothing,
         answerOf([](DllHandle h) { return boolText(WYST_CALL_EXPORT(config_isProgramParameter)(h, unknownId)); })},
        {"config_stateOfIndex", "config_stateOfIndex", nothing,
         answerOf([](DllHandle h) { return std::to_string(WYST_CALL_EXPORT(config_stateOfIndex)(h, "ipap", 3)); })},
        {"config_stateOfIndex of an unknown id", "config_stateOfIndex", nothing,
         answerOf(
             [](DllHandle h) { return std::to_string(WYST_CALL_EXPORT(config_stateOfIndex)(h, unknownId, 0)); })},
        {"config_is", "config_is", nothing, answerOf([](DllHandle h) {
             // The special value 0 is passed by address.
             const SpecialValue special = 0;
             return boolText(WYST_CALL_EXPORT(config_is)(h, "ipap", &special));
         })},
        {"config_is of an unknown id", "config_is", nothing, answerOf([](DllHandle h) {
             const SpecialValue special = 0;
             return boolText(WYST_CALL_EXPORT(config_is)(h, unknownId, &special));
         })},
        {"config_value", "config_value", nothing, answerOf([](DllHandle h) {
             ValueVariant value{};
             return valueText(WYST_CALL_EXPORT(config_value)(h, "programName", &value), value);
         })},
        {"config_value of an unknown id", "config_value", nothing, answerOf([](DllHandle h) {
             ValueVariant value{};
             return valueText(WYST_CALL_EXPORT(config_value)(h, unknownId, &value), value);
         })},
        {"config_valueOfIndex", "config_valueOfIndex", nothing, answerOf([](DllHandle h) {
             ValueVariant value{};
             return valueText(WYST_CALL_EXPORT(config_valueOfIndex)(h, "ipap", 3, &value), value);
         })},
        {"config_valueOfIndex past the end", "config_valueOfIndex", nothing, answerOf([](DllHandle h) {
             ValueVariant value{};
             // An index far beyond any count, answered as a failure.
             return valueText(WYST_CALL_EXPORT(config_valueOfIndex)(h, "ipap", 100000, &value), value);
         })},
        {"config_setValue ipap 8.0", "config_setValue", nothing,
         answerOf([](DllHandle h) { return boolText(setFloat(h, "ipap", 8.0f)); }), true},
        {"config_setValue o2CellControl", "config_setValue", nothing, switchOxygen, true},
        {"config_setValue of a text for a number", "config_setValue", nothing, answerOf([](DllHandle h) {
             ValueVariant value{};
             value.type = 4;
             return boolText(WYST_CALL_EXPORT(config_setValue)(h, "ipap", &value));
         })},
        {"config_specialValueFromValue", "config_specialValueFromValue", nothing, answerOf([](DllHandle h) {
             ValueVariant value{};
             value.type = 2;
             return std::to_string(WYST_CALL_EXPORT(config_specialValueFromValue)(h, "ipap", &value));
         })},
        {"config_specialValueFromValue of an unknown id", "config_specialValueFromValue", nothing,
         answerOf([](DllHandle h) {
             ValueVariant value{};
             return std::to_string(WYST_CALL_EXPORT(config_specialValueFromValue)(h, unknownId, &value));
         })},
        {"config_parameterIds", "config_parameterIds", nothing, [](DllHandle, P& parts) {
             textAnswer([](char* b, size_t s) { return WYST_CALL_EXPORT(config_parameterIds)(b, s); }, parts);
         }},
        {"config_deviceProductType", "config_deviceProductType", nothing,
         answerOf([](DllHandle h) { return std::to_string(WYST_CALL_EXPORT(config_deviceProductType)(h)); })},
        {"config_setDeviceProductType", "config_setDeviceProductType", nothing,
         answerOf([](DllHandle h) { return boolText(WYST_CALL_EXPORT(config_setDeviceProductType)(h, 3)); }), true},
        {"config_viewProgram 2", "config_viewProgram", nothing,
         [](DllHandle h, P&) { WYST_CALL_EXPORT(config_viewProgram)(h, 2); }, true},
        {"config_viewActiveProgram", "config_viewActiveProgram", [](DllHandle h) { WYST_EXPORT(config_viewProgram)(h, 2); },
         [](DllHandle h, P&) { WYST_CALL_EXPORT(config_viewActiveProgram)(h); }, true},
        {"config_saveToJson", "config_saveToJson", [](DllHandle h) { setFloat(h, "ipap", 12.3f); }, saveConfiguration},
        {"config_saveToJson to a small buffer", "config_saveToJson", nothing, answerOf([](DllHandle h) {
             char small[4];
             // Only the answered size is kept: four bytes are too small for the document.
             return std::to_string(WYST_CALL_EXPORT(config_saveToJson)(h, small, sizeof small));
         })},
        {"config_loadFromJson", "config_loadFromJson", nothing,
         answerOf([](DllHandle h) {
             const std::string& document = changedDocument();
             // The length passed is size(), without the terminator.
             return boolText(WYST_CALL_EXPORT(config_loadFromJson)(h, document.c_str(), document.size()));
         }),
         true},
        {"config_loadFromJson of a bad checksum", "config_loadFromJson", nothing, answerOf([](DllHandle h) {
             // sizeof counts the terminating NUL in the length passed.
             const char document[] = R"({"data":{},"hash":"0"})";
             return boolText(WYST_CALL_EXPORT(config_loadFromJson)(h, document, sizeof document));
         })},

        {"history_alarms whole", "history_alarms", nothing, listOf(WYST_EXPORT(history_alarms), 0, INT64_MAX)},
        {"history_alarms one day", "history_alarms", nothing,
         listOf(WYST_EXPORT(history_alarms), 20 * hour, 24 * hour)},
        {"history_events whole", "history_events", nothing, listOf(WYST_EXPORT(history_events), 0, INT64_MAX)},
        {"history_events one day", "history_events", nothing,
         listOf(WYST_EXPORT(history_events), 20 * hour, 24 * hour)},
        {"history_parameters whole", "history_parameters", nothing,
         listOf(WYST_EXPORT(history_parameters), 0, INT64_MAX)},
        {"history_parameters one day", "history_parameters", nothing,
         listOf(WYST_EXPORT(history_parameters), 0, 24 * hour)},
        {"history_config", "history_config", nothing, [](DllHandle h, P& parts) {
             // Asks at 40 * hour with 2 as its second argument.
             textAnswer([h](char* b, size_t s) { return WYST_CALL_EXPORT(history_config)(h, 40 * hour, 2, b, s); },
                        parts);
         }},
        {"history_dateToTimepoints", "history_dateToTimepoints", nothing, [](DllHandle h, P& parts) {
             const DateTime date{2024, 3, 2, 5, 30, 0};
             textAnswer(
                 [h, &date](char* b, size_t s) { return WYST_CALL_EXPORT(history_dateToTimepoints)(h, &date, b, s); },
                 parts);
         }},

        {"statistic_selectPeriod", "statistic_selectPeriod", nothing, [](DllHandle h, P&) { selectMarch(h); }},
        // Longer than 36525 days: refused with its line.
        {"statistic_selectPeriod too long", "statistic_selectPeriod", nothing, [](DllHandle h, P&) {
             // Three hundred years, about 109,500 days, far above 36525.
             const DateTime begin{1900, 1, 1, 0, 0, 0};
             const DateTime end{2200, 1, 1, 0, 0, 0};
             WYST_CALL_EXPORT(statistic_selectPeriod)(h, &begin, &end);
         }},
        {"statistic_value", "statistic_value", selectMarch, statisticValues},
        {"statistic_recordingPeriod", "statistic_recordingPeriod", nothing, [](DllHandle h, P& parts) {
             DateTime begin{};
             DateTime end{};
             const bool ok = WYST_CALL_EXPORT(statistic_recordingPeriod)(h, &begin, &end);
             // Both dates on success. "false" on failure, which is also the neutral.
             parts.push_back({ok ? dateText(begin) + " " + dateText(end) : "false", "false"});
         }},
        {"statistic_bestCompliancePeriod", "statistic_bestCompliancePeriod", selectMarch, [](DllHandle h, P& parts) {
             DateTime begin{};
             DateTime end{};
             // Any failure answers 0 with both dates left zero, which is what the neutral spells:
             // "0 0-0-0T0:0:0 0-0-0T0:0:0".
             const size_t days = WYST_CALL_EXPORT(statistic_bestCompliancePeriod)(h, 2, 0, 240, &begin, &end);
             parts.push_back({std::to_string(days) + " " + dateText(begin) + " " + dateText(end),
                              "0 " + dateText(DateTime{}) + " " + dateText(DateTime{})});
         }},
        {"statistic_usageDays", "statistic_usageDays", selectMarch, [](DllHandle h, P& parts) {
             // Passes 510, 0, 0 and 60 after the handle.
             textAnswer([h](char* b, size_t s) { return WYST_CALL_EXPORT(statistic_usageDays)(h, 510, 0, 0, 60, b, s); },
                        parts);
         }},
        {"statistic_therapyPeriods", "statistic_therapyPeriods", selectMarch, [](DllHandle h, P& parts) {
             textAnswer([h](char* b, size_t s) { return WYST_CALL_EXPORT(statistic_therapyPeriods)(h, b, s); }, parts);
         }},
        {"statistic_config", "statistic_config", selectMarch, [](DllHandle h, P& parts) {
             textAnswer([h](char* b, size_t s) { return WYST_CALL_EXPORT(statistic_config)(h, 2, b, s); }, parts);
         }},
    };
    return table;
}

// The row of that name, a reference into the static table; throws for a
// name the table does not have. The name is a view: a const char* argument
// then builds no temporary string that the answer might seem to outlive.
inline const HostCall& hostCall(std::string_view name)
{
    // A linear scan that returns the first row whose name is equal to the view.
    for (const HostCall& row : hostCalls()) {
        if (name == row.name) {
            return row;
        }
    }
    // A misspelt name fails the test at once rather than skipping the call.
    throw std::logic_error("no host call " + std::string(name));
}

} // namespace wysttest
