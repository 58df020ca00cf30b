/*
 * Answers which stored parameter value holds at a tick, from (tick, value) changes kept in their
 * given order. The constructor precomputes, for every position, the smallest tick from there to
 * the end; that array never decreases, so find can binary-search it. valueAt and valueBefore turn
 * a missing value into ParameterValue(0), and programAt reads the value as an integer program
 * number.
 */
#include "Storage/Incident/ParameterTimeline.h"

#include "Utilities/Logger.h"

#include <algorithm>
#include <limits>

namespace Storage {
namespace Incident {

ParameterTimeline::ParameterTimeline(std::vector<std::pair<TickCount, ParameterValue>> changes)
    : changes_(std::move(changes)), suffixMinimum_(changes_.size())
{
    // Walks back from the last change so each entry can use the one after it; with no changes
    // nothing runs.
    for (std::size_t i = changes_.size(); i-- > 0;) {
        suffixMinimum_[i] =
            i + 1 < changes_.size() ? std::min(changes_[i].first, suffixMinimum_[i + 1]) : changes_[i].first;
    }
}

ParameterTimeline ParameterTimeline::of(const std::vector<ParameterDto>& rows)
{
    std::vector<std::pair<TickCount, ParameterValue>> changes;
    changes.reserve(rows.size());
    for (const ParameterDto& row : rows) {
        changes.emplace_back(row.timestamp, row.value);
    }
    return ParameterTimeline(std::move(changes));
}

const ParameterValue* ParameterTimeline::find(const TickCount& at) const
{
    // First index whose suffix minimum lies after `at`; the change before it
    // is the last one at or before `at`.
    const auto firstAfter = std::upper_bound(suffixMinimum_.begin(), suffixMinimum_.end(), at);
    if (firstAfter == suffixMinimum_.begin()) {
        return nullptr;
    }
    // Ticks 5, 3, 8 give minima 3, 3, 8; at tick 6 the bound is index 2, so the change at index 1
    // (tick 3) wins over the earlier-stored tick 5: the last stored change at or before the tick,
    // while at tick 2 the bound is the beginning and nothing is found.
    const auto index = static_cast<std::size_t>(firstAfter - suffixMinimum_.begin()) - 1;
    return &changes_[index].second;
}

ParameterValue ParameterTimeline::valueAt(const TickCount& at) const
{
    const ParameterValue* found = find(at);
    return found != nullptr ? *found : ParameterValue(0);
}

ParameterValue ParameterTimeline::valueBefore(const TickCount& at) const
{
    // Nothing lies before the smallest tick; at - 1 would wrap there.
    if (at.time_since_epoch().count() == std::numeric_limits<TickCount::rep>::min()) {
        return ParameterValue(0);
    }
    return valueAt(at - std::chrono::nanoseconds(1));
}

std::uint32_t programAt(const ParameterTimeline& activeProgram, const TickCount& at)
{
    const ParameterValue* value = activeProgram.find(at);
    if (value == nullptr) {
        return 0;
    }
    if (const int* program = std::get_if<int>(value)) {
        return static_cast<std::uint32_t>(*program);
    }
    LOG_WARN << "Active program at tick " << at.time_since_epoch().count() << " is not an integer, taken as 0";
    return 0;
}

} // namespace Incident
} // namespace Storage
