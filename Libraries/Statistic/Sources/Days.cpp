/*
 * Finds, for one period, the run of consecutive days with the most accepted days. bestWindow
 * slides a window of one flag per day and turns day numbers into instants with shifted, which
 * clamps at the range ends instead of throwing.
 */
#include "Days.h"

#include "Statistic/Samples.h"
#include "Time/Checked.h"

#include <stdexcept>

namespace statistic::byDay {

DateTime shifted(const DateTime& t, const std::chrono::seconds& amount)
{
    return DateTime(rtc::saturatedAdd(t.timestamp(), amount));
}

std::pair<Period<DateTime>, std::uint32_t> bestWindow(const Period<DateTime>& period, std::uint32_t days,
                                                      const std::vector<std::uint8_t>& accepted)
{
    if (days == 0) {
        throw std::invalid_argument("Window size is zero");
    }
    if (accepted.empty()) {
        throw std::invalid_argument("View has no days to choose a window from");
    }
    // A period given later end first is cut backwards, so days step by minus one day from
    // period.first.
    const bool backward = period.second < period.first;
    const std::chrono::seconds step = backward ? -oneDay : oneDay;
    const DateTime& f = period.first;

    // The first window runs `days` days from the starting end, shortened to
    // the period.
    const std::chrono::seconds window = step * static_cast<std::int64_t>(days);
    const DateTime& other = period.second;
    const UnsignedSeconds toOther = backward ? distance(other, f) : distance(f, other);
    // Comparing unsigned lengths keeps the first end inside the period without shifting past it: a
    // 3-day window in a 2.5-day period ends at period.second.
    const DateTime firstEnd = UnsignedSeconds(oneDay) * days >= toOther ? other : shifted(f, window);
    std::pair<Period<DateTime>, std::uint32_t> best{Period<DateTime>{f, firstEnd}, 0};

    const std::size_t n = accepted.size();
    const std::size_t w = days;
    std::uint32_t count = 0;
    for (std::size_t i = 0; i < w && i < n; ++i) {
        increment(count, accepted[i]);
    }
    best.second = count;
    // Slides one day at a time, and only a strictly larger count replaces the best, so ties keep
    // the earliest window. Flags 1,0,1,1,0 with 2 days count 1, 1, 2, 1, so the window starting at
    // day 2 wins with 2.
    for (std::size_t i = 1; w < n && i <= n - w; ++i) {
        decrement(count, accepted[i - 1]);
        increment(count, accepted[i + w - 1]);
        if (count > best.second) {
            const auto at = [&](std::size_t dayNumber) {
                return shifted(f, step * static_cast<std::int64_t>(dayNumber));
            };
            best = {Period<DateTime>{at(i), at(i + w)}, count};
        }
    }
    return best;
}

} // namespace statistic::byDay
