#pragma once

// The stored statistic records in dense form, as loadDb keeps them: per
// record the durations and counters in fixed slots, and the non-zero counts
// of its histograms over one bucket grid per histogram id, shared by all
// records. Nothing empty is stored.

#include "Statistic/DateTime.h"
#include "Statistic/Scope.h"
#include "Statistic/Slots.h"
#include "Utilities/Ranges.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace statistic {

// The points of one bucket definition as the histograms count them: every
// point is binned at the point its value finds, and the distinct values are
// numbered in ascending order (their rank), so that counts by rank are the
// samples of the histogram in order.
class BucketGrid {
public:
    // At most 65536 points (the definitions that can be stored).
    explicit BucketGrid(range::Range<float> buckets);

    const range::Range<float>& buckets() const { return buckets_; }
    std::size_t pointCount() const { return rankOfPoint_.size(); }
    std::size_t valueCount() const { return values_.size(); }
    float value(std::size_t rank) const { return values_[rank]; }
    std::uint16_t rankOfPoint(std::size_t point) const { return rankOfPoint_[point]; }

private:
    range::Range<float> buckets_;
    std::vector<float> values_;
    std::vector<std::uint16_t> rankOfPoint_;
};

inline constexpr std::size_t maxBucketPoints = 65536;

// The grid of every histogram slot that the database defines, and where the
// counts of each start in an array of all slots' counts by rank.
class HistogramGrids {
public:
    HistogramGrids() = default;
    explicit HistogramGrids(std::array<std::optional<BucketGrid>, histogramSlots.size()> grids);

    const BucketGrid* grid(std::size_t slot) const { return grids_[slot] ? &*grids_[slot] : nullptr; }
    // Bit per slot that has a grid: the histograms every record holds.
    std::uint32_t defined() const { return defined_; }
    std::size_t offset(std::size_t slot) const { return offsets_[slot]; }
    std::size_t totalValues() const { return offsets_.back(); }

private:
    std::array<std::optional<BucketGrid>, histogramSlots.size()> grids_;
    std::array<std::size_t, histogramSlots.size() + 1> offsets_{};
    std::uint32_t defined_ = 0;
};

// The samples of one histogram: counts by value rank and their number.
class HistogramCounts {
public:
    HistogramCounts(const BucketGrid& grid, const std::uint32_t* counts, std::uint32_t size)
        : grid_(grid)
        , counts_(counts)
        , size_(size)
    {
    }

    std::uint32_t size() const { return size_; }
    // The averaged empirical percentile of the samples (Samples.h), with the
    // errors of percentileRanks.
    float percentile(std::uint32_t rank) const;
    // Samples below or above the limit, summed modulo 2^32.
    std::uint32_t countBelow(float limit) const;
    std::uint32_t countAbove(float limit) const;

private:
    const BucketGrid& grid_;
    const std::uint32_t* counts_;
    std::uint32_t size_;
};

// One non-zero count of a record's histogram.
struct BinCount {
    std::uint16_t slot;
    std::uint16_t rank;
    std::uint32_t count;
};

// A therapy within the day, as times since midnight (either may pass 24 h).
struct TherapyTimes {
    std::chrono::seconds begin;
    std::chrono::seconds end;
};

// One stored record. Its bins and therapies are ranges of the recording's
// shared arrays; the few histogram sums a day needs are kept ready (the
// recording's constructor sets them from the bins).
struct DenseRecord {
    Scope scope;
    DurationValues durations;
    QuantityValues quantities;
    std::uint32_t spO2Samples = 0;
    std::uint32_t pulseAbove90 = 0;
    std::uint32_t pulseBelow40 = 0;
    std::uint32_t binsBegin = 0;
    std::uint32_t binsEnd = 0;
    std::uint32_t therapiesBegin = 0;
    std::uint32_t therapiesEnd = 0;
};

// Pulse limits of the per-day answers.
inline constexpr float highPulse = 90.0f;
inline constexpr float lowPulse = 40.0f;

class Recording {
public:
    Recording();
    // Records in ScopeOrder without two equal scopes (see orderByScope);
    // bins of each record ordered by slot and rank, each histogram's total
    // below 2^32.
    Recording(std::shared_ptr<const HistogramGrids> grids, std::vector<DenseRecord> records, std::vector<BinCount> bins,
              std::vector<TherapyTimes> therapies);

    const std::shared_ptr<const HistogramGrids>& grids() const { return grids_; }
    const std::vector<DenseRecord>& records() const { return records_; }
    const std::vector<BinCount>& bins() const { return bins_; }
    const BinCount* binsBegin(const DenseRecord& record) const { return bins_.data() + record.binsBegin; }
    const BinCount* binsEnd(const DenseRecord& record) const { return bins_.data() + record.binsEnd; }
    const TherapyTimes* therapiesBegin(const DenseRecord& record) const { return therapies_.data() + record.therapiesBegin; }
    const TherapyTimes* therapiesEnd(const DenseRecord& record) const { return therapies_.data() + record.therapiesEnd; }

    // {earliest begin, latest end} of the records of positive length;
    // {1970-01-01, 1970-01-01} without one.
    Period<DateTime> period() const;

private:
    std::shared_ptr<const HistogramGrids> grids_;
    std::vector<DenseRecord> records_;
    std::vector<BinCount> bins_;
    std::vector<TherapyTimes> therapies_;
};

// Sorts records into ScopeOrder; false when two have equal scopes.
bool orderByScope(std::vector<DenseRecord>& records);

} // namespace statistic
