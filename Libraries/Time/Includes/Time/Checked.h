#pragma once

// Arithmetic on device times that refuses or saturates instead of wrapping.
// Tick counts, offsets and dates come from stored data and from the host, so a
// sum, a difference or a change to a finer unit can leave the 64-bit range:
// the checked forms are then empty, the saturated forms give the nearest end
// of the range. Operands have one unit; change it first with checkedCast.

#include <chrono>
#include <optional>
#include <ratio>

namespace rtc {

template <class Rep, class Period>
std::optional<std::chrono::duration<Rep, Period>> checkedAdd(const std::chrono::duration<Rep, Period>& a,
                                                             const std::chrono::duration<Rep, Period>& b)
{
    Rep sum{};
    if (__builtin_add_overflow(a.count(), b.count(), &sum)) {
        return std::nullopt;
    }
    return std::chrono::duration<Rep, Period>(sum);
}

template <class Rep, class Period>
std::optional<std::chrono::duration<Rep, Period>> checkedSubtract(const std::chrono::duration<Rep, Period>& a,
                                                                  const std::chrono::duration<Rep, Period>& b)
{
    Rep difference{};
    if (__builtin_sub_overflow(a.count(), b.count(), &difference)) {
        return std::nullopt;
    }
    return std::chrono::duration<Rep, Period>(difference);
}

// The same duration in a unit that divides the source unit (seconds to
// nanoseconds, days to seconds): a scaling, refused beyond the target's range.
template <class To, class Rep, class Period>
std::optional<To> checkedCast(const std::chrono::duration<Rep, Period>& from)
{
    using Factor = std::ratio_divide<Period, typename To::period>;
    static_assert(Factor::den == 1, "checkedCast changes only to a unit that divides the source unit");
    typename To::rep result{};
    if (__builtin_mul_overflow(from.count(), Factor::num, &result)) {
        return std::nullopt;
    }
    return To(result);
}

template <class Rep, class Period>
std::chrono::duration<Rep, Period> saturatedAdd(const std::chrono::duration<Rep, Period>& a,
                                                const std::chrono::duration<Rep, Period>& b)
{
    if (const auto sum = checkedAdd(a, b)) {
        return *sum;
    }
    return b.count() > 0 ? std::chrono::duration<Rep, Period>::max() : std::chrono::duration<Rep, Period>::min();
}

template <class Rep, class Period>
std::chrono::duration<Rep, Period> saturatedSubtract(const std::chrono::duration<Rep, Period>& a,
                                                     const std::chrono::duration<Rep, Period>& b)
{
    if (const auto difference = checkedSubtract(a, b)) {
        return *difference;
    }
    return b.count() < 0 ? std::chrono::duration<Rep, Period>::max() : std::chrono::duration<Rep, Period>::min();
}

// Time points move by a duration of their own unit on their own clock; the
// difference of two is a duration. Nothing here converts between clocks.

template <class Clock, class Duration>
std::optional<std::chrono::time_point<Clock, Duration>> checkedAdd(const std::chrono::time_point<Clock, Duration>& t,
                                                                   const Duration& d)
{
    if (const auto sum = checkedAdd(t.time_since_epoch(), d)) {
        return std::chrono::time_point<Clock, Duration>(*sum);
    }
    return std::nullopt;
}

template <class Clock, class Duration>
std::optional<std::chrono::time_point<Clock, Duration>>
checkedSubtract(const std::chrono::time_point<Clock, Duration>& t, const Duration& d)
{
    if (const auto difference = checkedSubtract(t.time_since_epoch(), d)) {
        return std::chrono::time_point<Clock, Duration>(*difference);
    }
    return std::nullopt;
}

template <class Clock, class Duration>
std::optional<Duration> checkedSubtract(const std::chrono::time_point<Clock, Duration>& a,
                                        const std::chrono::time_point<Clock, Duration>& b)
{
    return checkedSubtract(a.time_since_epoch(), b.time_since_epoch());
}

template <class To, class Clock, class Duration>
std::optional<std::chrono::time_point<Clock, To>> checkedCast(const std::chrono::time_point<Clock, Duration>& t)
{
    if (const auto since = checkedCast<To>(t.time_since_epoch())) {
        return std::chrono::time_point<Clock, To>(*since);
    }
    return std::nullopt;
}

template <class Clock, class Duration>
std::chrono::time_point<Clock, Duration> saturatedAdd(const std::chrono::time_point<Clock, Duration>& t,
                                                      const Duration& d)
{
    return std::chrono::time_point<Clock, Duration>(saturatedAdd(t.time_since_epoch(), d));
}

template <class Clock, class Duration>
std::chrono::time_point<Clock, Duration> saturatedSubtract(const std::chrono::time_point<Clock, Duration>& t,
                                                           const Duration& d)
{
    return std::chrono::time_point<Clock, Duration>(saturatedSubtract(t.time_since_epoch(), d));
}

} // namespace rtc
