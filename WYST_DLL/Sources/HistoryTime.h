#pragma once

// Device-time arithmetic of the history answers. Tick counts, offsets and
// dates come from the database or the host, so every sum is checked: nothing
// here wraps or overflows.

#include "Time/TimePoint.h"
#include "WystTypes.h"

#include <date/date.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace history {

constexpr std::int64_t maxTicks = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t minTicks = std::numeric_limits<std::int64_t>::min();

inline std::int64_t ticksOf(const TickCount& ticks)
{
    return ticks.time_since_epoch().count();
}

inline std::int64_t saturatedAdd(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? maxTicks : minTicks;
    }
    return sum;
}

// Sign of (a + b) - t, exact for every input.
inline int compareSum(std::int64_t a, std::int64_t b, std::int64_t t)
{
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? 1 : -1;
    }
    return sum < t ? -1 : (sum > t ? 1 : 0);
}

// "%FT%T" text of a time point's wall-clock time, cut to whole seconds; a
// wall-clock time beyond the 64-bit range shows as the nearest end of it.
inline std::string timeText(const rtc::TimePoint& timePoint)
{
    const std::int64_t wallClock = saturatedAdd(ticksOf(timePoint.ticks()), timePoint.offset().count());
    return rtc::TimePoint(TickCount(std::chrono::nanoseconds(wallClock)), std::chrono::nanoseconds(0))
        .toString<std::chrono::seconds>("%FT%T");
}

// Nanoseconds since 1970-01-01T00:00:00 of a host date. The calendar keeps
// the low 16 bits of the year and the low 8 bits of month and day, and
// fields out of their ranges roll over into the neighbouring ones. Empty when
// the result leaves the 64-bit range.
inline std::optional<std::int64_t> wallClockNanoseconds(const DateTime& dateTime)
{
    const date::year_month_day day{date::year{static_cast<std::int16_t>(static_cast<std::uint16_t>(dateTime.year))},
                                   date::month{static_cast<unsigned char>(dateTime.month)},
                                   date::day{static_cast<unsigned char>(dateTime.day)}};
    const std::int64_t days = date::sys_days(day).time_since_epoch().count();
    constexpr std::int64_t nanosecondsPerDay = 86400LL * 1000000000LL;
    const std::int64_t seconds = (static_cast<std::int64_t>(dateTime.hour) * 60 + dateTime.minute) * 60 + dateTime.second;
    std::int64_t dayPart = 0;
    std::int64_t timePart = 0;
    std::int64_t sum = 0;
    if (__builtin_mul_overflow(days, nanosecondsPerDay, &dayPart) ||
        __builtin_mul_overflow(seconds, std::int64_t{1000000000}, &timePart) ||
        __builtin_add_overflow(dayPart, timePart, &sum)) {
        return std::nullopt;
    }
    return sum;
}

// End tick of the last clock period: its wall-clock time is the largest
// 64-bit value, kept within range for a negative offset.
inline std::int64_t lastPeriodEndTicks(std::int64_t offset)
{
    return offset >= 0 ? maxTicks - offset : maxTicks;
}

} // namespace history
