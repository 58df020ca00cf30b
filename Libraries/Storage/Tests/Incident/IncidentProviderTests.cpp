/*
 * Tests IncidentProvider against a fixture database seeded with raw SQL rows. The tests cover
 * lookups of parameter values at a tick, how one bad stored row affects batched lookups and
 * listing, and registration where the first entry wins and unknown ids get defaults. The
 * constructor registers the ActiveProgram and Ipap parameters before each test body runs. The
 * provider reads through the fixture's database, the activeProgram id and the fixture's image
 * clock.
 */
#include "IncidentFixture.h"
#include "Storage/Incident/IncidentProvider.h"
#include "TestSupport/LogCapture.h"
#include "Utilities/Hash.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace incidenttest;


class IncidentProviderTest : public IncidentDatabase {
protected:
    IncidentProviderTest()
    {
        provider.registerParameter(ParameterProperties{"ActiveProgram"});
        provider.registerParameter(ParameterProperties{"Ipap"});
    }

    // Value and program are pasted in as SQL literals, so a test can plant numbers, quoted text,
    // blobs or NULL. A program of NULL makes a device-wide row, and a visibility of 0 hides the
    // incident. Type 4 is the parameter incident type.
    void plantParameter(long long pk, long long ticks, std::uint32_t id, const std::string& value,
                        const std::string& program = "NULL", int visibility = 1)
    {
        plantIncident(pk, ticks, 4, visibility);
        run("INSERT INTO parameters VALUES (" + std::to_string(pk) + ", " + std::to_string(id) + ", " + value + ", " +
            program + ")");
    }

    // Plants an incident of type 1, the alarm type, together with its alarms row.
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

    const auto value = [this](std::optional<std::uint32_t> program, long long at) {
        return provider.parameterValues({{ipap, program}}, tick(at)).at(0);
    };
    // For program 1, tick 49 precedes every change, so the value is 0. From tick 50 on, the hidden
    // row with key 3 already counts. At tick 100 the result is still 9.5 and not 2.5, because key
    // 3 is the highest key at or before that tick even though its tick is earlier.
    EXPECT_EQ(value(1u, 49), ParameterValue(0));
    EXPECT_EQ(value(1u, 50), ParameterValue(9.5f));
    EXPECT_EQ(value(1u, 100), ParameterValue(9.5f));
    // The device-wide row is a separate history, so it neither sees nor hides program 1's rows.
    EXPECT_EQ(value(std::nullopt, 100), ParameterValue(7));
    EXPECT_EQ(value(3u, 100), ParameterValue(std::string("three")));
    // Program 2 has no rows of its own, so it falls back to 0.
    EXPECT_EQ(value(2u, 100), ParameterValue(0));

    // Many keys at once answer as each alone.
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
    // Key 2 belongs to the unknown id, so its unreadable blob does not affect Ipap program 1 or
    // ActiveProgram.
    EXPECT_EQ(provider.parameterValues(keys, tick(100)), (std::vector<ParameterValue>{4.5f, 0}));
    // Only the visible change is listed; the hidden bad row of program 2 is never needed.
    run("DELETE FROM incidents WHERE pk = 2");
    std::size_t listed = 0;
    provider.listParameters({tick(0), tick(100)}, [&](const ListedParameter&) { ++listed; });
    EXPECT_EQ(listed, 1u);
    // No FATAL has been logged so far, so neither bad row was decoded for these answers.
    EXPECT_FALSE(logs.contains("FATAL", ""));

    const std::vector<ParameterKey> bad{{ipap, 1u}, {ipap, 2u}};
    // Asking for Ipap program 2 needs the hidden blob row, so the whole batch throws and logs
    // FATAL, even though it also holds a key that would have answered.
    EXPECT_THROW(provider.parameterValues(bad, tick(100)), Storage::StorageException);
    EXPECT_TRUE(logs.contains("FATAL", ""));
}

TEST_F(IncidentProviderTest, RegistrationKeepsTheFirstAndUnknownIdsGetDefaults)
{
    provider.registerAlarm(alarmsystem::AlarmProperties("Apnea", 1, alarmsystem::AlarmGroup{0}, alarmsystem::AlarmPriority{0}, false, false));
    provider.registerAlarm(alarmsystem::AlarmProperties("Apnea", 2, alarmsystem::AlarmGroup{0}, alarmsystem::AlarmPriority{0}, false, false));
    // The second registration under the same name is ignored, so the code stays 1. Ids that were
    // never registered answer with default properties.
    EXPECT_EQ(provider.alarmPropertiesForId(utils::hash("Apnea")).code, 1u);
    EXPECT_EQ(provider.alarmPropertiesForId(7).name, "Undefined");
    EXPECT_EQ(provider.eventPropertiesForId(7).code, -1);
    EXPECT_EQ(provider.parameterPropertiesForId(7).name, "");
}

} // namespace
