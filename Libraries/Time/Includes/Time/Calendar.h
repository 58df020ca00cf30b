#pragma once

// Wall-clock times as calendar dates and times of day, in the proleptic
// Gregorian calendar of the date library, every day 86 400 s long.

#include "Time/Clocks.h"

#include <date/date.h>

#include <chrono>
#include <cstdint>
#include <ios>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>

namespace rtc {

// A wall-clock date and time as separate fields, the form in which hosts
// hand them over. Any values are allowed; see toWallClock.
struct CalendarTime {
    std::int32_t year = 1970;
    std::uint32_t month = 1;
    std::uint32_t day = 1;
    std::uint32_t hour = 0;
    std::uint32_t minute = 0;
    std::uint32_t second = 0;
};

// The days the date library can name: from -32767-01-01 to 32767-12-31.
inline constexpr WallDays firstCalendarDay{
    date::sys_days(date::year::min() / date::January / 1).time_since_epoch()};
inline constexpr WallDays lastCalendarDay{
    date::sys_days(date::year::max() / date::December / 31).time_since_epoch()};

inline WallDays toWallDays(const date::year_month_day& day)
{
    return WallDays(date::sys_days(day).time_since_epoch());
}

// The wall-clock time of the fields. Nothing is validated: the year keeps
// its low 16 bits (signed), month and day their low 8 bits, and fields out of
// their ranges roll over into the neighbouring ones (month 13 is January of
// the next year, month 0 December of the year before, day 0 the last day of
// the month before, hour 24 the next day). The time of day is counted in 64
// bits from the unsigned fields, so nothing overflows.
WallSeconds toWallClock(const CalendarTime& fields);
// The same in nanoseconds. Empty when the day, the time of day or their sum
// leaves the 64-bit range of nanoseconds, each taken on its own.
std::optional<Timestamp> toTimestamp(const CalendarTime& fields);
// The date (dateOf) and the time of day (timeOfDay) of a wall-clock time.
CalendarTime toCalendarTime(const WallSeconds& time);

namespace detail {

// Day number (rounded toward minus infinity) and the non-negative remainder,
// computed without forming day * length, which can overflow near the limits.
template <class Rep>
void splitDays(Rep count, Rep perDay, Rep& day, Rep& rest)
{
    day = count / perDay;
    rest = count % perDay;
    if (rest < 0) {
        rest += perDay;
        --day;
    }
}

template <class Duration>
void splitDays(const WallTime<Duration>& time, typename Duration::rep& day, typename Duration::rep& rest)
{
    using Rep = typename Duration::rep;
    splitDays<Rep>(time.time_since_epoch().count(), std::chrono::duration_cast<Duration>(date::days(1)).count(), day,
                   rest);
}

template <class Rep>
date::year_month_day dateOfDay(Rep day)
{
    const Rep first = firstCalendarDay.time_since_epoch().count();
    const Rep last = lastCalendarDay.time_since_epoch().count();
    const Rep kept = day < first ? first : (day > last ? last : day);
    return date::year_month_day(date::sys_days(date::days(static_cast<date::days::rep>(kept))));
}

} // namespace detail

// The date of the day that holds the time: a time before 1970 belongs to the
// earlier day. Times beyond the calendar's years get its first or last day.
template <class Duration>
date::year_month_day dateOf(const WallTime<Duration>& time)
{
    typename Duration::rep day{};
    typename Duration::rep rest{};
    detail::splitDays(time, day, rest);
    return detail::dateOfDay(day);
}

// The time since the midnight of that day, always within [00:00, 24:00).
template <class Duration>
date::hh_mm_ss<Duration> timeOfDay(const WallTime<Duration>& time)
{
    typename Duration::rep day{};
    typename Duration::rep rest{};
    detail::splitDays(time, day, rest);
    return date::hh_mm_ss<Duration>(Duration(rest));
}

// The time as text in the date library's format, with the zone "UTC" and
// offset 0, cut toward zero to whole Precision units first (-1.5 s becomes
// -1 s for seconds). Throws std::ios_base::failure when the format cannot be
// written or the day lies beyond the calendar's years.
template <class Precision, class Duration>
std::string toString(const WallTime<Duration>& time, const std::string& format)
{
    using Fields = std::common_type_t<Precision, std::chrono::seconds>;
    using Rep = typename Fields::rep;

    const Fields cut = std::chrono::duration_cast<Precision>(time.time_since_epoch());
    Rep day{};
    Rep rest{};
    detail::splitDays(WallTime<Fields>(cut), day, rest);
    if (day < firstCalendarDay.time_since_epoch().count() || day > lastCalendarDay.time_since_epoch().count()) {
        throw std::ios_base::failure("A wall-clock time beyond the calendar's years cannot be written");
    }

    const date::fields<Fields> fields{detail::dateOfDay(day), date::hh_mm_ss<Fields>{Fields(rest)}};
    const std::string zone("UTC");
    const std::chrono::seconds zoneOffset{0};
    std::ostringstream stream;
    stream.exceptions(std::ios::failbit | std::ios::badbit);
    date::to_stream(stream, format.c_str(), fields, &zone, &zoneOffset);
    return stream.str();
}

} // namespace rtc
