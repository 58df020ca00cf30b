#pragma once

#include <date/date.h>

#include <chrono>
#include <cstdint>
#include <ios>
#include <limits>
#include <sstream>
#include <string>

// A reading of the device's monotonic clock; every time stored on the device
// has this form.
using TickCount = std::chrono::time_point<std::chrono::steady_clock, std::chrono::nanoseconds>;

namespace rtc {

using ::TickCount;

// Wall-clock time in nanoseconds since 1970-01-01T00:00:00 UTC.
using Timestamp = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

namespace detail {

// Sums and differences of stored times come from outside; an out-of-range
// result is an error, never a wrapped value.
std::int64_t checkedAdd(std::int64_t a, std::int64_t b);
std::int64_t checkedSubtract(std::int64_t a, std::int64_t b);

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

} // namespace detail

// A device tick count paired with the clock offset in force at that tick.
// Ordered by device time; shown as wall-clock time (ticks + offset).
class TimePoint {
public:
    TimePoint() = default;
    TimePoint(const TickCount& ticks, const std::chrono::nanoseconds& offset) : ticks_(ticks), offset_(offset) {}

    static TimePoint reconstructHistoricTimePoint(TickCount ticks, std::chrono::nanoseconds offset)
    {
        return TimePoint(ticks, offset);
    }

    TickCount ticks() const { return ticks_; }
    std::chrono::nanoseconds offset() const { return offset_; }

    // Throws std::overflow_error when ticks + offset leaves the 64-bit range.
    Timestamp timestamp() const;

    bool operator==(const TimePoint& other) const { return ticks_ == other.ticks_; }
    bool operator!=(const TimePoint& other) const { return ticks_ != other.ticks_; }
    bool operator<(const TimePoint& other) const { return ticks_ < other.ticks_; }
    bool operator<=(const TimePoint& other) const { return ticks_ <= other.ticks_; }
    bool operator>(const TimePoint& other) const { return ticks_ > other.ticks_; }
    bool operator>=(const TimePoint& other) const { return ticks_ >= other.ticks_; }

    // Device time between the two tick counts; throws std::overflow_error
    // when the difference leaves the 64-bit range.
    std::chrono::nanoseconds operator-(const TimePoint& other) const;

    date::year_month_day date() const;
    date::hh_mm_ss<std::chrono::nanoseconds> time() const;

    // Wall-clock text, cut toward zero to whole Duration units first.
    // Throws std::ios_base::failure when the format cannot be written.
    template <class Duration>
    std::string toString(const std::string& format) const;

private:
    TickCount ticks_{};
    std::chrono::nanoseconds offset_{0};
};

template <class Duration>
std::string TimePoint::toString(const std::string& format) const
{
    using Precision = typename std::common_type<Duration, std::chrono::seconds>::type;
    using Rep = typename Precision::rep;

    const Precision cut = std::chrono::duration_cast<Duration>(timestamp().time_since_epoch());
    const Rep perDay = std::chrono::duration_cast<Precision>(date::days(1)).count();
    Rep day = 0;
    Rep rest = 0;
    detail::splitDays<Rep>(cut.count(), perDay, day, rest);

    const date::sys_days dayPoint{date::days(static_cast<date::days::rep>(day))};
    const date::fields<Precision> fields{date::year_month_day{dayPoint},
                                         date::hh_mm_ss<Precision>{Precision(rest)}};
    const std::string zone("UTC");
    const std::chrono::seconds zoneOffset{0};

    std::ostringstream stream;
    stream.exceptions(std::ios::failbit | std::ios::badbit);
    date::to_stream(stream, format.c_str(), fields, &zone, &zoneOffset);
    return stream.str();
}

} // namespace rtc
