#include "Storage/ClockChanges.h"

#include "Sql/SqlQuery.h"
#include "Storage/RowReading.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

namespace Storage {

namespace {

// The rows TimestampOffsetDao::getAllClockChanges reads, with the same text so
// that a table that cannot be read fails with the same message.
constexpr char selectAllSql[] = R"(
    SELECT      timestamp, offset
    FROM        timestampOffsets
    ORDER BY    timestamp ASC
)";

// The first tick at or above a stored real: a tick t is at or above r exactly
// when it is at or above ceil(r). Empty when no tick is.
std::optional<std::int64_t> firstTickFrom(double real)
{
    constexpr double two63 = 9223372036854775808.0;
    if (real >= two63) {
        return std::nullopt;
    }
    if (real < -two63) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(std::ceil(real));
}

} // namespace

ClockChanges::ClockChanges(std::vector<TimestampOffsetDto> changes)
{
    changes_.reserve(changes.size());
    for (const TimestampOffsetDto& change : changes) {
        changes_.push_back({change.timestamp, change.offset, true});
    }
    // The table's rows come sorted; equal ticks keep their order, the later
    // one winning as it would in the table.
    const auto earlier = [](const Change& a, const Change& b) { return a.from < b.from; };
    if (!std::is_sorted(changes_.begin(), changes_.end(), earlier)) {
        std::stable_sort(changes_.begin(), changes_.end(), earlier);
    }
}

ClockChanges ClockChanges::read(const std::shared_ptr<sql::DatabaseConnection>& connection)
{
    ClockChanges clock;
    sql::SqlQuery query(connection, selectAllSql, true);
    forEachRow(query, [&clock](const sql::SqlRecord& record) {
        const sql::SqlValue& timestamp = record.values.at(0);
        const sql::SqlValue& offset = record.values.at(1);
        const bool integerOffset = offset && offset->index() == 0;
        // The single-row query compares the stored timestamp with the tick:
        // NULL, a text or a blob never is at or below it, so such a row is
        // never in force; a real one can be, but is still no pair of integers.
        std::optional<std::int64_t> from;
        bool wellFormed = integerOffset;
        if (timestamp && timestamp->index() == 0) {
            from = std::get<0>(*timestamp);
        } else if (timestamp && timestamp->index() == 1) {
            from = firstTickFrom(std::get<1>(*timestamp));
            wellFormed = false;
        } else {
            wellFormed = false;
        }
        clock.complete_ = clock.complete_ && wellFormed;
        if (from) {
            clock.changes_.push_back({TickCount(std::chrono::nanoseconds(*from)),
                                      std::chrono::nanoseconds(integerOffset ? std::get<0>(*offset) : 0), wellFormed});
        }
    });
    return clock;
}

rtc::TimePoint ClockChanges::timePointAt(const TickCount& ticks, const std::chrono::nanoseconds& offset)
{
    return rtc::TimePoint(ticks, offset);
}

const ClockChanges::Change* ClockChanges::inForce(const TickCount& ticks) const
{
    const auto after = std::upper_bound(changes_.begin(), changes_.end(), ticks,
                                        [](const TickCount& value, const Change& change) { return value < change.from; });
    return after == changes_.begin() ? nullptr : &*std::prev(after);
}

void ClockChanges::expectComplete() const
{
    if (!complete_) {
        violatesExpectation();
    }
}

std::chrono::nanoseconds ClockChanges::offsetAt(const TickCount& ticks) const
{
    const Change* change = inForce(ticks);
    if (change == nullptr) {
        return std::chrono::nanoseconds(0);
    }
    if (!change->wellFormed) {
        violatesExpectation();
    }
    return change->offset;
}

rtc::TimePoint ClockChanges::at(const TickCount& ticks) const
{
    return timePointAt(ticks, offsetAt(ticks));
}

std::vector<TimestampOffsetDto> ClockChanges::changes() const
{
    expectComplete();
    std::vector<TimestampOffsetDto> changes;
    changes.reserve(changes_.size());
    for (const Change& change : changes_) {
        changes.push_back({change.from, change.offset});
    }
    return changes;
}

std::vector<rtc::ClockPeriod> ClockChanges::periods() const
{
    expectComplete();
    std::vector<rtc::ClockPeriod> periods;
    periods.reserve(changes_.size() + 1);
    rtc::TimePoint previous;
    for (const Change& change : changes_) {
        periods.push_back({previous, rtc::TimePoint(change.from, previous.offset())});
        previous = rtc::TimePoint(change.from, change.offset);
    }
    const TickCount last = rtc::saturatedTicksAt(rtc::Timestamp::max(), previous.offset());
    periods.push_back({previous, rtc::TimePoint(last, previous.offset())});

    // Of periods with equal tick counts the one made first stays.
    std::stable_sort(periods.begin(), periods.end());
    periods.erase(std::unique(periods.begin(), periods.end()), periods.end());
    return periods;
}
std::vector<TickCount> ClockChanges::ticksAt(const rtc::Timestamp& time) const
{
    std::vector<TickCount> ticks;
    for (const rtc::ClockPeriod& period : periods()) {
        if (const std::optional<TickCount> tick = period.ticksAt(time)) {
            ticks.push_back(*tick);
        }
    }
    return ticks;
}

std::optional<TickCount> ClockChanges::tickBeforeEnd(const rtc::Timestamp& a, const rtc::Timestamp& b) const
{
    const rtc::Timestamp lo = std::min(a, b);
    const rtc::Timestamp hi = std::max(a, b);
    const std::vector<rtc::ClockPeriod> all = periods();
    for (auto period = all.rbegin(); period != all.rend(); ++period) {
        const rtc::Timestamp from = period->begin.timestamp();
        const rtc::Timestamp to = period->end.timestamp();
        if (std::min(from, to) < hi && lo < std::max(from, to)) {
            const rtc::Timestamp end = std::min(to, hi);
            const std::optional<TickCount> tick = rtc::ticksAt(end, period->begin.offset());
            const std::optional<TickCount> before =
                tick ? rtc::checkedSubtract(*tick, std::chrono::nanoseconds(1)) : std::nullopt;
            if (!before) {
                throw std::overflow_error("The device tick of " + std::to_string(end.time_since_epoch().count()) +
                                          " ns would overflow");
            }
            return before;
        }
    }
    return std::nullopt;
}

} // namespace Storage
