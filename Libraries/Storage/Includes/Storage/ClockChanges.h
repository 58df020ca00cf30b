#pragma once

#include "Storage/TimestampOffsetDao.h"
#include "Time/TimePoint.h"

#include <chrono>
#include <vector>

namespace Storage {

// The clock changes of a database, read once, for callers that convert many
// tick counts: each conversion is a binary search instead of a query. Gives
// the same answers as TimestampOffsetDao::reconstructTimepoint.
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

    // Ascending by tick count.
    const std::vector<TimestampOffsetDto>& changes() const { return changes_; }

private:
    std::vector<TimestampOffsetDto> changes_;
};

} // namespace Storage
