#pragma once

#include "Time/Clocks.h"
#include "Time/TimePoint.h"

#include <optional>

namespace rtc {

// A stretch of device time under one clock offset, both ends included: the
// ticks from begin to end, which the wall clock showed as begin's to end's
// wall-clock time. Both ends carry the period's offset.
struct ClockPeriod {
    TimePoint begin;
    TimePoint end;

    // Whether the wall clock showed time within the period. Exact also where
    // an end's wall-clock time lies beyond the 64-bit range.
    bool shows(const Timestamp& time) const;
    // The tick at which it showed time; empty when the period does not show it.
    std::optional<TickCount> ticksAt(const Timestamp& time) const;
};

// By begin, then by end; time points compare by tick count only.
inline bool operator<(const ClockPeriod& a, const ClockPeriod& b)
{
    return a.begin < b.begin || (a.begin == b.begin && a.end < b.end);
}

inline bool operator==(const ClockPeriod& a, const ClockPeriod& b)
{
    return a.begin == b.begin && a.end == b.end;
}

} // namespace rtc
