#pragma once

// The stored statistic records in dense form, as loadDb keeps them: per
// record the durations and counters in fixed slots, and the non-zero counts
// of its histograms over one bucket grid per histogram id, shared by all
// records. Nothing empty is stored.

#include "Statistic/DateTime.h"
#include "Statistic/Missing.h"
#include "Statistic/Scope.h"
#include "Statistic/Slots.h"
#include "Utilities/Ranges.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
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
    // The ranks of all points, for readers that bin many counts at once.
    const std::uint16_t* ranksOfPoints() const { return rankOfPoint_.data(); }
    // Whether the ranks never fall from one point to the next (the points
    // are defined in ascending order).
    bool ranksAscend() const { return ranksAscend_; }

private:
    range::Range<float> buckets_;
    std::vector<float> values_;
    std::vector<std::uint16_t> rankOfPoint_;
    bool ranksAscend_ = true;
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
    Checked<float> findPercentile(std::uint32_t rank) const;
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

// What the answers read of one record or of a sum of records: durations and
// counters, and of the histograms only the SpO2 samples and the pulse
// samples beyond the per-day limits.
struct Sums {
    DurationValues durations;
    QuantityValues quantities;
    std::uint32_t spO2Samples = 0;
    std::uint32_t pulseAbove90 = 0;
    std::uint32_t pulseBelow40 = 0;
    // Bit per histogram slot the sum holds: every defined one once a record
    // was summed, none before.
    std::uint32_t histograms = 0;

    // Throws the overflow and underflow errors of add() (Slots.h), durations
    // before counters. The histogram parts are not checked: they are parts of
    // histogram sizes, which are.
    Sums& operator+=(const Sums& other)
    {
        add(durations, other.durations);
        add(quantities, other.quantities);
        spO2Samples += other.spO2Samples;
        pulseAbove90 += other.pulseAbove90;
        pulseBelow40 += other.pulseBelow40;
        histograms |= other.histograms;
        return *this;
    }

    bool hasHistogram(std::size_t slot) const { return (histograms >> slot & 1U) != 0; }
    // The lookups by id of Slots.h: nothing when missing.
    std::optional<std::chrono::seconds> findDuration(Durations id) const
    {
        return statistic::findDuration(durations, id,
                                       hasHistogram(slot::spO2) ? std::optional<std::uint32_t>(spO2Samples)
                                                                : std::nullopt);
    }
    std::optional<std::uint32_t> findQuantity(Quantities id) const
    {
        return statistic::findQuantity(quantities, id);
    }
    // The same lookups with the reason when missing; value() throws
    // std::out_of_range "Statistic contains no data for duration <id>"
    // (quantity).
    Checked<std::chrono::seconds> duration(Durations id) const
    {
        if (const auto found = findDuration(id)) {
            return *found;
        }
        return Missing(Missing::Kind::duration, static_cast<std::uint32_t>(id));
    }
    Checked<std::uint32_t> quantity(Quantities id) const
    {
        if (const auto found = findQuantity(id)) {
            return *found;
        }
        return Missing(Missing::Kind::quantity, static_cast<std::uint32_t>(id));
    }
};

// One stored record. Its bins and therapies are ranges of the recording's
// shared arrays; of its sums the recording's constructor sets the histogram
// parts from the bins.
struct DenseRecord {
    Scope scope;
    Sums sums;
    std::uint32_t binsBegin = 0;
    std::uint32_t binsEnd = 0;
    std::uint32_t therapiesBegin = 0;
    std::uint32_t therapiesEnd = 0;
};

// Pulse limits of the per-day answers.
inline constexpr float highPulse = 90.0f;
inline constexpr float lowPulse = 40.0f;

class Evaluation;

// The evaluation of the whole recording that selections with one pair of
// times of day share, or why it could not be made.
struct RecordingEvaluation {
    std::shared_ptr<const Evaluation> evaluation; // null when it failed
    std::string error;
};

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
    const std::vector<TherapyTimes>& therapies() const { return therapies_; }
    const BinCount* binsBegin(const DenseRecord& record) const { return bins_.data() + record.binsBegin; }
    const BinCount* binsEnd(const DenseRecord& record) const { return bins_.data() + record.binsEnd; }
    const TherapyTimes* therapiesBegin(const DenseRecord& record) const { return therapies_.data() + record.therapiesBegin; }
    const TherapyTimes* therapiesEnd(const DenseRecord& record) const { return therapies_.data() + record.therapiesEnd; }

    // {earliest begin, latest end} of the records of positive length;
    // {1970-01-01, 1970-01-01} without one.
    const Period<DateTime>& period() const { return period_; }

    // The positions of the records whose scope, either end first, starts
    // within [lo, hi], in record order (found by binary search, so a short
    // window costs what it holds).
    void recordsStartingWithin(const DateTime& lo, const DateTime& hi, std::vector<std::uint32_t>& positions) const;

    // Evaluations of the whole recording made for earlier selections, by
    // their times of day (see recordingEvaluation in Evaluation.h). Kept with
    // the records they were made of, so that a new recording starts without.
    const RecordingEvaluation* cachedEvaluation(std::chrono::seconds beginTime, std::chrono::seconds endTime) const;
    void cacheEvaluation(std::chrono::seconds beginTime, std::chrono::seconds endTime,
                         RecordingEvaluation evaluation) const;

private:
    struct CachedEvaluation {
        std::chrono::seconds beginTime;
        std::chrono::seconds endTime;
        RecordingEvaluation value;
    };

    std::shared_ptr<const HistogramGrids> grids_;
    std::vector<DenseRecord> records_;
    std::vector<BinCount> bins_;
    std::vector<TherapyTimes> therapies_;
    Period<DateTime> period_;
    // (earlier end of the scope, position) in ascending order.
    std::vector<std::pair<DateTime, std::uint32_t>> byStart_;
    // Most recent last; a few pairs of times of day at most.
    mutable std::vector<CachedEvaluation> evaluations_;
};

// Sorts records into ScopeOrder; false when two have equal scopes.
bool orderByScope(std::vector<DenseRecord>& records);

} // namespace statistic
