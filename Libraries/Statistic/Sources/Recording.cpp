/*
 * Holds a recording in dense form: records, their histogram bins and their therapies in shared
 * vectors, with bucket grids that number each slot's distinct binned values. The constructor
 * derives per-record sums from the bins and builds an index of records by start, which
 * recordsStartingWithin searches for the evaluator. HistogramCounts reads a view's flat counts
 * through a grid's ranks. A small cache keyed by times of day keeps the results of
 * recordingEvaluation.
 */
#include "Statistic/Recording.h"

#include "Statistic/Samples.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <utility>

namespace statistic {

BucketGrid::BucketGrid(range::Range<float> buckets)
    : buckets_(std::move(buckets))
{
    const std::size_t points = buckets_.size();
    if (points > maxBucketPoints) {
        throw std::invalid_argument("A bucket grid of " + std::to_string(points) + " points is too large");
    }
    // The value each point is counted at: the point its own value finds, as
    // Histogram::bin places it.
    std::vector<float> binned(points);
    for (std::size_t i = 0; i < points; ++i) {
        // Each point is replaced by the point its own value finds, so values_ lists only what
        // Histogram::bin can produce, and several points may share a rank.
        binned[i] = buckets_.at(buckets_.find(buckets_.at(i)).index);
    }
    values_ = binned;
    std::sort(values_.begin(), values_.end());
    values_.erase(std::unique(values_.begin(), values_.end()), values_.end());
    rankOfPoint_.resize(points);
    for (std::size_t i = 0; i < points; ++i) {
        // rankOfPoint_ maps each point to the index of its binned value among the sorted distinct
        // values.
        const auto at = std::lower_bound(values_.begin(), values_.end(), binned[i]);
        rankOfPoint_[i] = static_cast<std::uint16_t>(at - values_.begin());
    }
    // True when the ranks never decrease in point order.
    ranksAscend_ = std::is_sorted(rankOfPoint_.begin(), rankOfPoint_.end());
}

HistogramGrids::HistogramGrids(std::array<std::optional<BucketGrid>, histogramSlots.size()> grids)
    : grids_(std::move(grids))
{
    for (std::size_t slot = 0; slot < grids_.size(); ++slot) {
        const std::size_t values = grids_[slot] ? grids_[slot]->valueCount() : 0;
        // Prefix sums over the slots' value counts: slots with 3, no and 5 values start at 0, 3
        // and 3, for 8 values in all.
        offsets_[slot + 1] = offsets_[slot] + values;
        if (grids_[slot]) {
            // One bit per slot that has a grid.
            defined_ |= 1U << slot;
        }
    }
}

float HistogramCounts::percentile(std::uint32_t rank) const
{
    return findPercentile(rank).value();
}

Checked<float> HistogramCounts::findPercentile(std::uint32_t rank) const
{
    const Checked<PercentileRanks> ranks = findPercentileRanks(size_, rank);
    if (!ranks.ok()) {
        return ranks.missing();
    }
    const PercentileRanks& at = *ranks;
    float low = 0.0f;
    std::uint64_t seen = 0;
    // Walks the cumulative counts over ascending values. low is the value whose samples contain
    // rank at.low, and the first value whose running total passes at.high ends the walk. Counts 2,
    // 3 at values 10, 20 with ranks 1 and 2 give low 10 and high 20.
    for (std::size_t r = 0; r < grid_.valueCount(); ++r) {
        const std::uint64_t before = seen;
        seen += counts_[r];
        if (before <= at.low && at.low < seen) {
            low = grid_.value(r);
        }
        if (at.high < seen) {
            return percentileMidpoint(low, grid_.value(r));
        }
    }
    // Reached only when the counts sum to no more than at.high.
    throw std::logic_error("Histogram lost its samples");
}

std::uint32_t HistogramCounts::countBelow(float limit) const
{
    std::uint32_t sum = 0;
    // Values ascend, so the walk stops at the first value not below limit; values equal to limit
    // are not counted.
    for (std::size_t r = 0; r < grid_.valueCount() && grid_.value(r) < limit; ++r) {
        sum += counts_[r];
    }
    return sum;
}

std::uint32_t HistogramCounts::countAbove(float limit) const
{
    std::uint32_t sum = 0;
    // Walks down from the highest value and stops at the first one not above limit; values equal
    // to limit are not counted.
    for (std::size_t r = grid_.valueCount(); r > 0 && grid_.value(r - 1) > limit; --r) {
        sum += counts_[r - 1];
    }
    return sum;
}

namespace {

// Distinct pairs of times of day a host selects with are few (midnight,
// noon); more are evaluated again when they come back.
constexpr std::size_t cachedEvaluations = 4;

// Works like period() but over every record: only records whose end comes after their begin count,
// and with none the result is the default pair.
Period<DateTime> spanOf(const std::vector<DenseRecord>& records)
{
    bool any = false;
    Period<DateTime> result{DateTime(), DateTime()};
    for (const DenseRecord& record : records) {
        const Scope& scope = record.scope;
        if (scope.end <= scope.begin) {
            continue;
        }
        if (!any) {
            result = {scope.begin, scope.end};
            any = true;
            continue;
        }
        result.first = std::min(result.first, scope.begin);
        result.second = std::max(result.second, scope.end);
    }
    return result;
}

} // namespace

Recording::Recording()
    : grids_(std::make_shared<const HistogramGrids>())
    , period_{DateTime(), DateTime()}
{
}

Recording::Recording(std::shared_ptr<const HistogramGrids> grids, std::vector<DenseRecord> records,
                     std::vector<BinCount> bins, std::vector<TherapyTimes> therapies)
    : grids_(std::move(grids))
    , records_(std::move(records))
    , bins_(std::move(bins))
    , therapies_(std::move(therapies))
    , period_(spanOf(records_))
{
    const BucketGrid* pulse = grids_->grid(slot::pulse);
    const std::uint32_t defined = grids_->defined();
    byStart_.reserve(records_.size());
    for (std::size_t r = 0; r < records_.size(); ++r) {
        DenseRecord& record = records_[r];
        Sums& sums = record.sums;
        // The sums are recomputed from the bins, overwriting what the records held, and every
        // record is marked with the grids' defined slots.
        sums.spO2Samples = sums.pulseAbove90 = sums.pulseBelow40 = 0;
        sums.histograms = defined;
        for (const BinCount* bin = binsBegin(record); bin != binsEnd(record); ++bin) {
            if (bin->slot == slot::spO2) {
                sums.spO2Samples += bin->count;
            } else if (bin->slot == slot::pulse && pulse != nullptr) {
                // Pulse bins are classified by the value at their rank; without a pulse grid both
                // pulse sums stay zero.
                const float value = pulse->value(bin->rank);
                sums.pulseAbove90 += value > highPulse ? bin->count : 0;
                sums.pulseBelow40 += value < lowPulse ? bin->count : 0;
            }
        }
        // Keyed by the earlier end, since a scope may hold its end before its begin; equal starts
        // sort by index.
        byStart_.emplace_back(std::min(record.scope.begin, record.scope.end), static_cast<std::uint32_t>(r));
    }
    // Records come in session order, which is mostly time order already.
    if (!std::is_sorted(byStart_.begin(), byStart_.end())) {
        std::sort(byStart_.begin(), byStart_.end());
    }
}

void Recording::recordsStartingWithin(const DateTime& lo, const DateTime& hi,
                                      std::vector<std::uint32_t>& positions) const
{
    positions.clear();
    if (hi < lo) {
        return;
    }
    const auto earlier = [](const std::pair<DateTime, std::uint32_t>& a, const DateTime& t) { return a.first < t; };
    const auto later = [](const DateTime& t, const std::pair<DateTime, std::uint32_t>& a) { return t < a.first; };
    // Inclusive at both ends: lower_bound finds the first start not before lo, and upper_bound the
    // first start after hi.
    const auto first = std::lower_bound(byStart_.begin(), byStart_.end(), lo, earlier);
    const auto last = std::upper_bound(first, byStart_.end(), hi, later);
    positions.reserve(static_cast<std::size_t>(last - first));
    for (auto at = first; at != last; ++at) {
        positions.push_back(at->second);
    }
    // Restores record order, which the evaluator's passes depend on.
    if (!std::is_sorted(positions.begin(), positions.end())) {
        std::sort(positions.begin(), positions.end());
    }
}

const RecordingEvaluation* Recording::cachedEvaluation(std::chrono::seconds beginTime,
                                                       std::chrono::seconds endTime) const
{
    // The returned pointer points into evaluations_, so a later cacheEvaluation may invalidate it;
    // recordingEvaluation copies the value at once.
    for (const CachedEvaluation& cached : evaluations_) {
        if (cached.beginTime == beginTime && cached.endTime == endTime) {
            return &cached.value;
        }
    }
    return nullptr;
}

void Recording::cacheEvaluation(std::chrono::seconds beginTime, std::chrono::seconds endTime,
                                RecordingEvaluation evaluation) const
{
    // Room first: a shortage here leaves the kept evaluations as they were.
    evaluations_.reserve(cachedEvaluations);
    // The oldest entry leaves first. There is no check for duplicates, so callers cache only after
    // a miss.
    if (evaluations_.size() == cachedEvaluations) {
        evaluations_.erase(evaluations_.begin());
    }
    // Capacity is reserved and at most three entries remain here, so this push_back does not
    // reallocate.
    evaluations_.push_back(CachedEvaluation{beginTime, endTime, std::move(evaluation)});
}

bool orderByScope(std::vector<DenseRecord>& records)
{
    const ScopeOrder before;
    const auto less = [&before](const DenseRecord& a, const DenseRecord& b) { return before(a.scope, b.scope); };
    // The sort is skipped when the records are already in order; std::sort does not keep equal
    // scopes in their former order.
    if (!std::is_sorted(records.begin(), records.end(), less)) {
        std::sort(records.begin(), records.end(), less);
    }
    // True only when each record is strictly before the next, so no two scopes are equal under
    // ScopeOrder.
    return std::adjacent_find(records.begin(), records.end(), [&before](const DenseRecord& a, const DenseRecord& b) {
               return !before(a.scope, b.scope);
           }) == records.end();
}

} // namespace statistic
