/*
 * Checks the record-map helpers in statistic: ScopeOrder, the scope filters, and the period and
 * summarize functions over Records. Records is a map keyed by Scope, so ScopeOrder fixes both
 * iteration order and the order in which summarize appends therapies. Filters select scopes by
 * period, program, mode or session and combine with &. period spans only accepted records of
 * positive length, while summarize adds up every accepted record and throws on overflow or on
 * differing histogram buckets.
 */
#include "Statistic/Record.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <vector>

namespace {

using statistic::DateTime;
using statistic::Durations;
using statistic::Filter;
using statistic::Histograms;
using statistic::Period;
using statistic::Quantities;
using statistic::Record;
using statistic::Records;
using statistic::Scope;
using statistic::ScopeOrder;
using stattest::at;
using stattest::buckets;
using stattest::tod;
using namespace std::chrono_literals;

// Builds a scope with session 1, version 1.5.2, the given ends and an optional program, and no
// mode.
Scope scope(DateTime begin, DateTime end, std::optional<std::uint32_t> program = std::nullopt)
{
    Scope s;
    s.session = 1;
    s.begin = begin;
    s.end = end;
    s.version = Version{1, 5, 2};
    s.program = program;
    return s;
}

// Each entry must sort after every earlier one. Session counts most, then begin, end, version,
// program and mode. Within program and mode an absent value sorts first, and an empty mode counts
// as present.
TEST(ScopeOrder, ComparesFieldByFieldWithAbsentValuesFirst)
{
    const Scope base = scope(at(2021, 1, 1), at(2021, 1, 2));
    std::vector<Scope> ascending;
    ascending.push_back(base);
    Scope s = base;
    s.mode = "";
    ascending.push_back(s); // an empty mode is present
    s.mode = "a";
    ascending.push_back(s);
    s.mode = "ab";
    ascending.push_back(s);
    s.mode = "\xff"; // bytes compare unsigned
    ascending.push_back(s);
    s = base;
    s.program = 0;
    ascending.push_back(s);
    s.program = 4;
    ascending.push_back(s);
    s = base;
    s.version = Version{1, 6, 0};
    ascending.push_back(s);
    s = base;
    s.end = at(2021, 1, 3);
    ascending.push_back(s);
    s = base;
    s.begin = at(2021, 1, 1, 0, 0, 1);
    s.end = at(2020, 1, 1);
    ascending.push_back(s);
    s = base;
    s.session = 2;
    s.begin = at(2000, 1, 1);
    ascending.push_back(s);

    // Checks that the order is irreflexive, strict in both directions, and consistent with ==.
    const ScopeOrder less;
    for (std::size_t i = 0; i < ascending.size(); ++i) {
        EXPECT_FALSE(less(ascending[i], ascending[i])) << i;
        EXPECT_EQ(ascending[i], ascending[i]);
        for (std::size_t j = i + 1; j < ascending.size(); ++j) {
            EXPECT_TRUE(less(ascending[i], ascending[j])) << i << " < " << j;
            EXPECT_FALSE(less(ascending[j], ascending[i])) << j << " !< " << i;
            EXPECT_NE(ascending[i], ascending[j]) << i << " != " << j;
        }
    }
}

TEST(ScopeFilters, AcceptWhatTheyName)
{
    const DateTime t1 = at(2021, 1, 1);
    const DateTime t2 = at(2021, 1, 2);
    const Scope inside = scope(t1, t2, 1);
    Scope reversedInside = scope(t2, t1);
    reversedInside.mode = "night";
    const Scope early = scope(t1 - 1s, t2);
    const Scope late = scope(t1, t2 + 1s);
    const Scope instant = scope(at(2021, 1, 1, 12), at(2021, 1, 1, 12), 2);

    // Each form names the same day: a Period in either order, two instants, or a start with a
    // signed length. A scope is accepted when both of its ends lie inside, bounds included, so a
    // scope 1s over either end is rejected.
    for (const auto& f : {statistic::filter::period({t1, t2}), statistic::filter::period({t2, t1}),
                          statistic::filter::period(t2, t1), statistic::filter::period(t1, 86400s),
                          statistic::filter::period(t2, -86400s)}) {
        EXPECT_TRUE(f(inside));
        EXPECT_TRUE(f(reversedInside));
        EXPECT_TRUE(f(instant));
        EXPECT_FALSE(f(early));
        EXPECT_FALSE(f(late));
    }
    EXPECT_TRUE(statistic::filter::program(1)(inside));
    EXPECT_FALSE(statistic::filter::program(1)(instant));
    // A scope with no program never matches a program filter.
    EXPECT_FALSE(statistic::filter::program(1)(reversedInside)); // no program
    EXPECT_TRUE(statistic::filter::mode("night")(reversedInside));
    EXPECT_FALSE(statistic::filter::mode("night")(inside));
    EXPECT_TRUE(statistic::filter::session(1)(inside));
    EXPECT_FALSE(statistic::filter::session(0)(inside));
}

TEST(ScopeFilters, ConjunctionShortCircuitsAndEmptyOperandsAccept)
{
    int rightCalls = 0;
    const Filter<Scope> reject = [](const Scope&) { return false; };
    const Filter<Scope> countingAccept = [&rightCalls](const Scope&) {
        ++rightCalls;
        return true;
    };
    const Scope s = scope(at(2021, 1, 1), at(2021, 1, 2));
    // The right operand is not called when the left one rejects.
    EXPECT_FALSE((reject & countingAccept)(s));
    EXPECT_EQ(rightCalls, 0);
    // An empty Filter accepts everything, on either side of &.
    EXPECT_TRUE((countingAccept & Filter<Scope>())(s));
    EXPECT_EQ(rightCalls, 1);
    EXPECT_TRUE((Filter<Scope>() & Filter<Scope>())(s));
    EXPECT_FALSE((Filter<Scope>() & reject)(s));
}

Record withDuration(std::int64_t value)
{
    Record r;
    r.durations[Durations::usageDuration] = std::chrono::seconds(value);
    return r;
}

TEST(RecordMap, PeriodSpansTheAcceptedRecordsOfPositiveLength)
{
    const DateTime epoch;
    // With no accepted record, both ends are the default DateTime.
    EXPECT_EQ(statistic::period(Records(), {}), (Period<DateTime>{epoch, epoch}));

    Records records;
    records.emplace(scope(at(2021, 1, 5), at(2021, 1, 5)), Record());       // zero length
    records.emplace(scope(at(2021, 1, 9), at(2021, 1, 2)), Record());       // reversed
    // Zero-length and reversed records do not widen the period.
    EXPECT_EQ(statistic::period(records, {}), (Period<DateTime>{epoch, epoch}));

    records.emplace(scope(at(2021, 1, 3), at(2021, 1, 4), 1), Record());
    records.emplace(scope(at(2021, 1, 2, 12), at(2021, 1, 3, 6), 2), Record());
    Scope later = scope(at(2021, 1, 6), at(2021, 1, 7), 1);
    // Session 0 sorts before session 1 in the map, yet the end is still the latest end, so period
    // does not rely on map order.
    later.session = 0; // sorts first, yet extends the end
    records.emplace(later, Record());
    EXPECT_EQ(statistic::period(records, {}), (Period<DateTime>{at(2021, 1, 2, 12), at(2021, 1, 7)}));
    EXPECT_EQ(statistic::period(records, statistic::filter::program(2)),
              (Period<DateTime>{at(2021, 1, 2, 12), at(2021, 1, 3, 6)}));
    EXPECT_EQ(statistic::period(records, statistic::filter::program(3)), (Period<DateTime>{epoch, epoch}));
}

TEST(RecordMap, SummarizeAddsEveryAcceptedRecordInMapOrder)
{
    // An empty map summarizes to no durations at all.
    EXPECT_TRUE(statistic::summarize(Records(), {}).durations.empty());

    Record a = withDuration(10);
    a.quantities[Quantities::partCountA] = 3;
    a.therapies.push_back({tod(22), tod(26)});
    a.histograms.emplace(Histograms::spO2, statistic::Histogram(buckets({{80, 1, 100}})));
    a.histograms.at(Histograms::spO2).bin(95, 2);
    Record b = withDuration(25);
    b.quantities[Quantities::partCountA] = 4;
    b.quantities[Quantities::partCountB] = 1;
    b.therapies.push_back({tod(1), tod(2)});
    b.histograms.emplace(Histograms::spO2, statistic::Histogram(buckets({{80, 1, 100}})));
    b.histograms.at(Histograms::spO2).bin(90, 1);
    Record c = withDuration(-5);
    c.durations[Durations::shareDuration] = 7s;

    Records records;
    // A key on Jan 2 sorts after the key on Jan 1 in the same session, so a comes first in the
    // map.
    records.emplace(scope(at(2021, 1, 2), at(2021, 1, 2), 1), b); // zero length still counts
    records.emplace(scope(at(2021, 1, 1), at(2021, 1, 2), 1), a);
    records.emplace(scope(at(2021, 1, 3), at(2021, 1, 2), 2), c); // reversed still counts

    const Record all = statistic::summarize(records, {});
    // Durations add per key, 10 + 25 - 5 = 30s, and a key found in only one record is kept as it
    // is.
    EXPECT_EQ(all.durations, (std::map<Durations, std::chrono::seconds>{{Durations::usageDuration, 30s},
                                                                         {Durations::shareDuration, 7s}}));
    EXPECT_EQ(all.quantities,
              (std::map<Quantities, std::uint32_t>{{Quantities::partCountA, 7}, {Quantities::partCountB, 1}}));
    ASSERT_EQ(all.therapies.size(), 2u);
    EXPECT_EQ(all.therapies[0].first, tod(22)); // a sorts before b
    EXPECT_EQ(all.therapies[1].first, tod(1));
    // Merging the spO2 histograms gives 2 + 1 = 3 samples.
    EXPECT_EQ(all.histograms.at(Histograms::spO2).samples().size(), 3u);

    const Record one = statistic::summarize(records, statistic::filter::program(2));
    // Only c matches program 2; its negative usage is kept, and it has no histograms to merge.
    EXPECT_EQ(one.durations.at(Durations::usageDuration), -5s);
    EXPECT_TRUE(one.histograms.empty());
}

TEST(RecordMap, SummarizeReportsOverflowAndDifferentBuckets)
{
    Records records;
    Record big = withDuration(std::numeric_limits<std::int64_t>::max());
    records.emplace(scope(at(2021, 1, 1), at(2021, 1, 2), 1), big);
    records.emplace(scope(at(2021, 1, 1), at(2021, 1, 2), 2), withDuration(1));
    // int64 max + 1 overflows, so summarize throws overflow_error instead of wrapping.
    EXPECT_THROW(statistic::summarize(records, {}), std::overflow_error);

    Records counts;
    Record full;
    full.quantities[Quantities::partCountA] = std::numeric_limits<std::uint32_t>::max();
    Record one;
    one.quantities[Quantities::partCountA] = 1;
    counts.emplace(scope(at(2021, 1, 1), at(2021, 1, 2), 1), full);
    counts.emplace(scope(at(2021, 1, 1), at(2021, 1, 2), 2), one);
    // Counts overflow the same way at the uint32 maximum.
    EXPECT_THROW(statistic::summarize(counts, {}), std::overflow_error);

    Records histograms;
    Record coarse;
    coarse.histograms.emplace(Histograms::pulse, statistic::Histogram(buckets({{0, 10, 200}})));
    Record fine;
    fine.histograms.emplace(Histograms::pulse, statistic::Histogram(buckets({{0, 5, 200}})));
    histograms.emplace(scope(at(2021, 1, 1), at(2021, 1, 2), 1), coarse);
    histograms.emplace(scope(at(2021, 1, 1), at(2021, 1, 2), 2), fine);
    try {
        statistic::summarize(histograms, {});
        ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Histogram buckets differ");
    }
    // With only one record accepted, no merge takes place, so the differing buckets do not matter.
    EXPECT_NO_THROW(statistic::summarize(histograms, statistic::filter::program(2)));
}

} // namespace
