#pragma once

#include "Storage/TimestampOffsetDao.h"
#include "Time/ClockPeriod.h"
#include "Time/Clocks.h"
#include "Time/TimePoint.h"

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace sql {
class DatabaseConnection;
}

namespace Storage {

// The clock changes of a database, read once, and what follows from them:
// the wall-clock time at a tick, the periods of constant offset, and the ticks
// at which the wall clock showed a time.
//
// Every tick becomes a time point here, with one rule: a tick fails where the
// single-row query (TimestampOffsetDao::reconstructTimepoint) fails, that is
// when the change in force at it is no pair of integers, and nowhere else.
// The answers that need every change (periods, ticksAt, tickBeforeEnd) fail
// when any row is damaged.
class ClockChanges {
public:
    ClockChanges() = default;
    // Changes in any order; they are kept ascending by tick count.
    explicit ClockChanges(std::vector<TimestampOffsetDto> changes);

    // Every row of table timestampOffsets, damaged ones marked. Throws the
    // query's error when the table cannot be read.
    static ClockChanges read(const std::shared_ptr<sql::DatabaseConnection>& connection);

    // The time point of a tick given the change in force at it (none before
    // the first): the one conversion of tick counts.
    static rtc::TimePoint timePointAt(const TickCount& ticks, const std::chrono::nanoseconds& offset);

    // The offset of the newest change at or before ticks; 0 before the first.
    // Throws StorageException "Predicate violates expectation" when that
    // change is damaged.
    std::chrono::nanoseconds offsetAt(const TickCount& ticks) const;
    // ticks with the offset in force at ticks; throws as offsetAt.
    rtc::TimePoint at(const TickCount& ticks) const;

    // The periods of constant offset, both ends of each carrying it: from
    // tick 0 with offset 0 to the first change, from each change to the next,
    // and from the last change to the tick whose wall-clock time is the
    // largest 64-bit value (the largest tick for a negative offset); without
    // changes one period from 0 to the largest tick. Ordered by begin, then by
    // end tick, each pair of tick counts once: the order of the changes unless
    // a change lies before tick 0. Throws as offsetAt when any row is damaged.
    std::vector<rtc::ClockPeriod> periods() const;

    // Every tick at which the wall clock showed time, in the order of the
    // periods: none where the clock was set forward over it, one per period
    // where it was set back over it. Throws as periods.
    std::vector<TickCount> ticksAt(const rtc::Timestamp& time) const;

    // The tick 1 ns before the wall-clock stretch between a and b (either
    // order) ended as the device counted it: in the newest period that
    // overlaps the stretch (touching ends are no overlap), before the
    // stretch's end or before the period's end, whichever comes first. Empty
    // when no period overlaps. Throws as periods, and std::overflow_error
    // where a period's wall-clock time or the tick leaves the 64-bit range.
    std::optional<TickCount> tickBeforeEnd(const rtc::Timestamp& a, const rtc::Timestamp& b) const;

    // Ascending by tick count; throws as periods.
    std::vector<TimestampOffsetDto> changes() const;

private:
    struct Change {
        // First tick at which the row is the newest change.
        TickCount from;
        std::chrono::nanoseconds offset;
        bool wellFormed;
    };

    const Change* inForce(const TickCount& ticks) const;
    void expectComplete() const;

    // Ascending by from; equal ticks in the table's order.
    std::vector<Change> changes_;
    // Whether every row is a pair of integers.
    bool complete_ = true;
};

} // namespace Storage
