// The statistic exports on device images built from the table definitions,
// loaded the way a host does.
#include "HistoryFixture.h"
#include "StatisticImage.h"
#include "WystHost.h"

#include "Statistic/Ids.h"

#include <date/date.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

// Found by argument-dependent lookup for the interface's DateTime.
inline bool operator==(const DateTime& a, const DateTime& b)
{
    return std::memcmp(&a, &b, sizeof(DateTime)) == 0;
}

namespace {

using wysttest::Logs;
using wysttest::StatisticImage;

// Ids of the stored values, as the image writes them.
template <typename Id>
constexpr std::uint32_t stored(Id id)
{
    return static_cast<std::uint32_t>(id);
}
constexpr std::uint32_t usage = stored(statistic::Durations::usageDuration);
constexpr std::uint32_t deducted = stored(statistic::Durations::deductedDuration);
constexpr std::uint32_t share = stored(statistic::Durations::shareDuration);
constexpr std::uint32_t recordedBase = stored(statistic::Quantities::recordedBaseCount);
constexpr std::uint32_t partA = stored(statistic::Quantities::partCountA);
constexpr std::uint32_t partB = stored(statistic::Quantities::partCountB);
constexpr std::uint32_t spO2 = stored(statistic::Histograms::spO2);
constexpr std::uint32_t pulse = stored(statistic::Histograms::pulse);
constexpr std::uint32_t pressureInsp = stored(statistic::Histograms::pressureSetpointInsp);
using statistic::therapyTimeCounter;

constexpr long long day = 86400;
constexpr long long hour = 3600;

using wysttest::at;

DateTime api(int year, unsigned month, unsigned dayOfMonth, unsigned h = 0, unsigned m = 0, unsigned s = 0)
{
    return DateTime{year, month, dayOfMonth, h, m, s};
}

std::string text(const DateTime& d)
{
    return std::to_string(d.year) + "-" + std::to_string(d.month) + "-" + std::to_string(d.day) + " " +
           std::to_string(d.hour) + ":" + std::to_string(d.minute) + ":" + std::to_string(d.second);
}

class StatisticHandle {
public:
    StatisticHandle() : pointer(WYST_EXPORT(createHandle)()) {}
    explicit StatisticHandle(const StatisticImage& image) : StatisticHandle()
    {
        WYST_EXPORT(set_option)(pointer, "json.indent", "-1");
        const auto bytes = image.image();
        if (!WYST_EXPORT(loadDb)(pointer, bytes.data(), bytes.size())) {
            throw std::runtime_error("fixture image did not load");
        }
    }
    ~StatisticHandle() { WYST_EXPORT(freeHandle)(pointer); }
    StatisticHandle(const StatisticHandle&) = delete;
    StatisticHandle& operator=(const StatisticHandle&) = delete;

    void select(const DateTime& begin, const DateTime& end) const
    {
        WYST_EXPORT(statistic_selectPeriod)(pointer, &begin, &end);
    }

    // The value of an id, or nothing for a false answer.
    struct Answer {
        bool ok;
        ValueVariant value;
    };
    Answer value(Statistics id, ProgramSelection program = 0, ComplianceOption option = 0,
                 std::uint32_t threshold = 0) const
    {
        Answer answer{false, {}};
        answer.ok = WYST_EXPORT(statistic_value)(pointer, id, program, option, threshold, &answer.value);
        return answer;
    }
    // The written number of either type, nothing for a false answer.
    std::optional<double> read(Statistics id, ProgramSelection program = 0, ComplianceOption option = 0,
                               std::uint32_t threshold = 0) const
    {
        const Answer answer = value(id, program, option, threshold);
        if (!answer.ok) {
            return std::nullopt;
        }
        return answer.value.type == VALUE_VARIANT_UINT ? answer.value.uintValue : answer.value.doubleValue;
    }
    double number(Statistics id, ProgramSelection program = 0, ComplianceOption option = 0,
                  std::uint32_t threshold = 0) const
    {
        const std::optional<double> result = read(id, program, option, threshold);
        if (!result) {
            throw std::runtime_error("statistic " + std::to_string(id) + " answered false");
        }
        return *result;
    }

    std::string usageDays(Statistics id, ProgramSelection program, std::uint32_t threshold) const
    {
        std::vector<char> buffer(4096, 0);
        const size_t size =
            WYST_EXPORT(statistic_usageDays)(pointer, id, program, 0, threshold, buffer.data(), buffer.size());
        return size == 0 ? "<failed>" : std::string(buffer.data());
    }
    std::string therapyPeriods() const
    {
        std::vector<char> buffer(8192, 0);
        const size_t size = WYST_EXPORT(statistic_therapyPeriods)(pointer, buffer.data(), buffer.size());
        return size == 0 ? "<failed>" : std::string(buffer.data());
    }

    void* pointer;
};

bool hasMessageStarting(const Logs& logs, const std::string& level, const std::string& start)
{
    for (size_t i = 0; i < logs.size(); ++i) {
        if (logs.at(i).level == level && logs.at(i).message.rfind(start, 0) == 0) {
            return true;
        }
    }
    return false;
}

size_t errorLines(const Logs& logs)
{
    size_t count = 0;
    for (size_t i = 0; i < logs.size(); ++i) {
        count += logs.at(i).level == "ERROR" ? 1 : 0;
    }
    return count;
}

// ---- Recording period and selection ----

TEST(StatisticRecordingPeriod, SpansTheRecordsOrAnswersFalse)
{
    DateTime begin = api(1999, 1, 1);
    DateTime end = begin;
    {
        StatisticHandle empty{StatisticImage()};
        EXPECT_FALSE(WYST_EXPORT(statistic_recordingPeriod)(empty.pointer, &begin, &end));
        EXPECT_EQ(begin, api(1999, 1, 1));
        EXPECT_FALSE(WYST_EXPORT(statistic_recordingPeriod)(empty.pointer, nullptr, &end));
        EXPECT_FALSE(WYST_EXPORT(statistic_recordingPeriod)(nullptr, &begin, &end));
    }
    StatisticImage image;
    image.scope(at(2021, 3, 1, 8 * hour + 15 * 60), at(2021, 3, 1, 10 * hour), 1);
    image.scope(at(2021, 3, 10, 9 * hour), at(2021, 3, 10, 17 * hour + 40 * 60), 2);
    StatisticHandle handle(image);
    ASSERT_TRUE(WYST_EXPORT(statistic_recordingPeriod)(handle.pointer, &begin, &end));
    EXPECT_EQ(begin, api(2021, 3, 1, 8, 15)) << text(begin);
    EXPECT_EQ(end, api(2021, 3, 10, 17, 40)) << text(end);

    // Before 1970 the time of day stays positive on the earlier date.
    StatisticImage early;
    early.scope(-5400, -1800, 1);
    StatisticHandle before(early);
    ASSERT_TRUE(WYST_EXPORT(statistic_recordingPeriod)(before.pointer, &begin, &end));
    EXPECT_EQ(begin, api(1969, 12, 31, 22, 30)) << text(begin);
    EXPECT_EQ(end, api(1969, 12, 31, 23, 30)) << text(end);
}

// Five scopes in one day of firmware around 1.5.2, with usage of 1, 2, 4, 8
// and 16 minutes: the minutes show which scopes a selection counts.
StatisticImage firmwareImage()
{
    StatisticImage image;
    const wysttest::FirmwareVersion versions[] = {{1, 4, 300}, {1, 5, 1}, {1, 5, 2}, {1, 10, 0}, {2, 0, 0}};
    long long minutes = 1;
    for (const auto& version : versions) {
        const long long record = image.scope(at(2021, 3, 1, 14 * hour), at(2021, 3, 1, 15 * hour), 1, version);
        image.duration(record, usage, minutes * 60);
        minutes *= 2;
    }
    return image;
}

TEST(StatisticSelectPeriod, TheEndsTimeOfDayChoosesTheFirmwareThatCounts)
{
    StatisticHandle handle(firmwareImage());
    struct Case {
        DateTime begin;
        DateTime end;
        double minutes;
    };
    for (const Case& c : {
             Case{api(2021, 3, 1, 12), api(2021, 3, 2, 12), 4 + 8 + 16}, // noon: 1.5.2 and later
             Case{api(2021, 3, 1), api(2021, 3, 2), 31},                 // midnight: all
             Case{api(2021, 3, 1, 10, 30), api(2021, 3, 2, 10, 30), 0},  // other: none
         }) {
        handle.select(c.begin, c.end);
        EXPECT_EQ(handle.number(110), c.minutes) << text(c.end);
        EXPECT_EQ(handle.number(506), c.minutes) << "the recording views use the same filter";
        EXPECT_EQ(handle.number(403), 1) << "a day is cut even when no scope counts";
    }
}

TEST(StatisticSelectPeriod, RecordingViewsAreAlignedToTheSelectedTimesOfDay)
{
    StatisticImage image;
    image.scope(at(2021, 3, 1, 8 * hour + 15 * 60), at(2021, 3, 1, 9 * hour), 1);
    image.scope(at(2021, 3, 10, 17 * hour), at(2021, 3, 10, 17 * hour + 40 * 60), 1);
    StatisticHandle handle(image);
    handle.select(api(2021, 3, 5, 12), api(2021, 3, 6, 12));
    EXPECT_EQ(handle.number(403), 11);
    handle.select(api(2021, 3, 5), api(2021, 3, 6));
    EXPECT_EQ(handle.number(403), 10);
    // The same for every program selection.
    EXPECT_EQ(handle.number(403, 3), 10);
}

TEST(StatisticSelectPeriod, RefusedSelectionsKeepThePreviousViews)
{
    StatisticImage image;
    const long long record = image.scope(at(2021, 3, 1, 1 * hour), at(2021, 3, 1, 2 * hour), 1);
    image.duration(record, usage, 600);
    StatisticHandle handle(image);
    handle.select(api(2021, 3, 1), api(2021, 3, 3));
    ASSERT_EQ(handle.number(100), 5);
    ASSERT_EQ(handle.number(403), 1);

    Logs logs;
    const std::uint32_t most = std::numeric_limits<std::uint32_t>::max();
    struct Case {
        DateTime begin;
        DateTime end;
    };
    for (const Case& c : {
             Case{api(1900, 1, 1), api(2021, 3, 3)},                              // beyond the day limit
             Case{api(std::numeric_limits<std::int32_t>::min(), 1, 1), api(32767, 12, 31)},
             Case{api(2021, 3, 1), DateTime{2021, most, most, most, most, most}}, // hours far beyond a day
         }) {
        logs.clear();
        handle.select(c.begin, c.end);
        EXPECT_EQ(errorLines(logs), 1u) << text(c.begin) << " to " << text(c.end);
        EXPECT_TRUE(hasMessageStarting(logs, "ERROR", "statistic_selectPeriod threw exception: "));
        EXPECT_EQ(handle.number(100), 5) << "the earlier selection stays whole";
        EXPECT_EQ(handle.number(403), 1);
    }
}

// Sums that would pass their width refuse the selection that holds them
// whole; the recording holds them too, and is taken without its evaluation.
TEST(StatisticSelectPeriod, SumsBeyondTheirWidthRefuseTheSelection)
{
    static constexpr long long largestSeconds = std::numeric_limits<long long>::max();
    static constexpr unsigned largestCount = std::numeric_limits<std::uint32_t>::max();
    struct Case {
        const char* what;
        // Adds the first day's record and the second day's that overflows it.
        std::function<void(StatisticImage&, long long, long long)> fill;
        std::string why;
    };
    for (const Case& c : {
             Case{"durations",
                  [](StatisticImage& image, long long first, long long second) {
                      image.duration(first, share, largestSeconds).duration(second, share, 1);
                  },
                  "Incrementing the duration 9223372036854775807s by 1s would overflow"},
             Case{"quantities",
                  [](StatisticImage& image, long long first, long long second) {
                      image.quantity(first, partA, largestCount).quantity(second, partA, 1);
                  },
                  "Incrementing the quantity 4294967295 by 1 would overflow"},
             Case{"samples of a histogram",
                  [](StatisticImage& image, long long first, long long second) {
                      image.samples(first, spO2, {{95, largestCount}}).samples(second, spO2, {{95, 1}});
                  },
                  "Increasing the size 4294967295 by 1 would overflow"},
         }) {
        SCOPED_TRACE(c.what);
        StatisticImage image;
        const long long first = image.scope(at(2021, 3, 1, 1 * hour), at(2021, 3, 1, 2 * hour), 1);
        const long long second = image.scope(at(2021, 3, 2, 1 * hour), at(2021, 3, 2, 2 * hour), 1);
        image.duration(first, usage, 600).duration(second, usage, 600);
        c.fill(image, first, second);
        StatisticHandle handle(image);
        Logs logs;
        handle.select(api(2021, 3, 1), api(2021, 3, 2));
        EXPECT_EQ(logs.levelsAndMessages(),
                  std::vector<std::string>{"ERROR The recording cannot be evaluated: " + c.why});
        EXPECT_EQ(handle.number(401), 1);

        logs.clear();
        handle.select(api(2021, 3, 1), api(2021, 3, 3));
        EXPECT_EQ(logs.levelsAndMessages(),
                  std::vector<std::string>{"ERROR statistic_selectPeriod threw exception: " + c.why});
        EXPECT_EQ(handle.number(401), 1) << "the earlier selection stays";
    }
}

TEST(StatisticSelectPeriod, AFarOffScopeFailsOnlyTheAnswersAboutTheRecording)
{
    // One scope with a corrupt date makes the recording longer than the day
    // limit. The selection is evaluated on its own and answers as if the
    // scope were not there; what needs the recording is refused with why.
    StatisticImage image;
    image.scope(at(2200, 1, 1, 1 * hour), at(2200, 1, 1, 2 * hour), 1);
    image.duration(image.scope(at(2021, 3, 1, 1 * hour), at(2021, 3, 1, 2 * hour), 1), usage, 600);
    image.therapy(image.scope(at(2021, 3, 2, 1 * hour), at(2021, 3, 2, 2 * hour), 2), 3600, 7200);
    StatisticHandle corrupt(image);
    Logs logs;
    corrupt.select(api(2021, 3, 1), api(2021, 3, 3));
    ASSERT_EQ(errorLines(logs), 1u);
    EXPECT_TRUE(hasMessageStarting(logs, "ERROR", "The recording cannot be evaluated: Splitting "));
    EXPECT_EQ(corrupt.number(110), 10);
    EXPECT_EQ(corrupt.number(100), 5);
    EXPECT_EQ(corrupt.number(401), 1);
    EXPECT_EQ(corrupt.usageDays(510, 0, 0), R"(["2021-03-02T00:00:00","2021-03-01T00:00:00"])");
    for (const Statistics id : {106, 403, 506}) {
        logs.clear();
        EXPECT_FALSE(corrupt.read(id)) << id;
        ASSERT_EQ(errorLines(logs), 1u) << id;
        EXPECT_TRUE(hasMessageStarting(logs, "ERROR", "Statistic for ID " + std::to_string(id) +
                                                          " threw exception: The recording cannot be evaluated: "))
            << id;
    }
    logs.clear();
    EXPECT_EQ(corrupt.therapyPeriods(), "<failed>");
    EXPECT_TRUE(hasMessageStarting(logs, "ERROR", "Therapy usage periods threw exception: The recording cannot"));

    // A selection that is itself longer than the limit is refused whole.
    logs.clear();
    corrupt.select(api(2021, 3, 1), api(2200, 1, 2));
    EXPECT_TRUE(hasMessageStarting(logs, "ERROR", "statistic_selectPeriod threw exception: "));
    EXPECT_EQ(corrupt.number(110), 10) << "the earlier selection stays";
}

TEST(StatisticValue, ThresholdsAreWholeNumbersSoNoNaNReachesThem)
{
    // No statistic export takes a float: a threshold is an unsigned 32-bit
    // rank, number of minutes or sample limit, so a host's NaN is converted
    // by the host before the library sees it and cannot be told apart.
    static_assert(std::is_same_v<decltype(::statistic_value), bool(DllHandle, Statistics, ProgramSelection,
                                                                    ComplianceOption, uint32_t, ValueVariant*)>);
    static_assert(std::is_same_v<decltype(::statistic_usageDays), size_t(DllHandle, Statistics, ProgramSelection,
                                                                          ComplianceOption, uint32_t, char*, size_t)>);
    static_assert(std::is_same_v<decltype(::statistic_bestCompliancePeriod),
                                 size_t(DllHandle, size_t, ComplianceOption, uint32_t, DateTime*, DateTime*)>);
    // What x86 hosts make of a NaN, 2^31, is refused as a rank with a line.
    StatisticImage image;
    const long long record = image.scope(at(2021, 3, 1, 1 * hour), at(2021, 3, 1, 2 * hour), 1);
    image.samples(record, spO2, {{94, 1}});
    StatisticHandle handle(image);
    handle.select(api(2021, 3, 1), api(2021, 3, 2));
    Logs logs;
    EXPECT_FALSE(handle.read(356, 0, 0, 0x80000000U));
    EXPECT_TRUE(hasMessageStarting(logs, "ERROR", "Statistic for ID 356 threw exception: Rank 2147483648 is out of "));
}

TEST(StatisticValue, GridsThatRunDownwardsOrAreOnePointLoadAndCountInValueOrder)
{
    // Definitions the device writes: a run downwards, and a single point.
    StatisticImage image;
    image.grid(spO2, {100, -1, 50});
    image.sql("INSERT INTO statistic_histogram_buckets VALUES (" + std::to_string(pulse) + ", '60:0:60');");
    const long long record = image.scope(at(2021, 3, 1, 1 * hour), at(2021, 3, 1, 2 * hour), 1);
    image.samples(record, spO2, {{100, 1}, {90, 3}});
    image.sql("INSERT INTO statistic_histogram_counts VALUES (" + std::to_string(record) + ", " +
              std::to_string(pulse) + ", '3');");
    StatisticHandle handle(image);
    handle.select(api(2021, 3, 1), api(2021, 3, 2));
    EXPECT_EQ(handle.number(703), 90) << "the smallest value, though it is not the first point";
    EXPECT_EQ(handle.number(356, 0, 0, 100), 100);
    EXPECT_EQ(handle.number(221, 0, 0, 95), 75) << "3 of 4 samples below 95";
    EXPECT_EQ(handle.number(357, 0, 0, 50), 60);
    EXPECT_EQ(handle.number(222, 0, 0, 59), 75) << "3 pulse samples above 59 in 4 s of SpO2";
}

TEST(StatisticSelectPeriod, AHundredYearsIsStillASelection)
{
    StatisticImage image;
    const long long record = image.scope(at(2021, 3, 1, 1 * hour), at(2021, 3, 1, 2 * hour), 1);
    image.duration(record, usage, 600);
    StatisticHandle handle(image);
    // A hundred years is still a selection.
    handle.select(api(1921, 3, 3), api(2021, 3, 3));
    EXPECT_EQ(handle.number(403), 1);
    EXPECT_EQ(handle.number(100), 0) << "600 s over 36525 days";
}

TEST(StatisticSelectPeriod, HostDatesAreNotValidated)
{
    // The selected period comes back as the window of a long best-window
    // search, which shows how the host's fields were read.
    StatisticImage image;
    StatisticHandle handle(image);
    struct Case {
        DateTime begin;
        DateTime end;
        DateTime expectedBegin;
        DateTime expectedEnd;
    };
    for (const Case& c : {
             Case{api(2021, 2, 29), api(2021, 3, 4), api(2021, 3, 1), api(2021, 3, 4)},
             Case{api(2021, 3, 1, 25), api(2021, 3, 4), api(2021, 3, 2, 1), api(2021, 3, 4)},
             Case{api(2020, 13, 0), api(2021, 1, 3), api(2020, 12, 31), api(2021, 1, 3)},
             Case{api(2021 + 65536, 3, 1), api(2021, 3, 2), api(2021, 3, 1), api(2021, 3, 2)},
         }) {
        handle.select(c.begin, c.end);
        DateTime begin{};
        DateTime end{};
        WYST_EXPORT(statistic_bestCompliancePeriod)(handle.pointer, 1000, 0, 0, &begin, &end);
        EXPECT_EQ(begin, c.expectedBegin) << text(begin);
        EXPECT_EQ(end, c.expectedEnd) << text(end);
    }
}

// ---- Values ----

struct ValueCase {
    Statistics id;
    ProgramSelection program;
    ComplianceOption option;
    std::uint32_t threshold;
    double expected; // exact: whole numbers or one decimal
};

void expectValues(const StatisticHandle& handle, std::initializer_list<ValueCase> cases)
{
    for (const ValueCase& c : cases) {
        EXPECT_EQ(handle.read(c.id, c.program, c.option, c.threshold), c.expected)
            << c.id << " program " << c.program << " option " << c.option << " threshold " << c.threshold;
    }
}

// Seven midnight days 2021-03-01 to 03-08: program 1 uses 10 h 1 min on the
// first day (with 10 min deducted), program 2 one hour on the third day.
StatisticImage weekImage()
{
    StatisticImage image;
    const long long first = image.scope(at(2021, 3, 1, 1 * hour), at(2021, 3, 1, 12 * hour), 1);
    image.duration(first, usage, 36060).duration(first, deducted, 600).duration(first, share, 3600);
    const long long second = image.scope(at(2021, 3, 3, 20 * hour), at(2021, 3, 3, 21 * hour), 2);
    image.duration(second, usage, 3600);
    return image;
}

TEST(StatisticValue, DurationsFollowTheComplianceOptionAndProgram)
{
    StatisticHandle handle(weekImage());
    handle.select(api(2021, 3, 1), api(2021, 3, 8));
    expectValues(handle, {
        {100, 1, 0, 0, 85},       // 36060 s / 7 days = 5151 s
        {100, 1, 1, 0, 84},       // net: 35460 s / 7
        {100, 1, 2, 0, 1},        // deducted: 600 s / 7
        {100, 0, 7, 0, 94},       // all programs: 39660 s / 7
        {100, 3, 0, 0, 0},        // a program without records
        {101, 0, 0, 0, 330},      // 39660 s over the two days of use
        {106, 0, 0, 0, 220},      // the recording's three days, at any program
        {106, 2, 0, 0, 220},      //
        {110, 0, 1, 0, 651},      // 39060 s net
        {504, 2, 0, 0, 60},       //
        {506, 2, 0, 0, 661},      //
        {400, 0, 0, 60, 2},       // days with at least an hour
        {400, 0, 0, 61, 1},       //
        {401, 2, 0, 0, 1},        //
        {204, 0, 0, 601, 14},     // 1 of 7 days: 14.29 %
        {205, 0, 0, 0, 29},       // 2 of 7 days
        {215, 1, 0, 0, 10},       // 3600 s of 35460 s net
        {237, 1, 0, 0, 91},       // 36060 s of 39660 s
        {237, 0, 0, 0, 100},      //
        {237, 3, 0, 0, 0},        //
    });
}

TEST(StatisticValue, TypeAndUnitAreWrittenAlsoForFalseAnswers)
{
    StatisticHandle handle(weekImage());
    handle.select(api(2021, 3, 1), api(2021, 3, 1)); // no day
    Logs logs;
    ValueVariant value{};
    value.uintValue = 77;
    value.doubleValue = 7.5;
    EXPECT_FALSE(WYST_EXPORT(statistic_value)(handle.pointer, 100, 0, 0, 0, &value));
    EXPECT_EQ(value.type, VALUE_VARIANT_UINT);
    EXPECT_EQ(value.unit, 24);
    EXPECT_EQ(value.uintValue, 77u);
    handle.select(api(2021, 3, 1), api(2021, 3, 8)); // days without SpO2 samples
    EXPECT_FALSE(WYST_EXPORT(statistic_value)(handle.pointer, 221, 0, 0, 90, &value)); // no SpO2 time
    EXPECT_EQ(value.type, VALUE_VARIANT_DOUBLE);
    EXPECT_EQ(value.unit, 14);
    EXPECT_EQ(value.doubleValue, 7.5);
    EXPECT_EQ(errorLines(logs), 0u);

    // Unknown ids touch nothing and log nothing.
    value = ValueVariant{};
    value.type = 42;
    for (const Statistics id : {0, 99, 102, 999, -100}) {
        EXPECT_FALSE(WYST_EXPORT(statistic_value)(handle.pointer, id, 0, 0, 0, &value));
        EXPECT_EQ(value.type, 42);
    }
    EXPECT_EQ(errorLines(logs), 0u);
}

TEST(StatisticValue, BadCallsAnswerFalseWithOneLine)
{
    StatisticHandle handle(weekImage());
    handle.select(api(2021, 3, 1), api(2021, 3, 8));
    Logs logs;
    // A program selection outside the table fails before the id is looked at.
    for (const Statistics id : {403, 114, 999}) {
        logs.clear();
        EXPECT_FALSE(handle.value(id, 5).ok);
        ASSERT_EQ(errorLines(logs), 1u);
        EXPECT_TRUE(hasMessageStarting(logs, "ERROR", "Statistic for ID " + std::to_string(id) +
                                                          " threw exception: Program selection 5 is neither"));
    }

    StatisticHandle unloaded;
    logs.clear();
    ValueVariant value{};
    EXPECT_FALSE(WYST_EXPORT(statistic_value)(handle.pointer, 100, 0, 0, 0, nullptr));
    EXPECT_FALSE(WYST_EXPORT(statistic_value)(nullptr, 100, 0, 0, 0, &value));
    EXPECT_FALSE(WYST_EXPORT(statistic_value)(unloaded.pointer, 100, 0, 0, 0, &value));
    EXPECT_EQ(logs.size(), 3u);
    EXPECT_TRUE(logs.has("ERROR", "invalid input"));
    EXPECT_EQ(value.type, 0);
}

TEST(StatisticValue, BeforeTheFirstSelectionEveryViewIsEmpty)
{
    StatisticHandle handle(weekImage());
    EXPECT_EQ(handle.number(403), 0);
    EXPECT_EQ(handle.number(110), 0);
    EXPECT_FALSE(handle.value(100).ok);
    EXPECT_EQ(handle.usageDays(510, 0, 0), "[]");
    EXPECT_EQ(handle.therapyPeriods(), "[]");
}

// Two midnight days with histograms: pressure, SpO2 and pulse samples, and
// the counted quantities.
StatisticImage histogramImage()
{
    StatisticImage image;
    image.grid(pressureInsp, {0, 0.5, 60}).grid(pulse, {0, 1, 200});
    const long long first = image.scope(at(2021, 3, 1, 1 * hour), at(2021, 3, 1, 5 * hour), 1);
    image.samples(first, pressureInsp, {{10.0, 1}, {10.5, 1}});
    image.samples(first, spO2, {{88, 30}, {90, 50}, {94, 70}, {95, 90}});         // 240 s
    image.samples(first, pulse, {{35, 20}, {60, 140}, {95, 80}});                 // 240 s
    image.duration(first, usage, 4 * hour).duration(first, share, 1 * hour);
    image.quantity(first, recordedBase, 1000).quantity(first, partA, 250).quantity(first, partB, 100);
    const long long second = image.scope(at(2021, 3, 2, 1 * hour), at(2021, 3, 2, 5 * hour), 2);
    image.samples(second, spO2, {{97, 60}});                                      // 60 s
    image.samples(second, pulse, {{100, 60}});
    image.duration(second, usage, 2 * hour).duration(second, share, 2 * hour);
    image.quantity(second, recordedBase, 1000).quantity(second, partA, 500).quantity(second, partB, 300);
    return image;
}

TEST(StatisticValue, HistogramsQuantitiesAndDailyPercentiles)
{
    StatisticHandle handle(histogramImage());
    handle.select(api(2021, 3, 1), api(2021, 3, 3));
    // Compliance option 0 throughout.
    expectValues(handle, {
        {303, 0, 0, 50, 10.3},   // midpoint 10.25, one decimal away from zero
        {606, 1, 0, 0, 10.5},    // largest
        {607, 1, 0, 0, 10.0},    // smallest
        {356, 1, 0, 50, 94},     // nearest whole percent
        {703, 0, 0, 0, 88},      //
        {357, 2, 0, 50, 100},    //
        {221, 1, 0, 90, 13},     // 30 of 240 s strictly below 90
        {221, 0, 0, 91, 27},     // 80 of 300 s
        {222, 1, 0, 90, 33},     // 80 of 240 s above 90
        {223, 1, 0, 40, 8},      // 20 of 240 s below 40
        {224, 0, 0, 0, 100},     // both days measured at least a minute
        {233, 0, 0, 0, 38},      // 750 of 2000
        {234, 1, 0, 0, 10},      //
        {510, 0, 0, 0, 5},       // 300 s of SpO2 samples
        {405, 0, 0, 0, 2},       //
        {511, 0, 0, 95, 1},      // 150 s below 95 over two days: 75 s
        {512, 0, 0, 90, 1},      // 140 s above 90 over two days: 70 s
        {516, 0, 0, 0, 2},       // 300 s over two days: 150 s
        {329, 0, 0, 100, 120},   // daily share 1 h, 2 h
        {330, 0, 0, 0, 25},      // daily share of net usage 25 %, 100 %
        {330, 0, 0, 100, 100},   //
        {359, 0, 0, 50, 1},      // daily pulse above 90: 80 s and 60 s, midpoint 70 s
        {360, 0, 0, 100, 100},   //
        {361, 1, 0, 50, 0},      //
        {372, 0, 0, 0, 10},      // daily part B: 10 %, 30 %
        {373, 0, 0, 50, 38},     // daily part A: 25 %, 50 %, midpoint 37.5
    });
}

// The rules WystTypes.h gives a host to work values out itself.
TEST(StatisticValue, RanksRoundingAndDaysAreWhatTheHeaderSays)
{
    StatisticImage image = histogramImage();
    const std::uint32_t te = stored(statistic::Histograms::te);
    image.sql("INSERT INTO statistic_histogram_buckets VALUES (" + std::to_string(te) + ", '6.45:0:6.45');");
    // Ten pulse samples 60 to 69 on a day of program 3.
    const long long third = image.scope(at(2021, 3, 2, 6 * hour), at(2021, 3, 2, 7 * hour), 3);
    image.samples(third, pulse, {{60, 1}, {61, 1}, {62, 1}, {63, 1}, {64, 1}, {65, 1}, {66, 1}, {67, 1}, {68, 1},
                                 {69, 1}});
    image.sql("INSERT INTO statistic_histogram_counts VALUES (" + std::to_string(third) + ", " + std::to_string(te) +
              ", '2');");
    StatisticHandle handle(image);
    handle.select(api(2021, 3, 1), api(2021, 3, 3));
    expectValues(handle, {
        {367, 3, 0, 50, 6.4},    // the stored float 6.4499998, not 6.45 rounded
        {357, 3, 0, 0, 60},      // k = 0: value 1
        {357, 3, 0, 10, 60.5},   // k = 1: midpoint of values 1 and 2
        {357, 3, 0, 25, 62},     // 2.5: value 3
        {357, 3, 0, 50, 64.5},   // k = 5: midpoint of values 5 and 6
        {357, 3, 0, 99, 69},     // 9.9: value 10
        {357, 3, 0, 100, 69},    // k = n: value n
        {329, 1, 0, 0, 60},      // program 1 has a record on one of the two days: no 0 for the other
    });
    // Program 3 records no SpO2 samples: no measured time, false without a
    // line. Program 4 has no record at all: its measured time is missing,
    // and the line names it by its number.
    for (const Statistics id : {221, 222, 223}) {
        Logs logs;
        EXPECT_FALSE(handle.read(id, 3, 0, 90)) << id;
        EXPECT_EQ(errorLines(logs), 0u) << id;
    }
    for (const Statistics id : {221, 222, 223}) {
        Logs logs;
        EXPECT_FALSE(handle.read(id, 4, 0, 90)) << id;
        EXPECT_TRUE(logs.has("ERROR", "Statistic for ID " + std::to_string(id) +
                                          " threw exception: Statistic contains no data for duration 369199749"))
            << id;
    }
}

// The two days of histogramImage and a third whose record holds a base count
// of zero and no sample; on the second day, program 4 has more pulse samples
// below 40 than SpO2 samples.
StatisticImage unevenDaysImage()
{
    StatisticImage image = histogramImage();
    const long long third = image.scope(at(2021, 3, 3, 1 * hour), at(2021, 3, 3, 2 * hour), 1);
    image.quantity(third, recordedBase, 0).quantity(third, partB, 0).quantity(third, partA, 0);
    const long long fourth = image.scope(at(2021, 3, 2, 6 * hour), at(2021, 3, 2, 7 * hour), 4);
    image.samples(fourth, spO2, {{95, 10}});
    image.samples(fourth, pulse, {{35, 20}});
    return image;
}

// Which days give a value to the days' percentiles, as WystTypes.h lists.
TEST(StatisticValue, DaysPercentilesTakeTheDaysTheHeaderNames)
{
    StatisticHandle handle(unevenDaysImage());
    handle.select(api(2021, 3, 1), api(2021, 3, 4));
    expectValues(handle, {
        {359, 0, 0, 0, 0},       // the third day's record holds no pulse sample: a 0
        {359, 2, 0, 0, 1},       // days without a record of program 2 add nothing
        {329, 0, 0, 0, 60},      // the third day holds no share duration
        {360, 0, 0, 0, 33},      // nor SpO2 samples
    });
}

TEST(StatisticValue, CalculationErrorsEndAsOneLine)
{
    StatisticHandle handle(unevenDaysImage());
    handle.select(api(2021, 3, 1), api(2021, 3, 4));
    Logs logs;
    struct Case {
        Statistics id;
        ProgramSelection program;
        std::uint32_t threshold;
        std::string what;
    };
    for (const Case& c : {
             Case{303, 0, 101, "Rank 101 is out of range [0,100]"},
             Case{372, 0, 50, "Whole is zero"},
             Case{382, 0, 50, "Samples are empty"},        // a grid without samples
             Case{331, 0, 50, "Statistic contains no data for histogram 2111860595"},
             Case{330, 3, 50, "Samples are empty"},        // no day with net usage
             Case{235, 0, 0, "Statistic contains no data for quantity 1165308812"},
             Case{223, 4, 40, "Part 20 is greater than whole 10"},
             Case{362, 4, 0, "Part 20 is greater than whole 10"},
         }) {
        logs.clear();
        EXPECT_FALSE(handle.value(c.id, c.program, 0, c.threshold).ok) << c.id;
        ASSERT_EQ(errorLines(logs), 1u) << c.id;
        EXPECT_TRUE(logs.has("ERROR", "Statistic for ID " + std::to_string(c.id) + " threw exception: " + c.what))
            << c.id;
    }
}

TEST(StatisticValue, CountersAndRecordingsAreReadAtCallTime)
{
    constexpr long long minute = 60'000'000'000LL;
    StatisticImage image;
    image.counter(therapyTimeCounter, 125 * minute + 59'000'000'000LL);
    image.recording(0, 10 * minute).recording(20 * minute, 50 * minute, true).recording(60 * minute, std::nullopt);
    image.recording(70 * minute, 70 * minute + 30'000'000'000LL);
    StatisticHandle handle(image);
    EXPECT_EQ(handle.number(114), 125);
    EXPECT_EQ(handle.number(115), 40) << "ended recordings, hidden ones included: 40.5 min";
    // Without a counter row and recordings the minutes are 0.
    StatisticHandle bare{StatisticImage()};
    EXPECT_EQ(bare.number(114), 0);
    EXPECT_EQ(bare.number(115), 0);
}

// A database that cannot be read at the call fails the value with one line,
// which quotes the cause (the query on one line), on every call alike.
TEST(StatisticValue, AnUnreadableCounterOrRecordingIsOneLine)
{
    wysttest::Handle handle; // a device image without counters and recordings
    ASSERT_TRUE(handle.load(wysttest::deviceImage()));
    struct Case {
        Statistics id;
        std::string why;
    };
    for (const Case& c : {
             Case{114, "Preparing SQL query ' SELECT  value FROM    counters WHERE   id = :id ' failed with cause "
                       "no such table: counters"},
             Case{115, "Preparing SQL query ' SELECT      begin, end, hidden FROM        recordings ORDER BY    "
                       "begin ASC ' failed with cause no such table: recordings"},
         }) {
        for (int call = 0; call < 2; ++call) {
            Logs logs;
            ValueVariant value{};
            EXPECT_FALSE(WYST_EXPORT(statistic_value)(handle, c.id, 0, 0, 0, &value));
            EXPECT_EQ(logs.levelsAndMessages(),
                      (std::vector<std::string>{"TRACE Calculate statistic ID " + std::to_string(c.id) +
                                                    " for program 0 with threshold 0",
                                                "ERROR Statistic for ID " + std::to_string(c.id) +
                                                    " threw exception: " + c.why}))
                << "call " << call;
            for (const std::string& line : Logs::lines()) {
                EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
            }
        }
    }
}

TEST(StatisticValue, NegativeNetUsageSaturatesToZero)
{
    StatisticImage image;
    const long long record = image.scope(at(2021, 3, 1, 1 * hour), at(2021, 3, 1, 2 * hour), 1);
    image.duration(record, usage, 600).duration(record, deducted, 1200);
    StatisticHandle handle(image);
    handle.select(api(2021, 3, 1), api(2021, 3, 2));
    Logs logs;
    EXPECT_EQ(handle.number(110, 0, 1), 0);
    EXPECT_TRUE(hasMessageStarting(logs, "ERROR", "Underflow casting "));
}

// ---- Usage days and therapy periods ----

TEST(StatisticUsageDays, DaysWithEnoughSpO2TimeNewestFirst)
{
    // Three noon-aligned days: 90 min of SpO2 on the oldest, 45 on the newest.
    StatisticImage image;
    const long long oldest = image.scope(at(2021, 3, 7, 22 * hour), at(2021, 3, 8, 6 * hour), 1);
    image.samples(oldest, spO2, {{95, 90 * 60}});
    const long long newest = image.scope(at(2021, 3, 9, 22 * hour), at(2021, 3, 10, 6 * hour), 1);
    image.samples(newest, spO2, {{95, 45 * 60}});
    StatisticHandle handle(image);
    handle.select(api(2021, 3, 7, 12), api(2021, 3, 10, 12));
    EXPECT_EQ(handle.usageDays(510, 0, 60), R"(["2021-03-07T12:00:00"])");
    EXPECT_EQ(handle.usageDays(510, 0, 0), R"(["2021-03-09T12:00:00","2021-03-08T12:00:00","2021-03-07T12:00:00"])");
    EXPECT_EQ(handle.usageDays(510, 1, 1), R"(["2021-03-09T12:00:00","2021-03-07T12:00:00"])");
    EXPECT_EQ(handle.usageDays(510, 2, 0), R"(["2021-03-09T12:00:00","2021-03-08T12:00:00","2021-03-07T12:00:00"])");

    Logs logs;
    EXPECT_EQ(handle.usageDays(509, 0, 0), "<failed>");
    EXPECT_TRUE(logs.has("ERROR", "Unsupported ID 509"));
    logs.clear();
    EXPECT_EQ(handle.usageDays(509, 7, 0), "<failed>");
    EXPECT_TRUE(
        hasMessageStarting(logs, "ERROR", "Used statistic days for ID 509 threw exception: Program selection 7"));

    char small[1] = {'x'};
    EXPECT_EQ(WYST_EXPORT(statistic_usageDays)(handle.pointer, 510, 0, 0, 60, small, 1), 24u);
    EXPECT_EQ(small[0], 'x');
    logs.clear();
    EXPECT_EQ(WYST_EXPORT(statistic_usageDays)(handle.pointer, 510, 0, 0, 60, nullptr, 10), 0u);
    EXPECT_EQ(WYST_EXPORT(statistic_usageDays)(nullptr, 510, 0, 0, 60, small, 1), 0u);
    EXPECT_EQ(logs.size(), 2u);
    EXPECT_TRUE(logs.has("ERROR", "invalid input"));
}

TEST(StatisticTherapyPeriods, TherapiesOfEachProgramOnTheirDates)
{
    StatisticImage image;
    // Night of 03-01 (noon-aligned day 03-01 12:00 to 03-02 12:00).
    const long long night = image.scope(at(2021, 3, 1, 21 * hour), at(2021, 3, 2, 4 * hour), 1);
    image.therapy(night, 22 * hour, 26 * hour);   // 22:00 to 02:00
    image.therapy(night, 27 * hour, 28 * hour);   // stored past midnight: the next date
    const long long noon = image.scope(at(2021, 3, 2, 12 * hour), at(2021, 3, 2, 13 * hour), 3);
    image.therapy(noon, 12 * hour, 13 * hour);    // on the day's earlier bound
    const long long early = image.scope(at(2021, 3, 2, 2 * hour), at(2021, 3, 2, 4 * hour), 2);
    image.therapy(early, 3 * hour, 4 * hour);     // 03:00 lies outside the day's date: the next date
    StatisticHandle handle(image);
    handle.select(api(2021, 3, 1, 12), api(2021, 3, 2, 12));
    EXPECT_EQ(handle.therapyPeriods(),
              R"([{"begin":"2021-03-01T22:00:00","duration":14400,"program":1},)"
              R"({"begin":"2021-03-02T03:00:00","duration":3600,"program":1},)"
              R"({"begin":"2021-03-02T03:00:00","duration":3600,"program":2},)"
              R"({"begin":"2021-03-02T12:00:00","duration":3600,"program":3}])");

    handle.select(api(2021, 3, 1), api(2021, 3, 2));
    const std::string midnight = handle.therapyPeriods();
    EXPECT_NE(midnight.find(R"({"begin":"2021-03-02T03:00:00","duration":3600,"program":2})"), std::string::npos)
        << midnight;

    char small[1] = {'x'};
    EXPECT_GT(WYST_EXPORT(statistic_therapyPeriods)(handle.pointer, small, 1), 1u);
    EXPECT_EQ(small[0], 'x');
    EXPECT_EQ(WYST_EXPORT(statistic_therapyPeriods)(nullptr, small, 1), 0u);
}

// ---- Best compliance window ----

// Seven midnight days from 03-01; a day with a flag of 1 has an hour of use.
StatisticImage flaggedDays(const std::vector<int>& flagsOldestFirst)
{
    StatisticImage image;
    for (size_t i = 0; i < flagsOldestFirst.size(); ++i) {
        const long long begin = at(2021, 3, 1, static_cast<long long>(i) * day + 1 * hour);
        const long long record = image.scope(begin, begin + 2 * hour, 1);
        image.duration(record, usage, flagsOldestFirst[i] == 1 ? hour : 60);
    }
    return image;
}

struct Window {
    size_t count;
    DateTime begin;
    DateTime end;
};

Window best(const StatisticHandle& handle, size_t days, std::uint32_t minutes)
{
    Window window{0, api(1, 1, 1), api(1, 1, 1)};
    window.count = WYST_EXPORT(statistic_bestCompliancePeriod)(handle.pointer, days, 0, minutes, &window.begin,
                                                              &window.end);
    return window;
}

TEST(StatisticBestCompliancePeriod, TheMostRecentOfEqualWindowsOrALaterBetterOne)
{
    {
        // Oldest first 1,1,0,1,1,0,1: every three-day window holds 2 days.
        StatisticHandle handle(flaggedDays({1, 1, 0, 1, 1, 0, 1}));
        handle.select(api(2021, 3, 1), api(2021, 3, 8));
        const Window window = best(handle, 3, 60);
        EXPECT_EQ(window.count, 2u);
        EXPECT_EQ(window.begin, api(2021, 3, 5)) << text(window.begin);
        EXPECT_EQ(window.end, api(2021, 3, 8)) << text(window.end);
    }
    {
        // The three oldest days are better than the most recent ones.
        StatisticHandle handle(flaggedDays({1, 1, 1, 0, 0, 1, 0}));
        handle.select(api(2021, 3, 1), api(2021, 3, 8));
        const Window window = best(handle, 3, 60);
        EXPECT_EQ(window.count, 3u);
        EXPECT_EQ(window.begin, api(2021, 3, 1)) << text(window.begin);
        EXPECT_EQ(window.end, api(2021, 3, 4)) << text(window.end);
        // The minimum decides which days comply.
        EXPECT_EQ(best(handle, 3, 61).count, 0u);
        EXPECT_EQ(best(handle, 7, 1).count, 7u);
        // A window longer than the selection is the selection.
        const Window all = best(handle, 30, 60);
        EXPECT_EQ(all.count, 4u);
        EXPECT_EQ(all.begin, api(2021, 3, 1));
        EXPECT_EQ(all.end, api(2021, 3, 8));
    }
}

TEST(StatisticBestCompliancePeriod, RefusedWindowsAnswerZeroAndLeaveTheOutputs)
{
    StatisticHandle handle(flaggedDays({1, 1, 1}));
    Logs logs;
    // Before any selection there is no day.
    Window window = best(handle, 3, 60);
    EXPECT_EQ(window.count, 0u);
    EXPECT_EQ(window.begin, api(1, 1, 1));
    EXPECT_TRUE(hasMessageStarting(logs, "ERROR", "Best therapy compliance period threw exception: "));

    handle.select(api(2021, 3, 1), api(2021, 3, 4));
    logs.clear();
    window = best(handle, 0, 60);
    EXPECT_EQ(window.count, 0u);
    EXPECT_EQ(window.end, api(1, 1, 1));
    EXPECT_TRUE(logs.has("ERROR", "Best therapy compliance period threw exception: Window size is zero"));

    if (sizeof(size_t) > 4) {
        logs.clear();
        // 2^32 + 2 days would otherwise be a window of 2 days.
        window = best(handle, static_cast<size_t>(std::numeric_limits<std::uint32_t>::max()) + 3, 60);
        EXPECT_EQ(window.count, 0u);
        EXPECT_EQ(window.end, api(1, 1, 1));
        EXPECT_EQ(errorLines(logs), 1u);
        EXPECT_TRUE(logs.has("ERROR", "Best therapy compliance period threw exception: Window of 4294967298 days is "
                                      "longer than 4294967295 days"));
    }
    EXPECT_EQ(best(handle, static_cast<size_t>(std::numeric_limits<std::uint32_t>::max()), 60).count, 3u);

    logs.clear();
    DateTime begin{};
    EXPECT_EQ(WYST_EXPORT(statistic_bestCompliancePeriod)(handle.pointer, 3, 0, 60, &begin, nullptr), 0u);
    EXPECT_EQ(WYST_EXPORT(statistic_bestCompliancePeriod)(nullptr, 3, 0, 60, &begin, &begin), 0u);
    EXPECT_EQ(logs.size(), 0u);
}

// ---- Configuration at the end of the selection ----

// The device's audio level in force for statistic_config, or nothing for 0.
std::optional<int> audioLevel(DllHandle handle)
{
    std::vector<char> buffer(1 << 20, 0);
    if (WYST_EXPORT(statistic_config)(handle, 2, buffer.data(), buffer.size()) == 0) {
        return std::nullopt;
    }
    return nlohmann::json::parse(buffer.data())["data"]["content"]["device"]["audioLevelAlarm"].get<int>();
}

TEST(StatisticConfig, TheConfigurationJustBeforeTheEndOfTheSelectionOrOfItsClockPeriod)
{
    constexpr long long ns = 1'000'000'000LL;
    // Ticks run from 0 with offset 0 until a clock change at 1000 s sets the
    // wall clock to 2021-01-01 00:00:00.
    const long long offset = at(2021, 1, 1) - 1000;
    const long long selectedEndTick = (at(2021, 3, 2) - offset) * ns;
    wysttest::HistoryDatabase database;
    database.clockChange(1000 * ns, offset * ns);
    database.parameter(999 * ns, "AudioLevelAlarm", "1");
    database.parameter(2000 * ns, "AudioLevelAlarm", "2");
    database.parameter(selectedEndTick - 1, "AudioLevelAlarm", "3");
    database.parameter(selectedEndTick, "AudioLevelAlarm", "4");
    StatisticHandle handle;
    WYST_EXPORT(set_option)(handle.pointer, "json.indent", "-1");
    const auto image = database.image();
    ASSERT_TRUE(WYST_EXPORT(loadDb)(handle.pointer, image.data(), image.size()));

    EXPECT_EQ(audioLevel(handle.pointer), std::nullopt) << "before any selection";
    handle.select(api(2021, 3, 1), api(2021, 3, 2));
    EXPECT_EQ(audioLevel(handle.pointer), 3);
    handle.select(api(2021, 3, 2), api(2021, 3, 1)); // either order
    EXPECT_EQ(audioLevel(handle.pointer), 3);
    // A selection in the first clock period ends with that period.
    handle.select(api(1970, 1, 1), api(1970, 1, 2));
    EXPECT_EQ(audioLevel(handle.pointer), 1);
    // Touching a clock period is no overlap.
    handle.select(api(1969, 12, 31), api(1970, 1, 1));
    EXPECT_EQ(audioLevel(handle.pointer), std::nullopt);

    // Dates whose nanoseconds leave 64 bits.
    Logs logs;
    handle.select(api(32000, 3, 1), api(32000, 3, 2));
    EXPECT_EQ(audioLevel(handle.pointer), std::nullopt);
    EXPECT_TRUE(hasMessageStarting(logs, "ERROR", "statistic_config threw exception: "));

    char buffer[16];
    EXPECT_EQ(WYST_EXPORT(statistic_config)(nullptr, 2, buffer, sizeof buffer), 0u);
    StatisticHandle unloaded;
    EXPECT_EQ(audioLevel(unloaded.pointer), std::nullopt);
}

} // namespace
