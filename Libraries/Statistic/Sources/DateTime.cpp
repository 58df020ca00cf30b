/*
 * Converts between calendar dates, times of day and second-count timestamps through the calendar
 * functions, gives the first and last second the calendar covers, and splits a period into pieces
 * of a fixed step. The split accepts either order of bounds and either sign of step, and it
 * refuses to produce more than maxSplitPieces pieces.
 */
#include "Statistic/DateTime.h"

#include "Time/Calendar.h"

#include <stdexcept>
#include <string>

namespace statistic {

std::int64_t firstCalendarSecond()
{
    // The first second is midnight of the calendar's first day.
    return Timestamp(rtc::firstCalendarDay).time_since_epoch().count();
}

std::int64_t lastCalendarSecond()
{
    // The last second is one second before the midnight that follows the calendar's last day.
    return (Timestamp(rtc::lastCalendarDay + date::days(1)) - std::chrono::seconds(1)).time_since_epoch().count();
}

DateTime::DateTime(const date::year_month_day& day, const TimeOfDay& time)
    : timestamp_(rtc::toWallDays(day) + time.to_duration())
{
}

date::year_month_day DateTime::date() const
{
    return rtc::dateOf(timestamp_);
}

TimeOfDay DateTime::time() const
{
    return rtc::timeOfDay(timestamp_);
}

template <>
std::vector<Period<DateTime>> Period<DateTime>::split(const std::chrono::seconds& step) const
{
    // A zero step would never reach the stop, so it is rejected. The bounds are then ordered, so
    // reversed periods split over the same span.
    if (step.count() == 0) {
        throw std::invalid_argument("Interval is zero");
    }
    const DateTime lo = second < first ? second : first;
    const DateTime hi = second < first ? first : second;

    // Distances in unsigned arithmetic: neither the span of two far-apart
    // instants nor the magnitude of the smallest step can overflow there.
    const auto distance = [](const DateTime& from, const DateTime& to) {
        return static_cast<std::uint64_t>(to.count()) - static_cast<std::uint64_t>(from.count());
    };
    const bool forward = step.count() > 0;
    const std::uint64_t stride =
        forward ? static_cast<std::uint64_t>(step.count()) : 0 - static_cast<std::uint64_t>(step.count());
    const std::uint64_t span = distance(lo, hi);
    // Rounds up: a span of 10 s with a stride of 3 s gives 3 + 1 = 4 pieces. An empty span gives
    // none.
    const std::uint64_t pieces = span / stride + (span % stride != 0 ? 1 : 0);
    if (pieces > maxSplitPieces) {
        throw std::invalid_argument("Splitting " + std::to_string(span) + "s into pieces of " +
                                    std::to_string(step.count()) + "s gives " + std::to_string(pieces) +
                                    " pieces, more than " + std::to_string(maxSplitPieces));
    }

    std::vector<Period<DateTime>> result;
    result.reserve(static_cast<std::size_t>(pieces));
    // A positive step walks from the lower bound up and a negative one from the upper bound down.
    // A step of -3 s over 0 to 10 gives pieces ending at 7, 4, 1 and 0.
    DateTime current = forward ? lo : hi;
    const DateTime stop = forward ? hi : lo;
    while (current != stop) {
        // A full step stays strictly inside the period, so the sum cannot
        // overflow; otherwise the piece ends at the stop.
        const std::uint64_t remaining = forward ? distance(current, stop) : distance(stop, current);
        const DateTime next = remaining <= stride ? stop : current + step;
        result.push_back(Period<DateTime>{current, next});
        current = next;
    }
    return result;
}

} // namespace statistic
