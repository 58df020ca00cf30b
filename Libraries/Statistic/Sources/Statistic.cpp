#include "Statistic/Statistic.h"
#include "Statistic/Slots.h"

#include "Days.h"

#include "Time/Checked.h"

#include <limits>
#include <stdexcept>
#include <string>

namespace statistic {

namespace {

using std::chrono::seconds;

using byDay::oneDay;

std::string idText(std::uint32_t id) { return std::to_string(id); }

template <typename Id>
std::uint32_t raw(const Id& id)
{
    return static_cast<std::uint32_t>(id);
}

using byDay::distance;
using byDay::shifted;

// Sum of records in the given order, starting from a copy of the first: the
// same as adding the first to an empty record, without the per-entry inserts.
Record sumOf(const std::vector<const Record*>& records, std::size_t begin, std::size_t end)
{
    if (begin == end) {
        return Record();
    }
    Record sum(*records[begin]);
    for (std::size_t i = begin + 1; i < end; ++i) {
        accumulate(sum, *records[i]);
    }
    return sum;
}

} // namespace

Statistic::Statistic(const Period<DateTime>& period, const Record& record)
    : period_(period)
    , therapies_(record.therapies)
    , durations_(record.durations)
    , quantities_(record.quantities)
    , histograms_(record.histograms)
{
}

Statistic::Statistic(const Period<DateTime>& period, Record&& record)
    : period_(period)
    , therapies_(std::move(record.therapies))
    , durations_(std::move(record.durations))
    , quantities_(std::move(record.quantities))
    , histograms_(std::move(record.histograms))
{
}

std::optional<seconds> Statistic::findDuration(const Durations& id) const
{
    const Histogram* spO2 = findHistogram(Histograms::spO2);
    return derivedDuration(
        id,
        [this](Durations stored) -> std::optional<seconds> {
            const auto found = durations_.find(stored);
            return found == durations_.end() ? std::nullopt : std::optional<seconds>(found->second);
        },
        spO2 != nullptr ? std::optional<std::uint32_t>(spO2->samples().size()) : std::nullopt);
}

std::optional<std::uint32_t> Statistic::findQuantity(const Quantities& id) const
{
    return derivedQuantity(id, [this](Quantities stored) -> std::optional<std::uint32_t> {
        const auto found = quantities_.find(stored);
        return found == quantities_.end() ? std::nullopt : std::optional<std::uint32_t>(found->second);
    });
}

const Histogram* Statistic::findHistogram(const Histograms& id) const
{
    const auto found = histograms_.find(id);
    return found == histograms_.end() ? nullptr : &found->second;
}

seconds Statistic::duration(const Durations& id) const
{
    if (const auto value = findDuration(id)) {
        return *value;
    }
    throw std::out_of_range("Statistic contains no data for duration " + idText(raw(id)));
}

std::uint32_t Statistic::quantity(const Quantities& id) const
{
    if (const auto value = findQuantity(id)) {
        return *value;
    }
    throw std::out_of_range("Statistic contains no data for quantity " + idText(raw(id)));
}

const Histogram& Statistic::histogram(const Histograms& id) const
{
    if (const Histogram* found = findHistogram(id)) {
        return *found;
    }
    throw std::out_of_range("Statistic contains no data for histogram " + idText(raw(id)));
}

Statistic::View::View(const Period<DateTime>& period, const Filter<Scope>& filter)
    : period_(period)
    , filter_(filter)
    , statistic_(period, Record())
{
}

void Statistic::View::reset(const Period<DateTime>& period, const Filter<Scope>& filter)
{
    period_ = period;
    filter_ = filter;
    statistic_ = Statistic(period, Record());
    dailyStatistic_.clear();
}

void Statistic::View::view(const Records& records)
{
    const bool forward = period_.first <= period_.second;
    const seconds step = forward ? oneDay : -oneDay;
    // Refuses an overlong period before anything changes.
    const std::vector<Period<DateTime>> days = period_.split(step);

    // One pass over the map: the records of the whole period, in map order.
    // Every day lies inside the period, so no other record can count for one.
    const DateTime lo = forward ? period_.first : period_.second;
    const DateTime hi = forward ? period_.second : period_.first;
    const Filter<Scope> inPeriod = filter::period(period_);
    std::vector<const Scope*> scopes;
    std::vector<const Record*> accepted;
    for (const auto& [scope, record] : records) {
        if (accepts(filter_, scope) && inPeriod(scope)) {
            scopes.push_back(&scope);
            accepted.push_back(&record);
        }
    }

    statistic_ = Statistic(period_, sumOf(accepted, 0, accepted.size()));

    // The days that hold each record. A scope lies wholly inside at most two
    // neighbouring days (two only when it is a single instant on their common
    // bound); the candidates follow from its distance to the starting end.
    const std::size_t dayCount = days.size();
    std::vector<std::uint32_t> dayOf;
    std::vector<std::uint32_t> recordOf;
    std::vector<std::uint32_t> perDay(dayCount + 1, 0);
    for (std::size_t r = 0; r < scopes.size(); ++r) {
        const Scope& scope = *scopes[r];
        const DateTime smin = scope.end < scope.begin ? scope.end : scope.begin;
        const DateTime smax = scope.end < scope.begin ? scope.begin : scope.end;
        const std::uint64_t offset = (forward ? distance(lo, smin) : distance(smax, hi)).count();
        const std::uint64_t candidate = offset / static_cast<std::uint64_t>(oneDay.count());
        for (std::uint64_t d = candidate == 0 ? 0 : candidate - 1; d <= candidate && d < dayCount; ++d) {
            const Period<DateTime>& piece = days[static_cast<std::size_t>(d)];
            const DateTime dmin = forward ? piece.first : piece.second;
            const DateTime dmax = forward ? piece.second : piece.first;
            if (dmin <= smin && smax <= dmax) {
                dayOf.push_back(static_cast<std::uint32_t>(d));
                recordOf.push_back(static_cast<std::uint32_t>(r));
                ++perDay[static_cast<std::size_t>(d) + 1];
            }
        }
    }
    // Counting sort by day keeps the map order within each day.
    for (std::size_t d = 0; d < dayCount; ++d) {
        perDay[d + 1] += perDay[d];
    }
    std::vector<const Record*> byDay(dayOf.size());
    {
        std::vector<std::uint32_t> next(perDay.begin(), perDay.end() - 1);
        for (std::size_t e = 0; e < dayOf.size(); ++e) {
            byDay[next[dayOf[e]]++] = accepted[recordOf[e]];
        }
    }

    dailyStatistic_.reserve(dailyStatistic_.size() + dayCount);
    for (std::size_t d = 0; d < dayCount; ++d) {
        // Each day spans a whole day from its start, also the shortened last.
        const Period<DateTime> dayPeriod{days[d].first, shifted(days[d].first, step)};
        dailyStatistic_.emplace_back(dayPeriod, sumOf(byDay, perDay[d], perDay[d + 1]));
    }
}

std::pair<Period<DateTime>, std::uint32_t> Statistic::View::bestOfDays(const std::uint32_t& days,
                                                                       const Filter<Statistic>& filter) const
{
    std::vector<std::uint8_t> accepted(dailyStatistic_.size());
    for (std::size_t i = 0; i < accepted.size(); ++i) {
        accepted[i] = accepts(filter, dailyStatistic_[i]) ? 1 : 0;
    }
    return byDay::bestWindow(period_, days, accepted);
}

namespace filter {

Filter<Statistic> duration(const Durations& id, const seconds& minimum, const seconds& maximum)
{
    return [id, minimum, maximum](const Statistic& statistic) {
        const seconds value = statistic.findDuration(id).value_or(seconds(0));
        return minimum <= value && value <= maximum;
    };
}

} // namespace filter

} // namespace statistic
