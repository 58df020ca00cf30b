/*
 * Tests the Statistic lookups, the duration filter, Statistic::View and its bestOfDays search.
 * Lookups derive some durations and quantities from other values instead of reading the stored
 * ones, and they report missing data with std::out_of_range whose text names the request. A View
 * takes a period, possibly reversed, and a filter. view() sums every matching record into a whole
 * statistic and into one statistic per day, stepping from the period's first end, and reset()
 * clears both. The random test compares a View against plainView, which summarizes all records
 * afresh for the whole period and for each day.
 */
#include "Statistic/Statistic.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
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
using statistic::Statistic;
using stattest::at;
using stattest::buckets;
using stattest::tod;
using namespace std::chrono_literals;

template <typename Call>
std::string errorText(Call call)
{
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no exception";
}

// Wraps a record in a fixed one-day period, since only the lookups matter here.
Statistic statisticOf(const Record& record) { return Statistic({at(2021, 1, 1), at(2021, 1, 2)}, record); }

TEST(StatisticLookups, DerivedDurations)
{
    Record r;
    r.durations[Durations::usageDuration] = 3600s;
    r.durations[Durations::deductedDuration] = 600s;
    r.durations[Durations::netUsageDuration] = 1s; // never read
    r.durations[Durations::spO2SampleDuration] = 2s; // never read
    // Net usage is usage minus deducted duration: 3600s - 600s = 3000s. With 4000s deducted it
    // goes negative, -400s, and with no deducted duration it equals usage.
    EXPECT_EQ(statisticOf(r).duration(Durations::netUsageDuration), 3000s);
    r.durations[Durations::deductedDuration] = 4000s;
    EXPECT_EQ(statisticOf(r).duration(Durations::netUsageDuration), -400s);
    r.durations.erase(Durations::deductedDuration);
    EXPECT_EQ(statisticOf(r).duration(Durations::netUsageDuration), 3600s);
    EXPECT_EQ(statisticOf(r).duration(Durations::usageDuration), 3600s);

    // spO2SampleDuration comes from the spO2 histogram rather than the stored 2s, so it is missing
    // while that histogram is absent.
    EXPECT_EQ(errorText([&] { statisticOf(r).duration(Durations::spO2SampleDuration); }),
              "Statistic contains no data for duration 369199749");
    r.histograms.emplace(Histograms::spO2, statistic::Histogram(buckets({{80, 1, 100}})));
    r.histograms.at(Histograms::spO2).bin(95, 40);
    r.histograms.at(Histograms::spO2).bin(89, 20);
    // The histogram holds 40 + 20 = 60 samples, which read as 60 seconds.
    EXPECT_EQ(statisticOf(r).duration(Durations::spO2SampleDuration), 60s);

    r.durations.erase(Durations::usageDuration);
    r.durations[Durations::deductedDuration] = 600s;
    // Without usage, net usage is missing even though a deducted duration exists.
    EXPECT_EQ(errorText([&] { statisticOf(r).duration(Durations::netUsageDuration); }),
              "Statistic contains no data for duration 3343619073");
    EXPECT_EQ(errorText([&] { statisticOf(r).duration(Durations::shareDuration); }),
              "Statistic contains no data for duration 1408040718");
    EXPECT_THROW(statisticOf(r).duration(Durations::shareDuration), std::out_of_range);
}

TEST(StatisticLookups, DerivedQuantitiesWrapAndMissingDataNamesTheRequest)
{
    Record r;
    r.quantities[Quantities::recordedBaseCount] = 5;
    r.quantities[Quantities::partCountD] = 7;
    r.quantities[Quantities::baseCount] = 99; // never read
    const Statistic s = statisticOf(r);
    // baseCount and secondBaseCount come from recordedBaseCount (5), not from the stored 99.
    EXPECT_EQ(s.quantity(Quantities::baseCount), 5u);
    EXPECT_EQ(s.quantity(Quantities::secondBaseCount), 5u);
    // The expected 4294967294 is 5 minus 7 taken modulo 2^32.
    EXPECT_EQ(s.quantity(Quantities::baseWithoutPartD), 4294967294u);
    EXPECT_EQ(s.quantity(Quantities::partCountD), 7u);
    EXPECT_EQ(errorText([&] { s.quantity(Quantities::baseWithoutSecondPart); }),
              "Statistic contains no data for quantity 1076294038");
    EXPECT_EQ(errorText([&] { statisticOf(Record()).quantity(Quantities::baseCount); }),
              "Statistic contains no data for quantity 3509926048");
    EXPECT_EQ(errorText([&] { s.histogram(Histograms::pulse); }),
              "Statistic contains no data for histogram 3648816538");
    EXPECT_THROW(s.histogram(Histograms::pulse), std::out_of_range);
}

TEST(StatisticLookups, DurationFilterCountsMissingDataAsZero)
{
    Record r;
    r.durations[Durations::usageDuration] = 3600s;
    const Statistic with = statisticOf(r);
    const Statistic without = statisticOf(Record());
    // A missing duration counts as 0s, which lies in [0s, 10s]. Both bounds are inclusive, as the
    // 3600s-to-3600s case shows.
    EXPECT_TRUE(statistic::filter::duration(Durations::shareDuration, 0s, 10s)(without));
    EXPECT_FALSE(statistic::filter::duration(Durations::usageDuration, 1s, 3599s)(with));
    EXPECT_TRUE(statistic::filter::duration(Durations::usageDuration, 3600s, 3600s)(with));
    // Net usage derived from usage alone, 3600s, passes. Without any usage it reads as 0s and
    // fails the 60s lower bound.
    EXPECT_TRUE(statistic::filter::duration(Durations::netUsageDuration, 60s, 3600s)(with));
    EXPECT_FALSE(statistic::filter::duration(Durations::netUsageDuration, 60s, 3600s)(without));
}

// Program 1 unless given; the session is not set here.
Scope scope(DateTime begin, DateTime end, std::uint32_t program = 1)
{
    Scope s;
    s.begin = begin;
    s.end = end;
    s.version = Version{1, 5, 2};
    s.program = program;
    return s;
}

Record usage(std::int64_t seconds)
{
    Record r;
    r.durations[Durations::usageDuration] = std::chrono::seconds(seconds);
    return r;
}

// A missing usage reads as 0, so a view with no matching record compares as 0.
std::int64_t usageOf(const Statistic& s) { return s.findDuration(Durations::usageDuration).value_or(0s).count(); }

std::vector<Period<DateTime>> dayPeriods(const Statistic::View& view)
{
    std::vector<Period<DateTime>> result;
    for (const auto& day : view.dailyStatistic()) {
        result.push_back(day.period());
    }
    return result;
}

std::vector<std::int64_t> dayUsage(const Statistic::View& view)
{
    std::vector<std::int64_t> result;
    for (const auto& day : view.dailyStatistic()) {
        result.push_back(usageOf(day));
    }
    return result;
}

TEST(View, DaysForwardWithRecordsAcrossBoundaries)
{
    Records records;
    records.emplace(scope(at(2021, 1, 1, 1), at(2021, 1, 1, 9)), usage(1));
    records.emplace(scope(at(2021, 1, 1, 23), at(2021, 1, 2, 1)), usage(10)); // crosses midnight
    records.emplace(scope(at(2021, 1, 3), at(2021, 1, 3)), usage(100));       // instant on a bound
    records.emplace(scope(at(2021, 1, 3, 13), at(2021, 1, 3, 11)), usage(1000)); // reversed, leaves the period
    records.emplace(scope(at(2021, 1, 3, 11), at(2021, 1, 3, 12)), usage(10000)); // ends on the period's end
    records.emplace(scope(at(2020, 12, 31, 23), at(2021, 1, 1, 1)), usage(100000)); // starts before

    // The whole sum, 10111, is 1 + 10 + 100 + 10000. The reversed record and the one starting
    // before the period are left out, while the record ending on the period's end counts.
    Statistic::View view({at(2021, 1, 1), at(2021, 1, 3, 12)}, {});
    view.view(records);
    EXPECT_EQ(usageOf(view.statistic()), 10111);
    EXPECT_EQ(view.statistic().period(), (Period<DateTime>{at(2021, 1, 1), at(2021, 1, 3, 12)}));
    // Days are a full 24 hours each, even though the period ends at noon of the third day.
    EXPECT_EQ(dayPeriods(view), (std::vector<Period<DateTime>>{{at(2021, 1, 1), at(2021, 1, 2)},
                                                               {at(2021, 1, 2), at(2021, 1, 3)},
                                                               {at(2021, 1, 3), at(2021, 1, 4)}}));
    // The record crossing midnight counts in the whole but in no day. The instant at 3 Jan 00:00
    // counts in both days it bounds, so day two has 100 and day three 100 + 10000.
    EXPECT_EQ(dayUsage(view), (std::vector<std::int64_t>{1, 100, 10100}));
}

TEST(View, DaysBackwardFromTheLaterEnd)
{
    Records records;
    records.emplace(scope(at(2021, 1, 3, 1), at(2021, 1, 3, 8)), usage(1));
    records.emplace(scope(at(2021, 1, 2, 12), at(2021, 1, 2, 12)), usage(10)); // instant on a bound
    records.emplace(scope(at(2021, 1, 1, 11), at(2021, 1, 1, 13)), usage(100)); // crosses noon
    records.emplace(scope(at(2021, 1, 1), at(2021, 1, 1, 6)), usage(1000));     // in the shortened last day
    records.emplace(scope(at(2021, 1, 2, 1), at(2021, 1, 2, 2), 2), usage(10000)); // other program

    // A reversed period steps back one day at a time from its first end, 3 Jan 12:00; the program
    // filter drops the 10000 record.
    Statistic::View view({at(2021, 1, 3, 12), at(2021, 1, 1)}, statistic::filter::program(1));
    view.view(records);
    EXPECT_EQ(usageOf(view.statistic()), 1111);
    EXPECT_EQ(dayPeriods(view), (std::vector<Period<DateTime>>{{at(2021, 1, 3, 12), at(2021, 1, 2, 12)},
                                                               {at(2021, 1, 2, 12), at(2021, 1, 1, 12)},
                                                               {at(2021, 1, 1, 12), at(2020, 12, 31, 12)}}));
    // Day one has 1 + 10, and the noon instant counts again in day two. The record crossing noon
    // on 1 Jan counts only in the whole, and the last day, cut short at 1 Jan 00:00, still gets
    // its 1000.
    EXPECT_EQ(dayUsage(view), (std::vector<std::int64_t>{11, 10, 1000}));
}

TEST(View, EqualEndsResetAndFailures)
{
    Records records;
    records.emplace(scope(at(2021, 1, 1), at(2021, 1, 1)), usage(5));
    records.emplace(scope(at(2021, 1, 1), at(2021, 1, 2)), usage(7));

    // A zero-length period takes the instant record lying on it and has no days.
    Statistic::View view({at(2021, 1, 1), at(2021, 1, 1)}, {});
    view.view(records);
    EXPECT_EQ(usageOf(view.statistic()), 5);
    EXPECT_TRUE(view.dailyStatistic().empty());

    // reset() sets a new period and filter and clears the whole and daily statistics until view()
    // runs again.
    view.reset({at(2021, 1, 1), at(2021, 1, 2)}, statistic::filter::program(2));
    EXPECT_EQ(view.period(), (Period<DateTime>{at(2021, 1, 1), at(2021, 1, 2)}));
    EXPECT_TRUE(view.dailyStatistic().empty());
    EXPECT_FALSE(view.statistic().findDuration(Durations::usageDuration));
    view.view(records);
    ASSERT_EQ(view.dailyStatistic().size(), 1u);
    // Program 2 matches no record, so the single day and the whole have no usage.
    EXPECT_EQ(usageOf(view.statistic()), 0);

    // A failing whole sum leaves the view as it was; an overlong period too.
    Records overflowing = records;
    overflowing.emplace(scope(at(2021, 1, 1, 1), at(2021, 1, 1, 2)),
                        usage(std::numeric_limits<std::int64_t>::max()));
    view.reset({at(2021, 1, 1), at(2021, 1, 2)}, {});
    // Adding the maximum usage to the other records overflows, and the view keeps its empty state.
    EXPECT_THROW(view.view(overflowing), std::overflow_error);
    EXPECT_TRUE(view.dailyStatistic().empty());
    view.reset({at(1900, 1, 1), at(2100, 1, 1)}, {});
    // A two-century period is refused with invalid_argument, again leaving nothing behind.
    EXPECT_THROW(view.view(records), std::invalid_argument);
    EXPECT_TRUE(view.dailyStatistic().empty());
    EXPECT_FALSE(view.statistic().findDuration(Durations::usageDuration));
}

// The plain evaluation: one pass over every record per day.
struct Reference {
    Statistic whole;
    std::vector<Statistic> days;
};

Reference plainView(const Period<DateTime>& period, const Filter<Scope>& filter, const Records& records)
{
    // The sign of the step follows the period's direction, so split() walks from the first end.
    const auto step = period.first <= period.second ? 86400s : -86400s;
    Reference result{Statistic(period, statistic::summarize(records, filter & statistic::filter::period(period))),
                     {}};
    for (const auto& piece : period.split(step)) {
        // Each day's period is a full step from the start of its piece, while the filter uses the
        // piece itself, which can be shorter at the end.
        result.days.emplace_back(Period<DateTime>{piece.first, piece.first + step},
                                 statistic::summarize(records, filter & statistic::filter::period(piece)));
    }
    return result;
}

void expectSameStatistic(const Statistic& a, const Statistic& b, const std::string& where)
{
    EXPECT_EQ(a.period(), b.period()) << where;
    // Compares the period, therapies, usage, partCountA and the pulse histogram; the histogram
    // must be present in both statistics or in neither.
    EXPECT_EQ(a.therapies(), b.therapies()) << where;
    EXPECT_EQ(a.findDuration(Durations::usageDuration), b.findDuration(Durations::usageDuration)) << where;
    EXPECT_EQ(a.findQuantity(Quantities::partCountA), b.findQuantity(Quantities::partCountA)) << where;
    const auto* ha = a.findHistogram(Histograms::pulse);
    const auto* hb = b.findHistogram(Histograms::pulse);
    ASSERT_EQ(ha == nullptr, hb == nullptr) << where;
    if (ha != nullptr) {
        EXPECT_EQ(*ha, *hb) << where;
    }
}

TEST(View, MatchesThePlainEvaluationOnRandomRecords)
{
    // A fixed seed gives the same records on every run.
    std::mt19937 random(20210301);
    const DateTime origin = at(2021, 3, 1);
    const auto pulseBuckets = buckets({{30, 5, 200}});
    Records records;
    for (int i = 0; i < 400; ++i) {
        // Begins on whole hours and lengths of 0 to 30 hours, so that many
        // records sit exactly on day bounds or cross them.
        const DateTime begin = origin + std::chrono::hours(std::uniform_int_distribution<int>(-48, 24 * 12)(random));
        const DateTime end = begin + std::chrono::hours(std::uniform_int_distribution<int>(0, 30)(random));
        // In one of five records the begin is replaced by the end, and in one of five the end by
        // the begin, so some scopes are zero-length and some reversed.
        Scope s = scope(random() % 5 == 0 ? end : begin, random() % 5 == 0 ? begin : end,
                        1 + static_cast<std::uint32_t>(random() % 4));
        s.session = static_cast<std::uint32_t>(random() % 2);
        Record r = usage(std::uniform_int_distribution<int>(0, 36000)(random));
        r.quantities[Quantities::partCountA] = static_cast<std::uint32_t>(random() % 50);
        r.therapies.push_back({tod(static_cast<long>(random() % 24)), tod(static_cast<long>(random() % 30))});
        statistic::Histogram pulse(pulseBuckets);
        pulse.bin(static_cast<float>(40 + random() % 100), 1 + static_cast<std::uint32_t>(random() % 5));
        r.histograms.emplace(Histograms::pulse, pulse);
        records.emplace(s, r);
    }

    // Forward, backward, half-day offsets and a zero-length period, each tried with no filter,
    // with one program, and with a session-and-program filter.
    const Period<DateTime> periods[] = {
        {origin, origin + 10 * 86400s},
        {origin + 10 * 86400s, origin},
        {origin + 9 * 86400s + 12h, origin - 12h},
        {origin - 36h, origin + 7 * 86400s + 5h},
        {origin + 5h, origin + 5h},
    };
    const Filter<Scope> filters[] = {{}, statistic::filter::program(3),
                                     statistic::filter::session(1) & statistic::filter::program(2)};
    for (const auto& period : periods) {
        for (const auto& filter : filters) {
            Statistic::View view(period, filter);
            view.view(records);
            const Reference expected = plainView(period, filter, records);
            expectSameStatistic(view.statistic(), expected.whole, "whole");
            ASSERT_EQ(view.dailyStatistic().size(), expected.days.size());
            for (std::size_t d = 0; d < expected.days.size(); ++d) {
                expectSameStatistic(view.dailyStatistic()[d], expected.days[d], "day " + std::to_string(d));
            }
        }
    }
}

// A view whose days carry usage 1 where `flags` says so.
Statistic::View viewWithFlags(const std::vector<int>& flags, bool backward)
{
    const DateTime begin = at(2021, 1, 1);
    // The period covers exactly one day per flag, starting on 1 Jan 2021.
    const DateTime end = begin + std::chrono::seconds(86400 * static_cast<std::int64_t>(flags.size()));
    Records records;
    for (std::size_t i = 0; i < flags.size(); ++i) {
        if (flags[i] != 0) {
            // Going backward, flag i marks the i-th day counted back from the end, so the flags
            // stay in day order in either direction.
            const DateTime dayStart = backward ? end - std::chrono::seconds(86400 * static_cast<std::int64_t>(i + 1))
                                               : begin + std::chrono::seconds(86400 * static_cast<std::int64_t>(i));
            // One hour of usage, inside the 60s to 86400s range that the tests' filter accepts.
            records.emplace(scope(dayStart + 1h, dayStart + 2h), usage(3600));
        }
    }
    Statistic::View view(backward ? Period<DateTime>{end, begin} : Period<DateTime>{begin, end}, {});
    view.view(records);
    return view;
}

TEST(BestOfDays, SlidingWindows)
{
    const auto used = statistic::filter::duration(Durations::usageDuration, 60s, 86400s);
    struct Case {
        const char* name;
        std::vector<int> flags;
        bool backward;
        std::uint32_t window;
        std::uint32_t firstDay; // in day order
        std::uint32_t lastDay;  // exclusive
        std::uint32_t count;
    };
    // Forward {1,0,1,1,0,1,1}: every window of three counts 2, so the first, days 0 to 3, is kept.
    // In {0,1,1,1}, days 1 to 4 count 3 and beat the first window's 2.
    const Case cases[] = {
        {"equal windows keep the first", {1, 0, 1, 1, 0, 1, 1}, false, 3, 0, 3, 2},
        {"a later strictly better one wins", {0, 1, 1, 1}, false, 3, 1, 4, 3},
        {"backward: the most recent of equal windows", {1, 1, 0, 1, 1, 0}, true, 2, 0, 2, 2},
        {"backward: an older better window", {1, 0, 0, 1, 1, 1}, true, 3, 3, 6, 3},
        {"window of one day", {0, 0, 1, 0}, false, 1, 2, 3, 1},
        {"no accepted day", {0, 0, 0}, true, 2, 0, 2, 0},
    };
    for (const auto& c : cases) {
        const Statistic::View view = viewWithFlags(c.flags, c.backward);
        // bestOfDays returns the window's period and how many of its days pass the filter.
        const auto [window, count] = view.bestOfDays(c.window, used);
        const DateTime f = view.period().first;
        const std::int64_t sign = c.backward ? -1 : 1;
        EXPECT_EQ(count, c.count) << c.name;
        // Day positions are counted from the period's first end in the view's direction.
        EXPECT_EQ(window.first, f + std::chrono::seconds(sign * 86400 * c.firstDay)) << c.name;
        EXPECT_EQ(window.second, f + std::chrono::seconds(sign * 86400 * c.lastDay)) << c.name;
    }
}

TEST(BestOfDays, LongWindowsEmptyFiltersAndRefusals)
{
    const auto used = statistic::filter::duration(Durations::usageDuration, 60s, 86400s);
    // A window longer than the view: the whole period, shortened.
    Statistic::View view = viewWithFlags({1, 0, 1, 1, 0, 1, 1}, true);
    // A window longer than the seven days gives the whole period with its five accepted days; an
    // empty filter accepts all seven.
    auto best = view.bestOfDays(10, used);
    EXPECT_EQ(best.first, view.period());
    EXPECT_EQ(best.second, 5u);
    best = view.bestOfDays(4294967295u, {});
    EXPECT_EQ(best.first, view.period());
    EXPECT_EQ(best.second, 7u);

    // A shortened first window when the period does not end on a day bound.
    Statistic::View partial({at(2021, 1, 1), at(2021, 1, 2, 12)}, {});
    partial.view(Records());
    // With one and a half days, a one-day window is the first full day, and a five-day window is
    // the whole period, ending at noon, with two days.
    best = partial.bestOfDays(1, {});
    EXPECT_EQ(best.first, (Period<DateTime>{at(2021, 1, 1), at(2021, 1, 2)}));
    best = partial.bestOfDays(5, {});
    EXPECT_EQ(best.first, partial.period());
    EXPECT_EQ(best.second, 2u);

    EXPECT_EQ(errorText([&] { view.bestOfDays(0, used); }), "Window size is zero");
    Statistic::View empty({at(2021, 1, 1), at(2021, 1, 1)}, {});
    empty.view(Records());
    // A view with no days, whether zero-length or never viewed, refuses a window.
    EXPECT_THROW(empty.bestOfDays(3, used), std::invalid_argument);
    // A zero window gets its own message even on an empty view.
    EXPECT_EQ(errorText([&] { empty.bestOfDays(0, used); }), "Window size is zero");
    Statistic::View unviewed({at(2021, 1, 1), at(2021, 1, 9)}, {});
    EXPECT_THROW(unviewed.bestOfDays(3, used), std::invalid_argument);
}

} // namespace
