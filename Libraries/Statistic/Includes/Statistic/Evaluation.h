#pragma once

// The evaluation of a selection over the dense recording: for one period, a
// view of all programs and one of each program 1 to 4, each with the sums of
// the whole period and of every day. A selection holds the evaluation of the
// selected period and that of the whole recording; when both periods are the
// same the two are one object.

#include "Statistic/DateTime.h"
#include "Statistic/Ids.h"
#include "Statistic/Recording.h"
#include "Statistic/Slots.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace statistic {

// Which scopes a selection counts, by the time of day of its end: a midnight
// end counts every scope, a noon end those of firmware 1.5.2 and later (which
// cuts days at noon), any other end none.
enum class DayBoundary { midnight, noon, none };
DayBoundary dayBoundaryOf(const DateTime& end);
bool counts(DayBoundary boundary, const Scope& scope);

// The recording period, later end first, moved outwards onto the selected
// times of day: its end forward onto the end's time, its begin back onto the
// begin's. Throws std::overflow_error when an end leaves the 64-bit range.
Period<DateTime> alignedRecording(const Period<DateTime>& recording, const DateTime& begin, const DateTime& end);

// One day of a view: its sums and its therapies.
struct DaySums {
    Sums sums;
    std::uint32_t therapiesBegin = 0;
    std::uint32_t therapiesEnd = 0;
};

// One program filter over one period: the whole period and its days, cut
// from the period's `first` end towards `second`. A record counts for a day
// only when its scope lies wholly inside it, bounds included.
class ProgramView {
public:
    ProgramView();

    const Period<DateTime>& period() const { return period_; }
    const Sums& whole() const { return whole_; }
    // The whole period's histogram; std::out_of_range "Statistic contains
    // no data for histogram <id>" when it holds none.
    HistogramCounts histogram(Histograms id) const;
    Checked<HistogramCounts> findHistogram(Histograms id) const;

    std::size_t dayCount() const { return days_.size(); }
    const Sums& day(std::size_t d) const { return days_[d].sums; }
    // The day's whole span from its start, also for a shortened last day.
    Period<DateTime> dayPeriod(std::size_t d) const;
    // The day's therapies, when the view was evaluated with them.
    std::pair<const TherapyTimes*, const TherapyTimes*> dayTherapies(std::size_t d) const;

    // The window of `days` consecutive days with the most days whose
    // duration `id` is at least `minimum`; among equal windows the first in
    // day order. Throws std::invalid_argument for a zero window or a view
    // without days.
    std::pair<Period<DateTime>, std::uint32_t> bestOfDays(std::uint32_t days, Durations id,
                                                          const std::chrono::seconds& minimum) const;

private:
    friend class Evaluator;

    Period<DateTime> period_;
    std::shared_ptr<const HistogramGrids> grids_;
    Sums whole_;
    std::vector<std::uint32_t> wholeCounts_;
    std::array<std::uint64_t, histogramSlots.size()> wholeSizes_{};
    std::vector<DaySums> days_;
    std::vector<TherapyTimes> therapies_;
};

inline constexpr unsigned programCount = 4;

// The day of each day of the view whose SpO2 samples last at least
// `minimum`, as the `second` bound of its span (for the usual selection the
// day's start), in the view's order.
std::vector<DateTime> daysWithSpO2(const ProgramView& view, const std::chrono::seconds& minimum);

// All programs (view 0) and programs 1 to 4 over one period.
class Evaluation {
public:
    // Views over the period {0, 0} without a day.
    Evaluation() = default;
    // Throws std::invalid_argument for a period of more than maxDays
    // days, and the overflow errors of the sums. Day therapies are kept only
    // when asked for.
    Evaluation(const Recording& recording, const Period<DateTime>& period, DayBoundary boundary,
               bool withTherapies);

    const Period<DateTime>& period() const { return views_[0].period(); }
    const ProgramView& all() const { return views_[0]; }
    const ProgramView& program(unsigned program) const { return views_[program]; }
    // 0 all programs, 1 to 4 one; std::out_of_range for any other.
    const ProgramView& programSelection(std::uint32_t program) const;

private:
    std::array<ProgramView, programCount + 1> views_;
};

// One therapy as the host lists it: its wall-clock begin, its length and its
// program.
struct TherapyPeriod {
    DateTime begin;
    std::chrono::seconds duration;
    unsigned program;
};

// The therapies of programs 1 to 4, program by program, each in the order of
// its view's days and within a day in record order. A therapy begins on the
// date of the day's `second` bound unless that puts it outside the day; then
// on the date of its `first` bound. Throws std::overflow_error for times
// beyond the 64-bit range. Needs an evaluation made with day therapies.
std::vector<TherapyPeriod> therapyPeriods(const Evaluation& evaluation);

// The evaluation of the whole recording, aligned onto the times of day of
// `begin` and `end` (alignedRecording) and counting what the end's day
// boundary counts, with day therapies; made on the first selection with
// these times of day and then taken from the recording. Holds the error
// text instead when it cannot be made.
RecordingEvaluation recordingEvaluation(const Recording& recording, const DateTime& begin, const DateTime& end);

// The evaluations of one statistic_selectPeriod. The recording's evaluation
// can fail on its own (a corrupt scope far away): then the selection keeps
// its answers and whatever needs the recording is refused with the reason.
class Selection {
public:
    // Before the first selection: empty evaluations.
    Selection();
    // Throws when the selected period cannot be evaluated.
    Selection(const Recording& recording, const DateTime& begin, const DateTime& end);

    const Evaluation& selected() const { return *selected_; }
    // std::runtime_error naming why when the recording could not be evaluated.
    const Evaluation& recording() const;
    bool recordingEvaluated() const { return recording_ != nullptr; }
    const std::string& recordingError() const { return recordingError_; }
    // True when one evaluation serves both.
    bool shared() const { return selected_ == recording_; }

private:
    std::shared_ptr<const Evaluation> selected_;
    std::shared_ptr<const Evaluation> recording_;
    std::string recordingError_;
};

} // namespace statistic
