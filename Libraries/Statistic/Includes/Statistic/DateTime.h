#pragma once

#include "Time/Clocks.h"

#include <date/date.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace statistic {

// Time of day in whole seconds. Therapy times use it beyond one day (26:00:00)
// and below zero, so it is never wrapped at 24 hours.
using TimeOfDay = date::hh_mm_ss<std::chrono::seconds>;

// The device's wall clock in whole seconds.
using Timestamp = rtc::WallSeconds;

// A wall-clock instant of the device. Every day has 86 400 seconds.
class DateTime {
public:
    DateTime() = default;
    explicit constexpr DateTime(const Timestamp& timestamp)
        : timestamp_(timestamp)
    {
    }
    // Neither value is validated: an impossible date goes through the same
    // arithmetic, a time of day outside one day moves into a neighbouring day.
    DateTime(const date::year_month_day& day, const TimeOfDay& time);

    constexpr const Timestamp& timestamp() const { return timestamp_; }
    // Seconds since 1970-01-01 00:00:00.
    constexpr std::int64_t count() const { return timestamp_.time_since_epoch().count(); }

    // The day that holds the instant; instants before 1970 fall on the
    // earlier day. Instants beyond the date library's years (-32767 to 32767)
    // give its first or last day.
    date::year_month_day date() const;
    // Time since that day's midnight, always within [00:00:00, 24:00:00).
    TimeOfDay time() const;

    DateTime& operator+=(const std::chrono::seconds& s)
    {
        timestamp_ += s;
        return *this;
    }
    DateTime& operator-=(const std::chrono::seconds& s)
    {
        timestamp_ -= s;
        return *this;
    }

private:
    Timestamp timestamp_{};
};

// The instants that have a calendar date: the first second of the year
// -32767 and the last second of the year 32767.
std::int64_t firstCalendarSecond();
std::int64_t lastCalendarSecond();

inline DateTime operator+(DateTime t, const std::chrono::seconds& s) { return t += s; }
inline DateTime operator-(DateTime t, const std::chrono::seconds& s) { return t -= s; }
inline std::chrono::seconds operator-(const DateTime& a, const DateTime& b) { return a.timestamp() - b.timestamp(); }

constexpr bool operator==(const DateTime& a, const DateTime& b) { return a.count() == b.count(); }
constexpr bool operator!=(const DateTime& a, const DateTime& b) { return a.count() != b.count(); }
constexpr bool operator<(const DateTime& a, const DateTime& b) { return a.count() < b.count(); }
constexpr bool operator<=(const DateTime& a, const DateTime& b) { return a.count() <= b.count(); }
constexpr bool operator>(const DateTime& a, const DateTime& b) { return a.count() > b.count(); }
constexpr bool operator>=(const DateTime& a, const DateTime& b) { return a.count() >= b.count(); }

// Two ends of a stretch, in the order they were given: `first` may be the
// later one. Users that care take the earlier and the later end, and some use
// the order as a direction.
template <typename T>
struct Period {
    T first;
    T second;

    // Cuts a period of date-times into consecutive pieces of `step`; only
    // defined for Period<DateTime>. A positive step runs from the earlier end
    // forwards, a negative one from the later end backwards; the last piece is
    // shortened to end exactly at the other end. Throws std::invalid_argument
    // for a zero step or for more than maxSplitPieces pieces.
    std::vector<Period> split(const std::chrono::seconds& step) const;
};

// A hundred years of days: a longer split would come from a corrupt or
// hostile date, and building it could exhaust memory.
inline constexpr std::uint64_t maxSplitPieces = 36525;

template <>
std::vector<Period<DateTime>> Period<DateTime>::split(const std::chrono::seconds& step) const;

template <typename T>
bool operator==(const Period<T>& a, const Period<T>& b)
{
    return a.first == b.first && a.second == b.second;
}
template <typename T>
bool operator!=(const Period<T>& a, const Period<T>& b)
{
    return !(a == b);
}
template <typename T>
bool operator<(const Period<T>& a, const Period<T>& b)
{
    if (a.first < b.first) {
        return true;
    }
    if (b.first < a.first) {
        return false;
    }
    return a.second < b.second;
}
template <typename T>
bool operator>(const Period<T>& a, const Period<T>& b)
{
    return b < a;
}
template <typename T>
bool operator<=(const Period<T>& a, const Period<T>& b)
{
    return !(b < a);
}
template <typename T>
bool operator>=(const Period<T>& a, const Period<T>& b)
{
    return !(a < b);
}

} // namespace statistic

// Arithmetic on times of day that the date library does not offer; declared
// beside its type so that argument-dependent lookup finds them. Results are
// not wrapped at 24 hours and may be negative.
namespace date {

inline hh_mm_ss<std::chrono::seconds> operator+(const hh_mm_ss<std::chrono::seconds>& t, const std::chrono::seconds& s)
{
    return hh_mm_ss<std::chrono::seconds>(t.to_duration() + s);
}
inline hh_mm_ss<std::chrono::seconds> operator-(const hh_mm_ss<std::chrono::seconds>& t, const std::chrono::seconds& s)
{
    return hh_mm_ss<std::chrono::seconds>(t.to_duration() - s);
}
inline std::chrono::seconds operator-(const hh_mm_ss<std::chrono::seconds>& a, const hh_mm_ss<std::chrono::seconds>& b)
{
    return a.to_duration() - b.to_duration();
}
inline bool operator==(const hh_mm_ss<std::chrono::seconds>& a, const hh_mm_ss<std::chrono::seconds>& b)
{
    return a.to_duration() == b.to_duration();
}
inline bool operator!=(const hh_mm_ss<std::chrono::seconds>& a, const hh_mm_ss<std::chrono::seconds>& b)
{
    return a.to_duration() != b.to_duration();
}
inline bool operator<(const hh_mm_ss<std::chrono::seconds>& a, const hh_mm_ss<std::chrono::seconds>& b)
{
    return a.to_duration() < b.to_duration();
}
inline bool operator<=(const hh_mm_ss<std::chrono::seconds>& a, const hh_mm_ss<std::chrono::seconds>& b)
{
    return a.to_duration() <= b.to_duration();
}
inline bool operator>(const hh_mm_ss<std::chrono::seconds>& a, const hh_mm_ss<std::chrono::seconds>& b)
{
    return a.to_duration() > b.to_duration();
}
inline bool operator>=(const hh_mm_ss<std::chrono::seconds>& a, const hh_mm_ss<std::chrono::seconds>& b)
{
    return a.to_duration() >= b.to_duration();
}

} // namespace date
