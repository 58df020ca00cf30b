// statistic_selectPeriod followed by every statistic_value id, on generated
// device databases of one to twenty years of four-program records, called
// through the loaded library as a host calls them: over the last 30 days,
// whose cost should not grow with the recording, and over the whole
// recording, whose evaluation the first selection makes and every later one
// shares, so that its time per recorded day stays flat.
#include "DeviceImage.h"
#include "WystHost.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

// Each id gets one 60-point grid row and three count patterns. Its remainder mod 11 shifts where
// the non-zero counts fall, so the histograms differ from one another.
constexpr std::array<std::uint32_t, 17> histogramIds = {
    0xa1e70859U, 0x9fd76a91U, 0xf9aae31eU, 0x7de06f73U, 0x4dbc919bU, 0xa6e07e53U, 0x21283214U, 0xcd96983aU, 0x358cae96U,
    0x9be10490U, 0x297353d3U, 0xf0a416a8U, 0x92de4f49U, 0xac2a14d1U, 0xd97c859aU, 0xf09ef737U, 0xd5433a74U,
};

// The 63 statistic ids that every iteration reads through statistic_value after a selection.
constexpr std::array<Statistics, 63> valueIds = {
    100, 101, 106, 110, 114, 115, 204, 205, 215, 221, 222, 223, 224, 233, 234, 235, 236, 237, 238, 303, 304,
    327, 329, 330, 331, 342, 343, 344, 356, 357, 359, 360, 361, 362, 366, 367, 372, 373, 374, 375, 381, 382,
    383, 384, 385, 386, 387, 400, 401, 403, 405, 504, 506, 510, 511, 512, 513, 516, 604, 605, 606, 607, 703,
};

// This is a whole multiple of 86400 (18628 days), so every generated day starts at midnight, which
// is what apiDate reproduces.
constexpr long long firstDay = 1609459200; // 2021-01-01 00:00:00

// One night of therapy per program and day, 01:00 to 07:00 for program 1 and
// an hour later for each further program, with durations, counted
// quantities, a therapy period and all 17 histograms over 60-point grids
// (three count patterns).
std::vector<unsigned char> generatedRecording(long long days)
{
    std::string grids;
    std::string patterns;
    for (const std::uint32_t id : histogramIds) {
        // Each row reads "(id, '0:1:59')", with a separator only before rows after the first.
        grids += std::string(grids.empty() ? "" : ", ") + "(" + std::to_string(id) + ", '0:1:59')";
        for (int pattern = 0; pattern < 3; ++pattern) {
            std::string counts;
            for (int point = 0; point < 60; ++point) {
                // A point counts 100 + point when (point + pattern*7 + id%11) is divisible by 6,
                // else 0. With id%11 = 0, pattern 0 fills points 0, 6, …, 54 and pattern 1 fills
                // 5, 11, …, 59: ten non-zero counts of 60 either way.
                const int count = (point + pattern * 7 + static_cast<int>(id % 11)) % 6 == 0 ? 100 + point : 0;
                counts += (point == 0 ? "" : ";") + std::to_string(count);
            }
            patterns += std::string(patterns.empty() ? "" : ", ") + "(" + std::to_string(id) + ", " +
                        std::to_string(pattern) + ", '" + counts + "')";
        }
    }
    // There is one record per program and day, so 365 days give 1460 rows for the recursive query.
    const std::string n = std::to_string(days * 4);
    const std::string first = std::to_string(firstDay);
    // Row i becomes record i+1 on day i/4 for program 1 + i%4. Its first duration cycles through
    // 21600 down to 14400 seconds by recordId % 5, and its histogram takes pattern recordId % 3.
    return wysttest::deviceImage(R"(
    DELETE FROM statistic_histogram_buckets;
    INSERT INTO statistic_histogram_buckets VALUES )" + grids + R"(;
    CREATE TABLE counters (id INTEGER PRIMARY KEY ASC, value INTEGER);
    CREATE TABLE recordings (begin INTEGER PRIMARY KEY ASC, end INTEGER, hidden BOOLEAN NOT NULL DEFAULT false);
    INSERT INTO counters VALUES (2329454196, 90000000000000);
    INSERT INTO recordings VALUES (0, 3600000000000, 0), (7200000000000, 9000000000000, 1);
    INSERT INTO firmwareVersions VALUES (1, 1, 5, 2);
    CREATE TEMP TABLE patterns (histogramId INTEGER, pattern INTEGER, counts TEXT);
    INSERT INTO patterns VALUES )" + patterns + R"(;
    WITH RECURSIVE r(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM r WHERE i + 1 < )" + n + R"()
    INSERT INTO statistic_scope SELECT i + 1, )" + first + R"( + (i / 4) * 86400 + (1 + i % 4) * 3600,
        )" + first + R"( + (i / 4) * 86400 + (7 + i % 4) * 3600, 1 + i % 4, 0, 1 FROM r;
    INSERT INTO statistic_durations SELECT recordId, 1447514298, 21600 - (recordId % 5) * 1800 FROM statistic_scope;
    INSERT INTO statistic_durations SELECT recordId, 2756773378, 600 FROM statistic_scope;
    INSERT INTO statistic_durations SELECT recordId, 1408040718, 3600 FROM statistic_scope;
    INSERT INTO statistic_quantities SELECT recordId, 1298187188, 5000 FROM statistic_scope;
    INSERT INTO statistic_quantities SELECT recordId, q.id, 40 + recordId % 100 FROM statistic_scope,
        (SELECT 4131024925 AS id UNION ALL SELECT 54889399 UNION ALL SELECT 1165308812 UNION ALL SELECT 529195689
         UNION ALL SELECT 2973510796) AS q;
    INSERT INTO statistic_therapy_records SELECT recordId, (1 + (recordId - 1) % 4) * 3600,
        (7 + (recordId - 1) % 4) * 3600 FROM statistic_scope;
    INSERT INTO statistic_histogram_counts SELECT s.recordId, p.histogramId, p.counts FROM statistic_scope AS s
        JOIN patterns AS p ON p.pattern = s.recordId % 3;
)");
}

// Only the calendar day is kept; the time of day is always 00:00:00.
DateTime apiDate(long long seconds)
{
    const long long daysSince = seconds / 86400;
    // Civil date from days since 1970-01-01 (the dates here are after 2000).
    long long z = daysSince + 719468;
    // The days are counted from a year that begins in March, so that a leap day falls at the end
    // of a year. 146097 is the number of days in 400 Gregorian years.
    const long long era = z / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const unsigned d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    const unsigned m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    // Day 0 gives z = 719468, era 4, doe 135080, yoe 369, doy 306 and mp 10, hence d = 1, m = 1
    // and y = 369 + 1600 + 1 = 1970.
    const int y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
    return DateTime{y, m, d, 0, 0, 0};
}

// Each day count is generated once per process, and later runs and repetitions reuse it. Map nodes
// do not move, so the returned reference stays valid.
const std::vector<unsigned char>& imageOf(long long days)
{
    static std::map<long long, std::vector<unsigned char>> images;
    auto& image = images[days];
    if (image.empty()) {
        image = generatedRecording(days);
    }
    return image;
}

// Selects [begin, end) of a recording of `years` and reads every id, per
// iteration.
void selectAndRead(benchmark::State& state, long long windowDays)
{
    // A year is taken as 365 days, so 20 gives 7300 days and 29200 records.
    const long long days = state.range(0) * 365;
    const std::vector<unsigned char>& image = imageOf(days);
    DllHandle handle = WYST_EXPORT(createHandle)();
    // On failure the handle is still freed before returning, and the run is reported as skipped.
    if (!WYST_EXPORT(loadDb)(handle, image.data(), image.size())) {
        state.SkipWithError("the generated image did not load");
        WYST_EXPORT(freeHandle)(handle);
        return;
    }
    const auto select = WYST_EXPORT(statistic_selectPeriod);
    const auto value = WYST_EXPORT(statistic_value);
    // A window of 0 selects the whole recording.
    const long long window = windowDays == 0 ? days : windowDays;
    // With days = 365 and window = 30, the selection begins 335 days after firstDay. It ends the
    // midnight after the last record, and a 00:00:00 end counts every record.
    const DateTime begin = apiDate(firstDay + (days - window) * 86400);
    const DateTime end = apiDate(firstDay + days * 86400);
    std::size_t answered = 0;
    // The selection sits inside the timed loop, so each iteration pays for the evaluation as well
    // as the 63 reads.
    for (auto _ : state) {
        select(handle, &begin, &end);
        for (const Statistics id : valueIds) {
            ValueVariant result{};
            // The call reads all programs, option 0 (usage) and threshold 50, and counts only the
            // answers that come back true.
            answered += value(handle, id, 0, 0, 50, &result) ? 1 : 0;
            benchmark::DoNotOptimize(result);
        }
    }
    WYST_EXPORT(freeHandle)(handle);
    // The true answers are averaged per iteration. The per_day counter below multiplies window by
    // the iterations, divides by the time and is then inverted.
    state.counters["answered"] = static_cast<double>(answered) / static_cast<double>(state.iterations());
    state.counters["days"] = static_cast<double>(days);
    // Seconds per selected day.
    state.counters["per_day"] =
        benchmark::Counter(static_cast<double>(window), benchmark::Counter::kIsIterationInvariantRate |
                                                             benchmark::Counter::kInvert);
}

void selectAndReadAll(benchmark::State& state)
{
    selectAndRead(state, 0);
}

void selectLast30DaysAndReadAll(benchmark::State& state)
{
    selectAndRead(state, 30);
}

// The whole-recording runs stop at 5 years, while the 30-day runs go to 20, each in a unit fitting
// its expected cost.
BENCHMARK(selectAndReadAll)->Arg(1)->Arg(2)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK(selectLast30DaysAndReadAll)->Arg(1)->Arg(5)->Arg(20)->Unit(benchmark::kMicrosecond);

} // namespace
