#include "Storage/ClockChanges.h"

#include <algorithm>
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

} // namespace Storage
