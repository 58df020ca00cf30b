#pragma once

#include "Storage/Incident/ParameterDao.h"
#include "Time/TimePoint.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace Storage {
namespace Incident {

// The stored changes of one parameter (of one program) in ascending incident
// key order, read once and then asked many times for the value in force at a
// tick: the change with the highest key whose tick is at or before it. Tick
// counts need not rise with the keys; ties go to the higher key.
class ParameterTimeline {
public:
    ParameterTimeline() = default;
    // Changes as (tick, value), ascending by incident key.
    explicit ParameterTimeline(std::vector<std::pair<TickCount, ParameterValue>> changes);
    // The rows of ParameterDao::selectAll.
    static ParameterTimeline of(const std::vector<ParameterDto>& rows);

    // The value in force at `at`, or null when no change qualifies.
    const ParameterValue* find(const TickCount& at) const;
    // The value in force at `at`; the int 0 when no change qualifies.
    ParameterValue valueAt(const TickCount& at) const;
    // The value in force just before `at`: changes at `at` itself do not count.
    ParameterValue valueBefore(const TickCount& at) const;

    std::size_t size() const { return changes_.size(); }

private:
    std::vector<std::pair<TickCount, ParameterValue>> changes_;
    // suffixMinimum_[i]: the smallest tick among changes i..n-1. It never
    // falls with i, so the last change at or before a tick is found by a
    // binary search over it.
    std::vector<TickCount> suffixMinimum_;
};

// The program in force at `at` on the timeline of the active program: 0 where
// none is stored yet, and 0 with a WARN line where the stored value is no int,
// as other malformed stored values are reported and left out.
std::uint32_t programAt(const ParameterTimeline& activeProgram, const TickCount& at);

} // namespace Incident
} // namespace Storage
