#pragma once

#include "Statistic/Missing.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>

namespace statistic {

// A multiset of sample values: one entry per distinct value with its
// multiplicity, so a histogram stays as small as its bucket grid however many
// samples it counts.
template <typename T, typename Compare = std::less<T>>
class Samples {
public:
    using Counts = std::map<T, std::uint32_t, Compare>;
    using const_iterator = typename Counts::const_iterator;

    // Adds `count` samples of `value`. A count of 0 changes nothing. Throws
    // std::overflow_error when the size would pass 4294967295.
    void insert(const std::uint32_t& count, const T& value)
    {
        // Copies first: the arguments may refer into this multiset (a
        // histogram added to itself).
        const std::uint32_t n = count;
        if (n == 0) {
            return;
        }
        if (n > std::numeric_limits<std::uint32_t>::max() - size_) {
            throw std::overflow_error("Increasing the size " + std::to_string(size_) + " by " + std::to_string(n) +
                                      " would overflow");
        }
        const T v = value;
        counts_[v] += n;
        size_ += n;
    }

    std::uint32_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    // (value, multiplicity) pairs in ascending order of value.
    const_iterator begin() const { return counts_.begin(); }
    const_iterator end() const { return counts_.end(); }
    std::size_t distinctValues() const { return counts_.size(); }

private:
    Counts counts_;
    std::uint32_t size_ = 0;
};

// Guarded arithmetic on counters and durations. On failure the first argument
// keeps its value.
void increment(std::uint32_t& quantity, const std::uint32_t& amount);
void decrement(std::uint32_t& quantity, const std::uint32_t& amount);
void increment(std::chrono::seconds& duration, const std::chrono::seconds& amount);
void decrement(std::chrono::seconds& duration, const std::chrono::seconds& amount);

// part / whole as a float from 0 to 1. Throws std::invalid_argument for a
// zero whole or a part above the whole. The seconds form compares the low
// 32 bits of both counts, as the device does.
float calculatePortion(const std::uint32_t& part, const std::uint32_t& whole);
float calculatePortion(const std::chrono::seconds& part, const std::chrono::seconds& whole);
// The same without throwing: the portion, or why there is none.
Checked<float> findPortion(std::uint32_t part, std::uint32_t whole);
Checked<float> findPortion(const std::chrono::seconds& part, const std::chrono::seconds& whole);

// The averaged empirical percentile at a rank from 0 to 100 (rank 0 the
// smallest sample, rank 100 the largest) is the midpoint of two samples:
// percentileRanks gives their numbers (0-based, ascending) among `size`
// samples and throws std::invalid_argument for no sample or a rank above 100.
struct PercentileRanks {
    std::uint32_t low;
    std::uint32_t high;
};
PercentileRanks percentileRanks(std::uint32_t size, std::uint32_t rank);
Checked<PercentileRanks> findPercentileRanks(std::uint32_t size, std::uint32_t rank);
float percentileMidpoint(float low, float high);
std::chrono::seconds percentileMidpoint(const std::chrono::seconds& low, const std::chrono::seconds& high);

} // namespace statistic
