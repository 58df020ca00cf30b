#pragma once

#include "Statistic/DateTime.h"
#include "Statistic/Filter.h"
#include "Statistic/Histogram.h"
#include "Statistic/Ids.h"
#include "Statistic/Record.h"
#include "Statistic/Scope.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace statistic {

// The sum of the records of one stretch of time. Lookups of missing data
// throw std::out_of_range naming the requested id; a few durations and
// counters are always derived from stored ones.
class Statistic {
public:
    class View;

    Statistic(const Period<DateTime>& period, const Record& record);
    Statistic(const Period<DateTime>& period, Record&& record);

    const Period<DateTime>& period() const { return period_; }
    const std::vector<Period<TimeOfDay>>& therapies() const { return therapies_; }

    std::chrono::seconds duration(const Durations& id) const;
    std::uint32_t quantity(const Quantities& id) const;
    const Histogram& histogram(const Histograms& id) const;

    // The lookups without the error: nothing when the data is missing.
    std::optional<std::chrono::seconds> findDuration(const Durations& id) const;
    std::optional<std::uint32_t> findQuantity(const Quantities& id) const;
    const Histogram* findHistogram(const Histograms& id) const;

private:
    Period<DateTime> period_;
    std::vector<Period<TimeOfDay>> therapies_;
    std::map<Durations, std::chrono::seconds> durations_;
    std::map<Quantities, std::uint32_t> quantities_;
    std::map<Histograms, Histogram> histograms_;
};

// The records evaluated over one period and scope filter: one statistic for
// the whole period and one per day.
class Statistic::View {
public:
    View(const Period<DateTime>& period, const Filter<Scope>& filter);
    virtual ~View() = default;
    View(const View&) = default;
    View(View&&) = default;
    View& operator=(const View&) = default;
    View& operator=(View&&) = default;

    const Period<DateTime>& period() const { return period_; }
    const Filter<Scope>& filter() const { return filter_; }
    const Statistic& statistic() const { return statistic_; }
    const std::vector<Statistic>& dailyStatistic() const { return dailyStatistic_; }

    // Sums the records for the whole period and for each day. Days are cut
    // from `first` towards `second`; a record counts for a day only when its
    // scope lies wholly inside that day, bounds included. Appends to the days
    // already held: reset() before each call.
    void view(const Records& records);

    void reset(const Period<DateTime>& period, const Filter<Scope>& filter);

    // The window of `days` consecutive days with the most days that `filter`
    // accepts; among equal windows the first in day order. Throws
    // std::invalid_argument for a zero window or a view without days.
    std::pair<Period<DateTime>, std::uint32_t> bestOfDays(const std::uint32_t& days,
                                                          const Filter<Statistic>& filter) const;

private:
    Period<DateTime> period_;
    Filter<Scope> filter_;
    Statistic statistic_;
    std::vector<Statistic> dailyStatistic_;
};

namespace filter {

// Statistics whose duration `id` lies in [minimum, maximum]; a statistic
// without that duration counts as 0 s.
Filter<Statistic> duration(const Durations& id, const std::chrono::seconds& minimum,
                           const std::chrono::seconds& maximum);

} // namespace filter

} // namespace statistic
