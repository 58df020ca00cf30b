// The history exports, called through the loaded library as a host calls
// them, on device databases built from the table definitions.
#include "HistoryFixture.h"
#include "WystHost.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

using json = nlohmann::json;
using wysttest::HistoryDatabase;
using wysttest::Logs;
using wysttest::storedId;

// One second in ticks: 150 * s is shown as 1970-01-01T00:02:30, so a tick is a nanosecond and
// wall-clock text starts at the epoch when no clock change is stored.
constexpr long long s = 1000000000LL;
// The largest tick; passed as both start and duration, it shows that start plus duration is
// clamped rather than wrapped.
constexpr std::int64_t maxTicks = std::numeric_limits<std::int64_t>::max();

// Owns one library handle for one test: it is created with compact JSON, freed once on
// destruction, and cannot be copied, so two owners never free the same handle.
class HistoryHandle {
public:
    // An indent of -1 gives one-line answers, which list() needs because it compares the raw text
    // with the parsed document's compact dump.
    HistoryHandle() : handle_(WYST_EXPORT(createHandle)()) { WYST_EXPORT(set_option)(handle_, "json.indent", "-1"); }
    ~HistoryHandle() { WYST_EXPORT(freeHandle)(handle_); }
    HistoryHandle(const HistoryHandle&) = delete;
    HistoryHandle& operator=(const HistoryHandle&) = delete;
    // The implicit conversion lets the wrapper go straight into exports and into the DllHandle
    // fields of the case tables.
    operator DllHandle() const { return handle_; }

    // Returns loadDb's verdict; the image stays in a local so its bytes outlive the call.
    bool load(const HistoryDatabase& database)
    {
        const auto image = database.image();
        return WYST_EXPORT(loadDb)(handle_, image.data(), image.size());
    }

private:
    DllHandle handle_;
};

using ListExport = size_t(DllHandle, int64_t, int64_t, char*, size_t);

// One list export under test: its name picks the expected log lines and prefixes failure messages,
// and its signature must appear on every log line the call writes.
struct ListCall {
    const char* name;
    ListExport* function;
    const char* signature;
};

// All three list exports share one signature, so a test can loop over them and expect the same
// argument checks.
std::vector<ListCall> listExports()
{
    return {{"history_alarms", WYST_EXPORT(history_alarms),
             "size_t history_alarms(DllHandle, int64_t, int64_t, char*, size_t)"},
            {"history_events", WYST_EXPORT(history_events),
             "size_t history_events(DllHandle, int64_t, int64_t, char*, size_t)"},
            {"history_parameters", WYST_EXPORT(history_parameters),
             "size_t history_parameters(DllHandle, int64_t, int64_t, char*, size_t)"}};
}

// The answer text of a call with a large buffer; empty when it returned 0.
template <typename Call>
std::string answer(Call&& call)
{
    // 1 << 20 bytes is 1048576, the size the entry log lines echo; prefilling with 'x' means only
    // bytes the call wrote can end the string.
    std::vector<char> buffer(1 << 20, 'x');
    const size_t result = call(buffer.data(), buffer.size());
    if (result == 0) {
        return {};
    }
    // The result counts the terminating NUL: an answer of {"events":[]} is 13 characters and
    // returns 14.
    EXPECT_EQ(result, std::strlen(buffer.data()) + 1);
    return buffer.data();
}

// Runs a list export over the window from start to start plus duration, both ends included, and
// fails the test when the export answers 0.
json list(ListExport* function, DllHandle handle, std::int64_t from, std::int64_t duration)
{
    const std::string text = answer([&](char* buffer, size_t size) { return function(handle, from, duration, buffer, size); });
    if (text.empty()) {
        ADD_FAILURE() << "no answer";
        return json();
    }
    // A malformed answer throws here and fails the test.
    const json parsed = json::parse(text);
    // Keys come out in ascending order, on one line at indent -1.
    EXPECT_EQ(text, parsed.dump());
    return parsed;
}

// Only the "alarms" array of the answer object is returned, so callers count and index alarms
// directly.
json alarms(DllHandle handle, std::int64_t from, std::int64_t duration)
{
    return list(WYST_EXPORT(history_alarms), handle, from, duration)["alarms"];
}

// Each case spoils exactly one argument: null handle, negative start, zero or negative duration,
// null buffer or zero size.
TEST(HistoryListExports, BadArgumentsAreRefusedBeforeAnyDatabaseAccess)
{
    HistoryHandle handle;
    HistoryDatabase database;
    database.alarm(5 * s, storedId("Apnea"));
    ASSERT_TRUE(handle.load(database));
    char buffer[64];
    std::memset(buffer, 'x', sizeof buffer);
    struct Case {
        DllHandle handle;
        std::int64_t from;
        std::int64_t duration;
        char* buffer;
        size_t size;
        const char* entry;
    };
    // The last text of each case is the entry line the export logs: start, duration and buffer
    // size.
    const Case cases[] = {{nullptr, 0, 1, buffer, 64, "(0, 1, 64)"},  {handle, -1, 1, buffer, 64, "(-1, 1, 64)"},
                          {handle, 0, 0, buffer, 64, "(0, 0, 64)"},   {handle, 0, -5, buffer, 64, "(0, -5, 64)"},
                          {handle, 0, 1, nullptr, 64, "(0, 1, 64)"}, {handle, 0, 1, buffer, 0, "(0, 1, 0)"}};
    for (const ListCall& call : listExports()) {
        for (const Case& c : cases) {
            Logs logs;
            // A refusal returns 0 whatever the export.
            EXPECT_EQ(call.function(c.handle, c.from, c.duration, c.buffer, c.size), 0u) << call.name;
            // Only the alarm list writes its entry line after the check.
            std::vector<std::string> expected{"DEBUG Invalid input"};
            if (std::string(call.name) != "history_alarms") {
                expected.insert(expected.begin(), std::string("DEBUG ") + c.entry);
            }
            EXPECT_EQ(logs.levelsAndMessages(), expected) << call.name << " " << c.entry;
            // Every line of a refused call still carries the export's signature.
            for (size_t i = 0; i < logs.size(); ++i) {
                EXPECT_EQ(logs.at(i).signature, call.signature);
            }
        }
    }
    // After 18 refused calls (three exports, six cases) the buffer still holds only 'x', so no
    // refusal writes into it.
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, 'x'));
}

// A handle that never loaded a database has no provider; each list and history_config logs its
// entry line, the handle complaint and the missing provider, then answers 0.
TEST(HistoryListExports, WithoutDatabaseNoProviderIsMade)
{
    HistoryHandle handle;
    char buffer[64];
    for (const ListCall& call : listExports()) {
        Logs logs;
        EXPECT_EQ(call.function(handle, 0, 10, buffer, sizeof buffer), 0u);
        EXPECT_EQ(logs.levelsAndMessages(), (std::vector<std::string>{"DEBUG (0, 10, 64)", "DEBUG Invalid handle",
                                                             "DEBUG IncidentProvider not initialized"}));
    }
    Logs logs;
    // For history_config, -1 is a tick meaning the latest state, not a bad start, so the call gets
    // as far as the handle check.
    EXPECT_EQ(WYST_EXPORT(history_config)(handle, -1, 2, buffer, sizeof buffer), 0u);
    EXPECT_EQ(logs.levelsAndMessages(), (std::vector<std::string>{"DEBUG (-1, 2, 64)", "DEBUG Invalid handle",
                                                         "DEBUG IncidentProvider not initialized"}));
}

// Alarms with every combination of end, acknowledgements and reset.
HistoryDatabase alarmHistory()
{
    // One alarm of each shape; inside the window from 100 s to 600 s only those beginning at 100,
    // 300, 500 and 600 s are listed.
    HistoryDatabase database;
    // Day changes at 0 and 550 s are counted by the provider's query line below but never appear
    // in the alarm list.
    database.dayChange(0);
    // Program 2 is in force for every alarm until the change at 450 s; the alarms at 500 and 600 s
    // show program 3.
    database.parameter(50 * s, "ActiveProgram", "2");
    database.alarm(99 * s, storedId("Apnea"), 150 * s);  // began before the window, ended inside
    database.alarm(100 * s, storedId("Apnea"), 200 * s, {150 * s, 200 * s, 250 * s});
    database.alarm(120 * s, storedId("Apnea"), std::nullopt, {}, false);  // hidden
    database.alarm(300 * s, storedId("Apnea"), 400 * s, {400 * s});  // acknowledged exactly at its end
    database.parameter(450 * s, "ActiveProgram", "3", std::nullopt, false);  // hidden, yet in force
    database.alarm(500 * s, storedId("Apnea"), std::nullopt, {510 * s, 520 * s});  // still active
    database.dayChange(550 * s);
    database.alarm(600 * s, storedId("NoSuchAlarm"));  // unknown id
    return database;
}

// For the alarm from 100 s to 200 s, only the 150 s acknowledgement is listed and 250 s becomes
// its reset; the one at 200 s appears in neither.
TEST(HistoryListExports, AlarmsOfTheClosedWindowWithTheirAcknowledgementsAndReset)
{
    HistoryHandle handle;
    ASSERT_TRUE(handle.load(alarmHistory()));
    const std::uint32_t apnea = storedId("Apnea");
    const json expected = json::parse(R"([
        {"acks":["1970-01-01T00:02:30"],"begin":"1970-01-01T00:01:40","code":458,"end":"1970-01-01T00:03:20",
         "id":)" + std::to_string(apnea) + R"(,"name":"Apnea","program":2,"reset":"1970-01-01T00:04:10"},
        {"begin":"1970-01-01T00:05:00","code":458,"end":"1970-01-01T00:06:40","id":)" + std::to_string(apnea) +
                                      R"(,"name":"Apnea","program":2,"reset":"1970-01-01T00:06:40"},
        {"acks":["1970-01-01T00:08:30","1970-01-01T00:08:40"],"begin":"1970-01-01T00:08:20","code":458,
         "id":)" + std::to_string(apnea) + R"(,"name":"Apnea","program":3},
        {"begin":"1970-01-01T00:10:00","code":0,"id":)" + std::to_string(storedId("Undefined")) +
                                      R"(,"name":"Undefined","program":3}])");
    Logs logs;
    EXPECT_EQ(alarms(handle, 100 * s, 500 * s), expected);
    // The entry line shows start and duration in ticks and the 1048576-byte buffer of answer().
    EXPECT_TRUE(logs.has("DEBUG", "(100000000000, 500000000000, 1048576)"));
    EXPECT_TRUE(logs.has("DEBUG", "Querying alarm incidents in range [0,4294967295]"));
    // Day changes come with the alarms from the provider but are never listed.
    EXPECT_TRUE(logs.has("DEBUG", "Incident query completed, found 2 day change, 5 alarm, 0 event and 0 parameter incidents"));

    // One nanosecond less at either end drops the alarm at that end.
    EXPECT_EQ(alarms(handle, 100 * s + 1, 500 * s - 1)[0]["begin"], "1970-01-01T00:05:00");
    // Ending 1 tick before 600 s drops the unknown alarm, so the 500 s alarm becomes the last.
    EXPECT_EQ(alarms(handle, 100 * s, 500 * s - 1).back()["begin"], "1970-01-01T00:08:20");
    // The window from 601 s to 601 s plus one tick holds no alarm begin.
    EXPECT_EQ(alarms(handle, 601 * s, 1).size(), 0u);
}

TEST(HistoryListExports, TheWindowEndSaturatesAtTheLargestTick)
{
    HistoryHandle handle;
    HistoryDatabase database;
    // An alarm at -5 lies before any window, since a negative start is refused.
    database.alarm(-5, storedId("Apnea"));
    database.alarm(0, storedId("Apnea"));
    database.alarm(maxTicks, storedId("Apnea"));
    ASSERT_TRUE(handle.load(database));
    // Start 0 plus the largest duration reaches maxTicks exactly: the alarms at 0 and at maxTicks
    // are listed.
    EXPECT_EQ(alarms(handle, 0, maxTicks).size(), 2u);
    // maxTicks - 1 plus maxTicks would overflow; the end is clamped to maxTicks, leaving only the
    // alarm at maxTicks.
    EXPECT_EQ(alarms(handle, maxTicks - 1, maxTicks).size(), 1u);
    // The tick count at the limit is shown at the largest wall-clock second.
    EXPECT_EQ(alarms(handle, maxTicks, maxTicks)[0]["begin"], "2262-04-11T23:47:16");
}

// A clock change of one hour from tick 0 moves the shown datetime while timepoint keeps the raw
// tick: 10 s shows as 01:00:10.
TEST(HistoryListExports, EventsWithStatesAndFallbackProperties)
{
    HistoryHandle handle;
    HistoryDatabase database;
    database.clockChange(0, 3600 * s);
    database.dayChange(10 * s);
    database.event(10 * s, storedId("AirwayPressurePresent"), 0);
    database.event(11 * s, storedId("AirwayPressurePresent"), 2, false);  // hidden
    database.event(12 * s, storedId("NoSuchEvent"), 2);
    database.alarm(13 * s, storedId("Apnea"));
    database.event(14 * s, storedId("AirwayPressurePresent"), 1);
    ASSERT_TRUE(handle.load(database));
    const std::string id = std::to_string(storedId("AirwayPressurePresent"));
    // State 0 shows as Start, 1 as End and 2 as Occured; the hidden event, the day change and the
    // alarm are left out, and the unknown event shows code -1 and an empty name.
    const json expected = json::parse(R"({"events":[
        {"code":81,"datetime":"1970-01-01T01:00:10","id":)" + id + R"(,"name":"AirwayPressurePresent","state":"Start","timepoint":10000000000},
        {"code":-1,"datetime":"1970-01-01T01:00:12","id":)" + std::to_string(storedId("")) + R"(,"name":"","state":"Occured","timepoint":12000000000},
        {"code":81,"datetime":"1970-01-01T01:00:14","id":)" + id + R"(,"name":"AirwayPressurePresent","state":"End","timepoint":14000000000}]})");
    EXPECT_EQ(list(WYST_EXPORT(history_events), handle, 0, 100 * s), expected);
}

// Only a parameter stored with a program gets a program key; ActiveProgram, stored without one,
// has none.
TEST(HistoryListExports, ParameterChangesShowTheirProgramOnlyForProgramParameters)
{
    HistoryHandle handle;
    HistoryDatabase database;
    database.parameter(1 * s, "ActiveProgram", "2");
    database.parameter(2 * s, "Ipap", "12.5", 3);
    database.parameter(3 * s, "ProgramName", "'Night'", 2, false);  // hidden
    database.parameter(4 * s, "activeProgram", "1");  // the host's id, not a stored name
    ASSERT_TRUE(handle.load(database));
    // The hidden ProgramName row is missing, and the row stored under the host's id keeps that id
    // as given with an empty name.
    const json expected = json::parse(R"({"parameters":[
        {"datetime":"1970-01-01T00:00:01","id":1900749427,"name":"ActiveProgram","timepoint":1000000000},
        {"datetime":"1970-01-01T00:00:02","id":)" + std::to_string(storedId("Ipap")) + R"(,"name":"Ipap","program":3,"timepoint":2000000000},
        {"datetime":"1970-01-01T00:00:04","id":84696351,"name":"","timepoint":4000000000}]})");
    EXPECT_EQ(list(WYST_EXPORT(history_parameters), handle, 0, 10 * s), expected);
}

// The window from 0 to 1 tick holds no event, giving the 13-character empty list.
TEST(HistoryListExports, AnEmptyWindowAndATooSmallBuffer)
{
    HistoryHandle handle;
    ASSERT_TRUE(handle.load(alarmHistory()));
    const std::string empty = R"({"events":[]})";
    EXPECT_EQ(list(WYST_EXPORT(history_events), handle, 0, 1), json::parse(empty));

    std::vector<char> buffer(empty.size(), 'x');
    Logs logs;
    // A buffer of exactly the text length leaves no room for the NUL: the export returns the
    // needed 14, writes nothing and logs an ERROR.
    EXPECT_EQ(WYST_EXPORT(history_events)(handle, 0, 1, buffer.data(), buffer.size()), empty.size() + 1);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), std::string(empty.size(), 'x'));
    EXPECT_TRUE(logs.has("ERROR", "buffer to small, should be at least " + std::to_string(empty.size() + 1)));
}

// Each statement damages one stored row or table after four good incidents; the whole list then
// fails instead of skipping the row.
TEST(HistoryListExports, OneBadRowFailsTheWholeList)
{
    struct Case {
        const char* name;
        ListExport* function;
        const char* statement;
        const char* what;
    };
    // The DROP TABLE case has an empty detail, so only the "history_events threw exception: "
    // prefix is checked.
    const Case cases[] = {
        {"history_alarms", WYST_EXPORT(history_alarms), "UPDATE alarms SET id = 'x'", "Predicate violates expectation"},
        {"history_events", WYST_EXPORT(history_events), "UPDATE incidents SET timestamp = 2.5 WHERE pk = 3",
         "Predicate violates expectation"},
        {"history_parameters", WYST_EXPORT(history_parameters), "DELETE FROM parameters WHERE incident_fk = 1",
         "Incident of type parameter with primary key 1 misses corresponding entry in parameters table."},
        {"history_events", WYST_EXPORT(history_events), "DROP TABLE events", ""},
    };
    for (const Case& c : cases) {
        HistoryHandle handle;
        HistoryDatabase database;
        database.parameter(1 * s, "ActiveProgram", "1");
        database.alarm(2 * s, storedId("Apnea"));
        database.event(3 * s, storedId("AirwayPressurePresent"), 0);
        database.event(4 * s, storedId("AirwayPressurePresent"), 1);
        database.add(std::string(c.statement) + ";");
        ASSERT_TRUE(handle.load(database));
        std::vector<char> buffer(4096, 'x');
        Logs logs;
        EXPECT_EQ(c.function(handle, 0, 100 * s, buffer.data(), buffer.size()), 0u) << c.statement;
        // A failed list leaves the buffer exactly as prefilled.
        EXPECT_EQ(std::string(buffer.begin(), buffer.end()), std::string(buffer.size(), 'x'));
        ASSERT_GE(logs.size(), 1u);
        const auto last = logs.at(logs.size() - 1);
        EXPECT_EQ(last.level, "ERROR");
        // rfind from position 0 checks that the message starts with the export name and detail.
        EXPECT_EQ(last.message.rfind(std::string(c.name) + " threw exception: " + c.what, 0), 0u) << last.message;
        // The failed read left no transaction behind: the provider still answers.
        EXPECT_GT(WYST_EXPORT(history_config)(handle, -1, 2, buffer.data(), buffer.size()), 0u) << c.statement;
    }
}

// Every row of a list is checked once per load, so a bad row outside the
// window fails the window, on every call; a window then reads its key range,
// or the whole list where ticks fall as the keys rise.
TEST(HistoryListExports, AWindowAnswersAsTheWholeListDoes)
{
    // Collects timepoints in answer order, so each expected vector checks order as well as
    // content.
    const auto ticksOf = [](const std::string& answer) {
        std::vector<long long> ticks;
        const json parsed = json::parse(answer);
        for (const json& event : parsed["events"]) {
            ticks.push_back(event["timepoint"].get<long long>());
        }
        return ticks;
    };
    HistoryDatabase rising;
    // Events at 1 to 6 s, the one at 4 s hidden, plus one at 50 s.
    for (long long k = 1; k <= 6; ++k) {
        rising.event(k * s, storedId("AirwayPressurePresent"), 0, k != 4);
    }
    rising.event(50 * s, storedId("AirwayPressurePresent"), 0);
    // The copy is taken before either damage, so each database carries only its own statement.
    HistoryDatabase falling = rising;
    // A non-integer timestamp on a row outside the window still fails the window from 0 to 10 s,
    // on both calls.
    rising.add("UPDATE incidents SET timestamp = 2.5 WHERE pk = 7;");
    // The first row moves to 4 s, so ticks no longer rise with the keys; it is listed first, ahead
    // of 2 s and 3 s, in key order.
    falling.add("UPDATE incidents SET timestamp = 4000000000 WHERE pk = 1;");
    HistoryHandle handle;
    ASSERT_TRUE(handle.load(rising));
    std::vector<char> buffer(4096, 'x');
    for (int call = 0; call < 2; ++call) {
        EXPECT_EQ(WYST_EXPORT(history_events)(handle, 0, 10 * s, buffer.data(), buffer.size()), 0u) << call;
    }
    ASSERT_TRUE(handle.load(falling));
    const struct {
        long long from;
        long long duration;
        std::vector<long long> ticks;
    } windows[] = {
        {0, 10 * s, {4 * s, 2 * s, 3 * s, 5 * s, 6 * s}},
        {2 * s, 2 * s, {4 * s, 2 * s, 3 * s}},
        {4 * s, 1, {4 * s}},
        {7 * s, 40 * s, {}},
        {50 * s, 1, {50 * s}},
    };
    // A second pass must answer the same, so the first reading leaves nothing behind that changes
    // later calls.
    for (int call = 0; call < 2; ++call) {
        for (const auto& w : windows) {
            ASSERT_GT(WYST_EXPORT(history_events)(handle, w.from, w.duration, buffer.data(), buffer.size()), 0u);
            EXPECT_EQ(ticksOf(buffer.data()), w.ticks) << w.from;
        }
    }
}

// A stored active program that is no integer: the alarm shows program 0 and
// the list says why.
TEST(HistoryListExports, AnActiveProgramThatIsNoIntegerIsAWarning)
{
    HistoryDatabase database;
    // The integer program 2 is in force at 2 s; from 3 s the stored value 1.5 is in force.
    database.parameter(1 * s, "ActiveProgram", "2");
    database.alarm(2 * s, storedId("Apnea"));
    database.parameter(3 * s, "ActiveProgram", "1.5");
    database.alarm(4 * s, storedId("Apnea"));
    HistoryHandle handle;
    ASSERT_TRUE(handle.load(database));
    std::vector<char> buffer(4096, 'x');
    Logs logs;
    ASSERT_GT(WYST_EXPORT(history_alarms)(handle, 0, 100 * s, buffer.data(), buffer.size()), 0u);
    const json alarms = json::parse(buffer.data())["alarms"];
    ASSERT_EQ(alarms.size(), 2u);
    EXPECT_EQ(alarms[0]["program"], 2);
    EXPECT_EQ(alarms[1]["program"], 0);
    // The warning names the tick of the alarm it affects: 4 s is 4000000000.
    EXPECT_TRUE(logs.has("WARN", "The active program in force at tick 4000000000 is no integer; the alarm shows program 0"));
}

// A second load swaps in a provider over the new image; a load that fails leaves the previous one
// answering.
TEST(HistoryListExports, ANewDatabaseGetsANewProviderAndAFailedLoadKeepsTheOld)
{
    HistoryHandle handle;
    HistoryDatabase first;
    first.alarm(1 * s, storedId("Apnea"));
    HistoryDatabase second;
    second.alarm(2 * s, storedId("NoSuchAlarm"));
    second.alarm(3 * s, storedId("NoSuchAlarm"));

    ASSERT_TRUE(handle.load(first));
    // Repeating the call gives the same single alarm.
    EXPECT_EQ(alarms(handle, 0, 10 * s).size(), 1u);
    EXPECT_EQ(alarms(handle, 0, 10 * s).size(), 1u);
    ASSERT_TRUE(handle.load(second));
    const json listed = alarms(handle, 0, 10 * s);
    ASSERT_EQ(listed.size(), 2u);
    // Unknown alarm ids are listed under the name Undefined.
    EXPECT_EQ(listed[0]["name"], "Undefined");
    // 4096 bytes that are no database image, so loadDb returns false.
    const std::vector<unsigned char> garbage(4096, 0x5A);
    EXPECT_FALSE(WYST_EXPORT(loadDb)(handle, garbage.data(), garbage.size()));
    EXPECT_EQ(alarms(handle, 0, 10 * s).size(), 2u);
}

// --- dates into device time points ------------------------------------------

std::string timepoints(DllHandle handle, const DateTime& date)
{
    // The date goes in by pointer; the answer is the text of a JSON array of ticks.
    return answer([&](char* buffer, size_t size) { return WYST_EXPORT(history_dateToTimepoints)(handle, &date, buffer, size); });
}

std::string ticksText(std::initializer_list<long long> ticks)
{
    // Builds the expected answer in compact JSON, so an empty list compares as "[]".
    json array = json::array();
    for (long long tick : ticks) {
        array.push_back(tick);
    }
    return array.dump();
}

TEST(HistoryDateExport, DatesBecomeTheTicksOfEveryClockPeriodThatShowedThem)
{
    // Each change is a tick paired with an offset; a date is answered with every tick whose shown
    // time equals it.
    constexpr long long hour = 3600 * s;
    const DateTime epochPlus10Minutes{1970, 1, 1, 0, 10, 0};
    const long long t = 600 * s;
    struct Case {
        const char* what;
        std::vector<std::pair<long long, long long>> changes;
        DateTime date;
        std::string expected;
    };
    // Without a change, 00:10:00 is tick 600 s; 1969 and the year 3000 fall outside the ticks and
    // give no tick.
    const Case cases[] = {
        {"no change", {}, epochPlus10Minutes, ticksText({t})},
        {"no change, before 1970", {}, {1969, 12, 31, 23, 59, 59}, "[]"},
        {"no change, a date beyond the device's time", {}, {3000, 1, 1, 0, 0, 0}, "[]"},
        {"set forward, before", {{300 * s, hour}}, {1970, 1, 1, 0, 5, 0}, ticksText({300 * s})},
        {"set forward, never shown", {{300 * s, hour}}, epochPlus10Minutes, "[]"},
        {"set forward, after", {{300 * s, hour}}, {1970, 1, 1, 1, 10, 0}, ticksText({t})},
        {"set back, shown twice", {{900 * s, -hour / 2}}, epochPlus10Minutes, ticksText({t, t + hour / 2})},
        {"several changes",
         {{100 * s, 200 * s}, {1000 * s, -300 * s}, {2000 * s, 0}},
         epochPlus10Minutes,
         ticksText({400 * s})},
        {"a negative last offset at the end of time",
         {{100 * s, -hour}},
         {2262, 4, 11, 22, 47, 16},
         ticksText({9223372036000000000LL - 3600 * s + hour})},
    };
    for (const Case& c : cases) {
        HistoryHandle handle;
        HistoryDatabase database;
        for (const auto& change : c.changes) {
            database.clockChange(change.first, change.second);
        }
        ASSERT_TRUE(handle.load(database));
        EXPECT_EQ(timepoints(handle, c.date), c.expected) << c.what;
    }
}

// Null handle, null date, null buffer, zero size and a handle never loaded are each refused with 0
// and one WARN.
TEST(HistoryDateExport, BadInputIsRefusedWithOneWarning)
{
    HistoryHandle loaded;
    ASSERT_TRUE(loaded.load(HistoryDatabase()));
    HistoryHandle empty;
    const DateTime date{2021, 3, 4, 5, 6, 7};
    char buffer[64];
    struct Case {
        DllHandle handle;
        const DateTime* date;
        char* buffer;
        size_t size;
    };
    const Case cases[] = {{nullptr, &date, buffer, 64}, {loaded, nullptr, buffer, 64}, {loaded, &date, nullptr, 64},
                          {loaded, &date, buffer, 0},   {empty, &date, buffer, 64}};
    for (const Case& c : cases) {
        Logs logs;
        EXPECT_EQ(WYST_EXPORT(history_dateToTimepoints)(c.handle, c.date, c.buffer, c.size), 0u);
        // With a date, the call logs its entry line before the warning; with a null date only the
        // warning appears.
        ASSERT_EQ(logs.size(), c.date != nullptr ? 2u : 1u);
        EXPECT_EQ(logs.at(logs.size() - 1).level + " " + logs.at(logs.size() - 1).message, "WARN Invalid input");
    }

    Logs logs;
    // A correct call on the loaded, empty history answers, and its first log line traces every
    // argument.
    ASSERT_GT(WYST_EXPORT(history_dateToTimepoints)(loaded, &date, buffer, sizeof buffer), 0u);
    std::ostringstream expected;
    // Pointers are written in hex without leading zeros; std::dec switches back so the size reads
    // 64, after the " , " spacing the log uses.
    expected << "handle = 0x" << std::hex << reinterpret_cast<std::uintptr_t>(static_cast<DllHandle>(loaded))
             << ", dateTime = DateTime{2021,3,4 5:6:7}, buffer = 0x" << reinterpret_cast<std::uintptr_t>(buffer)
             << std::dec << " , size = 64";
    EXPECT_EQ(logs.at(0).level, "TRACE");
    EXPECT_EQ(logs.at(0).message, expected.str());
    EXPECT_EQ(logs.at(0).signature, "size_t history_dateToTimepoints(DllHandle, const DateTime*, char*, size_t)");
}

// --- the configuration at a time point ---------------------------------------

json configuration(DllHandle handle, std::int64_t tick, DeviceProductType productType = 2)
{
    // Asks for the configuration at a tick for a product type; -1 asks for the latest values.
    const std::string text = answer([&](char* buffer, size_t size) {
        return WYST_EXPORT(history_config)(handle, tick, productType, buffer, size);
    });
    // A 0 answer gives null JSON, which callers test with is_null.
    return text.empty() ? json() : json::parse(text)["data"]["content"];
}

TEST(HistoryConfigExport, StoredValuesInForceAtTheTimePoint)
{
    HistoryHandle handle;
    HistoryDatabase database;
    // 100 s is both the first tick where 3 is in force and the tick at which the program 1 row is
    // stored.
    database.parameter(100 * s, "AudioLevelAlarm", "3");
    database.parameter(200 * s, "AudioLevelAlarm", "4", std::nullopt, false);  // hidden, yet in force
    database.parameter(100 * s, "AudioLevelAlarm", "1", 1);  // a program row never reaches a device value
    database.parameter(150 * s, "ProgramName", "'Night'", 2);
    database.parameter(150 * s, "ProgramEnabled", "2", 3);  // only 1 is true
    database.parameter(150 * s, "ProgramEnabled", "1", 4);
    ASSERT_TRUE(handle.load(database));

    const json before = configuration(handle, 100 * s - 1);
    const json at = configuration(handle, 100 * s);
    const json latest = configuration(handle, -1);
    EXPECT_EQ(at["device"]["audioLevelAlarm"], 3);
    // One tick before the hidden change at 200 s, the value is still 3.
    EXPECT_EQ(configuration(handle, 200 * s - 1)["device"]["audioLevelAlarm"], 3);
    EXPECT_EQ(latest["device"]["audioLevelAlarm"], 4);
    EXPECT_NE(before["device"]["audioLevelAlarm"], 3);
    // programs is indexed from 0, so index 1 is program 2; before 100 s nothing has set its name.
    EXPECT_EQ(before["programs"][1]["programName"], "");
    // The stored value 'Night' with quotes comes out as Night.
    EXPECT_EQ(latest["programs"][1]["programName"], "Night");
    EXPECT_EQ(latest["programs"][2]["programEnabled"], false);
    EXPECT_EQ(latest["programs"][3]["programEnabled"], true);
    // deviceProductType echoes the product type passed in, not a stored value.
    EXPECT_EQ(configuration(handle, -1, 3)["deviceProductType"], 3);
    EXPECT_EQ(configuration(handle, -1, 5)["deviceProductType"], 5);
}

TEST(HistoryConfigExport, AnEmptyHistoryWarnsOncePerFloatAndTextField)
{
    HistoryHandle handle;
    HistoryDatabase database;
    // Only program 1 gets a row; every other float or text field stays unset.
    database.parameter(100 * s, "Ipap", "12", 1);  // an int where a float is stored: not converted
    ASSERT_TRUE(handle.load(database));
    Logs logs;
    ASSERT_FALSE(configuration(handle, -1).is_null());
    std::vector<std::string> warnings;
    for (size_t i = 0; i < logs.size(); ++i) {
        if (logs.at(i).level == "WARN") {
            warnings.push_back(logs.at(i).message);
        }
    }
    // 44 float fields and the program name, in key order, each for programs 1 to 4.
    ASSERT_EQ(warnings.size(), 180u);
    EXPECT_EQ(warnings[0], "Missing value for 'alarmLimitApnea'");
    // Warnings go field by field, programs 1 to 4 in turn, so entries 0 to 3 share one field.
    EXPECT_EQ(warnings[3], "Missing value for 'alarmLimitApnea'");
    EXPECT_EQ(warnings[4], "Missing value for 'alarmLimitCO2High'");
    EXPECT_EQ(warnings[179], "Missing value for 'tiTimed'");
    // The entry line shows tick -1, product type 2 and the 1048576-byte buffer.
    EXPECT_EQ(logs.at(0).message, "(-1, 2, 1048576)");
    EXPECT_EQ(logs.at(0).signature, "size_t history_config(DllHandle, int64_t, DeviceProductType, char*, size_t)");
}

TEST(HistoryConfigExport, BadArgumentsAndFailures)
{
    HistoryHandle handle;
    HistoryDatabase database;
    // The dropped table lets good arguments pass the checks and then fail while reading.
    database.add("DROP TABLE parameters;");
    ASSERT_TRUE(handle.load(database));
    char buffer[64];
    const std::pair<DllHandle, char*> calls[] = {{nullptr, buffer}, {handle, nullptr}};
    for (const auto& call : calls) {
        Logs logs;
        EXPECT_EQ(WYST_EXPORT(history_config)(call.first, 5, 2, call.second, 64), 0u);
        // Bad arguments are refused before the missing table is reached: only the entry line and
        // the input complaint are logged.
        EXPECT_EQ(logs.levelsAndMessages(), (std::vector<std::string>{"DEBUG (5, 2, 64)", "DEBUG Invalid input"}));
    }
    Logs logs;
    EXPECT_EQ(WYST_EXPORT(history_config)(handle, 5, 2, buffer, sizeof buffer), 0u);
    // Good arguments reach the read, which throws; the answer is 0 and the last line names the
    // export.
    EXPECT_EQ(logs.at(logs.size() - 1).message.rfind("history_config threw exception: ", 0), 0u);
}

// --- one render for the size probe and the fill -------------------------------

// The provider writes one query line per rendered list.
size_t renders(const Logs& logs)
{
    // Counts lines starting with "Querying ", one per rendered list.
    size_t count = 0;
    for (size_t i = 0; i < logs.size(); ++i) {
        if (logs.at(i).message.rfind("Querying ", 0) == 0) {
            ++count;
        }
    }
    return count;
}

TEST(HistoryListExports, AProbeAndItsFillRenderOnceAndOtherCallsRenderAnew)
{
    HistoryHandle handle;
    ASSERT_TRUE(handle.load(alarmHistory()));
    const auto call = [&](std::int64_t from, std::int64_t duration, char* buffer, size_t size) {
        return WYST_EXPORT(history_alarms)(handle, from, duration, buffer, size);
    };
    // Two windows whose answers differ, so a stale render would show.
    const std::string whole = answer([&](char* buffer, size_t size) { return call(0, 1000 * s, buffer, size); });
    const std::string late = answer([&](char* buffer, size_t size) { return call(500 * s, 1000 * s, buffer, size); });
    ASSERT_NE(whole, late);

    // The probe and the fill of one window.
    Logs logs;
    char probe[1] = {'x'};
    // A one-byte buffer is a size probe: it returns the needed size, whole.size() plus the NUL.
    const size_t needed = call(0, 1000 * s, probe, sizeof probe);
    ASSERT_EQ(needed, whole.size() + 1);
    std::vector<char> text(needed, 'x');
    // The fill with exactly that size reuses the probe's render: one query line for both calls.
    EXPECT_EQ(call(0, 1000 * s, text.data(), text.size()), needed);
    EXPECT_EQ(std::string(text.data()), whole);
    EXPECT_EQ(renders(logs), 1u);

    // Once copied out, the answer is rendered again.
    logs.clear();
    // The render was used up by the fill, so a new full call queries again, once.
    EXPECT_EQ(answer([&](char* buffer, size_t size) { return call(0, 1000 * s, buffer, size); }), whole);
    EXPECT_EQ(renders(logs), 1u);

    // A fill for another window, or after another indent, a load or any
    // option, renders its own answer.
    logs.clear();
    // A probe for one window followed by a fill for another renders twice, once per window.
    call(0, 1000 * s, probe, sizeof probe);
    EXPECT_EQ(answer([&](char* buffer, size_t size) { return call(500 * s, 1000 * s, buffer, size); }), late);
    EXPECT_EQ(renders(logs), 2u);

    call(0, 1000 * s, probe, sizeof probe);
    // Changing the indent between probe and fill makes the fill render with indent 3.
    WYST_EXPORT(set_option)(handle, "json.indent", "3");
    const std::string indented = answer([&](char* buffer, size_t size) { return call(0, 1000 * s, buffer, size); });
    EXPECT_EQ(indented, json::parse(whole).dump(3));

    call(0, 1000 * s, probe, sizeof probe);
    WYST_EXPORT(set_option)(handle, "json.indent", "-1");
    EXPECT_EQ(answer([&](char* buffer, size_t size) { return call(0, 1000 * s, buffer, size); }), whole);

    call(0, 1000 * s, probe, sizeof probe);
    HistoryDatabase other;
    other.alarm(5 * s, storedId("Apnea"));
    // A load between probe and fill makes the fill read the new database, with its one alarm.
    ASSERT_TRUE(handle.load(other));
    EXPECT_EQ(json::parse(answer([&](char* buffer, size_t size) { return call(0, 1000 * s, buffer, size); }))["alarms"].size(),
              1u);

    // The events list of the same window is no alarm list.
    logs.clear();
    // The alarm probe renders once and the events fill renders again, for two queries.
    call(0, 1000 * s, probe, sizeof probe);
    EXPECT_EQ(list(WYST_EXPORT(history_events), handle, 0, 1000 * s), json::parse(R"({"events":[]})"));
    EXPECT_EQ(renders(logs), 2u);
}

// --- damaged databases ---------------------------------------------------------

TEST(HistoryListExports, ListsNeedOnlyTheClockChangesOfTheTimesTheyShow)
{
    // One incident of each list kind, all before 10 s.
    HistoryDatabase database;
    database.alarm(5 * s, storedId("Apnea"));
    database.event(6 * s, storedId("AirwayPressurePresent"), 0);
    database.parameter(7 * s, "Ipap", "12.5", 1);
    // A change after every incident that is no pair of integers.
    database.add("INSERT INTO timestampOffsets VALUES (" + std::to_string(100 * s) + ", 'later');");
    HistoryHandle handle;
    ASSERT_TRUE(handle.load(database));
    for (const ListCall& call : listExports()) {
        const json answered = list(call.function, handle, 0, 10 * s);
        ASSERT_EQ(answered.size(), 1u) << call.name;
        // Each answer is an object with one key whose list has the one incident of its kind.
        EXPECT_EQ(answered.begin()->size(), 1u) << call.name;
    }
}

TEST(HistoryListExports, AnEmptyParameterWindowNeedsNoParameterTable)
{
    HistoryDatabase database;
    database.alarm(5 * s, storedId("Apnea"));
    database.add("DROP TABLE parameters;");
    HistoryHandle handle;
    ASSERT_TRUE(handle.load(database));
    // With no parameter in the window, the missing table is never read and the list is empty.
    EXPECT_EQ(list(WYST_EXPORT(history_parameters), handle, 0, 10 * s), json::parse(R"({"parameters":[]})"));
}

TEST(HistoryConfigExport, ANumberBeyondTheFloatRangeIsNoValueAndTheDocumentLoads)
{
    // Every program gets Ipap and Epap, so only the out-of-range values are missing.
    HistoryDatabase database;
    for (std::uint32_t program = 1; program <= 4; ++program) {
        // Programs 2 to 4 reach the document as read.
        database.parameter(1 * s, "Ipap", program == 2 ? "1e39" : "12.5", program);
        // -1e300 is far below the lowest float, so program 3 ends up without an Epap value.
        database.parameter(1 * s, "Epap", program == 3 ? "-1e300" : "4.5", program);
    }
    HistoryHandle handle;
    ASSERT_TRUE(handle.load(database));
    Logs logs;
    const std::string text = answer([&](char* buffer, size_t size) {
        return WYST_EXPORT(history_config)(handle, -1, 2, buffer, size);
    });
    ASSERT_FALSE(text.empty());
    std::vector<std::string> warnings;
    for (size_t i = 0; i < logs.size(); ++i) {
        const std::string& message = logs.at(i).message;
        if (message == "Missing value for 'ipap'" || message == "Missing value for 'epap'") {
            warnings.push_back(message);
        }
    }
    // One warning each, epap before ipap, following key order.
    EXPECT_EQ(warnings, (std::vector<std::string>{"Missing value for 'epap'", "Missing value for 'ipap'"}));
    const json programs = json::parse(text)["data"]["content"]["programs"];
    // programs[1] is program 2; its out-of-range Ipap reads as 0.
    EXPECT_EQ(programs[1]["ipap"], 0);
    EXPECT_EQ(programs[2]["epap"], 0);
    // The document with zeros in place of the missing values is accepted back by
    // config_loadFromJson.
    EXPECT_TRUE(WYST_EXPORT(config_loadFromJson)(handle, text.c_str(), text.size()));
}

} // namespace

namespace {

// A host whose log callback loads another image while a list runs: a handle
// serves one call at a time, so the load is refused with its line, the list
// answers from the image it began with, and so does the next call.
struct Reloader {
    // Static state, because the logger takes a plain function pointer with no context.
    static DllHandle handle;
    // The image to load at the next log line; exchange clears it before loadDb, so the lines
    // loadDb writes itself trigger no second load.
    static const std::vector<unsigned char>* next;
    // Counts loads that succeeded from inside the callback.
    static int reloads;
    // Every raw line the library logs while the callback is installed.
    static std::vector<std::string> lines;
    static void callback(const char* line)
    {
        lines.emplace_back(line);
        if (next != nullptr) {
            const std::vector<unsigned char>* image = std::exchange(next, nullptr);
            reloads += WYST_EXPORT(loadDb)(handle, image->data(), image->size()) ? 1 : 0;
        }
    }
};
DllHandle Reloader::handle = nullptr;
const std::vector<unsigned char>* Reloader::next = nullptr;
int Reloader::reloads = 0;
std::vector<std::string> Reloader::lines;

std::string wholeList(size_t (*list)(DllHandle, int64_t, int64_t, char*, size_t), DllHandle handle)
{
    // A window from 0 to INT64_MAX in a zeroed 64 KiB buffer; a 0 answer becomes "<failed>", so a
    // failure compares as text.
    std::vector<char> buffer(1 << 16, 0);
    const size_t size = list(handle, 0, INT64_MAX, buffer.data(), buffer.size());
    return size == 0 ? "<failed>" : std::string(buffer.data());
}

TEST(HistoryReentry, ALoadFromTheLogCallbackDuringAListIsRefused)
{
    wysttest::HistoryDatabase first;
    // Each image gets its own clock offset, so their datetimes differ as well as their incidents.
    first.clockChange(0, 1'700'000'000'000'000'000);
    first.alarm(1'000'000'000, wysttest::storedId("first"), 2'000'000'000);
    first.event(3'000'000'000, wysttest::storedId("first"), 1);
    first.parameter(4'000'000'000, "Ipap", "12.5", 1);
    wysttest::HistoryDatabase second;
    second.clockChange(0, 1'600'000'000'000'000'000);
    second.alarm(5'000'000'000, wysttest::storedId("second"), 6'000'000'000);
    const std::vector<unsigned char> firstImage = first.image();
    const std::vector<unsigned char> secondImage = second.image();

    // Reference answers from a fresh handle, with no callback installed.
    const auto answers = [](const std::vector<unsigned char>& image) {
        wysttest::Handle handle;
        handle.load(image);
        return std::vector<std::string>{wholeList(WYST_EXPORT(history_alarms), handle),
                                        wholeList(WYST_EXPORT(history_events), handle),
                                        wholeList(WYST_EXPORT(history_parameters), handle)};
    };
    const std::vector<std::string> fromFirst = answers(firstImage);

    using List = size_t (*)(DllHandle, int64_t, int64_t, char*, size_t);
    const List lists[] = {WYST_EXPORT(history_alarms), WYST_EXPORT(history_events), WYST_EXPORT(history_parameters)};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        wysttest::Handle handle;
        ASSERT_TRUE(handle.load(firstImage));
        Reloader::handle = handle;
        Reloader::reloads = 0;
        // The callback is installed after the load, so the first line it sees belongs to the list
        // call.
        WYST_EXPORT(set_logger)(&Reloader::callback);
        // Clearing here drops any lines left by the previous round.
        Reloader::lines.clear();
        // At the list's first line.
        Reloader::next = &secondImage;
        // The list still answers from the first image.
        EXPECT_EQ(wholeList(lists[i], handle), fromFirst[i]);
        // The logger is removed before the checks, so later calls do not reach the callback.
        WYST_EXPORT(set_logger)(nullptr);
        EXPECT_EQ(Reloader::reloads, 0);
        ASSERT_GE(Reloader::lines.size(), 2u);
        const wysttest::Line refusal = wysttest::Logs::parse(Reloader::lines[1]);
        EXPECT_EQ(refusal.level + " " + refusal.message, "ERROR loadDb refused: the handle is in a call");
        EXPECT_EQ(refusal.signature, "bool loadDb(DllHandle, const unsigned char*, size_t)");
        // Because the refused load changed nothing, the next call still answers from the first
        // image.
        EXPECT_EQ(wholeList(lists[i], handle), fromFirst[i]);
    }
}

} // namespace
