// A short simulated recording, loaded into the built library the way a host
// does: the exports must give back what the simulation wrote.

#include "Api.h"
#include "SampleDevice/SampleDevice.h"
#include "WystHost.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using json = nlohmann::json;

// Builds one simulated recording per suite (45 days, seed 7), keeps its bytes in memory and
// deletes the file. Each test then loads those bytes into a fresh handle through the exported C
// functions and checks statistics, history and configuration JSON against the generator's summary.
// SetUpTestSuite must run before SetUp, which reads the shared image; the heap-held summary and
// image live until TearDownTestSuite. answer() wraps every export that fills a caller buffer and
// parses the result as JSON. The last test checks, on its own files, that the generator is
// deterministic per seed.
constexpr std::int64_t secondsPerDay = 86400;

// ctest runs every test in a process of its own, side by side.
std::string temporaryPath(const std::string& stem)
{
    // Without the random suffix, two processes generating at once would write, read and remove the
    // same file.
    return ::testing::TempDir() + stem + "-" + std::to_string(std::random_device{}()) + ".db";
}

DateTime toApi(std::int64_t seconds)
{
    return wysthost::toDateTime(seconds);
}

template <typename Call>
json answer(Call&& call)
{
    // The vector starts zero-filled, so any text shorter than the buffer is followed by a NUL,
    // which parsing from a bare char pointer relies on.
    std::vector<char> buffer(4 * 1024 * 1024);
    const size_t size = call(buffer.data(), buffer.size());
    // These are non-fatal, so a zero or oversized result is reported and parsing still runs.
    EXPECT_GT(size, 0U);
    EXPECT_LE(size, buffer.size());
    return json::parse(buffer.data());
}

class SampleDatabase : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const std::string path = temporaryPath("wyst-sample-test");
        sample::Options options;
        options.days = 45;
        options.seed = 7;
        // generate returns the summary by value; it is copied to the heap so every test in the
        // suite shares it.
        summary = new sample::Summary(sample::generate(path, options));
        std::ifstream in(path, std::ios::binary);
        // The whole file is read before it is removed, so the in-memory image is all the tests
        // ever load.
        image = new std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
        std::remove(path.c_str());
    }
    static void TearDownTestSuite()
    {
        delete summary;
        delete image;
    }

    void SetUp() override
    {
        // A new handle per test keeps one test's selected period from affecting another.
        handle = WYST_EXPORT(createHandle)();
        ASSERT_TRUE(WYST_EXPORT(loadDb)(handle, image->data(), image->size()));
    }
    void TearDown() override { WYST_EXPORT(freeHandle)(handle); }

    void select(std::int64_t begin, std::int64_t end)
    {
        const DateTime b = toApi(begin);
        const DateTime e = toApi(end);
        WYST_EXPORT(statistic_selectPeriod)(handle, &b, &e);
    }

    // The ValueVariant is zeroed first so a failed call leaves a known value; the type check
    // catches a statistic that is not unsigned.
    std::uint32_t unsignedValue(Statistics id, ProgramSelection program = 0, std::uint32_t threshold = 0)
    {
        ValueVariant value{};
        EXPECT_TRUE(WYST_EXPORT(statistic_value)(handle, id, program, 0, threshold, &value)) << id;
        EXPECT_EQ(value.type, VALUE_VARIANT_UINT);
        return value.uintValue;
    }

    // Whole history window: every tick count from 0 on.
    json history(wyst_history_alarms_fn list)
    {
        // Ticks run from 0 to INT64_MAX, so every entry in the database falls inside the window.
        return answer([&](char* buffer, size_t size) { return list(handle, 0, INT64_MAX, buffer, size); });
    }

    static sample::Summary* summary;
    static std::vector<unsigned char>* image;
    DllHandle handle = nullptr;
};

sample::Summary* SampleDatabase::summary = nullptr;
std::vector<unsigned char>* SampleDatabase::image = nullptr;

TEST_F(SampleDatabase, RecordingPeriodIsTheSimulatedOne)
{
    DateTime begin{};
    DateTime end{};
    ASSERT_TRUE(WYST_EXPORT(statistic_recordingPeriod)(handle, &begin, &end));
    // The period spans the days that hold a record: from the first day with
    // therapy to the end of the last one.
    std::size_t first = 0;
    // Both scans rely on the summary holding at least one day with nonzero usage.
    while (summary->days[first].totalUsage() == 0) {
        ++first;
    }
    std::size_t last = summary->days.size() - 1;
    while (summary->days[last].totalUsage() == 0) {
        --last;
    }
    // With first == 2, the expected begin is recordingBegin + 172800; the end is the start of the
    // day after the last used one, and only year, month, day and hour are compared.
    const DateTime expectedBegin = toApi(summary->recordingBegin + static_cast<std::int64_t>(first) * secondsPerDay);
    const DateTime expectedEnd = toApi(summary->recordingBegin + static_cast<std::int64_t>(last + 1) * secondsPerDay);
    EXPECT_EQ(std::tie(begin.year, begin.month, begin.day, begin.hour),
              std::tie(expectedBegin.year, expectedBegin.month, expectedBegin.day, expectedBegin.hour));
    EXPECT_EQ(std::tie(end.year, end.month, end.day, end.hour),
              std::tie(expectedEnd.year, expectedEnd.month, expectedEnd.day, expectedEnd.hour));
}

TEST_F(SampleDatabase, UsageAndComplianceMatchWhatWasRecorded)
{
    select(summary->recordingBegin, summary->recordingEnd);
    const auto days = static_cast<std::int64_t>(summary->days.size());
    const unsigned used = summary->daysWithTherapy();
    unsigned compliant = 0;
    std::int64_t total = 0;
    std::array<std::int64_t, 4> perProgram{};
    for (const sample::Day& day : summary->days) {
        // A day counts as compliant at 14400 seconds (four hours) of usage or more, which is why
        // the threshold passed for statistic 400 is 240.
        compliant += day.totalUsage() >= 4 * 3600 ? 1 : 0;
        total += day.totalUsage();
        for (std::size_t p = 0; p < 4; ++p) {
            perProgram[p] += day.usage[p];
        }
    }
    ASSERT_GT(used, 0U);
    EXPECT_EQ(unsignedValue(401), used);
    EXPECT_EQ(unsignedValue(400, 0, 240), compliant);
    // Usage is kept in seconds and checked in whole minutes, truncated.
    EXPECT_EQ(unsignedValue(110), total / 60);
    // This average divides by every simulated day, used or not: 36000 s over 45 days gives 800 s,
    // which truncates to 13 minutes.
    EXPECT_EQ(unsignedValue(100), total / days / 60);
    // This one divides only by days with therapy, which the assertion above keeps from being zero.
    EXPECT_EQ(unsignedValue(101), total / used / 60);
    // Usage is split over programs; each program's view holds its own share.
    int programsUsed = 0;
    // Programs are numbered 1 to 4 here, so program p maps to perProgram[p - 1]; program 0 is the
    // all-programs view used above.
    for (ProgramSelection p = 1; p <= 4; ++p) {
        EXPECT_EQ(unsignedValue(110, p), perProgram[p - 1] / 60) << "program " << p;
        programsUsed += perProgram[p - 1] > 0 ? 1 : 0;
    }
    // Requiring two programs with usage ensures the per-program split is actually exercised.
    EXPECT_GE(programsUsed, 2);
}

TEST_F(SampleDatabase, EachDaysUsageAndTherapyPeriods)
{
    std::size_t periods = 0;
    for (std::size_t i = 0; i < summary->days.size(); ++i) {
        const std::int64_t begin = summary->recordingBegin + static_cast<std::int64_t>(i) * secondsPerDay;
        // Each window covers exactly day i of the simulation, starting at recordingBegin.
        select(begin, begin + secondsPerDay);
        // Truncation happens per day here, so these per-day minutes need not sum to the
        // whole-period figure.
        EXPECT_EQ(unsignedValue(110), summary->days[i].totalUsage() / 60) << "day " << i;
        periods += summary->days[i].sessions.size();
    }
    select(summary->recordingBegin, summary->recordingEnd);
    const json list =
        answer([&](char* buffer, size_t size) { return WYST_EXPORT(statistic_therapyPeriods)(handle, buffer, size); });
    // The therapy period list must hold one entry per simulated session.
    ASSERT_EQ(list.size(), periods);
    std::int64_t seconds = 0;
    for (const json& period : list) {
        seconds += period["duration"].get<std::int64_t>();
    }
    // Durations are in seconds and must add up exactly to the simulated total.
    EXPECT_EQ(seconds, summary->totalUsage());
}

TEST_F(SampleDatabase, HistoryCountsActiveProgramAndValuesInForce)
{
    EXPECT_EQ(history(WYST_EXPORT(history_alarms))["alarms"].size(), summary->alarms);
    EXPECT_EQ(history(WYST_EXPORT(history_events))["events"].size(), summary->events);
    EXPECT_EQ(history(WYST_EXPORT(history_parameters))["parameters"].size(), summary->parameterChanges);

    const json document = answer(
        [&](char* buffer, size_t size) { return WYST_EXPORT(history_config)(handle, -1, 2, buffer, size); });
    const json& content = document["data"]["content"];
    const auto& values = summary->configuration;
    EXPECT_EQ(content["device"]["activeProgram"].get<unsigned>(), summary->activeProgram);
    // This checks that the summary's configuration agrees with its own activeProgram, so the JSON
    // comparison above checks against one consistent source.
    EXPECT_EQ(values.device.activeProgram, static_cast<int>(summary->activeProgram));
    // Only the first three program entries are compared.
    for (std::size_t p = 0; p < 3; ++p) {
        const json& program = content["programs"][p];
        EXPECT_EQ(program["programEnabled"].get<bool>(), values.programs[p].programEnabled) << p;
        EXPECT_EQ(program["programName"].get<std::string>(), values.programs[p].programName) << p;
        EXPECT_FLOAT_EQ(program["ipap"].get<float>(), values.programs[p].ipap) << p;
        EXPECT_FLOAT_EQ(program["epap"].get<float>(), values.programs[p].epap) << p;
    }
}

TEST_F(SampleDatabase, ClockChangeSplitsTheDeviceTime)
{
    // Right after the change the clock shows times it showed an hour later
    // before: the date one minute after the change maps to one tick count.
    const std::int64_t wall =
        (summary->clockChangeTicks.time_since_epoch().count() + summary->clockChangeOffset.count()) / 1000000000 + 60;
    const DateTime date = toApi(wall);
    const json ticks = answer(
        [&](char* buffer, size_t size) { return WYST_EXPORT(history_dateToTimepoints)(handle, &date, buffer, size); });
    ASSERT_EQ(ticks.size(), 1U);
    // The single match must be the change tick plus 60 s expressed in nanoseconds.
    EXPECT_EQ(ticks[0].get<std::int64_t>(),
              summary->clockChangeTicks.time_since_epoch().count() + 60LL * 1000000000);
}

// The generator's draws are in one order whatever the compiler: these alarms,
// each drawn from several values, are what seed 7 has always given (a build
// that drew a call's arguments in its compiler's order got other times).
TEST_F(SampleDatabase, SeedGivesTheSameAlarmsWhateverTheCompiler)
{
    struct Expected {
        const char* name;
        const char* begin;
        const char* ack;
        const char* end;
        const char* reset;
    };
    // A null reset means the alarm has no reset, which value("reset", "") turns into an empty
    // string for the comparison.
    const Expected expected[] = {
        {"LeakageHigh", "2024-01-04T05:19:17", "2024-01-04T05:19:55", "2024-01-04T05:22:38", "2024-01-04T05:23:09"},
        {"SpO2Low", "2024-01-20T01:14:43", "2024-01-20T01:15:53", "2024-01-20T01:18:12", nullptr},
        {"DisconnectionPatient", "2024-01-22T01:01:53", "2024-01-22T01:02:12", "2024-01-22T01:03:04",
         "2024-01-22T01:03:08"},
    };
    const json alarms = history(WYST_EXPORT(history_alarms)).at("alarms");
    for (const Expected& alarm : expected) {
        // Alarms are matched by their begin timestamp string, so the order in the export does not
        // matter.
        const auto found = std::find_if(alarms.begin(), alarms.end(),
                                        [&](const json& a) { return a.value("begin", "") == alarm.begin; });
        ASSERT_NE(found, alarms.end()) << alarm.begin;
        EXPECT_EQ(found->at("name"), alarm.name);
        // Each expected alarm must carry exactly one acknowledgement.
        EXPECT_EQ(found->at("acks"), json::array({alarm.ack})) << alarm.begin;
        EXPECT_EQ(found->at("end"), alarm.end) << alarm.begin;
        EXPECT_EQ(found->value("reset", ""), alarm.reset ? alarm.reset : "") << alarm.begin;
    }
}

TEST(SampleGenerator, SameSeedSameDatabaseOtherSeedOther)
{
    // Each call writes a 10-day database to its own temporary file and returns its raw bytes,
    // removing the file afterwards.
    const auto bytes = [](std::uint32_t seed) {
        const std::string path = temporaryPath("wyst-sample-seed");
        sample::Options options;
        options.days = 10;
        options.seed = seed;
        sample::generate(path, options);
        std::ifstream in(path, std::ios::binary);
        std::vector<char> content((std::istreambuf_iterator<char>(in)), {});
        std::remove(path.c_str());
        return content;
    };
    const auto first = bytes(3);
    // The same seed must reproduce the file byte for byte, and another seed must change it.
    EXPECT_EQ(first, bytes(3));
    EXPECT_NE(first, bytes(4));
}

} // namespace
