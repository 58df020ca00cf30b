/*
 * A Statistic holds one period with the therapies, durations, quantities and histograms of a
 * Record. It answers lookups as optionals or pointers through find*, or by throwing out_of_range.
 * Statistic::View aggregates a map of Scope to Record: view() keeps the records that pass its
 * filter and lie inside its period, and sums them all into one Statistic. It also splits the
 * period into day steps of 86400 s and sums each day into its own Statistic. bestOfDays() slides a
 * window of whole days over those daily statistics, counting the days that pass a second filter.
 * view() appends days, and reset() is what empties them between uses.
 */
#include "Statistic/Statistic.h"

#include "Time/Checked.h"

#include <limits>
#include <stdexcept>
#include <string>

namespace statistic {

namespace {

using std::chrono::seconds;

constexpr std::int64_t secondsPerDay = 86400;

std::string idText(std::uint32_t id) { return std::to_string(id); }

template <typename Id>
std::uint32_t raw(const Id& id)
{
    // The enumerator as its underlying number, for messages.
    return static_cast<std::uint32_t>(id);
}

// The instant moved by `amount` seconds, held at the ends of the 64-bit
// range: periods can come from corrupt or hostile data.
DateTime shifted(const DateTime& t, std::int64_t amount)
{
    return DateTime(rtc::saturatedAdd(t.timestamp(), seconds(amount)));
}

std::uint64_t distance(const DateTime& from, const DateTime& to)
{
    // Unsigned difference of the counts, exact for from <= to across the whole int64 range: from
    // -2^63 to 2^63-1 gives 2^64-1.
    return static_cast<std::uint64_t>(to.count()) - static_cast<std::uint64_t>(from.count());
}

// Sum of records in the given order, starting from a copy of the first: the
// same as adding the first to an empty record, without the per-entry inserts.
Record sumOf(const std::vector<const Record*>& records, std::size_t begin, std::size_t end)
{
    // The half-open range [begin, end) of the vector; an empty range gives a default Record.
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

// Copies the record's four collections; the rvalue overload below moves them instead.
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
    switch (id) {
    case Durations::spO2SampleDuration: {
        // Derived from the SpO2 histogram at one second per stored sample, and absent when there
        // is no such histogram.
        const Histogram* spO2 = findHistogram(Histograms::spO2);
        if (spO2 == nullptr) {
            return std::nullopt;
        }
        return seconds(spO2->samples().size());
    }
    case Durations::netUsageDuration: {
        const auto usage = durations_.find(Durations::usageDuration);
        // Net usage needs a usage entry; without a deducted entry it is usage alone.
        if (usage == durations_.end()) {
            return std::nullopt;
        }
        const auto deducted = durations_.find(Durations::deductedDuration);
        if (deducted == durations_.end()) {
            return usage->second;
        }
        // Two's-complement difference: stored values are far from the limits,
        // and a wrapped result is no worse than an undefined one.
        return seconds(static_cast<std::int64_t>(static_cast<std::uint64_t>(usage->second.count()) -
                                                 static_cast<std::uint64_t>(deducted->second.count())));
    }
    default: {
        const auto found = durations_.find(id);
        if (found == durations_.end()) {
            return std::nullopt;
        }
        return found->second;
    }
    }
}

std::optional<std::uint32_t> Statistic::findQuantity(const Quantities& id) const
{
    // stored reads a raw map entry. difference subtracts a part from the recorded base and is
    // empty if either is absent.
    const auto stored = [this](Quantities q) -> std::optional<std::uint32_t> {
        const auto found = quantities_.find(q);
        if (found == quantities_.end()) {
            return std::nullopt;
        }
        return found->second;
    };
    const auto difference = [&stored](Quantities subtracted) -> std::optional<std::uint32_t> {
        const auto base = stored(Quantities::recordedBaseCount);
        const auto part = stored(subtracted);
        if (!base || !part) {
            return std::nullopt;
        }
        return *base - *part; // wraps modulo 2^32, as recorded
    };
    switch (id) {
    // baseCount and secondBaseCount both answer with the recorded base.
    case Quantities::baseCount:
    case Quantities::secondBaseCount:
        return stored(Quantities::recordedBaseCount);
    case Quantities::baseWithoutPartD:
        return difference(Quantities::partCountD);
    case Quantities::baseWithoutSecondPart:
        return difference(Quantities::secondPartCount);
    default:
        return stored(id);
    }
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
    // The message has the same form Missing writes for a duration, quantity or histogram.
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

// Starts with an empty total and no days until view() runs.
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
    // Totals are emptied and days cleared, so a following view() starts afresh.
    statistic_ = Statistic(period, Record());
    dailyStatistic_.clear();
}

void Statistic::View::view(const Records& records)
{
    // A period may run backward, with first after second; days then step by -86400 s from first.
    const bool forward = period_.first <= period_.second;
    const std::int64_t step = forward ? secondsPerDay : -secondsPerDay;
    // Refuses an overlong period before anything changes.
    const std::vector<Period<DateTime>> days = period_.split(seconds(step));

    // One pass over the map: the records of the whole period, in map order.
    // Every day lies inside the period, so no other record can count for one.
    const DateTime lo = forward ? period_.first : period_.second;
    // lo and hi are the earlier and later ends, whatever the direction.
    const DateTime hi = forward ? period_.second : period_.first;
    const Filter<Scope> inPeriod = filter::period(period_);
    std::vector<const Scope*> scopes;
    std::vector<const Record*> accepted;
    // scopes and accepted stay parallel: index r names the same record in both, in the map's
    // order.
    for (const auto& [scope, record] : records) {
        if (accepts(filter_, scope) && inPeriod(scope)) {
            scopes.push_back(&scope);
            accepted.push_back(&record);
        }
    }

    // The total covers every accepted record, including any that lies wholly inside no single day.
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
        // The scope's bounds are ordered first, since end may precede begin.
        const DateTime smin = scope.end < scope.begin ? scope.end : scope.begin;
        const DateTime smax = scope.end < scope.begin ? scope.begin : scope.end;
        // The distance is measured from the starting end: to the earlier bound going forward, from
        // the later bound going backward. The candidate day is offset / 86400, so 90000 s gives 1
        // and days 0 and 1 are tested; the d < dayCount test drops candidates past the last day.
        const std::uint64_t offset = forward ? distance(lo, smin) : distance(smax, hi);
        const std::uint64_t candidate = offset / static_cast<std::uint64_t>(secondsPerDay);
        for (std::uint64_t d = candidate == 0 ? 0 : candidate - 1; d <= candidate && d < dayCount; ++d) {
            const Period<DateTime>& piece = days[static_cast<std::size_t>(d)];
            const DateTime dmin = forward ? piece.first : piece.second;
            const DateTime dmax = forward ? piece.second : piece.first;
            // A record counts for a day only when it lies wholly inside it. perDay is shifted by
            // one so that its prefix sums become start offsets.
            if (dmin <= smin && smax <= dmax) {
                dayOf.push_back(static_cast<std::uint32_t>(d));
                recordOf.push_back(static_cast<std::uint32_t>(r));
                ++perDay[static_cast<std::size_t>(d) + 1];
            }
        }
    }
    // Counting sort by day keeps the map order within each day.
    for (std::size_t d = 0; d < dayCount; ++d) {
        // Afterwards perDay[d] is where day d starts in byDay and perDay[dayCount] is the total
        // number of entries; counts 2,0,1 become offsets 0,2,2,3.
        perDay[d + 1] += perDay[d];
    }
    std::vector<const Record*> byDay(dayOf.size());
    {
        // next holds a write cursor per day starting at that day's offset, and entries are placed
        // in the order they were found.
        std::vector<std::uint32_t> next(perDay.begin(), perDay.end() - 1);
        for (std::size_t e = 0; e < dayOf.size(); ++e) {
            byDay[next[dayOf[e]]++] = accepted[recordOf[e]];
        }
    }

    // Days are appended to any already held; reset() clears them.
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
    // A zero window or a view without days is refused with invalid_argument.
    if (days == 0) {
        throw std::invalid_argument("Window size is zero");
    }
    if (dailyStatistic_.empty()) {
        throw std::invalid_argument("View has no days to choose a window from");
    }
    const bool backward = period_.second < period_.first;
    const std::int64_t sign = backward ? -1 : 1;
    const DateTime& f = period_.first;

    const std::size_t n = dailyStatistic_.size();
    // flags[i] is 1 when day i passes the filter.
    std::vector<std::uint8_t> flags(n);
    for (std::size_t i = 0; i < n; ++i) {
        flags[i] = accepts(filter, dailyStatistic_[i]) ? 1 : 0;
    }

    // The first window runs `days` days from the starting end, shortened to
    // the period.
    const std::uint64_t windowSeconds = static_cast<std::uint64_t>(days) * secondsPerDay;
    const DateTime& other = period_.second;
    // The first window ends days*86400 s from first, or at the period's other end when that is
    // nearer; a 2.5-day period with a 7-day window gives the whole period.
    const DateTime firstEnd =
        windowSeconds >= (backward ? distance(other, f) : distance(f, other))
            ? other
            : shifted(f, sign * static_cast<std::int64_t>(windowSeconds));
    // best starts as the first window with its count. A later window replaces it only on a
    // strictly higher count, so ties keep the earliest.
    std::pair<Period<DateTime>, std::uint32_t> best{Period<DateTime>{f, firstEnd}, 0};

    const std::size_t w = days;
    std::uint32_t count = 0;
    // Counts the passing days among the first min(days, n).
    for (std::size_t i = 0; i < w && i < n; ++i) {
        increment(count, flags[i]);
    }
    best.second = count;
    // Window i covers days i to i+w-1: the day that leaves is subtracted and the day that enters
    // is added. With w 3 and flags 1,0,1,1,1 the counts are 2, 2, 3, so the window from day 2 to
    // day 5 wins with 3. The loop runs only when there are more days than w.
    for (std::size_t i = 1; w < n && i <= n - w; ++i) {
        decrement(count, flags[i - 1]);
        increment(count, flags[i + w - 1]);
        if (count > best.second) {
            // Later windows always span w whole days measured from first and are not shortened to
            // the period.
            const auto at = [&](std::uint64_t dayNumber) {
                return shifted(f, sign * static_cast<std::int64_t>(dayNumber * secondsPerDay));
            };
            best = {Period<DateTime>{at(i), at(i + w)}, count};
        }
    }
    return best;
}

namespace filter {

Filter<Statistic> duration(const Durations& id, const seconds& minimum, const seconds& maximum)
{
    // An absent duration counts as 0 s, so a range that reaches 0 accepts statistics without it;
    // both bounds are inclusive.
    return [id, minimum, maximum](const Statistic& statistic) {
        const seconds value = statistic.findDuration(id).value_or(seconds(0));
        return minimum <= value && value <= maximum;
    };
}

} // namespace filter

} // namespace statistic
