#include "Time/TimePoint.h"

#include <stdexcept>

namespace rtc {

namespace {

constexpr std::int64_t nanosecondsPerDay = 86400LL * 1000 * 1000 * 1000;

} // namespace

namespace detail {

std::int64_t checkedAdd(std::int64_t a, std::int64_t b)
{
    if ((b > 0 && a > std::numeric_limits<std::int64_t>::max() - b) ||
        (b < 0 && a < std::numeric_limits<std::int64_t>::min() - b)) {
        throw std::overflow_error("device time " + std::to_string(a) + " ns + " + std::to_string(b) +
                                  " ns is out of range");
    }
    return a + b;
}

std::int64_t checkedSubtract(std::int64_t a, std::int64_t b)
{
    if ((b < 0 && a > std::numeric_limits<std::int64_t>::max() + b) ||
        (b > 0 && a < std::numeric_limits<std::int64_t>::min() + b)) {
        throw std::overflow_error("device time " + std::to_string(a) + " ns - " + std::to_string(b) +
                                  " ns is out of range");
    }
    return a - b;
}

} // namespace detail

Timestamp TimePoint::timestamp() const
{
    return Timestamp(std::chrono::nanoseconds(
        detail::checkedAdd(ticks_.time_since_epoch().count(), offset_.count())));
}

std::chrono::nanoseconds TimePoint::operator-(const TimePoint& other) const
{
    return std::chrono::nanoseconds(
        detail::checkedSubtract(ticks_.time_since_epoch().count(), other.ticks_.time_since_epoch().count()));
}

date::year_month_day TimePoint::date() const
{
    std::int64_t day = 0;
    std::int64_t rest = 0;
    detail::splitDays<std::int64_t>(timestamp().time_since_epoch().count(), nanosecondsPerDay, day, rest);
    return date::year_month_day{date::sys_days{date::days(static_cast<date::days::rep>(day))}};
}

date::hh_mm_ss<std::chrono::nanoseconds> TimePoint::time() const
{
    std::int64_t day = 0;
    std::int64_t rest = 0;
    detail::splitDays<std::int64_t>(timestamp().time_since_epoch().count(), nanosecondsPerDay, day, rest);
    return date::hh_mm_ss<std::chrono::nanoseconds>{std::chrono::nanoseconds(rest)};
}

} // namespace rtc
