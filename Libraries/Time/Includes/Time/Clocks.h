#pragma once

// The device's two clocks. Its monotonic clock counts ticks that never jump;
// its wall clock shows the date and time that the patient set, and is the
// tick count plus the offset in force at that tick. Each has its own
// std::chrono clock, so the two scales never meet without an offset: the
// functions below are the only way from one to the other.

#include "Time/Checked.h"

#include <date/date.h>

#include <chrono>
#include <optional>

// A reading of the device's monotonic clock; every time stored on the device
// has this form.
using TickCount = std::chrono::time_point<std::chrono::steady_clock, std::chrono::nanoseconds>;

namespace rtc {

using ::TickCount;

// Clock of the device's wall clock: dates and times without zone, every day
// 86 400 s long, counted from 1970-01-01T00:00:00. Like date::local_t it is a
// tag only, without now(): no clock of the host tells a device time.
struct WallClock {};

template <class Duration>
using WallTime = std::chrono::time_point<WallClock, Duration>;
// The wall-clock time of a tick, in nanoseconds.
using Timestamp = WallTime<std::chrono::nanoseconds>;
using WallSeconds = WallTime<std::chrono::seconds>;
using WallDays = WallTime<date::days>;

// The wall-clock time that tick showed under offset: ticks + offset. Empty
// beyond the 64-bit range.
std::optional<Timestamp> wallClockAt(const TickCount& ticks, const std::chrono::nanoseconds& offset);
// The same, the nearest end of the range beyond it.
Timestamp saturatedWallClockAt(const TickCount& ticks, const std::chrono::nanoseconds& offset);

// The tick at which the wall clock showed time under offset: time - offset.
// Empty beyond the 64-bit tick range.
std::optional<TickCount> ticksAt(const Timestamp& time, const std::chrono::nanoseconds& offset);
// The same for a time of a coarser unit, which first becomes nanoseconds.
template <class Duration>
std::optional<TickCount> ticksAt(const WallTime<Duration>& time, const std::chrono::nanoseconds& offset)
{
    if (const auto exact = checkedCast<std::chrono::nanoseconds>(time)) {
        return ticksAt(*exact, offset);
    }
    return std::nullopt;
}
// The nearest end of the tick range beyond it.
TickCount saturatedTicksAt(const Timestamp& time, const std::chrono::nanoseconds& offset);

} // namespace rtc
