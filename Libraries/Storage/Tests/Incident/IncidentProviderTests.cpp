#include "IncidentFixture.h"
#include "Storage/Incident/IncidentProvider.h"
#include "TestSupport/LogCapture.h"
#include "Utilities/Hash.h"

#include <string>
#include <variant>

namespace {

using namespace incidenttest;

constexpr std::uint32_t activeProgram = utils::operator""_hash("ActiveProgram", 13);
constexpr std::uint32_t ipap = utils::operator""_hash("Ipap", 4);

class IncidentProviderTest : public IncidentDatabase {
protected:
    IncidentProviderTest()
    {
        provider.registerParameter(ParameterProperties{"ActiveProgram"});
        provider.registerParameter(ParameterProperties{"Ipap"});
    }

    void plantParameter(long long pk, long long ticks, std::uint32_t id, const std::string& value,
                        const std::string& program = "NULL", int visibility = 1)
    {
        plantIncident(pk, ticks, 4, visibility);
        run("INSERT INTO parameters VALUES (" + std::to_string(pk) + ", " + std::to_string(id) + ", " + value + ", " +
            program + ")");
    }

    void plantAlarm(long long pk, long long ticks)
    {
        plantIncident(pk, ticks, 1);
        run("INSERT INTO alarms VALUES (" + std::to_string(pk) + ", 1, NULL)");
    }

    IncidentProvider provider{db, activeProgram, imageClock(db)};
};

TEST_F(IncidentProviderTest, ValuesAtATickFollowTheHighestKeyAndKeepDeviceAndProgramRowsApart)
{
    plantParameter(1, 100, ipap, "1.5", "1");
    plantParameter(2, 100, ipap, "2.5", "1");  // same tick, higher key
    plantParameter(3, 50, ipap, "9.5", "1", 0);  // hidden, later key, earlier tick
    plantParameter(4, 100, ipap, "7");  // device-wide row of the same id
    plantParameter(5, 100, ipap, "'three'", "3");

    EXPECT_EQ(provider.parameterValue(ipap, 1u, tick(49)), ParameterValue(0));
    EXPECT_EQ(provider.parameterValue(ipap, 1u, tick(50)), ParameterValue(9.5f));
    EXPECT_EQ(provider.parameterValue(ipap, 1u, tick(100)), ParameterValue(9.5f));
    EXPECT_EQ(provider.parameterValue(ipap, std::nullopt, tick(100)), ParameterValue(7));
    EXPECT_EQ(provider.parameterValue(ipap, 3u, tick(100)), ParameterValue(std::string("three")));
    EXPECT_EQ(provider.parameterValue(ipap, 2u, tick(100)), ParameterValue(0));

    // The batch answers exactly as the single lookups.
    const std::vector<ParameterKey> keys{{ipap, 1u}, {ipap, std::nullopt}, {ipap, 3u}, {activeProgram, std::nullopt}};
    EXPECT_EQ(provider.parameterValues(keys, tick(100)),
              (std::vector<ParameterValue>{9.5f, 7, std::string("three"), 0}));
}

// Histories are read in one pass, but a bad row may only fail the answers
// whose parameter it belongs to, as a lookup of that parameter alone would.
TEST_F(IncidentProviderTest, ABadRowFailsOnlyTheAnswersThatNeedItsParameter)
{
    constexpr std::uint32_t unknown = utils::operator""_hash("Unknown", 7);
    plantParameter(1, 10, ipap, "4.5", "1");
    plantParameter(2, 20, unknown, "x'00'");  // bytes: no value
    plantParameter(3, 30, ipap, "x'00'", "2", 0);  // hidden, of another program

    testsupport::LogCapture logs;
    const std::vector<ParameterKey> keys{{ipap, 1u}, {activeProgram, std::nullopt}};
    EXPECT_EQ(provider.parameterValues(keys, tick(100)), (std::vector<ParameterValue>{4.5f, 0}));
    // Only the visible change is listed; the hidden bad row of program 2 is never needed.
    run("DELETE FROM incidents WHERE pk = 2");
    EXPECT_EQ(provider.queryIncidents(IncidentTypes(IncidentType::Parameter), 0, 4294967295u).size(), 1u);
    EXPECT_FALSE(logs.contains("FATAL", ""));

    const std::vector<ParameterKey> bad{{ipap, 1u}, {ipap, 2u}};
    EXPECT_THROW(provider.parameterValues(bad, tick(100)), Storage::StorageException);
    EXPECT_TRUE(logs.contains("FATAL", ""));
}

TEST_F(IncidentProviderTest, OnePageKeepsKeyOrderWithProgramsPreviousValuesAndCounts)
{
    plantIncident(1, 0, 8);
    plantAlarm(2, 10);  // before any active program: program 0
    plantParameter(3, 20, activeProgram, "2");
    plantParameter(4, 20, activeProgram, "3");  // the same tick: the previous value is still 0
    plantAlarm(5, 20);
    plantIncident(6, 30, 2);
    run("INSERT INTO events VALUES (6, 5, 2)");
    plantParameter(7, 40, ipap, "12.5", "1");

    testsupport::LogCapture logs;
    const Incidents incidents = provider.queryIncidents(IncidentTypes(15), 0, 4294967295u);
    ASSERT_EQ(incidents.size(), 7u);
    EXPECT_TRUE(std::holds_alternative<DayChangeIncident>(incidents[0]));
    EXPECT_EQ(std::get<AlarmIncident>(incidents[1]).program, 0u);
    EXPECT_EQ(std::get<ParameterIncident>(incidents[2]).previousValue, ParameterValue(0));
    EXPECT_EQ(std::get<ParameterIncident>(incidents[3]).previousValue, ParameterValue(0));
    EXPECT_EQ(std::get<AlarmIncident>(incidents[4]).program, 3u);
    EXPECT_EQ(std::get<EventIncident>(incidents[5]).properties.name, "");
    const auto& change = std::get<ParameterIncident>(incidents[6]);
    EXPECT_EQ(change.properties.name, "Ipap");
    EXPECT_EQ(change.program, 1u);
    EXPECT_EQ(change.value, ParameterValue(12.5f));
    EXPECT_EQ(change.previousValue, ParameterValue(0));
    EXPECT_EQ(logs.messages(),
              (std::vector<std::string>{
                  "Querying alarm, event, parameter and day change incidents in range [0,4294967295]",
                  "Incident query completed, found 1 day change, 2 alarm, 1 event and 3 parameter incidents"}));

    logs.clear();
    const Incidents page = provider.queryIncidents(IncidentTypes(IncidentType::Alarm), 1, 4294967295u);
    EXPECT_EQ(logs.messages().at(0), "Querying alarm incidents in range [1,0]");
    // The day change kept before the first alarm is skipped.
    ASSERT_EQ(page.size(), 2u);
    EXPECT_EQ(std::get<AlarmIncident>(page[0]).begin.ticks(), tick(10));
}

TEST_F(IncidentProviderTest, TimesUseTheOffsetInForceAtEachTick)
{
    run("INSERT INTO timestampOffsets VALUES (15, 1000)");
    plantAlarm(1, 10);
    plantAlarm(2, 20);
    const Incidents incidents = provider.queryIncidents(IncidentTypes(IncidentType::Alarm), 0, 4294967295u);
    ASSERT_EQ(incidents.size(), 2u);
    EXPECT_EQ(std::get<AlarmIncident>(incidents[0]).begin.offset().count(), 0);
    EXPECT_EQ(std::get<AlarmIncident>(incidents[1]).begin.offset().count(), 1000);
}

TEST_F(IncidentProviderTest, RegistrationKeepsTheFirstAndUnknownIdsGetDefaults)
{
    provider.registerAlarm(alarmsystem::AlarmProperties("Apnea", 1, alarmsystem::AlarmGroup{0}, alarmsystem::AlarmPriority{0}, false, false));
    provider.registerAlarm(alarmsystem::AlarmProperties("Apnea", 2, alarmsystem::AlarmGroup{0}, alarmsystem::AlarmPriority{0}, false, false));
    EXPECT_EQ(provider.alarmPropertiesForId(utils::hash("Apnea")).code, 1u);
    EXPECT_EQ(provider.alarmPropertiesForId(7).name, "Undefined");
    EXPECT_EQ(provider.eventPropertiesForId(7).code, -1);
    EXPECT_EQ(provider.parameterPropertiesForId(7).name, "");
}

TEST_F(IncidentProviderTest, OutlineOfTheDays)
{
    plantIncident(1, 0, 8);
    plantAlarm(2, 10);
    plantAlarm(3, 20);
    plantIncident(4, day, 8);
    plantAlarm(5, day + 10);
    const Outline outline = provider.queryOutline(IncidentTypes(IncidentType::Alarm) | IncidentType::DayChange);
    ASSERT_EQ(outline.size(), 2u);
    EXPECT_EQ(outline[0].offset, 0u);
    EXPECT_EQ(outline[0].count, 2u);
    EXPECT_EQ(outline[1].offset, 3u);
    EXPECT_EQ(outline[1].timepoint.ticks(), tick(day));
    EXPECT_EQ(outline[1].count, 1u);
}

} // namespace
