/*
 * Measures how long building a statistic::Selection over a whole dense recording takes, and how
 * much memory it allocates and keeps, for one, five and twenty years of data. recordingOf fills
 * the recording's three flat vectors: records, histogram bins and therapy times. Each record
 * points at its own bins and therapies through half-open index ranges, and all records share one
 * set of bucket grids. denseSelection builds the recording once, outside the timed loop. Each
 * iteration then constructs a selection whose ends enclose the whole recording, with allocation
 * counters read around it.
 */
#include "AllocationCounter.h"
#include "Statistic/Evaluation.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace {

using namespace std::chrono_literals;
using statistic::DateTime;
using statistic::Period;
using statistic::Quantities;
using statistic::Scope;

const DateTime origin(statistic::Timestamp(std::chrono::seconds(1577836800))); // 2020-01-01

// One record per program per day: a night of therapy with durations,
// counters and all histograms, each over a 30-point grid with a few points in
// use, in the dense form loadDb keeps.
statistic::Recording recordingOf(int years)
{
    // Three linear pieces give 9 points (0 to 20 by 2.5), 6 points (25 to 50 by 5) and 15 points
    // (60 to 200 by 10), 30 in all, which fits the 32 counts used below.
    const range::Range<float> buckets{range::LinearRange<float>::fromInterval(0, 20, 2.5f),
                                      range::LinearRange<float>::fromInterval(25, 50, 5),
                                      range::LinearRange<float>::fromInterval(60, 200, 10)};
    std::array<std::optional<statistic::BucketGrid>, statistic::histogramSlots.size()> grids;
    for (auto& slot : grids) {
        slot.emplace(buckets);
    }
    // Every histogram slot gets the same grid, so grid(0) maps values to ranks for all slots
    // below.
    auto shared = std::make_shared<const statistic::HistogramGrids>(std::move(grids));
    const statistic::BucketGrid& grid = *shared->grid(0);

    std::vector<statistic::DenseRecord> records;
    std::vector<statistic::BinCount> bins;
    std::vector<statistic::TherapyTimes> therapies;
    // Four records a day: one year gives 1 460 records and twenty years give 29 200.
    const int days = 365 * years;
    for (int day = 0; day < days; ++day) {
        for (std::uint32_t program = 1; program <= 4; ++program) {
            statistic::DenseRecord& record = records.emplace_back();
            Scope& scope = record.scope;
            scope.session = 1;
            // Program p runs from p:00 to p+4:00 of its day, so each day's records lie between
            // 01:00 and 08:00.
            scope.begin = origin + std::chrono::seconds(86400LL * day) + std::chrono::hours(program);
            scope.end = scope.begin + 4h;
            scope.version = Version{1, 5, 2};
            scope.program = program;
            record.sums.durations.set(statistic::slot::usage, 4h);
            record.sums.durations.set(statistic::slot::deducted, 10min);
            record.sums.durations.set(statistic::slot::share, 1h);
            record.sums.quantities.set(statistic::slot::recordedBase, 5000);
            record.sums.quantities.set(*statistic::slotOf(statistic::quantitySlots, Quantities::partCountA), 40);
            record.sums.quantities.set(*statistic::slotOf(statistic::quantitySlots, Quantities::partCountB), 12);
            // binsBegin and binsEnd are taken before and after this record's pushes, because every
            // record appends to the same bins vector.
            record.binsBegin = static_cast<std::uint32_t>(bins.size());
            for (std::size_t slot = 0; slot < statistic::histogramSlots.size(); ++slot) {
                // Eight points in use, each once, in rank order.
                std::array<std::uint32_t, 32> counts{};
                for (int k = 0; k < 8; ++k) {
                    // Eight values 7 apart, shifted by day and slot; several may fall on one grid
                    // point, so counts add up per rank.
                    const auto value = static_cast<float>((day + k * 7 + static_cast<int>(slot)) % 200);
                    const std::size_t point = grid.buckets().find(value).index;
                    counts[grid.rankOfPoint(point)] += static_cast<std::uint32_t>(100 + k);
                }
                // Only nonzero ranks become bins, and they come out in ascending rank.
                for (std::size_t rank = 0; rank < grid.valueCount(); ++rank) {
                    if (counts[rank] != 0) {
                        bins.push_back({static_cast<std::uint16_t>(slot), static_cast<std::uint16_t>(rank),
                                        counts[rank]});
                    }
                }
            }
            record.binsEnd = static_cast<std::uint32_t>(bins.size());
            record.therapiesBegin = static_cast<std::uint32_t>(therapies.size());
            therapies.push_back({std::chrono::hours(program), std::chrono::hours(program + 4)});
            record.therapiesEnd = static_cast<std::uint32_t>(therapies.size());
        }
    }
    return statistic::Recording(std::move(shared), std::move(records), std::move(bins), std::move(therapies));
}

// What statistic_selectPeriod computes over a whole recording: the selection is
// the recording, so one evaluation serves both.
void denseSelection(benchmark::State& state)
{
    const statistic::Recording recording = recordingOf(static_cast<int>(state.range(0)));
    const Period<DateTime> period = recording.period();
    // With records from 01:00 to 08:00 each day, moving the period's ends 1 h back and 16 h on
    // puts them on midnight, so the selection encloses whole days.
    const DateTime begin = period.first - 1h;
    const DateTime end = period.second + 16h;
    // Counters read here and after the loop cover the timed iterations only, not the building of
    // the recording.
    const std::size_t start = benchsupport::allocationCount();
    const std::size_t bytes = benchsupport::allocatedBytes();
    std::size_t days = 0;
    std::size_t kept = 0;
    for (auto _ : state) {
        const std::size_t before = benchsupport::liveBytes();
        const statistic::Selection selection(recording, begin, end);
        // Live bytes are read while the selection still exists, so kept is what one selection
        // holds on to.
        kept = benchsupport::liveBytes() - before;
        days = selection.selected().all().dayCount();
        // A selection that does not share the recording fails the run instead of measuring another
        // path.
        if (!selection.shared()) {
            state.SkipWithError("the selection is not the recording");
        }
    }
    benchsupport::reportAllocations(state, start);
    // kAvgIterations divides the bytes allocated during the loop by the iteration count.
    state.counters["bytes"] = benchmark::Counter(static_cast<double>(benchsupport::allocatedBytes() - bytes),
                                                 benchmark::Counter::kAvgIterations);
    state.counters["keptPerDay"] = static_cast<double>(kept) / static_cast<double>(days);
    // Days times iterations over elapsed time, inverted, reports the time spent per selected day.
    state.counters["perDay"] =
        benchmark::Counter(static_cast<double>(days), benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}
BENCHMARK(denseSelection)->Arg(1)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond);

} // namespace
