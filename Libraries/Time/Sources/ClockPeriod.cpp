#include "Time/ClockPeriod.h"

namespace rtc {

namespace {

// Sign of the wall-clock time of point minus time. A sum beyond the range
// lies beyond every time on the side the offset points to.
int compareWallClock(const TimePoint& point, const Timestamp& time)
{
    if (const std::optional<Timestamp> shown = wallClockAt(point.ticks(), point.offset())) {
        return *shown < time ? -1 : (*shown > time ? 1 : 0);
    }
    return point.offset().count() > 0 ? 1 : -1;
}

} // namespace

bool ClockPeriod::shows(const Timestamp& time) const
{
    return compareWallClock(begin, time) <= 0 && compareWallClock(end, time) >= 0;
}

std::optional<TickCount> ClockPeriod::ticksAt(const Timestamp& time) const
{
    if (!shows(time)) {
        return std::nullopt;
    }
    // Between the ends' wall-clock times, so between their tick counts.
    return rtc::ticksAt(time, begin.offset());
}

} // namespace rtc
