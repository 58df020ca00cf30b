/*
 * A TimePoint pairs a device tick count with an offset, and its wall-clock time is their sum from
 * wallClockAt. timestamp throws std::overflow_error when that sum leaves the 64-bit range, while
 * saturatedTimestamp clamps it to the nearer end. date and time both go through timestamp, so they
 * throw in the same cases.
 */
#include "Time/TimePoint.h"

#include <stdexcept>
#include <string>

namespace rtc {

Timestamp TimePoint::timestamp() const
{
    if (const std::optional<Timestamp> time = wallClockAt(ticks_, offset_)) {
        return *time;
    }
    throw std::overflow_error("device time " + std::to_string(ticks_.time_since_epoch().count()) + " ns + " +
                              std::to_string(offset_.count()) + " ns is out of range");
}

Timestamp TimePoint::saturatedTimestamp() const
{
    return saturatedWallClockAt(ticks_, offset_);
}

// Only the tick counts are subtracted; the two offsets play no part, so points under different
// offsets still yield their device-time distance.
std::chrono::nanoseconds TimePoint::operator-(const TimePoint& other) const
{
    if (const std::optional<std::chrono::nanoseconds> difference = checkedSubtract(ticks_, other.ticks_)) {
        return *difference;
    }
    throw std::overflow_error("device time " + std::to_string(ticks_.time_since_epoch().count()) + " ns - " +
                              std::to_string(other.ticks_.time_since_epoch().count()) + " ns is out of range");
}

date::year_month_day TimePoint::date() const
{
    return dateOf(timestamp());
}

date::hh_mm_ss<std::chrono::nanoseconds> TimePoint::time() const
{
    return timeOfDay(timestamp());
}

} // namespace rtc
