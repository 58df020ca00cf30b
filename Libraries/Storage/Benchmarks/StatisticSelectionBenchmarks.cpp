// statistic_selectPeriod followed by all 63 values, on the recording loadDb
// reads, each beside its floor in the same run:
// - the last 30 days, as hosts mostly ask, beside the sums of those 30 days'
//   records from arrays already in memory and the same passes per value; the
//   cost should not grow with the recording;
// - the whole recording evaluated from scratch, which happens once per load
//   and pair of times of day, beside flat per-day sums of all records.
// With the bytes a selection allocates and the bytes a load and the
// recording's evaluation keep per recorded day.
//
// The images are the simulator's (see StatisticLoadBenchmarks.cpp); without
// them nothing is registered here (ViewBenchmarks of the Statistic library
// evaluate generated records).
#include "AllocationCounter.h"
#include "SampleDatabases.h"
#include "Sql/DatabaseConnection.h"
#include "Statistic/Catalogue.h"
#include "Statistic/Evaluation.h"
#include "Storage/Statistics/StatisticDaos.h"
#include "StorageTestSupport/DeviceSchema.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using storagebench::fileBytes;

using std::chrono::seconds;

class NoTotals final : public statistic::StoredTotals {
public:
    std::chrono::nanoseconds therapyTime() const override { return std::chrono::nanoseconds(0); }
    std::chrono::nanoseconds recorded() const override { return std::chrono::nanoseconds(0); }
};

struct Loaded {
    std::unique_ptr<statistic::Recording> recording;
    std::size_t residentBytes = 0; // what the handle keeps of the load
    statistic::DateTime begin;
    statistic::DateTime end;
    long long days = 0;
};


// The recording and the selection a host makes of all of it: the recording
// period moved out onto the day boundary of its records (noon for the
// simulator's, which cut their days at noon).
Loaded load(const std::vector<unsigned char>& image)
{
    Loaded loaded;
    const std::size_t before = benchsupport::liveBytes();
    {
        auto connection = std::make_shared<sql::DatabaseConnection>(image.data(), image.size());
        loaded.recording =
            std::make_unique<statistic::Recording>(Storage::StatisticDaos(connection).requestRecording());
    }
    loaded.residentBytes = benchsupport::liveBytes() - before;
    const statistic::Period<statistic::DateTime> period = loaded.recording->period();
    const auto noonOnOrBefore = [](const statistic::DateTime& t) {
        const long long day = 86400;
        const long long shifted = t.count() - day / 2;
        const long long floor = shifted / day * day - (shifted % day < 0 ? day : 0);
        return statistic::DateTime(statistic::Timestamp(seconds(floor + day / 2)));
    };
    loaded.begin = noonOnOrBefore(period.first);
    loaded.end = noonOnOrBefore(period.second - seconds(1)) + seconds(86400);
    loaded.days = (loaded.end - loaded.begin).count() / 86400;
    return loaded;
}

// Loaded on first use: the registration runs before the library's own
// statics are built.
struct Source {
    std::string path;
    std::unique_ptr<Loaded> loaded;

    const Loaded* get()
    {
        if (!loaded) {
            loaded = std::make_unique<Loaded>(load(fileBytes(path)));
        }
        return loaded.get();
    }
};

// The same records without the evaluations a copy would share.
statistic::Recording unevaluated(const statistic::Recording& recording)
{
    return statistic::Recording(recording.grids(), recording.records(), recording.bins(), recording.therapies());
}

// All 63 values of a selection for all programs; the number answered.
std::size_t readAll(const statistic::Selection& selection, const statistic::StoredTotals& totals)
{
    std::size_t answered = 0;
    for (const statistic::CatalogueRow& row : statistic::valueCatalogue()) {
        const statistic::ValueInputs inputs(selection, 0, statistic::Durations::usageDuration, 50, totals);
        statistic::Answer value = row.compute(inputs);
        answered += value.ok() && *value ? 1 : 0;
        benchmark::DoNotOptimize(value);
    }
    return answered;
}

constexpr long long windowDays = 30;

void windowSelectAndReadAll(benchmark::State& state, Source* source)
{
    const Loaded* loaded = source->get();
    const NoTotals totals;
    const statistic::DateTime begin = loaded->end - seconds(86400 * windowDays);
    // The first selection evaluates the whole recording for these times of
    // day, which the recording keeps; every later one reuses it. Measured
    // on a fresh copy, since repetitions find it made.
    std::size_t evaluationKept = 0;
    {
        const statistic::Recording fresh = unevaluated(*loaded->recording);
        const std::size_t before = benchsupport::liveBytes();
        { const statistic::Selection first(fresh, begin, loaded->end); }
        evaluationKept = benchsupport::liveBytes() - before;
    }
    { const statistic::Selection first(*loaded->recording, begin, loaded->end); }
    std::size_t answered = 0;
    const std::size_t allocations = benchsupport::allocationCount();
    const std::size_t bytes = benchsupport::allocatedBytes();
    for (auto _ : state) {
        const statistic::Selection selection(*loaded->recording, begin, loaded->end);
        answered = readAll(selection, totals);
        if (selection.shared() || !selection.recordingEvaluated()) {
            state.SkipWithError("the window is the recording");
        }
    }
    benchsupport::reportAllocations(state, allocations);
    const auto days = static_cast<double>(loaded->days);
    state.counters["answered"] = static_cast<double>(answered);
    state.counters["bytes"] = benchmark::Counter(static_cast<double>(benchsupport::allocatedBytes() - bytes),
                                                 benchmark::Counter::kAvgIterations);
    state.counters["loadKeptPerDay"] = static_cast<double>(loaded->residentBytes) / days;
    state.counters["evaluationKeptPerDay"] = static_cast<double>(evaluationKept) / days;
}

// The floor of a window. Outside the timing: the window's records, flat,
// with their day and program. Timed: the five views' 30 day sums and whole
// histograms, then per value the pass it needs over 30 days or a histogram.
void windowFloor(benchmark::State& state, Source* source)
{
    const Loaded* loaded = source->get();
    const statistic::Recording& recording = *loaded->recording;
    const statistic::HistogramGrids& grids = *recording.grids();
    const statistic::DateTime begin = loaded->end - seconds(86400 * windowDays);
    struct WindowRecord {
        std::uint32_t day;
        std::uint32_t program;
        const statistic::Sums* sums;
        std::uint32_t binsBegin;
        std::uint32_t binsEnd;
    };
    std::vector<WindowRecord> records;
    for (const statistic::DenseRecord& record : recording.records()) {
        if (record.scope.begin < begin || loaded->end < record.scope.end) {
            continue;
        }
        const long long day = (loaded->end - record.scope.end).count() / 86400;
        records.push_back(WindowRecord{static_cast<std::uint32_t>(day), record.scope.program.value_or(0),
                                       &record.sums, record.binsBegin, record.binsEnd});
    }
    const statistic::BinCount* bins = recording.bins().data();
    constexpr std::size_t days = windowDays;
    std::vector<statistic::Sums> perDay(5 * days);
    std::vector<statistic::Sums> whole(5);
    std::vector<std::uint32_t> histograms(5 * grids.totalValues(), 0);
    std::vector<double> values(days);
    double sink = 0;
    for (auto _ : state) {
        std::fill(perDay.begin(), perDay.end(), statistic::Sums{});
        std::fill(whole.begin(), whole.end(), statistic::Sums{});
        std::fill(histograms.begin(), histograms.end(), 0);
        for (const WindowRecord& record : records) {
            for (std::size_t view : {std::size_t{0}, std::size_t{record.program}}) {
                if (view > 4) {
                    continue;
                }
                perDay[view * days + record.day] += *record.sums;
                whole[view] += *record.sums;
                std::uint32_t* histogram = histograms.data() + view * grids.totalValues();
                for (std::uint32_t b = record.binsBegin; b < record.binsEnd; ++b) {
                    histogram[grids.offset(bins[b].slot) + bins[b].rank] += bins[b].count;
                }
            }
        }
        // 63 values: 22 walks of a histogram, 11 percentiles over days, 30
        // counts or sums over days.
        for (int id = 0; id < 22; ++id) {
            std::uint64_t seen = 0;
            for (std::size_t v = 0; v < grids.totalValues() / 17; ++v) {
                seen += histograms[v];
            }
            sink += static_cast<double>(seen);
        }
        for (int id = 0; id < 11; ++id) {
            for (std::size_t d = 0; d < days; ++d) {
                values[d] = static_cast<double>(perDay[d].durations.values[0].count());
            }
            std::nth_element(values.begin(), values.begin() + days / 2, values.end());
            sink += values[days / 2];
        }
        for (int id = 0; id < 30; ++id) {
            std::size_t n = 0;
            for (std::size_t d = 0; d < days; ++d) {
                n += perDay[d].durations.values[1].count() >= 60 ? 1 : 0;
            }
            sink += static_cast<double>(n) + static_cast<double>(whole[0].durations.values[1].count());
        }
        benchmark::DoNotOptimize(sink);
    }
    state.counters["records"] = static_cast<double>(records.size());
}

// The whole recording evaluated as the first selection after a load does,
// without the recording's cache, and its 63 values.
void selectAndReadAll(benchmark::State& state, Source* source)
{
    const Loaded* loaded = source->get();
    const NoTotals totals;
    std::size_t answered = 0;
    std::size_t kept = 0;
    // Counted in the timed part only: the copies are not the selection's.
    std::size_t allocations = 0;
    std::size_t bytes = 0;
    std::unique_ptr<statistic::Recording> fresh;
    for (auto _ : state) {
        // A fresh copy, nothing evaluated yet; made and freed untimed.
        state.PauseTiming();
        fresh.reset();
        fresh = std::make_unique<statistic::Recording>(unevaluated(*loaded->recording));
        state.ResumeTiming();
        const std::size_t allocationsBefore = benchsupport::allocationCount();
        const std::size_t bytesBefore = benchsupport::allocatedBytes();
        const std::size_t before = benchsupport::liveBytes();
        {
            const statistic::Selection selection(*fresh, loaded->begin, loaded->end);
            kept = benchsupport::liveBytes() - before;
            answered = readAll(selection, totals);
            if (!selection.shared()) {
                state.SkipWithError("the selection is not the recording");
            }
        }
        allocations += benchsupport::allocationCount() - allocationsBefore;
        bytes += benchsupport::allocatedBytes() - bytesBefore;
    }
    const auto days = static_cast<double>(loaded->days);
    state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
    state.counters["answered"] = static_cast<double>(answered);
    state.counters["bytes"] = benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
    state.counters["keptPerDay"] = static_cast<double>(kept) / days;
    state.counters["loadKeptPerDay"] = static_cast<double>(loaded->residentBytes) / days;
    state.counters["perDay"] =
        benchmark::Counter(days, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The floor. Per record, prepared outside the timing: the day it falls on,
// its program and the sums a day reads. Timed: ten views of flat per-day
// sums (the recording's five and the selection's five, the same days),
// the whole-period histograms of each, then per value the pass it needs:
// days counted or sorted for a percentile, or one histogram walked.
struct FlatRecord {
    std::uint32_t day;
    std::uint32_t program;
    long long durations[3];
    std::uint32_t quantities[6];
    std::uint32_t spO2;
    std::uint32_t pulse[2];
    std::uint32_t binsBegin;
    std::uint32_t binsEnd;
};

struct FlatDay {
    long long durations[3];
    std::uint32_t quantities[6];
    std::uint32_t spO2;
    std::uint32_t pulse[2];
    std::uint32_t records;
};

void flatPerDaySums(benchmark::State& state, Source* source)
{
    const Loaded* loaded = source->get();
    const statistic::Recording& recording = *loaded->recording;
    const statistic::HistogramGrids& grids = *recording.grids();
    std::vector<FlatRecord> records;
    for (const statistic::DenseRecord& record : recording.records()) {
        const long long day = (record.scope.begin - loaded->begin).count() / 86400;
        if (day < 0 || day >= loaded->days) {
            continue;
        }
        FlatRecord flat{static_cast<std::uint32_t>(day), record.scope.program.value_or(0), {}, {}, record.sums.spO2Samples,
                        {record.sums.pulseAbove90, record.sums.pulseBelow40}, record.binsBegin, record.binsEnd};
        for (std::size_t i = 0; i < 3; ++i) {
            flat.durations[i] = record.sums.durations.values[i].count();
        }
        std::copy(std::begin(record.sums.quantities.values), std::end(record.sums.quantities.values), flat.quantities);
        records.push_back(flat);
    }
    const statistic::BinCount* bins = recording.bins().data();
    const auto days = static_cast<std::size_t>(loaded->days);
    const std::size_t bytes = benchsupport::allocatedBytes();
    double sink = 0;
    for (auto _ : state) {
        std::vector<FlatDay> perDay(10 * days, FlatDay{});
        std::vector<std::uint32_t> histograms(10 * grids.totalValues(), 0);
        for (const FlatRecord& record : records) {
            for (std::size_t half : {0, 5}) {
                for (std::size_t view : {half, half + record.program}) {
                    FlatDay& day = perDay[view * days + record.day];
                    for (std::size_t i = 0; i < 3; ++i) {
                        day.durations[i] += record.durations[i];
                    }
                    for (std::size_t i = 0; i < 6; ++i) {
                        day.quantities[i] += record.quantities[i];
                    }
                    day.spO2 += record.spO2;
                    day.pulse[0] += record.pulse[0];
                    day.pulse[1] += record.pulse[1];
                    ++day.records;
                    std::uint32_t* histogram = histograms.data() + view * grids.totalValues();
                    for (std::uint32_t b = record.binsBegin; b < record.binsEnd; ++b) {
                        histogram[grids.offset(bins[b].slot) + bins[b].rank] += bins[b].count;
                    }
                }
            }
        }
        // 63 values: 22 walks of a histogram, 11 percentiles over days, 30
        // counts or sums over days.
        std::vector<double> values(days);
        for (int id = 0; id < 22; ++id) {
            std::uint64_t seen = 0;
            for (std::size_t v = 0; v < grids.totalValues() / 17; ++v) {
                seen += histograms[5 * grids.totalValues() + v];
            }
            sink += static_cast<double>(seen);
        }
        for (int id = 0; id < 11; ++id) {
            std::size_t n = 0;
            for (std::size_t d = 0; d < days; ++d) {
                const FlatDay& day = perDay[5 * days + d];
                if (day.records != 0) {
                    values[n++] = static_cast<double>(day.durations[0]);
                }
            }
            if (n != 0) {
                std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(n / 2),
                                 values.begin() + static_cast<std::ptrdiff_t>(n));
                sink += values[n / 2];
            }
        }
        for (int id = 0; id < 30; ++id) {
            std::size_t n = 0;
            for (std::size_t d = 0; d < days; ++d) {
                n += perDay[5 * days + d].durations[1] >= 60 ? 1 : 0;
            }
            sink += static_cast<double>(n);
        }
        benchmark::DoNotOptimize(sink);
    }
    state.counters["bytes"] = benchmark::Counter(static_cast<double>(benchsupport::allocatedBytes() - bytes),
                                                 benchmark::Counter::kAvgIterations);
    state.counters["perDay"] = benchmark::Counter(static_cast<double>(loaded->days),
                                                  benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
}

const bool registered = [] {
    static std::map<std::string, Source> recordings;
    for (const storagebench::SampleDatabase& database : storagebench::sampleDatabases()) {
        recordings[std::to_string(database.years) + "y"].path = database.path;
    }
    for (auto& [name, source] : recordings) {
        benchmark::RegisterBenchmark(("windowSelectAndReadAll/" + name).c_str(), windowSelectAndReadAll, &source)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("windowFloor/" + name).c_str(), windowFloor, &source)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("selectAndReadAll/" + name).c_str(), selectAndReadAll, &source)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("flatPerDaySums/" + name).c_str(), flatPerDaySums, &source)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

} // namespace
