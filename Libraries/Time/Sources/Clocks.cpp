#include "Time/Clocks.h"

namespace rtc {

// The one place where a tick count and a wall-clock time meet: under an
// offset, both count nanoseconds from the same origin.

std::optional<Timestamp> wallClockAt(const TickCount& ticks, const std::chrono::nanoseconds& offset)
{
    if (const auto sum = checkedAdd(ticks.time_since_epoch(), offset)) {
        return Timestamp(*sum);
    }
    return std::nullopt;
}

Timestamp saturatedWallClockAt(const TickCount& ticks, const std::chrono::nanoseconds& offset)
{
    return Timestamp(saturatedAdd(ticks.time_since_epoch(), offset));
}

std::optional<TickCount> ticksAt(const Timestamp& time, const std::chrono::nanoseconds& offset)
{
    if (const auto difference = checkedSubtract(time.time_since_epoch(), offset)) {
        return TickCount(*difference);
    }
    return std::nullopt;
}

TickCount saturatedTicksAt(const Timestamp& time, const std::chrono::nanoseconds& offset)
{
    return TickCount(saturatedSubtract(time.time_since_epoch(), offset));
}

} // namespace rtc
