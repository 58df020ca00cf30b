// A host near the end of its memory: one allocation, of the C++ runtime or of
// SQLite, fails inside an export call. Whatever it hits, nothing escapes the
// export, and the same handle then answers byte for byte as a fresh handle
// does, log lines included: a shortage is never kept with the image.
#include "AllocationProbe.h"
#include "AllocationSweep.h"
#include "HistoryFixture.h"
#include "SqliteAllocationProbe.h"
#include "StatisticImage.h"
#include "WystHost.h"

#include "Statistic/Ids.h"
#include "StorageTestSupport/DeviceSchema.h"

#include <date/date.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <functional>
#include <new>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

namespace {

using wysttest::storedId;

// Lines the library logs; a line that cannot be kept while memory is short
// is dropped here, never thrown back into the library.
std::vector<std::string>& lines()
{
    static std::vector<std::string> collected;
    return collected;
}

// Addresses of handles and buffers differ from handle to handle.
void collect(const char* line)
{
    try {
        static const std::regex address("0x[0-9a-fA-F]+");
        lines().push_back(std::regex_replace(line, address, "0x?"));
    } catch (...) {
    }
}

constexpr long long second = 1'000'000'000LL;
constexpr long long hour = 3600 * second;

long long wallSeconds(int year, unsigned month, unsigned day)
{
    return date::sys_days(date::year(year) / date::month(month) / date::day(day)).time_since_epoch().count() * 86400LL;
}

// Three days of therapy with the tables every export reads, and the history
// of those days.
wysttest::StatisticImage soundImage()
{
    using statistic::Durations;
    using statistic::Histograms;
    using statistic::Quantities;
    wysttest::StatisticImage image;
    const long long start = wallSeconds(2024, 3, 1);
    for (int day = 0; day < 3; ++day) {
        const long long begin = start + day * 86400 + 12 * 3600;
        const long long record = image.scope(begin, begin + 86400, 1 + day % 2);
        image.duration(record, static_cast<std::uint32_t>(Durations::usageDuration), 5 * 3600 + day * 600)
            .duration(record, static_cast<std::uint32_t>(Durations::spO2SampleDuration), 3 * 3600)
            .quantity(record, static_cast<std::uint32_t>(Quantities::recordedBaseCount), 40 + day)
            .samples(record, static_cast<std::uint32_t>(Histograms::spO2), {{90, 10}, {95, 20 + day}})
            .therapy(record, 22 * 3600, 26 * 3600);
    }
    image.counter(statistic::therapyTimeCounter, 15 * hour).recording(0, 2 * hour);
    image.sql(storagetest::incidentSchema);
    // Device ticks from 0 at 2024-03-01 00:00; the clock is set back an hour
    // on the second day.
    const long long offset = wallSeconds(2024, 3, 1) * second;
    image.sql("INSERT INTO timestampOffsets VALUES (0, " + std::to_string(offset) + ");");
    image.sql("INSERT INTO timestampOffsets VALUES (" + std::to_string(30 * hour) + ", " +
              std::to_string(offset - hour) + ");");
    long long pk = 1;
    const auto incident = [&](long long tick, int type) {
        image.sql("INSERT INTO incidents VALUES (" + std::to_string(pk) + ", " + std::to_string(tick) + ", " +
                  std::to_string(type) + ", 1);");
        return pk++;
    };
    const auto parameter = [&](long long tick, const char* name, const std::string& value, const char* program) {
        const long long key = incident(tick, 4);
        image.sql("INSERT INTO parameters VALUES (" + std::to_string(key) + ", " + std::to_string(storedId(name)) +
                  ", " + value + ", " + program + ");");
    };
    parameter(1 * hour, "ActiveProgram", "1", "NULL");
    parameter(2 * hour, "Ipap", "15.5", "1");
    parameter(2 * hour, "ProgramName", "'Night'", "1");
    for (int n = 0; n < 6; ++n) {
        const long long tick = (4 + 11 * n) * hour;
        const long long alarm = incident(tick, 1);
        image.sql("INSERT INTO alarms VALUES (" + std::to_string(alarm) + ", " + std::to_string(1000 + n % 3) + ", " +
                  std::to_string(tick + hour) + ");");
        image.sql("INSERT INTO confirmations VALUES (" + std::to_string(alarm) + ", " + std::to_string(tick + 60 * second) +
                  ");");
        const long long event = incident(tick + 5 * second, 2);
        image.sql("INSERT INTO events VALUES (" + std::to_string(event) + ", " + std::to_string(2000 + n) + ", " +
                  std::to_string(n % 2) + ");");
        if (n == 2) {
            parameter(tick + hour, "ActiveProgram", "2", "NULL");
            parameter(tick + hour, "Epap", "6", "2");
        }
        incident(tick + 2 * hour, 8);
    }
    return image;
}

// The same with damage the image's content decides: an alarm without its
// detail row, a clock change that is no number, a counter that is text.
wysttest::StatisticImage damagedImage()
{
    wysttest::StatisticImage image = soundImage();
    image.sql("INSERT INTO incidents VALUES (900, " + std::to_string(50 * hour) + ", 1, 1);");
    image.sql("INSERT INTO timestampOffsets VALUES (" + std::to_string(60 * hour) + ", 'later');");
    image.sql("UPDATE counters SET value = 'many';");
    return image;
}

std::string listAnswer(size_t (*list)(DllHandle, int64_t, int64_t, char*, size_t), DllHandle handle, int64_t from,
                       int64_t duration)
{
    // The size probe and the fill, as hosts call.
    char probe[1] = {0};
    const size_t needed = list(handle, from, duration, probe, sizeof probe);
    if (needed == 0) {
        return "0";
    }
    std::vector<char> buffer(needed, 'x');
    const size_t filled = list(handle, from, duration, buffer.data(), buffer.size());
    const bool written = filled == needed && buffer[needed - 1] == '\0';
    return std::to_string(needed) + " " + std::to_string(filled) + " " +
           (written ? std::string(buffer.data(), needed - 1) : "<not written>");
}

std::string textAnswer(const std::function<size_t(char*, size_t)>& call)
{
    std::vector<char> buffer(65536, 'x');
    const size_t size = call(buffer.data(), buffer.size());
    const bool written = size != 0 && size <= buffer.size() && buffer[size - 1] == '\0';
    return std::to_string(size) + " " + (written ? std::string(buffer.data(), size - 1) : "<not written>");
}

std::string dateText(const DateTime& d)
{
    return std::to_string(d.year) + "-" + std::to_string(d.month) + "-" + std::to_string(d.day) + "T" +
           std::to_string(d.hour) + ":" + std::to_string(d.minute) + ":" + std::to_string(d.second);
}

void selectMarch(DllHandle handle)
{
    const DateTime begin{2024, 3, 1, 12, 0, 0};
    const DateTime end{2024, 3, 4, 12, 0, 0};
    WYST_EXPORT(statistic_selectPeriod)(handle, &begin, &end);
}

std::string values(DllHandle handle)
{
    std::string answer;
    for (const Statistics id : {100u, 106u, 110u, 114u, 115u, 401u, 403u, 506u}) {
        ValueVariant value{};
        const bool ok = WYST_EXPORT(statistic_value)(handle, id, 0, 0, 0, &value);
        answer += std::to_string(id) + "=" + (ok ? std::to_string(value.uintValue) + "/" + std::to_string(value.doubleValue)
                                                : std::string("false")) +
                  " ";
    }
    return answer;
}

bool setIpap(DllHandle handle)
{
    ValueVariant value{};
    value.type = 2;
    value.floatValue = 12.3f;
    return WYST_EXPORT(config_setValue)(handle, "ipap", &value);
}

struct Scenario {
    const char* name;
    // Calls made after the load and before the call under test.
    std::function<void(DllHandle)> prepare;
    // The call under test, as the text of its answers.
    std::function<std::string(DllHandle)> call;
};

const std::vector<Scenario>& scenarios()
{
    static const std::vector<Scenario> table = {
        {"history_alarms whole", [](DllHandle) {},
         [](DllHandle h) { return listAnswer(WYST_EXPORT(history_alarms), h, 0, INT64_MAX); }},
        {"history_alarms one day", [](DllHandle) {},
         [](DllHandle h) { return listAnswer(WYST_EXPORT(history_alarms), h, 20 * hour, 24 * hour); }},
        {"history_events whole", [](DllHandle) {},
         [](DllHandle h) { return listAnswer(WYST_EXPORT(history_events), h, 0, INT64_MAX); }},
        {"history_parameters one day", [](DllHandle) {},
         [](DllHandle h) { return listAnswer(WYST_EXPORT(history_parameters), h, 0, 24 * hour); }},
        {"history_config", [](DllHandle) {},
         [](DllHandle h) {
             return textAnswer([h](char* b, size_t s) { return WYST_EXPORT(history_config)(h, 40 * hour, 2, b, s); });
         }},
        {"history_dateToTimepoints", [](DllHandle) {},
         [](DllHandle h) {
             const DateTime date{2024, 3, 2, 5, 30, 0};
             return textAnswer(
                 [h, &date](char* b, size_t s) { return WYST_EXPORT(history_dateToTimepoints)(h, &date, b, s); });
         }},
        {"statistic_selectPeriod", [](DllHandle) {},
         [](DllHandle h) {
             selectMarch(h);
             return values(h);
         }},
        {"statistic_value", selectMarch, values},
        {"statistic_recordingPeriod", [](DllHandle) {},
         [](DllHandle h) {
             DateTime begin{};
             DateTime end{};
             const bool ok = WYST_EXPORT(statistic_recordingPeriod)(h, &begin, &end);
             return std::to_string(ok) + " " + dateText(begin) + " " + dateText(end);
         }},
        {"statistic_bestCompliancePeriod", selectMarch,
         [](DllHandle h) {
             DateTime begin{};
             DateTime end{};
             const size_t days = WYST_EXPORT(statistic_bestCompliancePeriod)(h, 2, 0, 240, &begin, &end);
             return std::to_string(days) + " " + dateText(begin) + " " + dateText(end);
         }},
        {"statistic_usageDays", selectMarch,
         [](DllHandle h) {
             return textAnswer(
                 [h](char* b, size_t s) { return WYST_EXPORT(statistic_usageDays)(h, 510, 0, 0, 60, b, s); });
         }},
        {"statistic_therapyPeriods", selectMarch,
         [](DllHandle h) {
             return textAnswer([h](char* b, size_t s) { return WYST_EXPORT(statistic_therapyPeriods)(h, b, s); });
         }},
        {"statistic_config", selectMarch,
         [](DllHandle h) {
             return textAnswer([h](char* b, size_t s) { return WYST_EXPORT(statistic_config)(h, 2, b, s); });
         }},
        // The call leaves the configuration as the preparation made it, so a
        // part that succeeded before the failure changes nothing.
        {"config_saveToJson and config_loadFromJson", setIpap,
         [](DllHandle h) {
             const std::string saved =
                 textAnswer([h](char* b, size_t s) { return WYST_EXPORT(config_saveToJson)(h, b, s); });
             const std::string document = saved.substr(saved.find(' ') + 1);
             const bool loaded = WYST_EXPORT(config_loadFromJson)(h, document.c_str(), document.size());
             return saved + " " + std::to_string(loaded) + std::to_string(setIpap(h));
         }},
    };
    return table;
}

enum class Shortage { memory, sqlite };

struct Answer {
    std::string text;
    std::vector<std::string> lines;

    bool operator==(const Answer& other) const { return text == other.text && lines == other.lines; }
};

class OutOfMemorySweep : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Before the library or a fixture opens a connection.
        ASSERT_TRUE(testsupport::installSqliteAllocationProbe());
        WYST_EXPORT(set_logger)(&collect);
    }
    static void TearDownTestSuite() { WYST_EXPORT(set_logger)(nullptr); }

    // A handle with the image loaded and the scenario prepared; with `later`
    // the call under test has run once already.
    static DllHandle prepared(const std::vector<unsigned char>& image, const Scenario& scenario, bool later)
    {
        DllHandle handle = WYST_EXPORT(createHandle)();
        WYST_EXPORT(set_option)(handle, "json.indent", "-1");
        EXPECT_TRUE(WYST_EXPORT(loadDb)(handle, image.data(), image.size()));
        scenario.prepare(handle);
        if (later) {
            scenario.call(handle);
        }
        return handle;
    }

    static Answer answer(const Scenario& scenario, DllHandle handle)
    {
        lines().clear();
        Answer result{scenario.call(handle), {}};
        result.lines = lines();
        return result;
    }

    static void failAfter(Shortage shortage, std::size_t successes)
    {
        if (shortage == Shortage::memory) {
            testsupport::failAllocationAfter(successes);
        } else {
            testsupport::failSqliteAllocationAfter(successes);
        }
    }

    static std::size_t allocations(Shortage shortage)
    {
        return shortage == Shortage::memory ? testsupport::allocationCount() : testsupport::sqliteAllocationCount();
    }

    static void cancel()
    {
        testsupport::cancelAllocationFailure();
        testsupport::cancelSqliteAllocationFailure();
    }

    // Fails each point of the call in turn on a handle of its own; the same
    // handle must then answer as a fresh one.
    // The first line where two answers' logs part, for the failure message.
    static std::string firstDifference(const Answer& expected, const Answer& actual)
    {
        for (std::size_t i = 0; i < expected.lines.size() || i < actual.lines.size(); ++i) {
            const std::string want = i < expected.lines.size() ? expected.lines[i] : "<none>";
            const std::string got = i < actual.lines.size() ? actual.lines[i] : "<none>";
            if (want != got) {
                return "line " + std::to_string(i) + ": expected " + want + "\n        logged   " + got;
            }
        }
        return "the same lines";
    }

    // Fails each point of the call in turn on a handle of its own; the same
    // handle must then answer as a fresh one.
    static void sweep(const std::vector<unsigned char>& image, const Scenario& scenario, Shortage shortage, bool later)
    {
        DllHandle fresh = prepared(image, scenario, later);
        const std::size_t before = allocations(shortage);
        const Answer expected = answer(scenario, fresh);
        const std::size_t count = allocations(shortage) - before;
        WYST_EXPORT(freeHandle)(fresh);

        std::size_t mismatches = 0;
        for (const std::size_t point : testsupport::failurePoints(count)) {
            DllHandle handle = prepared(image, scenario, later);
            failAfter(shortage, point);
            // The test's own allocations may meet the failure instead of the
            // library (whose exports are noexcept): then the library failed
            // nothing.
            bool libraryFailed = true;
            try {
                scenario.call(handle);
            } catch (const std::bad_alloc&) {
                libraryFailed = false;
            }
            cancel();
            if (libraryFailed) {
                const Answer again = answer(scenario, handle);
                if (!(again == expected) && mismatches++ < 3) {
                    ADD_FAILURE() << "after a failure at allocation " << point << " of " << count
                                  << "\nexpected: " << expected.text << "\nanswered: " << again.text << "\n"
                                  << firstDifference(expected, again);
                }
            }
            WYST_EXPORT(freeHandle)(handle);
        }
        EXPECT_EQ(mismatches, 0u);
    }
};

struct SweepCase {
    std::size_t scenario;
    bool damaged;
    Shortage shortage;
    bool later;
};

// The test's name says it all.
void PrintTo(const SweepCase&, std::ostream* out)
{
    *out << "see the name";
}

std::vector<SweepCase> sweepCases()
{
    std::vector<SweepCase> cases;
    for (std::size_t scenario = 0; scenario < scenarios().size(); ++scenario) {
        for (const bool damaged : {false, true}) {
            for (const Shortage shortage : {Shortage::memory, Shortage::sqlite}) {
                for (const bool later : {false, true}) {
                    cases.push_back(SweepCase{scenario, damaged, shortage, later});
                }
            }
        }
    }
    return cases;
}

std::string caseName(const ::testing::TestParamInfo<SweepCase>& info)
{
    std::string name;
    for (const char c : std::string(scenarios()[info.param.scenario].name)) {
        name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
    }
    name += info.param.damaged ? "_damaged" : "_sound";
    name += info.param.shortage == Shortage::memory ? "_operatorNew" : "_sqlite";
    name += info.param.later ? "_laterCall" : "_firstCall";
    return name;
}

// One scenario of the table per test, so that the sweeps run side by side.
class OutOfMemorySweepCase : public OutOfMemorySweep, public ::testing::WithParamInterface<SweepCase> {};

TEST_P(OutOfMemorySweepCase, TheSameHandleThenAnswersAsAFreshOne)
{
    const SweepCase& c = GetParam();
    const std::vector<unsigned char> image = (c.damaged ? damagedImage() : soundImage()).image();
    sweep(image, scenarios()[c.scenario], c.shortage, c.later);
}

INSTANTIATE_TEST_SUITE_P(Exports, OutOfMemorySweepCase, ::testing::ValuesIn(sweepCases()), caseName);

// A load that fails for memory leaves the handle with the image it had.
TEST_F(OutOfMemorySweep, LoadDbThatFailsLeavesTheHandleAsItWas)
{
    const std::vector<unsigned char> first = soundImage().image();
    const std::vector<unsigned char> other = damagedImage().image();
    const Scenario alarms = scenarios().front();
    for (const Shortage shortage : {Shortage::memory, Shortage::sqlite}) {
        DllHandle fresh = prepared(first, alarms, false);
        const Answer expected = answer(alarms, fresh);
        const std::size_t before = allocations(shortage);
        WYST_EXPORT(loadDb)(fresh, other.data(), other.size());
        const std::size_t count = allocations(shortage) - before;
        WYST_EXPORT(freeHandle)(fresh);
        for (const std::size_t point : testsupport::failurePoints(count, 200, 40)) {
            SCOPED_TRACE(point);
            DllHandle handle = prepared(first, alarms, false);
            failAfter(shortage, point);
            const bool loaded = WYST_EXPORT(loadDb)(handle, other.data(), other.size());
            cancel();
            if (!loaded) {
                EXPECT_EQ(answer(alarms, handle), expected);
            }
            WYST_EXPORT(freeHandle)(handle);
        }
    }
}

} // namespace
