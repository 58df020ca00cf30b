/*
 * Builds small Recording values for tests from records added one at a time. record() appends a
 * DenseRecord, an empty bin list and an empty therapy list at the same index, and the chaining
 * setters write into those three parallel vectors by that index. build() flattens the per-record
 * bins and therapies into two shared arrays, gives each record half-open begin/end ranges into
 * them, orders the records by scope and hands everything to Recording along with one grid shared
 * by every histogram slot. build() leaves the fixture unchanged, so it can be called several
 * times.
 */
#pragma once

// Dense recordings for tests, written record by record: durations, counters,
// samples by value over one grid of the points 0 to 300 for every
// histogram, and therapies.

#include "Statistic/Recording.h"
#include "TestHelpers.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

namespace stattest {

class RecordingFixture {
public:
    RecordingFixture()
    {
        // One grid per histogram slot, all alike, so any histogram id given to samples() finds the
        // points 0 to 300 in steps of one.
        std::array<std::optional<statistic::BucketGrid>, statistic::histogramSlots.size()> grids;
        for (auto& grid : grids) {
            grid.emplace(buckets({{0, 1, 300}}));
        }
        grids_ = std::make_shared<const statistic::HistogramGrids>(std::move(grids));
    }

    // A record of one program from `begin` to `end`, firmware 1.5.2.
    std::size_t record(const statistic::DateTime& begin, const statistic::DateTime& end, std::uint32_t program)
    {
        // The scope starts with session 0 and no mode; session() can change it afterwards. The
        // returned index is the `r` every other setter takes, and those setters do not check its
        // range.
        statistic::DenseRecord& record = records_.emplace_back();
        record.scope = statistic::Scope{0, begin, end, Version{1, 5, 2}, program, std::nullopt};
        bins_.emplace_back();
        therapies_.emplace_back();
        return records_.size() - 1;
    }
    RecordingFixture& session(std::size_t r, std::uint32_t session)
    {
        records_[r].scope.session = session;
        return *this;
    }
    RecordingFixture& duration(std::size_t r, statistic::Durations id, long long seconds)
    {
        records_[r].sums.durations.set(slot(statistic::durationSlots, id), std::chrono::seconds(seconds));
        return *this;
    }
    RecordingFixture& quantity(std::size_t r, statistic::Quantities id, std::uint32_t count)
    {
        records_[r].sums.quantities.set(slot(statistic::quantitySlots, id), count);
        return *this;
    }
    // Samples at whole values from 0 to 300.
    RecordingFixture& samples(std::size_t r, statistic::Histograms id, const std::vector<std::pair<int, std::uint32_t>>& counted)
    {
        for (const auto& [value, count] : counted) {
            // The value is stored directly as the rank, which matches the grid only because its
            // points are 0, 1, ..., 300; the cast truncates any value outside 0 to 65535. Repeated
            // values are kept as separate entries.
            bins_[r].push_back(statistic::BinCount{static_cast<std::uint16_t>(slot(statistic::histogramSlots, id)),
                                                   static_cast<std::uint16_t>(value), count});
        }
        return *this;
    }
    RecordingFixture& therapy(std::size_t r, long long begin, long long end)
    {
        therapies_[r].push_back({std::chrono::seconds(begin), std::chrono::seconds(end)});
        return *this;
    }

    statistic::Recording build() const
    {
        std::vector<statistic::DenseRecord> records = records_;
        std::vector<statistic::BinCount> bins;
        std::vector<statistic::TherapyTimes> therapies;
        for (std::size_t r = 0; r < records.size(); ++r) {
            std::vector<statistic::BinCount> own = bins_[r];
            // Each record's bins are sorted by slot, then rank, so its range is ordered whatever
            // order samples() was called in.
            std::sort(own.begin(), own.end(), [](const auto& a, const auto& b) {
                return a.slot != b.slot ? a.slot < b.slot : a.rank < b.rank;
            });
            // The ranges are set before the records are reordered below, so each record carries
            // its own ranges with it.
            records[r].binsBegin = static_cast<std::uint32_t>(bins.size());
            bins.insert(bins.end(), own.begin(), own.end());
            records[r].binsEnd = static_cast<std::uint32_t>(bins.size());
            records[r].therapiesBegin = static_cast<std::uint32_t>(therapies.size());
            therapies.insert(therapies.end(), therapies_[r].begin(), therapies_[r].end());
            records[r].therapiesEnd = static_cast<std::uint32_t>(therapies.size());
        }
        // Two records with equal scopes are refused rather than built.
        if (!statistic::orderByScope(records)) {
            throw std::logic_error("two records of one scope");
        }
        return statistic::Recording(grids_, std::move(records), std::move(bins), std::move(therapies));
    }

private:
    template <typename Id, std::size_t N>
    static std::size_t slot(const std::array<Id, N>& slots, Id id)
    {
        // An id missing from the slot table throws, so a test cannot write into a slot that does
        // not belong to it.
        const auto found = statistic::slotOf(slots, id);
        if (!found) {
            throw std::logic_error("not a slot");
        }
        return *found;
    }

    std::shared_ptr<const statistic::HistogramGrids> grids_;
    std::vector<statistic::DenseRecord> records_;
    std::vector<std::vector<statistic::BinCount>> bins_;
    std::vector<std::vector<statistic::TherapyTimes>> therapies_;
};

} // namespace stattest
