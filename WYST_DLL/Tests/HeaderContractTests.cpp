// What WystDll.h promises a host, call by call through the loaded library:
// the neutral results and the exact lines it quotes. A change that makes one
// of its sentences false fails a row here. Every line a call writes must
// carry the export's own signature text, except the buffer line, which names
// copy_string_to_buffer.
#include "TherapyDaysImage.h"
#include "WystHost.h"

#include "Utilities/SecureJsonObject.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Named: the export tests are built as one unit.
namespace headercontract {

using json = nlohmann::json;
using wysttest::Handle;
using wysttest::Logs;

// The handle a row starts from: none, a new one, one with the image loaded,
// and one with a period of the image selected.
enum class Start { none, fresh, loaded, selected };

// One expected log line, compared in the order the row lists them.
struct Expected {
    const char* level;
    // A message ending in '*' matches as a prefix.
    std::string message;
    // Another export's signature, for a row of two calls.
    const char* signature = nullptr;
};

// One row of the contract: the state to start from, the call to make, the text it must answer and
// the lines it must write.
struct Sentence {
    // The row's label, shown by SCOPED_TRACE when one of its checks fails.
    const char* says;
    Start start;
    // The signature every line of the row must carry unless its Expected entry names another.
    const char* signature;
    // The answer as text.
    std::function<std::string(DllHandle)> call;
    // Compared exactly with the text the call returns.
    std::string answer;
    // Matched in order; with others false, the call may write no line beyond these.
    std::vector<Expected> lines;
    // Other lines may come between and around them (query lines, causes).
    bool others = false;
};

// These texts are compared character for character with the signature field of each line, so they
// must match what the exports log.
constexpr char loadDbSignature[] = "bool loadDb(DllHandle, const unsigned char*, size_t)";
constexpr char setOptionSignature[] = "bool set_option(DllHandle, const char*, const char*)";
constexpr char bufferSignature[] = "size_t copy_string_to_buffer(const string&, char*, size_t)";
constexpr char setValueSignature[] = "bool config_setValue(DllHandle, const char*, const ValueVariant&)";
constexpr char loadFromJsonSignature[] = "bool config_loadFromJson(DllHandle, const char*, size_t)";
constexpr char eventsSignature[] = "size_t history_events(DllHandle, int64_t, int64_t, char*, size_t)";
constexpr char configSignature[] = "size_t history_config(DllHandle, int64_t, DeviceProductType, char*, size_t)";
constexpr char dateSignature[] = "size_t history_dateToTimepoints(DllHandle, const DateTime*, char*, size_t)";
constexpr char valueSignature[] =
    "bool statistic_value(DllHandle, Statistics, ProgramSelection, ComplianceOption, uint32_t, ValueVariant*)";
constexpr char usageDaysSignature[] =
    "size_t statistic_usageDays(DllHandle, Statistics, ProgramSelection, ComplianceOption, uint32_t, char*, size_t)";
constexpr char bestSignature[] =
    "size_t statistic_bestCompliancePeriod(DllHandle, size_t, ComplianceOption, uint32_t, DateTime*, DateTime*)";
constexpr char periodsSignature[] = "size_t statistic_therapyPeriods(DllHandle, char*, size_t)";
constexpr char selectSignature[] = "void statistic_selectPeriod(DllHandle, const DateTime*, const DateTime*)";

// A tick count for one hour; 2 * hour appears in an echoed argument line as 7200000000000.
constexpr long long hour = wysttest::hour;

// The three days of therapy, with an event stored in a state no device
// writes.
const std::vector<unsigned char>& image()
{
    // Built once on first use. It adds incident 500 at 100 hours, whose event is stored in state
    // 7, which the "unknown state" row reads back.
    static const std::vector<unsigned char> bytes = [] {
        wysttest::StatisticImage days = wysttest::soundImage();
        days.sql("INSERT INTO incidents VALUES (500, " + std::to_string(100 * hour) + ", 2, 1);");
        days.sql("INSERT INTO events VALUES (500, 2001, 7);");
        return days.image();
    }();
    return bytes;
}

// An image of other days: none at all.
const std::vector<unsigned char>& emptyImage()
{
    // Used to replace a loaded database with one that has no recording; the rows that load it find
    // no counters table and no recording period.
    static const std::vector<unsigned char> bytes = wysttest::deviceImage();
    return bytes;
}

std::string text(bool value)
{
    return value ? "true" : "false";
}

// A text answer with a buffer large enough, or "0".
std::string answer(const std::function<size_t(char*, size_t)>& call)
{
    // The buffer holds 1 << 20 = 1048576 bytes, the size the history exports echo in their
    // argument lines. The 'x' fill leaves the export's terminator as the only zero byte, and a
    // size of 0 answers "0" instead of the buffer text.
    std::vector<char> buffer(1 << 20, 'x');
    const size_t size = call(buffer.data(), buffer.size());
    return size == 0 ? "0" : std::string(buffer.data());
}

ValueVariant variant(int32_t type)
{
    // The value is zeroed first, so every field but the type reads as zero.
    ValueVariant value{};
    value.type = type;
    return value;
}

ValueVariant textVariant(const char* text)
{
    ValueVariant value = variant(VALUE_VARIANT_STRING);
    // Copying at most size - 1 bytes into the zeroed value keeps its last byte zero, so the text
    // stays terminated even when cut short.
    std::strncpy(value.stringValue, text, sizeof value.stringValue - 1);
    return value;
}

// The saved configuration with an edited content, in a valid envelope.
std::string edited(DllHandle handle, const std::function<void(json&)>& edit)
{
    // The document comes from the handle's own saved configuration, so only the edited content
    // differs from a document the library wrote.
    json saved = json::parse(answer([&](char* b, size_t s) { return WYST_EXPORT(config_saveToJson)(handle, b, s); }));
    json content = saved.at("data").at("content");
    edit(content);
    json document;
    // Re-wrapping gives the edited content an envelope the loader accepts, so the load reaches the
    // content checks instead of stopping at "invalid checksum" as the "{}" row does.
    utils::SecureJsonObject("zelvo::config::TherapyConfiguration", 2, content) >> document;
    return document.dump();
}

std::string statisticValue(DllHandle handle, Statistics id, ProgramSelection program = 0)
{
    // Type 99 marks the value as unwritten: "false 99 0" means the export left it alone, while
    // "false 3 0" means it wrote a type even though it answered false.
    ValueVariant value = variant(99);
    const bool ok = WYST_EXPORT(statistic_value)(handle, id, program, 0, 0, &value);
    return text(ok) + " " + std::to_string(value.type) + " " + std::to_string(value.uintValue);
}

// Noon on 1 March to noon on 4 March; the selected rows answer three days from this span.
const DateTime marchBegin{2024, 3, 1, 12, 0, 0};
const DateTime marchEnd{2024, 3, 4, 12, 0, 0};

const std::vector<Sentence>& sentences()
{
    // Rows run top to bottom on fresh state, and each one builds its own handle in the test below.
    static const std::vector<Sentence> rows = {
        // Frame
        {"createHandle and freeHandle", Start::none, "void* createHandle()",
         [](DllHandle) {
             // The expected version text is fixed at 1.0.1 here, not taken from the build macros.
             DllHandle handle = WYST_EXPORT(createHandle)();
             WYST_EXPORT(freeHandle)(handle);
             return std::string(handle != nullptr ? "handle" : "NULL");
         },
         "handle",
         {{"INFO", "Created handle for DLL in version 1.0.1"},
          {"DEBUG", "Delete handle", "void freeHandle(DllHandle)"}}},
        {"freeHandle of null", Start::none, "void freeHandle(DllHandle)",
         [](DllHandle) {
             WYST_EXPORT(freeHandle)(nullptr);
             return std::string();
         },
         "",
         {{"ERROR", "invalid handle"}}},
        {"loadDb of a null handle", Start::none, loadDbSignature,
         [](DllHandle) { return text(WYST_EXPORT(loadDb)(nullptr, image().data(), image().size())); }, "false",
         {{"ERROR", "[Db] Error loading DB"}}},
        {"loadDb of null data", Start::fresh, loadDbSignature,
         [](DllHandle h) { return text(WYST_EXPORT(loadDb)(h, nullptr, 10)); }, "false",
         {{"ERROR", "[Db] Error loading DB"}}},
        {"loadDb of size 0", Start::fresh, loadDbSignature,
         [](DllHandle h) { return text(WYST_EXPORT(loadDb)(h, image().data(), 0)); }, "false",
         {{"ERROR", "[Db] Error loading DB"}}},
        {"loadDb of no database", Start::fresh, loadDbSignature,
         [](DllHandle h) {
             // sizeof includes the terminating zero, so the library receives 19 bytes that are not
             // a database.
             const unsigned char bytes[] = "no database at all";
             return text(WYST_EXPORT(loadDb)(h, bytes, sizeof bytes));
         },
         "false",
         {{"ERROR", "Exception while loading db: *"}, {"ERROR", "[Db] Error loading DB"}},
         true},
        {"loadDb", Start::fresh, loadDbSignature,
         [](DllHandle h) { return text(WYST_EXPORT(loadDb)(h, image().data(), image().size())); }, "true",
         {{"INFO", "[Db] Loaded DB"}}},
        {"set_logger", Start::none, "void set_logger(log_callback)",
         [](DllHandle) {
             // The callback appends to the same list the test reads, so the registration line
             // written through it is checked like any other.
             WYST_EXPORT(set_logger)([](const char* line) { Logs::lines().emplace_back(line); });
             return std::string();
         },
         "",
         {{"DEBUG", "logcallback registered"}}},
        {"set_option of a null key", Start::fresh, setOptionSignature,
         [](DllHandle h) { return text(WYST_EXPORT(set_option)(h, nullptr, "1")); }, "false",
         {{"ERROR", "invalid handle"}}},
        {"set_option", Start::fresh, setOptionSignature,
         [](DllHandle h) { return text(WYST_EXPORT(set_option)(h, "json.indent", "2")); }, "true",
         {{"DEBUG", "setting option: json.indent = 2"}}},
        {"json.indent without a number", Start::fresh, setOptionSignature,
         [](DllHandle h) {
             // The first call has no buffer and answers 0 with "invalid input". The second fails
             // on the indent and answers 0 through answer(), so the row's text is "0" followed by
             // "0".
             WYST_EXPORT(set_option)(h, "json.indent", "x");
             const std::string unbuffered = std::to_string(WYST_EXPORT(config_saveToJson)(h, nullptr, 0));
             return unbuffered + answer([&](char* b, size_t s) { return WYST_EXPORT(config_saveToJson)(h, b, s); });
         },
         "00",
         {{"DEBUG", "setting option: json.indent = x"},
          {"ERROR", "invalid input", "size_t config_saveToJson(DllHandle, char*, size_t)"},
          {"ERROR", "config_saveToJson threw exception: stoi: json.indent 'x' is not a whole number",
           "size_t config_saveToJson(DllHandle, char*, size_t)"}}},
        {"log.stdout other than true removes the host's callback", Start::fresh, setOptionSignature,
         [](DllHandle h) {
             // After "yes" the host's callback is gone, so config_unit's "id not found" line is
             // never captured and the row expects no lines.
             const std::string set = text(WYST_EXPORT(set_option)(h, "log.stdout", "yes"));
             return set + " " + std::to_string(WYST_EXPORT(config_unit)(h, "nope"));
         },
         "true 0", {}},
        {"version", Start::none, "uint32_t version()", [](DllHandle) { return std::to_string(WYST_EXPORT(version)()); },
         "65537", {}},

        // Configuration
        {"config_index of an unknown id", Start::fresh, "size_t config_index(DllHandle, const char*)",
         [](DllHandle h) { return std::to_string(WYST_EXPORT(config_index)(h, "nope")); }, "0", {}},
        {"config_indexCount of an unknown id", Start::fresh, "size_t config_indexCount(DllHandle, const char*)",
         [](DllHandle h) { return std::to_string(WYST_EXPORT(config_indexCount)(h, "nope")); }, "0", {}},
        {"config_setIndex of an unknown id", Start::fresh, "bool config_setIndex(DllHandle, const char*, size_t)",
         [](DllHandle h) { return text(WYST_EXPORT(config_setIndex)(h, "nope", 0)); }, "false", {}},
        {"config_index of a null id", Start::fresh, "size_t config_index(DllHandle, const char*)",
         [](DllHandle h) { return std::to_string(WYST_EXPORT(config_index)(h, nullptr)); }, "0",
         {{"ERROR", "invalid input"}}},
        {"config_stateOfIndex of a null id", Start::fresh,
         "config::ValueState config_stateOfIndex(DllHandle, const char*, size_t)",
         [](DllHandle h) { return std::to_string(WYST_EXPORT(config_stateOfIndex)(h, nullptr, 0)); }, "0",
         {{"ERROR", "invalid input"}}},
        {"config_is of a null special value", Start::fresh,
         "bool config_is(DllHandle, const char*, const config::SpecialValue&)",
         [](DllHandle h) { return text(WYST_EXPORT(config_is)(h, "ipap", nullptr)); }, "false",
         {{"ERROR", "invalid input"}}},
        {"config_unit of an unknown id", Start::fresh, "Unit config_unit(DllHandle, const char*)",
         [](DllHandle h) { return std::to_string(WYST_EXPORT(config_unit)(h, "nope")); }, "0",
         {{"ERROR", "id not found: nope"}}},
        {"config_setIndex past the range", Start::fresh, "bool config_setIndex(DllHandle, const char*, size_t)",
         [](DllHandle h) {
             // Valid indexes run from 0 to count - 1, so passing the count itself, 281, is the
             // first index out of range.
             const size_t count = WYST_EXPORT(config_indexCount)(h, "ipap");
             return text(WYST_EXPORT(config_setIndex)(h, "ipap", count)) + " " + std::to_string(count);
         },
         "false 281",
         {{"FATAL", "Index out of range: 281 (size is 281)"}}},
        {"config_setIndex past 32 bits", Start::fresh, "bool config_setIndex(DllHandle, const char*, size_t)",
         [](DllHandle h) { return text(WYST_EXPORT(config_setIndex)(h, "ipap", static_cast<size_t>(-1))); }, "false",
         {{"FATAL", "Index out of range: " + std::to_string(static_cast<size_t>(-1)) + " (size is 281)"}}},
        {"config_valueOfIndex past the range", Start::fresh,
         "bool config_valueOfIndex(DllHandle, const char*, size_t, ValueVariant*)",
         [](DllHandle h) {
             // Type 99 surviving in the answer shows the export did not write the value when it
             // refused the index.
             ValueVariant value = variant(99);
             const std::string answered = text(WYST_EXPORT(config_valueOfIndex)(h, "ipap", 281, &value));
             return answered + " " + std::to_string(value.type);
         },
         "false 99",
         {{"FATAL", "Index out of range: 281 (size is 281)"}}},
        {"config_setValue of a type that does not fit", Start::fresh, setValueSignature,
         [](DllHandle h) {
             // An int does not fit the enum parameter; the three lines come in this order, and the
             // last states that nothing changed.
             const ValueVariant value = variant(VALUE_VARIANT_INT);
             return text(WYST_EXPORT(config_setValue)(h, "therapyMode", &value));
         },
         "false",
         {{"ERROR", "Wrong enum type"},
          {"ERROR", "Unknown type '4'"},
          {"ERROR", "Type '4' does not fit 'therapyMode', nothing changed"}}},
        {"config_setValue of a NaN", Start::fresh, setValueSignature,
         [](DllHandle h) {
             // The NaN is refused through an exception, which the export reports in one line and
             // answers false.
             ValueVariant value = variant(VALUE_VARIANT_FLOAT);
             value.floatValue = std::nanf("");
             return text(WYST_EXPORT(config_setValue)(h, "ipap", &value));
         },
         "false",
         {{"ERROR", "config_setValue threw exception: Ipap: NaN is not a value, nothing changed"}}},
        {"config_setValue of null", Start::fresh, setValueSignature,
         [](DllHandle h) { return text(WYST_EXPORT(config_setValue)(h, "ipap", nullptr)); }, "false", {}},
        {"config_setValue of an unknown id", Start::fresh, setValueSignature,
         [](DllHandle h) {
             // An unknown id fails with one line naming it, the same text config_unit writes.
             const ValueVariant value = variant(VALUE_VARIANT_INT);
             return text(WYST_EXPORT(config_setValue)(h, "nope", &value));
         },
         "false",
         {{"ERROR", "id not found: nope"}}},
        {"an id is known by its hash alone: wpdhy2 is ipap", Start::fresh, setValueSignature,
         [](DllHandle h) {
             // Setting through "wpdhy2" changes what "ipap" reads, and both names give the same
             // index count, 281.
             ValueVariant value = variant(VALUE_VARIANT_FLOAT);
             value.floatValue = 11.0f;
             const std::string set = text(WYST_EXPORT(config_setValue)(h, "wpdhy2", &value));
             ValueVariant now{};
             WYST_EXPORT(config_value)(h, "ipap", &now);
             return set + " " + std::to_string(now.floatValue) + " " +
                    std::to_string(WYST_EXPORT(config_indexCount)(h, "wpdhy2"));
         },
         "true 11.000000 281", {}},
        {"programName keeps 8 clean characters", Start::fresh, setValueSignature,
         [](DllHandle h) {
             // "Evening12" has nine characters and "a_b" an underscore; each set still answers
             // true, but only the read-back shows the stored name stays 'Night 1'.
             std::string result;
             for (const char* name : {"Night 1", "Evening12", "a_b"}) {
                 const ValueVariant value = textVariant(name);
                 ValueVariant now{};
                 result += text(WYST_EXPORT(config_setValue)(h, "programName", &value));
                 WYST_EXPORT(config_value)(h, "programName", &now);
                 result += std::string(" '") + now.stringValue + "' ";
             }
             return result;
         },
         "true 'Night 1' true 'Night 1' true 'Night 1' ",
         {}},
        {"config_specialValueFromValue of a type that does not fit", Start::fresh,
         "config::SpecialValue config_specialValueFromValue(DllHandle, const char*, const ValueVariant&)",
         [](DllHandle h) {
             // The same two lines as config_setValue's first two, without the "nothing changed"
             // line; the special value answered is 0.
             const ValueVariant value = variant(VALUE_VARIANT_INT);
             return std::to_string(WYST_EXPORT(config_specialValueFromValue)(h, "therapyMode", &value));
         },
         "0",
         {{"ERROR", "Wrong enum type"}, {"ERROR", "Unknown type '4'"}}},
        {"config_parameterIds without a buffer", Start::none, bufferSignature,
         [](DllHandle) { return std::to_string(WYST_EXPORT(config_parameterIds)(nullptr, 0)); }, "1266",
         {{"ERROR", "buffer to small, should be at least 1266"}}},
        {"config_deviceProductType of null", Start::none, "DeviceProductType config_deviceProductType(DllHandle)",
         [](DllHandle) { return std::to_string(WYST_EXPORT(config_deviceProductType)(nullptr)); }, "0",
         {{"ERROR", "invalid input"}}},
        {"any product type is taken", Start::fresh, "bool config_setDeviceProductType(DllHandle, DeviceProductType)",
         [](DllHandle h) {
             // 4000000000 is above the int range, yet the setter answers true and the getter
             // returns it unchanged.
             const std::string set = text(WYST_EXPORT(config_setDeviceProductType)(h, 4000000000u));
             return set + " " + std::to_string(WYST_EXPORT(config_deviceProductType)(h));
         },
         "true 4000000000", {}},
        {"config_viewProgram of another number", Start::fresh, "void config_viewProgram(DllHandle, size_t)",
         [](DllHandle h) {
             WYST_EXPORT(config_viewProgram)(h, 4);
             return std::string();
         },
         "", {}},
        {"config_saveToJson without a buffer", Start::fresh, "size_t config_saveToJson(DllHandle, char*, size_t)",
         [](DllHandle h) { return std::to_string(WYST_EXPORT(config_saveToJson)(h, nullptr, 0)); }, "0",
         {{"ERROR", "invalid input"}}},
        {"config_loadFromJson of no JSON", Start::fresh, loadFromJsonSignature,
         [](DllHandle h) { return text(WYST_EXPORT(config_loadFromJson)(h, "xx", 2)); }, "false",
         {{"WARN", "Error parsing therapy configuration: 101:*"}}},
        {"config_loadFromJson of a wrong checksum", Start::fresh, loadFromJsonSignature,
         [](DllHandle h) { return text(WYST_EXPORT(config_loadFromJson)(h, "{}", 2)); }, "false",
         {{"ERROR", "invalid checksum"}}},
        {"config_loadFromJson of null", Start::fresh, loadFromJsonSignature,
         [](DllHandle h) { return text(WYST_EXPORT(config_loadFromJson)(h, nullptr, 10)); }, "false",
         {{"ERROR", "invalid input"}}},
        {"config_loadFromJson of an unknown product type", Start::fresh, loadFromJsonSignature,
         [](DllHandle h) {
             const std::string document = edited(h, [](json& content) { content["deviceProductType"] = 5; });
             // Clearing drops the lines written while saving, so only the load's lines are
             // checked.
             Logs::lines().clear();
             return text(WYST_EXPORT(config_loadFromJson)(h, document.c_str(), document.size()));
         },
         "false",
         {{"WARN", "product type not found"}, {"WARN", "InvalidProductType: 5"}}},
        {"a document saved for a product type outside the six does not load back", Start::fresh,
         loadFromJsonSignature,
         [](DllHandle h) {
             std::string answered;
             // Each pass clears the lines, so only the last type's warnings remain. Types 4 and
             // 999 also fail to load but leave no lines; only 12 loads back.
             for (const DeviceProductType type : {4u, 12u, 999u, 4294967295u}) {
                 const bool set = WYST_EXPORT(config_setDeviceProductType)(h, type);
                 const std::string saved =
                     answer([&](char* b, size_t s) { return WYST_EXPORT(config_saveToJson)(h, b, s); });
                 const json written = json::parse(saved)["data"]["content"]["deviceProductType"];
                 Logs::lines().clear();
                 answered += text(set) + " " + written.dump() + " " +
                             text(WYST_EXPORT(config_loadFromJson)(h, saved.c_str(), saved.size())) + ", ";
             }
             return answered;
         },
         "true 4 false, true 12 true, true 999 false, true 4294967295 false, ",
         {{"WARN", "product type not found"},
          {"WARN", "InvalidProductType: 4294967295"}}},
        {"the outer version of a document is not read", Start::fresh, loadFromJsonSignature,
         [](DllHandle h) {
             // Only the outer "version" field is changed; the content and its envelope stay as
             // saved.
             json document =
                 json::parse(answer([&](char* b, size_t s) { return WYST_EXPORT(config_saveToJson)(h, b, s); }));
             document["version"] = 99;
             const std::string changed = document.dump();
             Logs::lines().clear();
             return text(WYST_EXPORT(config_loadFromJson)(h, changed.c_str(), changed.size()));
         },
         "true", {}},

        // History
        {"history_alarms of a null handle", Start::none,
         "size_t history_alarms(DllHandle, int64_t, int64_t, char*, size_t)",
         [](DllHandle) {
             // With a null handle the call answers 0 and writes no argument line, unlike
             // history_config of a null handle.
             char buffer[64];
             return std::to_string(WYST_EXPORT(history_alarms)(nullptr, 0, 1, buffer, sizeof buffer));
         },
         "0",
         {{"DEBUG", "Invalid input"}}},
        {"history_events of a negative from", Start::loaded, eventsSignature,
         [](DllHandle h) {
             // The first line echoes the arguments: from, count and buffer size, here (-1, 1, 64).
             char buffer[64];
             return std::to_string(WYST_EXPORT(history_events)(h, -1, 1, buffer, sizeof buffer));
         },
         "0",
         {{"DEBUG", "(-1, 1, 64)"}, {"DEBUG", "Invalid input"}}},
        {"history_events without a database", Start::fresh, eventsSignature,
         [](DllHandle h) {
             // A fresh handle has no database, so after the argument line the call writes two more
             // lines and answers 0.
             char buffer[64];
             return std::to_string(WYST_EXPORT(history_events)(h, 0, 1, buffer, sizeof buffer));
         },
         "0",
         {{"DEBUG", "(0, 1, 64)"}, {"DEBUG", "Invalid handle"}, {"DEBUG", "IncidentProvider not initialized"}}},
        {"an event in an unknown state", Start::loaded, eventsSignature,
         [](DllHandle h) {
             // 100 * hour is 360000000000000, the time of the incident image() adds, and the
             // echoed line shows the full 1048576-byte buffer.
             const json events = json::parse(answer(
                 [&](char* b, size_t s) { return WYST_EXPORT(history_events)(h, 100 * hour, 1, b, s); }))["events"];
             return events.dump();
         },
         R"([{"code":-1,"datetime":"2024-03-05T03:00:00","id":84696351,"name":"","state":"unknown","timepoint":360000000000000}])",
         {{"DEBUG", "(360000000000000, 1, 1048576)"}, {"FATAL", "Unhandled event state 7"}},
         true},
        {"an alarm the catalogue does not know", Start::loaded,
         "size_t history_alarms(DllHandle, int64_t, int64_t, char*, size_t)",
         [](DllHandle h) {
             // 4 * hour is 14400000000000; the first alarm at that time has a name and code the
             // catalogue does not hold.
             const json alarm = json::parse(answer([&](char* b, size_t s) {
                 return WYST_EXPORT(history_alarms)(h, 4 * hour, 1, b, s);
             }))["alarms"][0];
             return alarm["name"].get<std::string>() + " " + std::to_string(alarm["id"].get<long long>()) + " " +
                    std::to_string(alarm["code"].get<int>());
         },
         "Undefined " + std::to_string(wysttest::storedId("Undefined")) + " 0",
         {{"DEBUG", "(14400000000000, 1, 1048576)"}},
         true},
        {"a parameter change names the id with an upper-case first letter", Start::loaded,
         "size_t history_parameters(DllHandle, int64_t, int64_t, char*, size_t)",
         [](DllHandle h) {
             const json change = json::parse(answer([&](char* b, size_t s) {
                 return WYST_EXPORT(history_parameters)(h, 2 * hour, 1, b, s);
             }))["parameters"][0];
             // The stored id must equal wysttest::storedId of the printed name, including its
             // upper-case first letter.
             const bool hashed = change["id"].get<long long>() == wysttest::storedId(change["name"]);
             return change["name"].get<std::string>() + " " + text(hashed) + " " + change["program"].dump() + " " +
                    change["timepoint"].dump();
         },
         "Ipap true 1 7200000000000",
         {{"DEBUG", "(7200000000000, 1, 1048576)"}},
         true},
        {"an id is FNV-1a of the name with its zero byte: ActiveProgram is 1900749427", Start::loaded,
         "size_t history_parameters(DllHandle, int64_t, int64_t, char*, size_t)",
         [](DllHandle h) {
             // 1 * hour is 3600000000000; the first parameter change at that time is ActiveProgram
             // with id 1900749427.
             const json change = json::parse(answer([&](char* b, size_t s) {
                 return WYST_EXPORT(history_parameters)(h, 1 * hour, 1, b, s);
             }))["parameters"][0];
             return change["name"].get<std::string>() + " " + change["id"].dump();
         },
         "ActiveProgram 1900749427",
         {{"DEBUG", "(3600000000000, 1, 1048576)"}},
         true},
        {"history_config of a product type beyond the int range", Start::loaded, configSignature,
         [](DllHandle h) {
             // Time -1 and a product type above the int range still give a configuration document,
             // whose product type reads back unchanged.
             const json document = json::parse(answer(
                 [&](char* b, size_t s) { return WYST_EXPORT(history_config)(h, -1, 4000000000u, b, s); }));
             return document["data"]["content"]["deviceProductType"].dump();
         },
         "4000000000",
         {{"DEBUG", "(-1, 4000000000, 1048576)"}, {"WARN", "Missing value for 'cpap'"}},
         true},
        {"history_config of a null handle", Start::none, configSignature,
         [](DllHandle) {
             char buffer[64];
             return std::to_string(WYST_EXPORT(history_config)(nullptr, 0, 2, buffer, sizeof buffer));
         },
         "0",
         {{"DEBUG", "(0, 2, 64)"}, {"DEBUG", "Invalid input"}}},
        {"history_dateToTimepoints of a null date", Start::loaded, dateSignature,
         [](DllHandle h) {
             char buffer[64];
             return std::to_string(WYST_EXPORT(history_dateToTimepoints)(h, nullptr, buffer, sizeof buffer));
         },
         "0",
         {{"WARN", "Invalid input"}}},
        {"no date after 2262-04-11T23:47:16 was shown", Start::fresh, dateSignature,
         [](DllHandle h) {
             // Loading the image without a recording first makes the two dates answer through the
             // database this row needs; clearing drops the load's lines.
             WYST_EXPORT(loadDb)(h, emptyImage().data(), emptyImage().size());
             Logs::lines().clear();
             std::string result;
             // 9223372036000000000 is the last whole second below the int64 maximum
             // 9223372036854775807, so one second later there is no timepoint and the answer is an
             // empty array.
             for (const DateTime& date : {DateTime{2262, 4, 11, 23, 47, 16}, DateTime{2262, 4, 11, 23, 47, 17}}) {
                 result += answer([&](char* b, size_t s) { return WYST_EXPORT(history_dateToTimepoints)(h, &date, b, s); });
             }
             return result;
         },
         "[9223372036000000000][]",
         {{"TRACE", "handle = 0x*"}, {"TRACE", "handle = 0x*"}}},
        {"history_dateToTimepoints without a database", Start::fresh, dateSignature,
         [](DllHandle h) {
             char buffer[64];
             const DateTime date{2024, 3, 1, 0, 0, 0};
             return std::to_string(WYST_EXPORT(history_dateToTimepoints)(h, &date, buffer, sizeof buffer));
         },
         "0",
         {{"TRACE", "handle = 0x*"}, {"WARN", "Invalid input"}}},
        {"dates after the recording and before 1970", Start::loaded, dateSignature,
         [](DllHandle h) {
             std::string result;
             // A date after the recording still maps to a timepoint, while a date before 1970
             // answers an empty array.
             for (const DateTime& date : {DateTime{2030, 1, 1, 0, 0, 0}, DateTime{1969, 12, 31, 0, 0, 0}}) {
                 result += answer([&](char* b, size_t s) { return WYST_EXPORT(history_dateToTimepoints)(h, &date, b, s); });
             }
             return result;
         },
         "[184208400000000000][]",
         {{"TRACE", "handle = 0x*"}, {"TRACE", "handle = 0x*"}}},
        {"a date keeps the year's low 16 bits; month 13 and day 40 carry over", Start::loaded, dateSignature,
         [](DllHandle h) {
             // Each pair: the fields a host may pass, then the date they are.
             const DateTime dates[][2] = {{{67560, 12, 26, 0, 0, 0}, {2024, 12, 26, 0, 0, 0}},
                                          {{2024, 13, 1, 0, 0, 0}, {2025, 1, 1, 0, 0, 0}},
                                          {{2024, 3, 40, 0, 0, 0}, {2024, 4, 9, 0, 0, 0}}};
             std::string result;
             for (const auto& pair : dates) {
                 for (const DateTime& date : pair) {
                     result += answer([&](char* b, size_t s) {
                         return WYST_EXPORT(history_dateToTimepoints)(h, &date, b, s);
                     });
                 }
                 // A space separates the pairs, so each pair must print the same timepoint twice.
                 result += " ";
             }
             return result;
         },
         // Ticks from 2024-03-01, the clock set back an hour on the second day.
         "[25923600000000000][25923600000000000] [26442000000000000][26442000000000000] "
         "[3373200000000000][3373200000000000] ",
         {{"TRACE", "handle = 0x*"},
          {"TRACE", "handle = 0x*"},
          {"TRACE", "handle = 0x*"},
          {"TRACE", "handle = 0x*"},
          {"TRACE", "handle = 0x*"},
          {"TRACE", "handle = 0x*"}}},

        // Statistics
        {"statistic_value of an unknown id", Start::selected, valueSignature,
         [](DllHandle h) { return statisticValue(h, 999); }, "false 99 0",
         {{"TRACE", "Calculate statistic ID 999 for program 0 with threshold 0"}}},
        {"statistic_value without a database", Start::fresh, valueSignature,
         [](DllHandle h) { return statisticValue(h, 110); }, "false 99 0", {{"ERROR", "invalid input"}}},
        {"statistic_value of program 5", Start::selected, valueSignature,
         [](DllHandle h) { return statisticValue(h, 110, 5); }, "false 99 0",
         {{"TRACE", "Calculate statistic ID 110 for program 5 with threshold 0"},
          {"ERROR", "Statistic for ID 110 threw exception: Program selection 5 is neither 0 (all programs) nor a "
                    "program from 1 to 4"}}},
        {"statistic_value before the first selection", Start::loaded, valueSignature,
         [](DllHandle h) {
             std::string answered;
             // Threshold 50 and no selection: only the ids in the expected text answer true, and
             // every other id from 100 to 703 answers false.
             for (Statistics id = 100; id <= 703; ++id) {
                 ValueVariant value{};
                 if (WYST_EXPORT(statistic_value)(h, id, 0, 0, 50, &value)) {
                     answered += std::to_string(id) + "=" + std::to_string(value.uintValue) + " ";
                 }
             }
             return answered;
         },
         "110=0 114=900 115=120 400=0 401=0 403=0 405=0 504=0 506=0 510=0 ", {}, true},
        {"a share over no day before the first selection", Start::loaded, valueSignature,
         [](DllHandle h) { return statisticValue(h, 204); }, "false 3 0",
         {{"TRACE", "Calculate statistic ID 204 for program 0 with threshold 0"},
          {"ERROR", "Statistic for ID 204 threw exception: Whole is zero"}}},
        {"the selection is kept across a load", Start::selected, valueSignature,
         [](DllHandle h) {
             const std::string before = statisticValue(h, 110);
             // The empty image replaces the database but not the selection: id 110 still answers
             // 930, and the recording period is false. Only a new selection brings 110 to 0.
             WYST_EXPORT(loadDb)(h, emptyImage().data(), emptyImage().size());
             DateTime begin{};
             DateTime end{};
             const bool recording = WYST_EXPORT(statistic_recordingPeriod)(h, &begin, &end);
             const std::string after = statisticValue(h, 110);
             WYST_EXPORT(statistic_selectPeriod)(h, &marchBegin, &marchEnd);
             return before + ", " + after + ", " + text(recording) + ", " + statisticValue(h, 110);
         },
         "true 6 930, true 6 930, false, true 6 0",
         {{"INFO", "[Db] Loaded DB", loadDbSignature}},
         true},
        {"ids 114 and 115 read the newly loaded image, the others the old selection", Start::selected,
         valueSignature,
         [](DllHandle h) {
             // Id 110 is read last in each group, so its answer shows the selection is still the
             // old one after the load.
             const auto values = [h] {
                 return statisticValue(h, 114) + " / " + statisticValue(h, 115) + " / " + statisticValue(h, 110);
             };
             const std::string before = values();
             // Another device: a therapy-time counter of 7 minutes, no recording.
             wysttest::StatisticImage other;
             // Once this image is loaded, id 114 answers 7 and id 115 answers 0, while id 110
             // keeps 930.
             other.counter(0x8ad8a674U, 7 * 60'000'000'000LL);
             const std::vector<unsigned char> bytes = other.image();
             WYST_EXPORT(loadDb)(h, bytes.data(), bytes.size());
             return before + ", " + values();
         },
         "true 6 900 / true 6 120 / true 6 930, true 6 7 / true 6 0 / true 6 930",
         {{"INFO", "[Db] Loaded DB", loadDbSignature}},
         true},
        {"ids 114 and 115 that cannot read the database write one line, the query on it", Start::fresh,
         valueSignature,
         [](DllHandle h) {
             // The empty image has no counters table, so id 114's query fails and the exception
             // line quotes the query.
             WYST_EXPORT(loadDb)(h, emptyImage().data(), emptyImage().size());
             Logs::lines().clear();
             return statisticValue(h, 114);
         },
         "false 6 0",
         {{"TRACE", "Calculate statistic ID 114 for program 0 with threshold 0"},
          {"ERROR", "Statistic for ID 114 threw exception: Preparing SQL query ' SELECT  value FROM    counters "
                    "WHERE   id = :id ' failed with cause no such table: counters"}}},
        {"a share over no day after a selection of no day", Start::loaded, valueSignature,
         [](DllHandle h) {
             // Begin equal to end selects no day, so every share has a zero whole and writes type
             // 3.
             WYST_EXPORT(statistic_selectPeriod)(h, &marchEnd, &marchEnd);
             std::string answers = statisticValue(h, 204);
             answers += ", " + statisticValue(h, 205);
             return answers + ", " + statisticValue(h, 224);
         },
         "false 3 0, false 3 0, false 3 0",
         {{"TRACE", "Calculate statistic ID 204 for program 0 with threshold 0"},
          {"ERROR", "Statistic for ID 204 threw exception: Whole is zero"},
          {"TRACE", "Calculate statistic ID 205 for program 0 with threshold 0"},
          {"ERROR", "Statistic for ID 205 threw exception: Whole is zero"},
          {"TRACE", "Calculate statistic ID 224 for program 0 with threshold 0"},
          {"ERROR", "Statistic for ID 224 threw exception: Whole is zero"}}},
        {"statistic_bestCompliancePeriod after a selection of no day", Start::loaded, bestSignature,
         [](DllHandle h) {
             // With no day in the selection there is no window to choose, and the exception is
             // reported in one line.
             WYST_EXPORT(statistic_selectPeriod)(h, &marchEnd, &marchEnd);
             DateTime begin{};
             DateTime end{};
             return std::to_string(WYST_EXPORT(statistic_bestCompliancePeriod)(h, 3, 0, 60, &begin, &end));
         },
         "0",
         {{"TRACE", "Find best therapy compliance period"},
          {"ERROR", "Best therapy compliance period threw exception: View has no days to choose a window from"}}},
        {"an end before the begin selects [end, begin]: days oldest first, each answered by its end", Start::loaded,
         usageDaysSignature,
         [](DllHandle h) {
             // The selection runs from marchEnd back to marchBegin, and the three days still come
             // oldest first, each named by its end at noon.
             WYST_EXPORT(statistic_selectPeriod)(h, &marchEnd, &marchBegin);
             return answer([&](char* b, size_t s) { return WYST_EXPORT(statistic_usageDays)(h, 510, 0, 0, 0, b, s); });
         },
         R"(["2024-03-02T12:00:00","2024-03-03T12:00:00","2024-03-04T12:00:00"])",
         {{"TRACE", "Calculating statistic days using ID 510 for program 0 with threshold 0"}}},
        {"an end before the begin: the oldest of equal windows, its later bound in *begin", Start::loaded,
         bestSignature,
         [](DllHandle h) {
             WYST_EXPORT(statistic_selectPeriod)(h, &marchEnd, &marchBegin);
             DateTime begin{};
             DateTime end{};
             // With window size 1 the oldest of the equal windows wins: begin.day is 2 and end.day
             // is 1, so the later bound lands in *begin.
             const size_t count = WYST_EXPORT(statistic_bestCompliancePeriod)(h, 1, 0, 0, &begin, &end);
             return std::to_string(count) + " " + std::to_string(begin.day) + " " + std::to_string(end.day);
         },
         "1 2 1", {{"TRACE", "Find best therapy compliance period"}}},
        {"statistic_therapyPeriods runs newest day first", Start::selected, periodsSignature,
         [](DllHandle h) {
             std::string begins;
             const json periods =
                 json::parse(answer([&](char* b, size_t s) { return WYST_EXPORT(statistic_therapyPeriods)(h, b, s); }));
             for (const json& period : periods) {
                 begins += period["begin"].get<std::string>() + "/" + period["program"].dump() + " ";
             }
             return begins;
         },
         "2024-03-03T22:00:00/1 2024-03-01T22:00:00/1 2024-03-02T22:00:00/2 ",
         {{"TRACE", "List therapy usage periods"}}},
        {"statistic_therapyPeriods without a buffer", Start::selected, periodsSignature,
         [](DllHandle h) { return std::to_string(WYST_EXPORT(statistic_therapyPeriods)(h, nullptr, 0)); }, "0", {}},
        {"statistic_bestCompliancePeriod of 0 days", Start::selected, bestSignature,
         [](DllHandle h) {
             DateTime begin{};
             DateTime end{};
             // A window of 0 days is refused through an exception.
             return std::to_string(WYST_EXPORT(statistic_bestCompliancePeriod)(h, 0, 0, 60, &begin, &end));
         },
         "0",
         {{"TRACE", "Find best therapy compliance period"},
          {"ERROR", "Best therapy compliance period threw exception: Window size is zero"}}},
        {"statistic_bestCompliancePeriod of null", Start::selected, bestSignature,
         [](DllHandle h) {
             DateTime end{};
             // A null begin pointer answers 0 and writes no line.
             return std::to_string(WYST_EXPORT(statistic_bestCompliancePeriod)(h, 3, 0, 60, nullptr, &end));
         },
         "0", {}},
        {"statistic_usageDays of another id", Start::selected, usageDaysSignature,
         [](DllHandle h) {
             char buffer[64];
             // Only id 510 lists days; 509 is refused after the TRACE line.
             return std::to_string(WYST_EXPORT(statistic_usageDays)(h, 509, 0, 0, 60, buffer, sizeof buffer));
         },
         "0",
         {{"TRACE", "Calculating statistic days using ID 509 for program 0 with threshold 60"},
          {"ERROR", "Unsupported ID 509"}}},
        {"statistic_usageDays of program 5", Start::selected, usageDaysSignature,
         [](DllHandle h) {
             char buffer[64];
             // With program 5, the refusal comes as an exception, not as the "Unsupported ID"
             // line; only the start of its text is checked.
             return std::to_string(WYST_EXPORT(statistic_usageDays)(h, 509, 5, 0, 60, buffer, sizeof buffer));
         },
         "0",
         {{"TRACE", "Calculating statistic days using ID 509 for program 5 with threshold 60"},
          {"ERROR", "Used statistic days for ID 509 threw exception: *"}}},
        {"statistic_usageDays names itself by the id when its JSON answer fails", Start::selected,
         usageDaysSignature,
         [](DllHandle h) {
             // The bad indent is set after the handle is prepared; clearing drops its set_option
             // line, so only the usage-days lines are checked.
             WYST_EXPORT(set_option)(h, "json.indent", "x");
             Logs::lines().clear();
             char buffer[64];
             return std::to_string(WYST_EXPORT(statistic_usageDays)(h, 510, 0, 0, 0, buffer, sizeof buffer));
         },
         "0",
         {{"TRACE", "Calculating statistic days using ID 510 for program 0 with threshold 0"},
          {"ERROR", "Used statistic days for ID 510 threw exception: stoi: json.indent 'x' is not a whole number"}}},
        {"statistic_usageDays without a buffer", Start::selected, usageDaysSignature,
         [](DllHandle h) { return std::to_string(WYST_EXPORT(statistic_usageDays)(h, 510, 0, 0, 60, nullptr, 0)); },
         "0", {{"ERROR", "invalid input"}}},
        {"statistic_usageDays runs newest day first", Start::selected, usageDaysSignature,
         [](DllHandle h) {
             // With the selection in place, the same id 510 lists the days from 3 March back to 1
             // March.
             return answer([&](char* b, size_t s) { return WYST_EXPORT(statistic_usageDays)(h, 510, 0, 0, 0, b, s); });
         },
         R"(["2024-03-03T12:00:00","2024-03-02T12:00:00","2024-03-01T12:00:00"])",
         {{"TRACE", "Calculating statistic days using ID 510 for program 0 with threshold 0"}}},
        {"statistic_therapyPeriods before a selection", Start::loaded, periodsSignature,
         [](DllHandle h) {
             // Before any selection the list is empty, not 0.
             return answer([&](char* b, size_t s) { return WYST_EXPORT(statistic_therapyPeriods)(h, b, s); });
         },
         "[]", {{"TRACE", "List therapy usage periods"}}},
        {"statistic_usageDays before a selection", Start::loaded, usageDaysSignature,
         [](DllHandle h) {
             return answer([&](char* b, size_t s) { return WYST_EXPORT(statistic_usageDays)(h, 510, 0, 0, 0, b, s); });
         },
         "[]", {{"TRACE", "Calculating statistic days using ID 510 for program 0 with threshold 0"}}},
        {"statistic_bestCompliancePeriod before a selection", Start::loaded, bestSignature,
         [](DllHandle h) {
             DateTime begin{};
             DateTime end{};
             return std::to_string(WYST_EXPORT(statistic_bestCompliancePeriod)(h, 3, 0, 60, &begin, &end));
         },
         "0",
         {{"TRACE", "Find best therapy compliance period"},
          {"ERROR", "Best therapy compliance period threw exception: *"}}},
        {"statistic_config before a selection", Start::loaded,
         "size_t statistic_config(DllHandle, DeviceProductType, char*, size_t)",
         [](DllHandle h) {
             // Before a selection this call answers 0 and writes no line.
             return answer([&](char* b, size_t s) { return WYST_EXPORT(statistic_config)(h, 2, b, s); });
         },
         "0", {}},
        {"a selection takes the dates as kept, without a line", Start::loaded, bestSignature,
         [](DllHandle h) {
             // 67561 keeps its low 16 bits as 2025, so 2024-01-01 to 2025-01-01 gives 366 days.
             // INT32_MIN keeps 0, and INT32_MAX keeps 0xFFFF, read as -1; the end comes before the
             // begin, so years -1 to 0 give 365 days with the later year in begin.
             const DateTime periods[][2] = {{{2024, 1, 1, 0, 0, 0}, {67561, 1, 1, 0, 0, 0}},
                                            {{INT32_MIN, 1, 1, 0, 0, 0}, {INT32_MAX, 1, 1, 0, 0, 0}}};
             std::string result;
             for (const auto& period : periods) {
                 WYST_EXPORT(statistic_selectPeriod)(h, &period[0], &period[1]);
                 DateTime begin{};
                 DateTime end{};
                 const size_t days = WYST_EXPORT(statistic_bestCompliancePeriod)(h, 1000, 0, 0, &begin, &end);
                 result += std::to_string(days) + " days " + std::to_string(begin.year) + " to " +
                           std::to_string(end.year) + ", ";
             }
             return result;
         },
         "366 days 2024 to 2025, 365 days 0 to -1, ",
         {{"TRACE", "Find best therapy compliance period"}, {"TRACE", "Find best therapy compliance period"}}},
        {"a refused selection gives the seconds of the span as kept", Start::selected, selectSignature,
         [](DllHandle h) {
             // -100000 keeps its low 16 bits as 31072, far after 2024. The span is 916666329600 s,
             // or 10609564 days, more than 36525, so the selection is refused and id 110 still
             // answers 930 from the March selection.
             const DateTime begin{-100000, 1, 1, 0, 0, 0};
             const DateTime end{2024, 1, 1, 0, 0, 0};
             WYST_EXPORT(statistic_selectPeriod)(h, &begin, &end);
             return statisticValue(h, 110);
         },
         "true 6 930",
         {{"ERROR", "statistic_selectPeriod threw exception: Splitting 916666329600s into pieces of 86400s gives "
                    "10609564 pieces, more than 36525"},
          {"TRACE", "Calculate statistic ID 110 for program 0 with threshold 0", valueSignature}}},
        {"a stored quantity keeps its low 32 bits", Start::fresh, valueSignature,
         [](DllHandle h) {
             wysttest::StatisticImage counts;
             // 4294967396 is 2^32 + 100, kept as 100; -1 is kept as 4294967295. So part A, 67, of
             // a whole of 100 gives 67, and part B exceeds the whole.
             const long long record = counts.scope(wysttest::at(2024, 3, 1, 3600), wysttest::at(2024, 3, 1, 7200), 1);
             counts.quantity(record, 0x4d60c3b4U, 4294967396LL) // the base count: 100
                 .quantity(record, 0xf63a701dU, 67)             // part A
                 .quantity(record, 0x03458bb7U, -1);            // part B: 4294967295
             const std::vector<unsigned char> bytes = counts.image();
             WYST_EXPORT(loadDb)(h, bytes.data(), bytes.size());
             const DateTime begin{2024, 3, 1, 0, 0, 0};
             const DateTime end{2024, 3, 2, 0, 0, 0};
             WYST_EXPORT(statistic_selectPeriod)(h, &begin, &end);
             Logs::lines().clear();
             std::string result;
             for (const Statistics id : {233, 234}) {
                 ValueVariant value{};
                 const bool answered = WYST_EXPORT(statistic_value)(h, id, 0, 0, 0, &value);
                 result += text(answered) + " " + std::to_string(value.doubleValue) + ", ";
             }
             return result;
         },
         "true 67.000000, false 0.000000, ",
         {{"TRACE", "Calculate statistic ID 233 for program 0 with threshold 0"},
          {"TRACE", "Calculate statistic ID 234 for program 0 with threshold 0"},
          {"ERROR", "Statistic for ID 234 threw exception: Part 4294967295 is greater than whole 100"}}},
        {"statistic_selectPeriod of null", Start::loaded,
         "void statistic_selectPeriod(DllHandle, const DateTime*, const DateTime*)",
         [](DllHandle h) {
             // A null begin is ignored without a line.
             WYST_EXPORT(statistic_selectPeriod)(h, nullptr, &marchEnd);
             return std::string();
         },
         "", {}},
        {"statistic_recordingPeriod without a database", Start::fresh,
         "bool statistic_recordingPeriod(DllHandle, DateTime*, DateTime*)",
         [](DllHandle h) {
             // Without a database there is no recording period, and the call answers false without
             // a line.
             DateTime begin{};
             DateTime end{};
             return text(WYST_EXPORT(statistic_recordingPeriod)(h, &begin, &end));
         },
         "false", {}},
    };
    return rows;
}

// A trailing '*' matches any message that starts with the text before it; for example "Exception
// while loading db: *" matches whatever cause follows the colon.
bool matches(const Expected& expected, const std::string& message)
{
    const std::string& wanted = expected.message;
    if (!wanted.empty() && wanted.back() == '*') {
        // The compare stops at the '*', so a message that is only the prefix also matches.
        return message.compare(0, wanted.size() - 1, wanted, 0, wanted.size() - 1) == 0;
    }
    return message == wanted;
}

TEST(HeaderContract, EverySentenceHolds)
{
    for (const Sentence& sentence : sentences()) {
        // Every row runs in this one test, so the trace label names the row that failed.
        SCOPED_TRACE(sentence.says);
        std::optional<Handle> handle;
        if (sentence.start != Start::none) {
            handle.emplace();
            // Every handle the rows use starts with json.indent -1, the setting the expected JSON
            // answers were written under.
            WYST_EXPORT(set_option)(*handle, "json.indent", "-1");
        }
        if (sentence.start == Start::loaded || sentence.start == Start::selected) {
            // An image that fails to load stops the whole test, since no later row could be
            // trusted to start from it.
            ASSERT_TRUE(handle->load(image()));
        }
        if (sentence.start == Start::selected) {
            WYST_EXPORT(statistic_selectPeriod)(*handle, &marchBegin, &marchEnd);
        }
        // The capture is made after the handle is prepared, so only the lines of the row's own
        // call are checked.
        Logs logs;
        const std::string answered = sentence.call(handle ? static_cast<DllHandle>(*handle) : nullptr);
        // The lines are copied before clearing, so the checks below read a stable list.
        const std::vector<std::string> written = Logs::lines();
        logs.clear();
        EXPECT_EQ(answered, sentence.answer);

        // Index of the next expected line; written lines must meet the expected ones in order,
        // with extra lines allowed between them only when the row sets others.
        size_t next = 0;
        for (const std::string& text : written) {
            const wysttest::Line line = Logs::parse(text);
            const bool expected = next < sentence.lines.size() && line.level == sentence.lines[next].level &&
                                  matches(sentence.lines[next], line.message);
            if (expected) {
                const char* signature =
                    sentence.lines[next].signature != nullptr ? sentence.lines[next].signature : sentence.signature;
                EXPECT_EQ(line.signature, signature) << text;
                ++next;
            } else {
                EXPECT_TRUE(sentence.others) << "a line the header does not list: " << text;
                // A buffer line carries copy_string_to_buffer's signature, so it is exempt from
                // the row's signature check; every other extra line must carry the row's own
                // signature.
                if (line.message.rfind("buffer to small", 0) != 0) {
                    EXPECT_EQ(line.signature, sentence.signature) << text;
                }
            }
        }
        // An expected line that never matched is reported by its message.
        EXPECT_EQ(next, sentence.lines.size()) << "missing: " << (next < sentence.lines.size()
                                                                       ? sentence.lines[next].message
                                                                       : std::string());
    }
}

} // namespace headercontract
