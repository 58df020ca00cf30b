/*
 * Compares three ways of evaluating the same synthetic recording day by day. The first resets and
 * reruns ten Statistic::View objects per iteration, the second summarizes all records once for
 * each day, and the third builds a dense Selection from a conversion of the same records.
 * recordsOf builds the keyed Records: four nightly records per day, with durations, counters,
 * therapy times and one histogram per listed id. denseOf turns them into the flat vectors and
 * shared grids that Recording takes. Every benchmark builds its data outside the timed loop and
 * reports time per day through an inverted rate counter.
 */
#include "AllocationCounter.h"
#include "Statistic/Evaluation.h"
#include "Statistic/Statistic.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace {

using namespace std::chrono_literals;
using statistic::DateTime;
using statistic::Durations;
using statistic::Filter;
using statistic::Histograms;
using statistic::Period;
using statistic::Quantities;
using statistic::Record;
using statistic::Records;
using statistic::Scope;
using statistic::Statistic;

// Each record gets one histogram for every id listed here.
constexpr std::array<Histograms, 17> allHistograms = {
    Histograms::minuteVolume,   Histograms::minuteVolumeInsp,     Histograms::minuteVolumeExp,
    Histograms::frequency,      Histograms::volumeTidal,          Histograms::volumeTidalInsp,
    Histograms::volumeTidalExp, Histograms::ti,                   Histograms::te,
    Histograms::ti2T,           Histograms::flowLeakage,          Histograms::pressureSetpointInsp,
    Histograms::pressureSetpointExp, Histograms::spO2,            Histograms::pulse,
    Histograms::fiO2,           Histograms::etCO2,
};

const DateTime origin(statistic::Timestamp(std::chrono::seconds(1577836800))); // 2020-01-01

// One record per program per day: a night of therapy with durations,
// counters and all histograms, each over a 30-point grid with a few points in
// use.
Records recordsOf(int years)
{
    const range::Range<float> grid{range::LinearRange<float>::fromInterval(0, 20, 2.5f),
                                   range::LinearRange<float>::fromInterval(25, 50, 5),
                                   range::LinearRange<float>::fromInterval(60, 200, 10)};
    Records records;
    const int days = 365 * years;
    for (int day = 0; day < days; ++day) {
        for (std::uint32_t program = 1; program <= 4; ++program) {
            Scope scope;
            scope.session = 1;
            scope.begin = origin + std::chrono::seconds(86400LL * day) + std::chrono::hours(program);
            scope.end = scope.begin + 4h;
            scope.version = Version{1, 5, 2};
            scope.program = program;
            Record record;
            record.therapies.push_back({statistic::TimeOfDay(std::chrono::hours(program)),
                                        statistic::TimeOfDay(std::chrono::hours(program + 4))});
            record.durations[Durations::usageDuration] = 4h;
            record.durations[Durations::deductedDuration] = 10min;
            record.durations[Durations::shareDuration] = 1h;
            record.quantities[Quantities::recordedBaseCount] = 5000;
            record.quantities[Quantities::partCountA] = 40;
            record.quantities[Quantities::partCountB] = 12;
            for (const Histograms id : allHistograms) {
                statistic::Histogram histogram(grid);
                for (int k = 0; k < 8; ++k) {
                    // The id modulo 13 shifts each histogram's values, so different ids use partly
                    // different points; the sample counts run from 100 to 107.
                    histogram.bin(static_cast<float>((day + k * 7 + static_cast<int>(id) % 13) % 200),
                                  static_cast<std::uint32_t>(100 + k));
                }
                record.histograms.emplace(id, histogram);
            }
            // Every scope differs from the others in its begin, so each record gets its own key.
            records.emplace(scope, record);
        }
    }
    return records;
}

// The ten views of a selection over the whole recording at midnight: all
// programs and programs 1 to 4, for the selected period and the recording.
void tenViews(benchmark::State& state)
{
    const Records records = recordsOf(static_cast<int>(state.range(0)));
    const Period<DateTime> recording = statistic::period(records, {});
    // The later end comes first, as Period allows. With records from 01:00 to 08:00 daily, 16 h
    // after the last end and 1 h before the first begin both land on midnight.
    const Period<DateTime> aligned{recording.second + 16h, recording.first - 1h};
    // This equals the aligned period, so views 5 to 9 evaluate the same period as views 0 to 4.
    const Period<DateTime> selected{aligned.first, aligned.second};
    // The views are made once and reset in each iteration, so the loop measures reuse rather than
    // construction.
    std::vector<Statistic::View> views(10, Statistic::View({DateTime(), DateTime()}, {}));
    const std::size_t start = benchsupport::allocationCount();
    std::size_t days = 0;
    for (auto _ : state) {
        days = 0;
        for (std::size_t v = 0; v < views.size(); ++v) {
            // v % 5 gives 0, meaning all programs with a default filter, and then programs 1 to 4;
            // the pattern repeats for the second five views.
            const std::uint32_t program = v % 5;
            const Filter<Scope> filter = program == 0 ? Filter<Scope>() : statistic::filter::program(program);
            views[v].reset(v < 5 ? aligned : selected, filter);
            views[v].view(records);
            // Each view has one daily entry per day, so days ends up ten times the day count, e.g.
            // 3 650 for one year.
            days += views[v].dailyStatistic().size();
        }
        benchmark::DoNotOptimize(views.data());
    }
    benchsupport::reportAllocations(state, start);
    // Every day holds its four records; a misaligned period would measure
    // empty days.
    if (views[0].dailyStatistic().front().duration(Durations::usageDuration) != 16h) {
        state.SkipWithError("days without their records");
    }
    state.counters["days"] = static_cast<double>(days);
    state.counters["perDay"] =
        benchmark::Counter(static_cast<double>(days), benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}
BENCHMARK(tenViews)->Arg(1)->Arg(2)->Arg(3)->Arg(5)->Unit(benchmark::kMillisecond);

// The plain evaluation, one pass over every record per day, as a measure of
// what the day index saves. One view only: it grows with days times records.
void plainView(benchmark::State& state)
{
    const Records records = recordsOf(static_cast<int>(state.range(0)));
    const Period<DateTime> recording = statistic::period(records, {});
    // Same midnight ends with the later one first; the negative step below walks backwards from
    // the later end.
    const Period<DateTime> period{recording.second + 16h, recording.first - 1h};
    std::size_t days = 0;
    for (auto _ : state) {
        std::vector<Statistic> daily;
        // summarize filters the whole record set once per one-day piece, so the work grows as days
        // times records: one year is 365 × 1 460 ≈ 533 000 record checks, and five years 1 825 × 7
        // 300 ≈ 13.3 million.
        for (const auto& piece : period.split(-86400s)) {
            // Each daily Statistic is labelled from piece.first back one day, while its content
            // comes from the piece itself.
            daily.emplace_back(Period<DateTime>{piece.first, piece.first - 86400s},
                               statistic::summarize(records, statistic::filter::period(piece)));
        }
        days = daily.size();
        benchmark::DoNotOptimize(daily.data());
    }
    state.counters["perDay"] =
        benchmark::Counter(static_cast<double>(days), benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}
BENCHMARK(plainView)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);

// The same recording in the dense form loadDb keeps.
statistic::Recording denseOf(const Records& records)
{
    // One grid per histogram slot, all alike, shared by every dense record through the pointer.
    std::array<std::optional<statistic::BucketGrid>, statistic::histogramSlots.size()> grids;
    const range::Range<float> grid{range::LinearRange<float>::fromInterval(0, 20, 2.5f),
                                   range::LinearRange<float>::fromInterval(25, 50, 5),
                                   range::LinearRange<float>::fromInterval(60, 200, 10)};
    for (auto& slot : grids) {
        slot.emplace(grid);
    }
    auto shared = std::make_shared<const statistic::HistogramGrids>(std::move(grids));
    std::vector<statistic::DenseRecord> dense;
    std::vector<statistic::BinCount> bins;
    std::vector<statistic::TherapyTimes> therapies;
    for (const auto& [scope, record] : records) {
        statistic::DenseRecord& out = dense.emplace_back();
        out.scope = scope;
        // slotOf is dereferenced unchecked, so every duration, quantity and histogram id the
        // records carry must have a slot.
        for (const auto& [id, value] : record.durations) {
            out.durations.set(*statistic::slotOf(statistic::durationSlots, id), value);
        }
        for (const auto& [id, value] : record.quantities) {
            out.quantities.set(*statistic::slotOf(statistic::quantitySlots, id), value);
        }
        out.binsBegin = static_cast<std::uint32_t>(bins.size());
        for (const auto& [id, histogram] : record.histograms) {
            const std::size_t slot = *statistic::slotOf(statistic::histogramSlots, id);
            const statistic::BucketGrid& bucketGrid = *shared->grid(slot);
            // The search has no bound, so each sample value must equal one of the grid's values
            // exactly; the matching index becomes the rank stored in the bin.
            for (const auto& [value, count] : histogram.samples()) {
                std::size_t rank = 0;
                while (bucketGrid.value(rank) != value) {
                    ++rank;
                }
                // Slot and rank are narrowed to 16 bits; the rank stays below the grid's 30
                // points.
                bins.push_back({static_cast<std::uint16_t>(slot), static_cast<std::uint16_t>(rank), count});
            }
        }
        out.binsEnd = static_cast<std::uint32_t>(bins.size());
        out.therapiesBegin = static_cast<std::uint32_t>(therapies.size());
        for (const auto& therapy : record.therapies) {
            // Times of day become plain durations since midnight, so a time past 24:00 keeps its
            // full length.
            therapies.push_back({therapy.first.to_duration(), therapy.second.to_duration()});
        }
        out.therapiesEnd = static_cast<std::uint32_t>(therapies.size());
    }
    return statistic::Recording(std::move(shared), std::move(dense), std::move(bins), std::move(therapies));
}

// What statistic_selectPeriod computes now over the same days as tenViews: the
// selection is the recording, so one evaluation serves both.
void denseSelection(benchmark::State& state)
{
    // The dense recording is converted from the same records as tenViews, so its days match those
    // the views evaluate; the conversion stays outside the timed loop.
    const statistic::Recording recording = denseOf(recordsOf(static_cast<int>(state.range(0))));
    const Period<DateTime> period = recording.period();
    const DateTime begin = period.first - 1h;
    const DateTime end = period.second + 16h;
    const std::size_t start = benchsupport::allocationCount();
    const std::size_t bytes = benchsupport::allocatedBytes();
    std::size_t days = 0;
    std::size_t kept = 0;
    for (auto _ : state) {
        const std::size_t before = benchsupport::liveBytes();
        const statistic::Selection selection(recording, begin, end);
        kept = benchsupport::liveBytes() - before;
        days = selection.selected().all().dayCount();
        // A selection that does not share the recording fails the run.
        if (!selection.shared()) {
            state.SkipWithError("the selection is not the recording");
        }
    }
    benchsupport::reportAllocations(state, start);
    state.counters["bytes"] = benchmark::Counter(static_cast<double>(benchsupport::allocatedBytes() - bytes),
                                                 benchmark::Counter::kAvgIterations);
    state.counters["keptPerDay"] = static_cast<double>(kept) / static_cast<double>(days);
    state.counters["perDay"] =
        benchmark::Counter(static_cast<double>(days), benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}
BENCHMARK(denseSelection)->Arg(1)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond);

} // namespace
