#pragma once

#include "Time/Calendar.h"
#include "Time/Clocks.h"

#include <date/date.h>

#include <chrono>
#include <string>

namespace rtc {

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
    // The nearest end of the range there instead.
    Timestamp saturatedTimestamp() const;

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
    return rtc::toString<Duration>(timestamp(), format);
}

} // namespace rtc
