#pragma once

#include "Statistic/Samples.h"
#include "Utilities/Ranges.h"

#include <cstdint>

namespace statistic {

// Measured values of one kind counted at the points of a fixed bucket grid.
// Every sample is a bucket point: values enter only through bin().
class Histogram {
public:
    explicit Histogram(range::Range<float> buckets);

    const range::Range<float>& buckets() const { return buckets_; }
    const Samples<float>& samples() const { return samples_; }

    // Records `count` samples at the bucket point nearest to `value` (ties to
    // the later point, values beyond the grid at its ends, NaN at point 0).
    void bin(const float& value, const std::uint32_t& count);

    bool operator==(const Histogram& other) const;
    bool operator!=(const Histogram& other) const { return !(*this == other); }

private:
    range::Range<float> buckets_;
    Samples<float> samples_;
};

// Equal grids: the same sub-ranges, ends compared as floats.
bool sameBuckets(const range::Range<float>& a, const range::Range<float>& b);

} // namespace statistic
