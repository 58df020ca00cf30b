/*
 * Stores samples snapped to bucket points. Two histograms are equal when their bucket grids match
 * and their samples match pair by pair.
 */
#include "Statistic/Histogram.h"

#include <stdexcept>
#include <utility>

namespace statistic {

Histogram::Histogram(range::Range<float> buckets)
    : buckets_(std::move(buckets))
{
}

void Histogram::bin(const float& value, const std::uint32_t& count)
{
    // The value is stored under the bucket point that find picks rather than as given, so
    // comparisons see the snapped values.
    const range::FindResult hit = buckets_.find(value);
    samples_.insert(count, buckets_.at(hit.index));
}

bool Histogram::operator==(const Histogram& other) const
{
    // Cheap checks come first. The walk then compares value and multiplicity in iteration order,
    // using !(==) so that a NaN never matches.
    if (!sameBuckets(buckets_, other.buckets_) || samples_.size() != other.samples_.size() ||
        samples_.distinctValues() != other.samples_.distinctValues()) {
        return false;
    }
    auto theirs = other.samples_.begin();
    for (const auto& [value, multiplicity] : samples_) {
        if (!(value == theirs->first) || multiplicity != theirs->second) {
            return false;
        }
        ++theirs;
    }
    return true;
}

bool sameBuckets(const range::Range<float>& a, const range::Range<float>& b)
{
    if (a.ranges.size() != b.ranges.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.ranges.size(); ++i) {
        const auto& x = a.ranges[i];
        const auto& y = b.ranges[i];
        // Ranges must match in order, and a NaN bound makes the grids unequal.
        if (!(x.min == y.min) || !(x.max == y.max) || x.steps != y.steps) {
            return false;
        }
    }
    return true;
}

} // namespace statistic
