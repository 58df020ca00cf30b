#pragma once

// Where a sweep fails an allocation inside a call: every point up to
// `dense`, then `spread` points evenly over the rest, the last one included.

#include <cstddef>
#include <vector>

namespace testsupport {

inline std::vector<std::size_t> failurePoints(std::size_t allocations, std::size_t dense = 300,
                                              std::size_t spread = 60)
{
    std::vector<std::size_t> points;
    for (std::size_t point = 0; point < allocations && point < dense; ++point) {
        points.push_back(point);
    }
    if (allocations > dense) {
        const std::size_t rest = allocations - dense;
        for (std::size_t i = 1; i <= spread; ++i) {
            const std::size_t point = dense + (rest * i) / spread - 1;
            if (point > points.back()) {
                points.push_back(point);
            }
        }
    }
    return points;
}

} // namespace testsupport
