// The history lists read with one statement answer exactly as the lists
// built from a page of every visible incident did (the oracle of
// IncidentPages.h), on sound and on damaged databases, except where that page
// failed for a time it never showed.
#include "IncidentFixture.h"
#include "IncidentPages.h"
#include "Storage/Incident/HistoryJson.h"
#include "Storage/Incident/IncidentProvider.h"
#include "TestSupport/LogCapture.h"
#include "Utilities/Hash.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <variant>

namespace {

using namespace incidenttest;
using json = nlohmann::json;

constexpr std::uint32_t apnea = utils::operator""_hash("Apnea", 5);
constexpr std::uint32_t pressure = utils::operator""_hash("AirwayPressurePresent", 21);
constexpr long long maxTicks = std::numeric_limits<long long>::max();

const TickWindow everything{tick(std::numeric_limits<long long>::min()), tick(maxTicks)};

using Write = void (*)(IncidentProvider&, const TickWindow&, utils::JsonWriter&);

struct List {
    const char* name;
    IncidentType type;
    Write write;
};

const List lists[] = {{"alarms", IncidentType::Alarm, writeAlarmList},
                      {"events", IncidentType::Event, writeEventList},
                      {"parameters", IncidentType::Parameter, writeParameterList}};

std::string timeText(const rtc::TimePoint& point)
{
    return point.toString<std::chrono::seconds>("%FT%T");
}

// The answer as it was built before: every visible incident of the type from
// a page, those of the window as JSON trees. Empty when that failed.
std::optional<std::string> pageAnswer(const std::shared_ptr<sql::DatabaseConnection>& db, IncidentProvider& provider,
                                      const List& list, const TickWindow& window)
{
    json elements = json::array();
    try {
        for (const auto& incident :
             pageOf(provider, db, activeProgram, imageClock(db), IncidentTypes(list.type), 0, 4294967295u)) {
            if (const auto* alarm = std::get_if<AlarmIncident>(&incident); alarm && window.contains(alarm->begin.ticks())) {
                json object{{"begin", timeText(alarm->begin)}, {"code", alarm->properties.code},
                            {"id", alarm->properties.id()}, {"name", alarm->properties.name},
                            {"program", alarm->program}};
                for (const rtc::TimePoint& ack : alarm->acks) {
                    object["acks"].push_back(timeText(ack));
                }
                if (alarm->end) {
                    object["end"] = timeText(*alarm->end);
                }
                if (alarm->reset) {
                    object["reset"] = timeText(*alarm->reset);
                }
                elements.push_back(object);
            } else if (const auto* event = std::get_if<EventIncident>(&incident);
                       event && window.contains(event->timepoint.ticks())) {
                elements.push_back({{"code", event->properties.code}, {"datetime", timeText(event->timepoint)},
                                    {"id", event->properties.id()}, {"name", event->properties.name},
                                    {"state", to_string(event->state)},
                                    {"timepoint", event->timepoint.ticks().time_since_epoch().count()}});
            } else if (const auto* change = std::get_if<ParameterIncident>(&incident);
                       change && window.contains(change->timepoint.ticks())) {
                json object{{"datetime", timeText(change->timepoint)}, {"id", change->properties.id()},
                            {"name", change->properties.name},
                            {"timepoint", change->timepoint.ticks().time_since_epoch().count()}};
                if (change->program) {
                    object["program"] = *change->program;
                }
                elements.push_back(object);
            }
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return json{{list.name, elements}}.dump(1);
}

std::optional<std::string> rowAnswer(IncidentProvider& provider, const List& list, const TickWindow& window)
{
    utils::ChunkedText text;
    utils::JsonWriter writer(text, 1);
    try {
        list.write(provider, window, writer);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return text.str();
}

class IncidentListTest : public IncidentDatabase {
protected:
    IncidentListTest() { freshDatabase(); }

    // An empty database and a new provider on it.
    void freshDatabase()
    {
        db = sqltest::openWritableMemory();
        Storage::TimestampOffsetDao::createTable(db);
        IncidentDao::createTable(db);
        AlarmDao::createTables(db);
        EventDao::createTable(db);
        ParameterDao::createTable(db);
        newProvider();
    }

    // A provider keeps what it read, as for a loaded image: a test that
    // changes the database asks a new one.
    void newProvider()
    {
        provider = std::make_unique<IncidentProvider>(db, activeProgram, imageClock(db));
        provider->registerAlarm(alarmsystem::AlarmProperties("Apnea", 458, alarmsystem::AlarmGroup{1},
                                                            alarmsystem::AlarmPriority{2000}, true, false));
        provider->registerEvent(eventsystem::EventProperties("AirwayPressurePresent", 81, false, true, std::nullopt, false));
        provider->registerParameter(ParameterProperties{"ActiveProgram"});
        provider->registerParameter(ParameterProperties{"Ipap"});
    }

    void alarm(long long pk, long long ticks, const std::string& id = std::to_string(apnea),
               const std::string& end = "NULL", int visibility = 1)
    {
        plantIncident(pk, ticks, 1, visibility);
        run("INSERT INTO alarms VALUES (" + std::to_string(pk) + ", " + id + ", " + end + ")");
    }

    void confirm(long long pk, const std::string& ticks)
    {
        run("INSERT INTO confirmations VALUES (" + std::to_string(pk) + ", " + ticks + ")");
    }

    void event(long long pk, long long ticks, const std::string& state, int visibility = 1)
    {
        plantIncident(pk, ticks, 2, visibility);
        run("INSERT INTO events VALUES (" + std::to_string(pk) + ", " + std::to_string(pressure) + ", " + state + ")");
    }

    void change(long long pk, long long ticks, std::uint32_t id, const std::string& value,
                const std::string& program = "NULL", int visibility = 1, int type = 4)
    {
        plantIncident(pk, ticks, type, visibility);
        run("INSERT INTO parameters VALUES (" + std::to_string(pk) + ", " + std::to_string(id) + ", " + value + ", " +
            program + ")");
    }

    // A history of every kind with clock changes, hidden rows, unknown ids
    // and day changes that are kept or dropped.
    void plantHistory()
    {
        run("INSERT INTO timestampOffsets VALUES (0, 3600000000000), (5000, -7200000000000)");
        plantIncident(1, 0, 8);
        plantIncident(2, 5, 8);  // followed by another day change: never kept
        plantIncident(3, 10, 8);
        change(4, 20, activeProgram, "2");
        alarm(5, 30, std::to_string(apnea), "100");
        confirm(5, "120");
        confirm(5, "40");
        confirm(5, "100");
        alarm(6, 40, "7");  // unknown id, still active
        confirm(6, "60");
        event(7, 50, "0");
        event(8, 55, "7");  // a state outside the enumeration
        event(9, 60, "2", 0);  // hidden
        change(10, 70, ipap, "12.5", "3");
        change(11, 80, ipap, "'text'", "3", 0);  // hidden, same parameter
        change(12, 90, 99, "7", "-1");  // unknown id, program beyond 32 bits reads as its low bits
        alarm(13, 6000, std::to_string(apnea), "6500");  // after the clock was set back
        event(14, 6000, "1");
        plantIncident(15, 7000, 8);  // last: never kept
    }

    // The history of plantHistory on a new database, then the damage.
    void plantDamagedHistory(const std::vector<std::string>& damage)
    {
        freshDatabase();
        plantHistory();
        for (const std::string& statement : damage) {
            run(statement);
        }
    }

    // Both answers, for every list and a few windows.
    void expectSameAnswers(const std::string& what)
    {
        const TickWindow windows[] = {everything, {tick(30), tick(60)}, {tick(31), tick(5999)}, {tick(6000), tick(6000)}};
        for (const List& list : lists) {
            for (const TickWindow& window : windows) {
                EXPECT_EQ(rowAnswer(*provider, list, window), pageAnswer(db, *provider, list, window))
                    << what << ": " << list.name << " [" << window.first.time_since_epoch().count() << ", "
                    << window.last.time_since_epoch().count() << "]";
            }
        }
    }

    std::unique_ptr<IncidentProvider> provider;
};

// The oracle itself: one page in key order, each alarm with the program in
// force at its begin, each change with the value before it (a change at the
// same tick does not count), each time under the offset in force at its tick.
TEST_F(IncidentListTest, TheOracleReadsAPageAsTheHistoryWasRead)
{
    run("INSERT INTO timestampOffsets VALUES (15, 1000)");
    plantIncident(1, 0, 8);
    alarm(2, 10);  // before any active program: program 0
    change(3, 20, activeProgram, "2");
    change(4, 20, activeProgram, "3");  // the same tick: the previous value is still 0
    alarm(5, 20);
    plantIncident(6, 30, 2);
    run("INSERT INTO events VALUES (6, 5, 2)");  // an unknown id
    change(7, 40, ipap, "12.5", "1");
    const auto page = [this](IncidentTypes types, std::uint32_t offset) {
        return pageOf(*provider, db, activeProgram, imageClock(db), types, offset, 4294967295u);
    };

    const Incidents incidents = page(IncidentTypes(15), 0);
    ASSERT_EQ(incidents.size(), 7u);
    EXPECT_TRUE(std::holds_alternative<DayChangeIncident>(incidents[0]));
    EXPECT_EQ(std::get<AlarmIncident>(incidents[1]).program, 0u);
    EXPECT_EQ(std::get<AlarmIncident>(incidents[1]).begin.offset().count(), 0);
    EXPECT_EQ(std::get<ParameterIncident>(incidents[2]).previousValue, ParameterValue(0));
    EXPECT_EQ(std::get<ParameterIncident>(incidents[3]).previousValue, ParameterValue(0));
    EXPECT_EQ(std::get<AlarmIncident>(incidents[4]).program, 3u);
    EXPECT_EQ(std::get<AlarmIncident>(incidents[4]).begin.offset().count(), 1000);
    EXPECT_EQ(std::get<EventIncident>(incidents[5]).properties.name, "");
    const auto& ipapChange = std::get<ParameterIncident>(incidents[6]);
    EXPECT_EQ(ipapChange.properties.name, "Ipap");
    EXPECT_EQ(ipapChange.program, 1u);
    EXPECT_EQ(ipapChange.value, ParameterValue(12.5f));
    EXPECT_EQ(ipapChange.previousValue, ParameterValue(0));

    // From the second position on: the day change kept before the first
    // alarm is skipped.
    const Incidents alarms = page(IncidentTypes(IncidentType::Alarm), 1);
    ASSERT_EQ(alarms.size(), 2u);
    EXPECT_EQ(std::get<AlarmIncident>(alarms[0]).begin.ticks(), tick(10));
}

TEST_F(IncidentListTest, ASoundHistoryAnswersAsBefore)
{
    plantHistory();
    testsupport::LogCapture logs;
    expectSameAnswers("sound");
    const auto answer = rowAnswer(*provider, lists[0], everything);
    ASSERT_TRUE(answer);
    const json alarms = json::parse(*answer)["alarms"];
    ASSERT_EQ(alarms.size(), 3u);
    EXPECT_EQ(alarms[0]["acks"], json::array({"1970-01-01T01:00:00"}));
    EXPECT_EQ(alarms[0]["reset"], "1970-01-01T01:00:00");
    EXPECT_EQ(alarms[1]["name"], "Undefined");
    EXPECT_EQ(alarms[2]["begin"], "1969-12-31T22:00:01");

    logs.clear();
    ASSERT_TRUE(rowAnswer(*provider, lists[1], everything));
    EXPECT_EQ(logs.messages(), (std::vector<std::string>{
                                   "Querying event incidents in range [0,4294967295]",
                                   "Unhandled event state 7",
                                   "Incident query completed, found 1 day change, 0 alarm, 3 event and 0 parameter incidents"}));
}

// Each damage fails both answers, or neither.
TEST_F(IncidentListTest, ADamagedHistoryFailsWhereItFailedBefore)
{
    const std::vector<std::vector<std::string>> damages = {
        {"DELETE FROM alarms WHERE incident_fk = 6"},
        {"UPDATE alarms SET id = 'x' WHERE incident_fk = 5"},
        {"UPDATE alarms SET end = 1.5 WHERE incident_fk = 13"},
        {"UPDATE confirmations SET timestamp = 'late' WHERE incident_fk = 6"},
        {"UPDATE parameters SET value = 2.5 WHERE incident_fk = 4"},  // a program that is no int
        {"DELETE FROM parameters WHERE incident_fk = 4"},
        // A hidden program in force that is no int.
        {"INSERT INTO incidents VALUES (20, 25, 4, 0)", "INSERT INTO parameters VALUES (20, 1900749427, 'x', NULL)"},
        {"DELETE FROM events WHERE incident_fk = 8"},
        {"UPDATE events SET id = -1 WHERE incident_fk = 7"},
        {"UPDATE events SET state = 0.5 WHERE incident_fk = 14"},
        {"UPDATE incidents SET timestamp = 2.5 WHERE pk = 2"},  // a day change that is dropped
        {"UPDATE incidents SET timestamp = 'x' WHERE pk = 3"},  // a day change that is kept
        {"UPDATE incidents SET timestamp = 'x' WHERE pk = 9"},  // a hidden event
        {"UPDATE incidents SET visibility = 1 WHERE pk = 9"},
        {"DELETE FROM parameters WHERE incident_fk = 10"},
        {"UPDATE parameters SET program = 'x' WHERE incident_fk = 11"},
        {"PRAGMA foreign_keys = OFF", "INSERT INTO parameters VALUES (23, 99, x'00', 4294967295)"},  // in no history
        {"UPDATE parameters SET value = x'00' WHERE incident_fk = 12"},
        {"UPDATE parameters SET program = 2.5 WHERE incident_fk = 12"},
        {"INSERT INTO incidents VALUES (24, 5, 16, 1)"},  // a type no list asks for
        {"DROP TABLE confirmations"},
        {"DROP TABLE events"},
        {"PRAGMA foreign_keys = OFF", "DROP TABLE incidents"},
    };
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage.front());
        plantDamagedHistory(damage);
        expectSameAnswers(damage.front());
    }
}

// A list whose check failed keeps that error for the provider's life and
// writes its lines again on each call, as the first call did; the other
// lists are not touched by it.
TEST_F(IncidentListTest, AFailedCheckIsKeptWithItsLines)
{
    plantDamagedHistory({"DELETE FROM alarms WHERE incident_fk = 6"});
    testsupport::LogCapture logs;
    EXPECT_EQ(rowAnswer(*provider, lists[0], everything), std::nullopt);
    const std::vector<std::string> first = logs.all();
    EXPECT_TRUE(logs.contains("ERROR", "Incident of type alarm with primary key 6 misses corresponding entry in alarms table."));
    // Repaired behind the provider's back: the kept error still answers.
    run("INSERT INTO alarms VALUES (6, 7, NULL)");
    logs.clear();
    EXPECT_EQ(rowAnswer(*provider, lists[0], everything), std::nullopt);
    EXPECT_EQ(logs.all(), first);
    EXPECT_TRUE(rowAnswer(*provider, lists[1], everything));
}

// Where ticks fall as keys rise (the clock was set back) a window reads the
// whole list; each alarm still shows the program active at its own tick.
TEST_F(IncidentListTest, AlarmProgramsOnTheFallingTicksFallback)
{
    change(1, 10, activeProgram, "1");
    alarm(2, 15);
    change(3, 5, activeProgram, "2");
    alarm(4, 8);
    change(5, 12, activeProgram, "3");
    alarm(6, 13);
    const auto programs = [this](long long first, long long last) {
        const auto answer = rowAnswer(*provider, lists[0], {tick(first), tick(last)});
        std::vector<int> shown;
        const json alarms = json::parse(answer.value())["alarms"];
        for (const json& alarm : alarms) {
            shown.push_back(alarm["program"]);
        }
        EXPECT_EQ(answer, pageAnswer(db, *provider, lists[0], {tick(first), tick(last)}));
        return shown;
    };
    // The change with the highest key at or before the tick: the first alarm
    // already shows the program stored after it at an earlier tick.
    EXPECT_EQ(programs(9, 20), (std::vector<int>{3, 3}));
    EXPECT_EQ(programs(0, 14), (std::vector<int>{2, 3}));
    EXPECT_EQ(programs(0, 20), (std::vector<int>{3, 2, 3}));
}

// SQLite may read one parameter's changes through any index that starts with
// the id: one on (id, value) gives them in value order. Each alarm still
// shows the program in force at its begin.
TEST_F(IncidentListTest, AlarmProgramsWithAnIndexInValueOrder)
{
    run("CREATE INDEX parameterValues ON parameters (id, value)");
    for (long long i = 0; i < 5; ++i) {
        change(2 * i + 1, 10 * i + 10, activeProgram, std::to_string(5 - i));
        alarm(2 * i + 2, 10 * i + 15);
    }
    // The fixture shows the fault: unordered, the changes come by value.
    std::string unordered = ParameterDao::selectAllStatement();
    unordered.erase(std::min(unordered.find("ORDER BY"), unordered.size()));
    sql::SqlQuery query(db, unordered, false);
    query.bindParameter(":id", static_cast<long long>(activeProgram));
    query.bindParameter(":program", sql::sqlNullValue);
    std::vector<long long> ticks;
    for (const sql::SqlRecord& record : query.execute()) {
        ticks.push_back(std::get<0>(*record.values.at(1)));
    }
    EXPECT_EQ(ticks, (std::vector<long long>{50, 40, 30, 20, 10}));

    const auto answer = rowAnswer(*provider, lists[0], everything);
    ASSERT_TRUE(answer);
    const json alarms = json::parse(*answer)["alarms"];
    std::vector<int> shown;
    for (const json& alarm : alarms) {
        shown.push_back(alarm["program"]);
    }
    EXPECT_EQ(shown, (std::vector<int>{5, 4, 3, 2, 1}));
}

// A stored program that is no int is reported, and the alarm shows program 0
// as before any program was stored; the rest of the list stands.
TEST_F(IncidentListTest, AProgramThatIsNoIntIsReportedAndReadAsNone)
{
    const auto warningAt = [](long long ticks) {
        return "The active program in force at tick " + std::to_string(ticks) +
               " is no integer; the alarm shows program 0";
    };
    for (const std::string& value : {std::string("2.5"), std::string("'2'")}) {
        SCOPED_TRACE(value);
        plantDamagedHistory({"UPDATE parameters SET value = " + value + " WHERE incident_fk = 4"});
        std::optional<std::string> answer;
        const auto warnings = [&](const TickWindow& window) {
            testsupport::LogCapture logs;
            answer = rowAnswer(*provider, lists[0], window);
            std::vector<std::string> found;
            for (const std::string& line : logs.all()) {
                if (testsupport::LogCapture::level(line) == "WARN") {
                    found.push_back(testsupport::LogCapture::message(line));
                }
            }
            return found;
        };
        EXPECT_EQ(warnings(everything), (std::vector<std::string>{warningAt(30), warningAt(40), warningAt(6000)}));
        ASSERT_TRUE(answer);
        const json alarms = json::parse(*answer)["alarms"];
        ASSERT_EQ(alarms.size(), 3u);
        for (const json& alarm : alarms) {
            EXPECT_EQ(alarm["program"], 0);
        }
        EXPECT_EQ(pageAnswer(db, *provider, lists[0], everything), answer);
        // A window says it of the alarms it shows, on every call.
        for (int call = 0; call < 2; ++call) {
            EXPECT_EQ(warnings({tick(35), tick(5999)}), std::vector<std::string>{warningAt(40)}) << call;
            EXPECT_EQ(warnings({tick(41), tick(5999)}), std::vector<std::string>{}) << call;
            EXPECT_EQ(warnings(everything).size(), 3u) << call;
        }
    }
}

// The changes a parameter list shows carry no previous value, so a bad row in
// the history of a shown parameter that the list does not show no longer
// fails it; every other list answers as before.
TEST_F(IncidentListTest, AParameterListFailsOnlyForTheChangesItShows)
{
    plantHistory();
    const auto sound = rowAnswer(*provider, lists[2], everything);
    ASSERT_TRUE(sound);
    const std::vector<std::vector<std::string>> damages = {
        {"INSERT INTO incidents VALUES (20, 25, 4, 0)", "INSERT INTO parameters VALUES (20, 1900749427, x'00', NULL)"},
        {"UPDATE parameters SET value = x'00' WHERE incident_fk = 11"},
        {"UPDATE incidents SET timestamp = 'x' WHERE pk = 11"},
        {"INSERT INTO incidents VALUES (21, 1, 1, 0)", "INSERT INTO parameters VALUES (21, 99, x'00', 4294967295)"},
        {"INSERT INTO incidents VALUES (22, 1, 8, 1)", "INSERT INTO parameters VALUES (22, 99, x'00', 4294967295)"},
    };
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage.front());
        plantDamagedHistory(damage);
        EXPECT_EQ(rowAnswer(*provider, lists[2], everything), sound);
        EXPECT_EQ(pageAnswer(db, *provider, lists[2], everything), std::nullopt) << "failed before";
        for (const List& list : {lists[0], lists[1]}) {
            EXPECT_EQ(rowAnswer(*provider, list, everything), pageAnswer(db, *provider, list, everything)) << list.name;
        }
    }
}

// A list converts only the times it shows: it needs a readable clock change
// only where one is in force at such a time.
TEST_F(IncidentListTest, OnlyShownTimesNeedTheirClockChange)
{
    const auto answer = [this](const List& list, long long first, long long last) {
        return rowAnswer(*provider, list, {tick(first), tick(last)});
    };
    alarm(1, 100);
    event(2, 200, "0");
    change(3, 300, ipap, "1.5", "1");

    run("DROP TABLE timestampOffsets");
    for (const List& list : lists) {
        EXPECT_EQ(answer(list, 1000, 2000), "{\n \"" + std::string(list.name) + "\": []\n}") << list.name;
        EXPECT_EQ(answer(list, 0, 1000), std::nullopt) << list.name;
        EXPECT_EQ(pageAnswer(db, *provider, list, {tick(1000), tick(2000)}), std::nullopt) << "failed before";
    }

    run("CREATE TABLE timestampOffsets (timestamp INTEGER PRIMARY KEY ASC, offset INTEGER NOT NULL)");
    run("INSERT INTO timestampOffsets VALUES (150, 'x'), (250, 1000000000), (9000, 2.5)");
    newProvider();
    // Before the first change, in force at the bad change, after a good one.
    EXPECT_TRUE(answer(lists[0], 0, 1000));
    EXPECT_EQ(answer(lists[1], 0, 1000), std::nullopt);
    EXPECT_TRUE(pageAnswer(db, *provider, lists[0], {tick(0), tick(1000)})) << "one rule for every conversion";
    const auto changes = answer(lists[2], 0, 1000);
    ASSERT_TRUE(changes);
    EXPECT_EQ(json::parse(*changes)["parameters"][0]["datetime"], "1970-01-01T00:00:01");
}

// A list without an incident of its type reads no detail row, so it needs no
// detail table; with one it fails as before.
TEST_F(IncidentListTest, ADetailTableIsNeededOnlyByIncidentsOfItsType)
{
    run("DROP TABLE parameters");
    run("DROP TABLE confirmations");
    event(1, 100, "0");
    EXPECT_EQ(rowAnswer(*provider, lists[2], everything), "{\n \"parameters\": []\n}");
    EXPECT_EQ(pageAnswer(db, *provider, lists[2], everything), std::nullopt) << "failed before";
    EXPECT_EQ(rowAnswer(*provider, lists[0], everything), pageAnswer(db, *provider, lists[0], everything));
    EXPECT_TRUE(rowAnswer(*provider, lists[1], everything));

    plantIncident(2, 200, 4);
    plantIncident(3, 300, 1);
    run("INSERT INTO alarms VALUES (3, 1, NULL)");
    newProvider();
    EXPECT_EQ(rowAnswer(*provider, lists[2], everything), std::nullopt);
    EXPECT_EQ(rowAnswer(*provider, lists[0], everything), std::nullopt);
}

} // namespace
