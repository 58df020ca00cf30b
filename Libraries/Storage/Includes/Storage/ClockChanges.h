#pragma once

#include "Storage/TimestampOffsetDao.h"
#include "Time/ClockPeriod.h"
#include "Time/Clocks.h"
#include "Time/TimePoint.h"

#include <chrono>
#include <optional>
#include <vector>

namespace Storage {

// The clock changes of a database, read once, and what follows from them:
// the offset at a tick, the periods of constant offset, and the ticks at
// which the wall clock showed a time. Each tick conversion is a binary search
// instead of a query, with the answers of
// TimestampOffsetDao::reconstructTimepoint.
class ClockChanges {
public:
    ClockChanges() = default;
    // Changes in any order; they are kept ascending by tick count.
    explicit ClockChanges(std::vector<TimestampOffsetDto> changes);

    // Every change of the dao's table (getAllClockChanges).
    static ClockChanges read(TimestampOffsetDao& dao);

    // The offset of the newest change at or before ticks; 0 before the first.
    std::chrono::nanoseconds offsetAt(const TickCount& ticks) const;
    // ticks with the offset in force at ticks.
    rtc::TimePoint at(const TickCount& ticks) const;

    // The periods of constant offset, both ends of each carrying it: from
    // tick 0 with offset 0 to the first change, from each change to the next,
    // and from the last change to the tick whose wall-clock time is the
    // largest 64-bit value (the largest tick for a negative offset); without
    // changes one period from 0 to the largest tick. Ordered by begin, then by
    // end tick, each pair of tick counts once: the order of the changes unless
    // a change lies before tick 0.
    std::vector<rtc::ClockPeriod> periods() const;

    // Every tick at which the wall clock showed time, in the order of the
    // periods: none where the clock was set forward over it, one per period
    // where it was set back over it.
    std::vector<TickCount> ticksAt(const rtc::Timestamp& time) const;

    // The tick 1 ns before the wall-clock stretch between a and b (either
    // order) ended as the device counted it: in the newest period that
    // overlaps the stretch (touching ends are no overlap), before the
    // stretch's end or before the period's end, whichever comes first. Empty
    // when no period overlaps. Throws std::overflow_error where a period's
    // wall-clock time or the tick leaves the 64-bit range.
    std::optional<TickCount> tickBeforeEnd(const rtc::Timestamp& a, const rtc::Timestamp& b) const;

    // Ascending by tick count.
    const std::vector<TimestampOffsetDto>& changes() const { return changes_; }

private:
    std::vector<TimestampOffsetDto> changes_;
};

} // namespace Storage
