/*
 * Evaluates a recording over a period. Evaluator::run sums each record lying wholly inside the
 * period into programCount + 1 views: view 0 takes every record and the others take one program
 * each. Each view gets a whole-period total with flat histogram counts, and per-day sums placed
 * through DayGrid; on request it also gets each day's therapy times. recordingEvaluation aligns
 * the recording to a selection's times of day, builds that evaluation with therapies, and caches
 * the result or its error on the Recording. Selection reuses it when the periods match and
 * otherwise evaluates the selection alone. The free helpers read days, windows and therapy periods
 * back out of the views.
 */
#include "Statistic/Evaluation.h"

#include "Days.h"

#include "Statistic/Samples.h"
#include "Time/Checked.h"
#include "Utilities/Kept.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>

namespace statistic {

namespace {

using std::chrono::seconds;

using byDay::distance;
using byDay::oneDay;
using byDay::shifted;
using byDay::UnsignedSeconds;

// The instant moved by `amount`; std::overflow_error beyond the 64-bit range.
DateTime checkedShift(const DateTime& t, const seconds& amount)
{
    if (const auto moved = rtc::checkedAdd(t.timestamp(), amount)) {
        return DateTime(*moved);
    }
    throw std::overflow_error("Adding " + std::to_string(amount.count()) + " to " + std::to_string(t.count()) +
                              " would overflow");
}

// The days of a period, cut from its starting end, without building them:
// day d starts d days from the starting end, the last one is shortened.
struct DayGrid {
    // True when the period runs from earlier to later; lo and hi hold its ends in time order
    // whichever way it runs.
    bool forward = true;
    DateTime lo;
    DateTime hi;
    std::size_t count = 0;

    explicit DayGrid(const Period<DateTime>& period)
        : forward(period.first <= period.second)
        , lo(forward ? period.first : period.second)
        , hi(forward ? period.second : period.first)
    {
        const UnsignedSeconds span = distance(lo, hi);
        // Rounds up so that a shortened last day still counts: a 2.5-day span gives 2 + 1 = 3
        // days, and an empty period gives none.
        const std::uint64_t days = span / UnsignedSeconds(oneDay) + (span % UnsignedSeconds(oneDay) != UnsignedSeconds(0) ? 1 : 0);
        if (days > maxDays) {
            throw std::invalid_argument("Splitting " + std::to_string(span.count()) + "s into pieces of " +
                                        std::to_string(oneDay.count()) + "s gives " + std::to_string(days) +
                                        " pieces, more than " + std::to_string(maxDays));
        }
        count = static_cast<std::size_t>(days);
    }

    seconds step() const { return forward ? oneDay : -oneDay; }
    // Within the period, whose days fit far within 64 bits of seconds.
    DateTime start(std::size_t d) const
    {
        const seconds offset = oneDay * static_cast<std::int64_t>(d);
        // A backward grid cuts its days from hi downward, so day 0 ends at hi.
        return forward ? lo + offset : hi - offset;
    }
    // The piece of day d, earlier end first; the last one is shortened.
    std::pair<DateTime, DateTime> piece(std::size_t d) const
    {
        const DateTime s = start(d);
        // The last day ends at the far bound rather than a full day away, so a 2.5-day period has
        // a half-day last piece.
        const bool last = d + 1 == count;
        if (forward) {
            return {s, last ? hi : s + oneDay};
        }
        return {last ? lo : s - oneDay, s};
    }
    // Calls day(d) for every day that holds the scope wholly, bounds
    // included: at most two neighbours, two only for an instant on their
    // common bound.
    template <typename Day>
    void forEachDayHolding(const DateTime& smin, const DateTime& smax, Day&& day) const
    {
        // This is the distance from the starting end to the scope's near side. accepted keeps
        // scopes inside [lo, hi], so the offset is not negative. Going forward from 0, a lone
        // instant at 86400 gives candidate 1 and fits both day 0 and day 1. A scope from 80000 to
        // 90000 fits neither and reaches no day.
        const seconds offset = forward ? smin - lo : hi - smax;
        const auto candidate = static_cast<std::size_t>(offset / oneDay);
        for (std::size_t d = candidate == 0 ? 0 : candidate - 1; d <= candidate && d < count; ++d) {
            const auto [dmin, dmax] = piece(d);
            if (dmin <= smin && smax <= dmax) {
                day(d);
            }
        }
    }
};

} // namespace

DayBoundary dayBoundaryOf(const DateTime& end)
{
    const seconds time = end.time().to_duration();
    // Only an end exactly at noon or exactly at midnight is recognised; any other time of day
    // gives none.
    if (time == std::chrono::hours(12)) {
        return DayBoundary::noon;
    }
    if (time == seconds(0)) {
        return DayBoundary::midnight;
    }
    return DayBoundary::none;
}

bool counts(DayBoundary boundary, const Scope& scope)
{
    // With DayBoundary::none no scope counts, so Evaluator::run then sums nothing.
    switch (boundary) {
    case DayBoundary::midnight:
        return true;
    case DayBoundary::noon:
        return scope.version >= Version{1, 5, 2};
    case DayBoundary::none:
        break;
    }
    return false;
}

Period<DateTime> alignedRecording(const Period<DateTime>& recording, const DateTime& begin, const DateTime& end)
{
    // Starts from the recording reversed, later end first, which matches the end-to-begin order of
    // a selection's period.
    Period<DateTime> aligned{recording.second, recording.first};
    // Moves the later end forward to the next instant that has end's time of day. A recording
    // ending at 13:00 with end at 12:00 gives -1 h + 24 h = 23 h, so 12:00 the next day; an equal
    // time does not move.
    seconds forward = end.time() - aligned.first.time();
    if (forward < seconds(0)) {
        forward += oneDay;
    }
    aligned.first = checkedShift(aligned.first, forward);
    // Moves the earlier end back to the previous instant that has begin's time of day. From 08:00
    // to 12:00 is +4 h, which becomes -20 h, so 12:00 the day before.
    seconds backward = begin.time() - aligned.second.time();
    if (backward > seconds(0)) {
        backward -= oneDay;
    }
    aligned.second = checkedShift(aligned.second, backward);
    return aligned;
}

ProgramView::ProgramView()
    : period_{DateTime(), DateTime()}
    , grids_(std::make_shared<const HistogramGrids>())
{
}

HistogramCounts ProgramView::histogram(Histograms id) const
{
    return findHistogram(id).value();
}

Checked<HistogramCounts> ProgramView::findHistogram(Histograms id) const
{
    // A histogram is missing when its id has no slot or the view's whole sums lack it. The counts
    // are read from the slot's range of wholeCounts_, which starts at the grids' offset for that
    // slot.
    const auto slot = slotOf(histogramSlots, id);
    if (!slot || !whole_.hasHistogram(*slot)) {
        return Missing(Missing::Kind::histogram, static_cast<std::uint32_t>(id));
    }
    // checkSizes kept every size within 32 bits.
    return HistogramCounts(*grids_->grid(*slot), wholeCounts_.data() + grids_->offset(*slot),
                           static_cast<std::uint32_t>(wholeSizes_[*slot]));
}

Period<DateTime> ProgramView::dayPeriod(std::size_t d) const
{
    // Rebuilds the grid from period_ on each call; run already built a grid from that same period.
    const DayGrid grid(period_);
    const DateTime start = grid.start(d);
    // Unlike DayGrid::piece, this end lies a full day from the start even on the shortened last
    // day. It runs in the period's direction, so for a backward period second is the earlier end.
    return {start, shifted(start, grid.step())};
}

std::pair<const TherapyTimes*, const TherapyTimes*> ProgramView::dayTherapies(std::size_t d) const
{
    // The range of therapies_ that collectTherapies assigned to day d.
    return {therapies_.data() + days_[d].therapiesBegin, therapies_.data() + days_[d].therapiesEnd};
}

std::pair<Period<DateTime>, std::uint32_t> ProgramView::bestOfDays(std::uint32_t days, Durations id,
                                                                   const seconds& minimum) const
{
    std::vector<std::uint8_t> accepted(days_.size());
    for (std::size_t d = 0; d < days_.size(); ++d) {
        // A day without this duration counts as zero seconds, so a zero minimum accepts every day.
        accepted[d] = days_[d].sums.findDuration(id).value_or(seconds(0)) >= minimum ? 1 : 0;
    }
    // bestWindow throws std::invalid_argument when days is zero or the view has no days.
    return byDay::bestWindow(period_, days, accepted);
}

// Sums the records of one period into the five views in one pass.
class Evaluator {
public:
    // Each view's days are reset to grid.count empty sums, but the whole totals and counts are
    // only ever added to, so run expects views that have not been summed yet.
    static void run(const Recording& recording, const Period<DateTime>& period, DayBoundary boundary,
                    bool withTherapies, std::array<ProgramView, programCount + 1>& views)
    {
        const DayGrid grid(period);
        const HistogramGrids& grids = *recording.grids();
        for (ProgramView& view : views) {
            view.period_ = period;
            view.grids_ = recording.grids();
            view.days_.assign(grid.count, DaySums{});
        }
        // (day, record) of each program view, for the day therapies.
        std::array<std::vector<std::pair<std::uint32_t, std::uint32_t>>, programCount + 1> members;
        // View 0 never collects therapies, so only the program views reserve room.
        if (withTherapies) {
            for (std::size_t v = 1; v < members.size(); ++v) {
                members[v].reserve(recording.records().size());
            }
        }

        std::vector<std::uint32_t> positions;
        // Candidates are the records whose earlier end lies within the grid. accepted also
        // requires the later end inside and the boundary to count. positions come back in record
        // order, which checkSizes replays and collectTherapies keeps.
        recording.recordsStartingWithin(grid.lo, grid.hi, positions);
        const std::vector<DenseRecord>& records = recording.records();
        for (const std::uint32_t r : positions) {
            const DenseRecord& record = records[r];
            const Scope& scope = record.scope;
            if (!accepted(scope, grid, boundary)) {
                continue;
            }
            const DateTime smin = std::min(scope.begin, scope.end);
            const DateTime smax = std::max(scope.begin, scope.end);
            // Every accepted record adds to its view's whole, but it adds to a day only when it
            // lies wholly inside that day. A record crossing a day bound therefore counts in the
            // whole only.
            const auto addTo = [&](std::size_t v) {
                ProgramView& view = views[v];
                addWhole(view, recording, record, grids);
                grid.forEachDayHolding(smin, smax, [&](std::size_t d) {
                    view.days_[d].sums += record.sums;
                    if (withTherapies && v != 0) {
                        members[v].emplace_back(static_cast<std::uint32_t>(d), static_cast<std::uint32_t>(r));
                    }
                });
            };
            addTo(0);
            // A record with no program, or with one outside 1..programCount, goes to view 0 only.
            if (scope.program && *scope.program >= 1 && *scope.program <= programCount) {
                addTo(*scope.program);
            }
        }
        for (std::size_t v = 0; v < views.size(); ++v) {
            checkSizes(views[v], recording, positions, grid, boundary, v);
        }
        if (withTherapies) {
            for (std::size_t v = 1; v < views.size(); ++v) {
                collectTherapies(views[v], recording, members[v]);
            }
        }
    }

private:
    static void addWhole(ProgramView& view, const Recording& recording, const DenseRecord& record,
                         const HistogramGrids& grids)
    {
        view.whole_ += record.sums;
        // Allocated on the first record and sized for the values of every slot, so a view without
        // records keeps it empty.
        if (view.wholeCounts_.empty()) {
            view.wholeCounts_.assign(grids.totalValues(), 0);
        }
        // Sizes are summed in 64 bits and checked once at the end: they only
        // grow, so a final size within 32 bits never overflowed on the way.
        std::uint32_t* counts = view.wholeCounts_.data();
        for (const BinCount* bin = recording.binsBegin(record); bin != recording.binsEnd(record); ++bin) {
            view.wholeSizes_[bin->slot] += bin->count;
            // bin->rank indexes the slot's distinct values, which sit at the slot's offset in the
            // flat counts.
            counts[grids.offset(bin->slot) + bin->rank] += bin->count;
        }
    }

    // Throws the error of the first sample that would pass 2^32 in a
    // histogram of the view, as adding the records one by one reports it.
    static void checkSizes(const ProgramView& view, const Recording& recording,
                           const std::vector<std::uint32_t>& positions, const DayGrid& grid, DayBoundary boundary,
                           std::size_t v)
    {
        constexpr std::uint64_t largest = std::numeric_limits<std::uint32_t>::max();
        // In the usual case no size passes the limit, and nothing is replayed.
        if (std::none_of(view.wholeSizes_.begin(), view.wholeSizes_.end(),
                         [](std::uint64_t size) { return size > largest; })) {
            return;
        }
        // Replays the same records as addTo, in positions order, with 32-bit sizes. Because some
        // total passed the limit, this loop throws at the same bin that adding the records one by
        // one would reach.
        std::array<std::uint32_t, histogramSlots.size()> sizes{};
        for (const std::uint32_t r : positions) {
            const DenseRecord& record = recording.records()[r];
            if (!accepted(record.scope, grid, boundary) || !inView(record.scope, v)) {
                continue;
            }
            for (const BinCount* bin = recording.binsBegin(record); bin != recording.binsEnd(record); ++bin) {
                std::uint32_t& size = sizes[bin->slot];
                if (bin->count > largest - size) {
                    throw std::overflow_error("Increasing the size " + std::to_string(size) + " by " +
                                              std::to_string(bin->count) + " would overflow");
                }
                size += bin->count;
            }
        }
    }

    static bool accepted(const Scope& scope, const DayGrid& grid, DayBoundary boundary)
    {
        const DateTime smin = std::min(scope.begin, scope.end);
        const DateTime smax = std::max(scope.begin, scope.end);
        // Bounds are included, so a scope touching lo or hi still counts.
        return counts(boundary, scope) && grid.lo <= smin && smax <= grid.hi;
    }

    static bool inView(const Scope& scope, std::size_t v)
    {
        return v == 0 || (scope.program && *scope.program == v);
    }

    // Each day's therapies in the order of its records (ScopeOrder).
    static void collectTherapies(ProgramView& view, const Recording& recording,
                                 const std::vector<std::pair<std::uint32_t, std::uint32_t>>& members)
    {
        // Sorts by counting days: firstOfDay[d + 1] first counts day d's pairs, then the prefix
        // sums make firstOfDay[d] the start of day d in byDay.
        std::vector<std::uint32_t> firstOfDay(view.days_.size() + 1, 0);
        for (const auto& member : members) {
            ++firstOfDay[member.first + 1];
        }
        for (std::size_t d = 0; d < view.days_.size(); ++d) {
            firstOfDay[d + 1] += firstOfDay[d];
        }
        std::vector<std::uint32_t> byDay(members.size());
        {
            // next[d] is the next free place for day d, and filling in members order keeps each
            // day's records in the order they were found. Pairs (1, r5), (0, r7), (1, r9) over two
            // days give counts 0, 1, 2, starts 0, 1, 3 and byDay r7, r5, r9.
            std::vector<std::uint32_t> next(firstOfDay.begin(), firstOfDay.end() - 1);
            for (const auto& [day, record] : members) {
                byDay[next[day]++] = record;
            }
        }
        for (std::size_t d = 0; d < view.days_.size(); ++d) {
            // Each day's therapies form one contiguous range of therapies_, in the order of the
            // day's records.
            view.days_[d].therapiesBegin = static_cast<std::uint32_t>(view.therapies_.size());
            for (std::uint32_t i = firstOfDay[d]; i < firstOfDay[d + 1]; ++i) {
                const DenseRecord& record = recording.records()[byDay[i]];
                view.therapies_.insert(view.therapies_.end(), recording.therapiesBegin(record),
                                       recording.therapiesEnd(record));
            }
            view.days_[d].therapiesEnd = static_cast<std::uint32_t>(view.therapies_.size());
        }
    }
};

Evaluation::Evaluation(const Recording& recording, const Period<DateTime>& period, DayBoundary boundary,
                       bool withTherapies)
{
    Evaluator::run(recording, period, boundary, withTherapies, views_);
}

const ProgramView& Evaluation::programSelection(std::uint32_t program) const
{
    // 0 selects view 0, which holds all programs; 1 to programCount select one program.
    if (program > programCount) {
        throw std::out_of_range("Program selection " + std::to_string(program) +
                                " is neither 0 (all programs) nor a program from 1 to 4");
    }
    return views_[program];
}

// Both pointers share one default evaluation, so recording() does not throw on a default
// selection.
Selection::Selection()
    : selected_(std::make_shared<const Evaluation>())
    , recording_(selected_)
{
}

RecordingEvaluation recordingEvaluation(const Recording& recording, const DateTime& begin, const DateTime& end)
{
    // Only the times of day form the cache key, because the aligned period depends on the
    // recording and these times, not on the dates.
    const seconds beginTime = begin.time().to_duration();
    const seconds endTime = end.time().to_duration();
    if (const RecordingEvaluation* cached = recording.cachedEvaluation(beginTime, endTime)) {
        return *cached;
    }
    RecordingEvaluation made;
    // Errors that come from the records are stored and cached, so a repeat with the same times
    // fails without recomputing. A resource failure leaves the cache untouched and propagates.
    try {
        const Period<DateTime> aligned = alignedRecording(recording.period(), begin, end);
        // Built with therapies, unlike a selection that is evaluated on its own.
        made.evaluation = std::make_shared<const Evaluation>(recording, aligned, dayBoundaryOf(end), true);
    } catch (const std::exception& error) {
        // What the records decide is kept; a shortage fails this selection
        // only.
        if (utils::isResourceFailure(std::current_exception())) {
            throw;
        }
        made.error = error.what();
    }
    recording.cacheEvaluation(beginTime, endTime, made);
    return made;
}

Selection::Selection(const Recording& recording, const DateTime& begin, const DateTime& end)
{
    // The selection runs from end back to begin, so its days are cut starting at end.
    const Period<DateTime> selectedPeriod{end, begin};
    RecordingEvaluation whole = recordingEvaluation(recording, begin, end);
    // When the aligned recording equals the selection, one evaluation serves both, and it includes
    // therapies.
    if (whole.evaluation && whole.evaluation->period() == selectedPeriod) {
        selected_ = recording_ = std::move(whole.evaluation);
        return;
    }
    // Otherwise the selection is evaluated alone without therapies. The recording evaluation may
    // then be null, with its error kept for recording().
    selected_ = std::make_shared<const Evaluation>(recording, selectedPeriod, dayBoundaryOf(end), false);
    recording_ = std::move(whole.evaluation);
    recordingError_ = std::move(whole.error);
}

const Evaluation& Selection::recording() const
{
    if (!recording_) {
        throw std::runtime_error("The recording cannot be evaluated: " + recordingError_);
    }
    return *recording_;
}

std::vector<DateTime> daysWithSpO2(const ProgramView& view, const seconds& minimum)
{
    std::vector<DateTime> days;
    for (std::size_t d = 0; d < view.dayCount(); ++d) {
        if (view.day(d).findDuration(Durations::spO2SampleDuration).value_or(seconds(0)) >= minimum) {
            // Reports the end lying one day from the day's start in the view's direction; for a
            // backward view that is the day's earlier end.
            days.push_back(view.dayPeriod(d).second);
        }
    }
    return days;
}

std::vector<TherapyPeriod> therapyPeriods(const Evaluation& evaluation)
{
    // The instant of that date at that time of day, which may lie beyond the day.
    const auto atTimeOfDay = [](const DateTime& day, const seconds& time) {
        return checkedShift(DateTime(day.date(), TimeOfDay(seconds(0))), time);
    };
    std::vector<TherapyPeriod> periods;
    // View 0 is skipped because only program views collect therapies.
    for (unsigned program = 1; program <= programCount; ++program) {
        const ProgramView& view = evaluation.program(program);
        for (std::size_t d = 0; d < view.dayCount(); ++d) {
            const Period<DateTime> bounds = view.dayPeriod(d);
            const DateTime lo = std::min(bounds.first, bounds.second);
            const DateTime hi = std::max(bounds.first, bounds.second);
            const auto [first, last] = view.dayTherapies(d);
            for (const TherapyTimes* therapy = first; therapy != last; ++therapy) {
                // A therapy's begin is a time of day, and a day spanning two dates holds it on one
                // of them. Take a backward day from 12:00 on D+1 to 12:00 on D. A begin of 22:00
                // on D lies inside and is kept, but 03:00 on D falls outside and moves to 03:00 on
                // D+1.
                const DateTime early = atTimeOfDay(bounds.second, therapy->begin);
                const DateTime begin =
                    lo <= early && early <= hi ? early : atTimeOfDay(bounds.first, therapy->begin);
                // The length is the stored end minus begin, which throws instead of wrapping.
                const std::optional<seconds> duration = rtc::checkedSubtract(therapy->end, therapy->begin);
                if (!duration) {
                    throw std::overflow_error("Therapy length would overflow");
                }
                periods.push_back(TherapyPeriod{begin, *duration, program});
            }
        }
    }
    return periods;
}

} // namespace statistic
