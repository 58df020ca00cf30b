#include "Storage/ClockChanges.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

namespace Storage {

namespace {

bool earlier(const TimestampOffsetDto& a, const TimestampOffsetDto& b)
{
    return a.timestamp < b.timestamp;
}

} // namespace

ClockChanges::ClockChanges(std::vector<TimestampOffsetDto> changes) : changes_(std::move(changes))
{
    // The table's rows come sorted; equal ticks keep their order, the later
    // one winning as it would in the table.
    if (!std::is_sorted(changes_.begin(), changes_.end(), earlier)) {
        std::stable_sort(changes_.begin(), changes_.end(), earlier);
    }
}

ClockChanges ClockChanges::read(TimestampOffsetDao& dao)
{
    return ClockChanges(dao.getAllClockChanges());
}

std::chrono::nanoseconds ClockChanges::offsetAt(const TickCount& ticks) const
{
    const auto after = std::upper_bound(
        changes_.begin(), changes_.end(), ticks,
        [](const TickCount& value, const TimestampOffsetDto& change) { return value < change.timestamp; });
    return after == changes_.begin() ? std::chrono::nanoseconds(0) : std::prev(after)->offset;
}

rtc::TimePoint ClockChanges::at(const TickCount& ticks) const
{
    return rtc::TimePoint::reconstructHistoricTimePoint(ticks, offsetAt(ticks));
}

std::vector<rtc::ClockPeriod> ClockChanges::periods() const
{
    std::vector<rtc::ClockPeriod> periods;
    periods.reserve(changes_.size() + 1);
    rtc::TimePoint previous;
    for (const TimestampOffsetDto& change : changes_) {
        periods.push_back({previous, rtc::TimePoint(change.timestamp, previous.offset())});
        previous = rtc::TimePoint(change.timestamp, change.offset);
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
