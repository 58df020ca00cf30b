/*
 * Checks statistic::Evaluation, ProgramView, Sums and Selection on recordings built with
 * RecordingFixture. Each test adds records with their durations, quantities, histogram samples and
 * sessions, then builds a Recording and evaluates it over a period that may run forward or
 * backward. The period is split into days per program; a record counts toward the whole period or
 * toward a day only when both of its ends lie inside it, bounds included. Further tests cover
 * overflow and day-limit errors, bestOfDays windows, and how Selection shares one whole-recording
 * evaluation across selections. A randomized test compares every result against plainSums, a
 * brute-force recount of the same records.
 */
#include "RecordingFixture.h"
#include "Statistic/Evaluation.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace stattest;
using statistic::DateTime;
using statistic::DayBoundary;
using statistic::Durations;
using statistic::Evaluation;
using statistic::Histograms;
using statistic::Period;
using statistic::ProgramView;
using statistic::Quantities;
using std::chrono::seconds;

// Returns the message of any std::exception the call throws, or "no exception" when nothing is
// thrown, so a test can compare the exact text with EXPECT_EQ.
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

std::int64_t usageOf(const statistic::Sums& sums)
{
    // Missing usage reads as 0, so a day with no counted record appears as 0 in dayUsage.
    return sums.findDuration(Durations::usageDuration).value_or(0s).count();
}

std::vector<Period<DateTime>> dayPeriods(const ProgramView& view)
{
    std::vector<Period<DateTime>> result;
    for (std::size_t d = 0; d < view.dayCount(); ++d) {
        result.push_back(view.dayPeriod(d));
    }
    return result;
}

std::vector<std::int64_t> dayUsage(const ProgramView& view)
{
    std::vector<std::int64_t> result;
    for (std::size_t d = 0; d < view.dayCount(); ++d) {
        result.push_back(usageOf(view.day(d)));
    }
    return result;
}

// Derived values come from slots, and a request with no data throws an error that names the
// request's numeric id. Net usage is usage minus deducted and may go negative: 3600 - 4000 = -400.
TEST(Sums, DerivedValuesAndMissingDataNamedByTheRequest)
{
    statistic::Sums s;
    s.durations.set(statistic::slot::usage, 3600s);
    s.durations.set(statistic::slot::deducted, 600s);
    EXPECT_EQ(s.duration(Durations::netUsageDuration).value(), 3000s);
    s.durations.set(statistic::slot::deducted, 4000s);
    EXPECT_EQ(s.duration(Durations::netUsageDuration).value(), -400s);
    EXPECT_EQ(errorText([&] { s.duration(Durations::spO2SampleDuration).value(); }),
              "Statistic contains no data for duration 369199749");
    // Once the spO2 histogram bit is set, the 60 samples read as a sample duration of 60s.
    s.spO2Samples = 60;
    s.histograms = 1U << statistic::slot::spO2;
    EXPECT_EQ(s.duration(Durations::spO2SampleDuration).value(), 60s);
    EXPECT_EQ(errorText([&] { s.duration(Durations::shareDuration).value(); }),
              "Statistic contains no data for duration 1408040718");

    statistic::Sums usageOnly;
    usageOnly.durations.set(statistic::slot::usage, 3600s);
    // Usage alone still yields a net usage equal to it, but deducted alone yields none.
    EXPECT_EQ(usageOnly.duration(Durations::netUsageDuration).value(), 3600s);
    statistic::Sums deductedOnly;
    deductedOnly.durations.set(statistic::slot::deducted, 600s);
    EXPECT_EQ(errorText([&] { deductedOnly.duration(Durations::netUsageDuration).value(); }),
              "Statistic contains no data for duration 3343619073");

    statistic::Sums q;
    q.quantities.set(statistic::slot::recordedBase, 5);
    q.quantities.set(statistic::slot::partD, 7);
    EXPECT_EQ(q.quantity(Quantities::baseCount).value(), 5u);
    EXPECT_EQ(q.quantity(Quantities::secondBaseCount).value(), 5u);
    // 5 minus 7 in uint32 wraps modulo 2^32 to 4294967294; that wrapped value is what the test
    // expects.
    EXPECT_EQ(q.quantity(Quantities::baseWithoutPartD).value(), 4294967294u);
    EXPECT_EQ(errorText([&] { q.quantity(Quantities::baseWithoutSecondPart).value(); }),
              "Statistic contains no data for quantity 1076294038");
    EXPECT_EQ(errorText([] { statistic::Sums().quantity(Quantities::baseCount).value(); }),
              "Statistic contains no data for quantity 3509926048");
    EXPECT_EQ(errorText([] { ProgramView().histogram(Histograms::pulse); }),
              "Statistic contains no data for histogram 3648816538");
}

// The period from Jan 1 00:00 to Jan 3 12:00 gives three forward days from midnight, and the third
// day's period runs to Jan 4. The whole period counts 1 + 10 + 100 + 10000 = 10111. The record of
// 1000 ends after 12:00 and the record of 100000 begins before the period, so neither counts. Day
// 0 holds only 1 because the 10 crosses midnight. The 100 at Jan 3 00:00 lies on a bound and
// counts in both day 1 and day 2, so day 2 holds 100 + 10000.
TEST(Evaluation, DaysForwardHoldTheRecordsWhollyInsideThem)
{
    RecordingFixture f;
    f.duration(f.record(at(2021, 1, 1, 1), at(2021, 1, 1, 9), 1), Durations::usageDuration, 1);
    f.duration(f.record(at(2021, 1, 1, 23), at(2021, 1, 2, 1), 1), Durations::usageDuration, 10); // crosses midnight
    f.duration(f.record(at(2021, 1, 3), at(2021, 1, 3), 1), Durations::usageDuration, 100);        // on a bound
    f.duration(f.record(at(2021, 1, 3, 13), at(2021, 1, 3, 11), 1), Durations::usageDuration, 1000); // leaves it
    f.duration(f.record(at(2021, 1, 3, 11), at(2021, 1, 3, 12), 1), Durations::usageDuration, 10000); // ends on it
    f.duration(f.record(at(2020, 12, 31, 23), at(2021, 1, 1, 1), 1), Durations::usageDuration, 100000);

    const Evaluation evaluation(f.build(), {at(2021, 1, 1), at(2021, 1, 3, 12)}, DayBoundary::midnight, false);
    const ProgramView& view = evaluation.all();
    EXPECT_EQ(usageOf(view.whole()), 10111);
    EXPECT_EQ(dayPeriods(view), (std::vector<Period<DateTime>>{{at(2021, 1, 1), at(2021, 1, 2)},
                                                               {at(2021, 1, 2), at(2021, 1, 3)},
                                                               {at(2021, 1, 3), at(2021, 1, 4)}}));
    EXPECT_EQ(dayUsage(view), (std::vector<std::int64_t>{1, 100, 10100}));
}

TEST(Evaluation, DaysBackwardFromTheLaterEnd)
{
    RecordingFixture f;
    f.duration(f.record(at(2021, 1, 3, 1), at(2021, 1, 3, 8), 1), Durations::usageDuration, 1);
    f.duration(f.record(at(2021, 1, 2, 12), at(2021, 1, 2, 12), 1), Durations::usageDuration, 10); // on a bound
    f.duration(f.record(at(2021, 1, 1, 11), at(2021, 1, 1, 13), 1), Durations::usageDuration, 100); // crosses noon
    f.duration(f.record(at(2021, 1, 1), at(2021, 1, 1, 6), 1), Durations::usageDuration, 1000); // shortened day
    f.duration(f.record(at(2021, 1, 2, 1), at(2021, 1, 2, 2), 2), Durations::usageDuration, 10000);

    // The first instant of the period is the later one, so days step back from Jan 3 12:00 in
    // 86400s steps. This keeps the period's noon time of day, so the third day reaches Dec 31
    // 12:00.
    const Evaluation evaluation(f.build(), {at(2021, 1, 3, 12), at(2021, 1, 1)}, DayBoundary::midnight, false);
    const ProgramView& view = evaluation.program(1);
    // Only program 1 counts here: 1 + 10 + 100 + 1000. The 10000 belongs to program 2 and shows up
    // only in all().
    EXPECT_EQ(usageOf(view.whole()), 1111);
    EXPECT_EQ(dayPeriods(view), (std::vector<Period<DateTime>>{{at(2021, 1, 3, 12), at(2021, 1, 2, 12)},
                                                               {at(2021, 1, 2, 12), at(2021, 1, 1, 12)},
                                                               {at(2021, 1, 1, 12), at(2020, 12, 31, 12)}}));
    // Day 0 holds 1 plus the 10 on its bound. Day 1 holds the same 10, since the 100 crosses Jan 1
    // noon. Day 2 holds the 1000 recorded between Jan 1 00:00 and 06:00.
    EXPECT_EQ(dayUsage(view), (std::vector<std::int64_t>{11, 10, 1000}));
    EXPECT_EQ(usageOf(evaluation.all().whole()), 11111);
}

TEST(Evaluation, EqualEndsOverflowsAndTheDayLimit)
{
    RecordingFixture f;
    f.duration(f.record(at(2021, 1, 1), at(2021, 1, 1), 1), Durations::usageDuration, 5);
    f.duration(f.record(at(2021, 1, 1), at(2021, 1, 2), 1), Durations::usageDuration, 7);
    const statistic::Recording recording = f.build();
    const Evaluation instant(recording, {at(2021, 1, 1), at(2021, 1, 1)}, DayBoundary::midnight, false);
    // A period of zero length has no days, yet its whole still counts the zero-length record at
    // that instant (5) and not the day-long one (7).
    EXPECT_EQ(usageOf(instant.all().whole()), 5);
    EXPECT_EQ(instant.all().dayCount(), 0u);

    f.duration(f.record(at(2021, 1, 1, 1), at(2021, 1, 1, 2), 1), Durations::usageDuration,
               std::numeric_limits<std::int64_t>::max());
    // Adding int64 max to the 7 already counted overflows, and the Evaluation constructor throws
    // instead of wrapping.
    EXPECT_THROW(Evaluation(f.build(), {at(2021, 1, 1), at(2021, 1, 2)}, DayBoundary::midnight, false),
                 std::overflow_error);

    const auto days = [&recording](const Period<DateTime>& period) {
        return Evaluation(recording, period, DayBoundary::midnight, false).all().dayCount();
    };
    // From 1950-01-01 to 2049-12-31 there are 36524 days, which is within the limit.
    EXPECT_EQ(days({at(1950, 1, 1), at(2049, 12, 31)}), 36524u);
    // Either order, the later end first as a selection passes it included.
    const std::string tooLong = "Splitting 6311433600s into pieces of 86400s gives 73049 pieces, more than 36525";
    // 200 years are 6311433600s. Divided by 86400 that gives 73049 days, which is over the 36525
    // limit; the text is the same whichever end comes first.
    EXPECT_EQ(errorText([&] { days({at(1900, 1, 1), at(2100, 1, 1)}); }), tooLong);
    EXPECT_EQ(errorText([&] { days({at(2100, 1, 1), at(1900, 1, 1)}); }), tooLong);

    // Days at the ends of the range neither overflow nor hang.
    constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t smallest = std::numeric_limits<std::int64_t>::min();
    // A span of 100000s splits into one full day and a second day of 100000 - 86400 = 13600s,
    // which ends at the largest count instead of running past it.
    const Evaluation top(recording, {fromCount(largest - 100000), fromCount(largest)}, DayBoundary::none, false);
    ASSERT_EQ(top.all().dayCount(), 2u);
    EXPECT_EQ(top.all().dayPeriod(1), (Period<DateTime>{fromCount(largest - 13600), fromCount(largest)}));
    const Evaluation bottom(recording, {fromCount(smallest + 100000), fromCount(smallest)}, DayBoundary::none,
                            false);
    ASSERT_EQ(bottom.all().dayCount(), 2u);
    EXPECT_EQ(bottom.all().dayPeriod(1), (Period<DateTime>{fromCount(smallest + 13600), fromCount(smallest)}));
    // A period from the smallest to the largest count is refused with invalid_argument.
    EXPECT_THROW(days({fromCount(smallest), fromCount(largest)}), std::invalid_argument);
}

// The plain evaluation of one day or period: every record of the program
// that lies wholly inside, bounds included.
struct PlainRecord {
    DateTime begin;
    DateTime end;
    std::uint32_t program;
    std::int64_t usage;
    std::uint32_t partA;
    int pulse;
    std::uint32_t pulseCount;
};

struct PlainSums {
    bool any = false;
    std::int64_t usage = 0;
    std::uint32_t partA = 0;
    std::uint32_t pulseSamples = 0;
    std::uint32_t pulseAbove90 = 0;
};

// Brute-force recount: program 0 means every program. A record counts when the earlier and later
// of its two ends both lie in [lo, hi], so reversed and zero-length records are handled as well.
PlainSums plainSums(const std::vector<PlainRecord>& records, std::uint32_t program, DateTime lo, DateTime hi)
{
    PlainSums sums;
    for (const PlainRecord& r : records) {
        const DateTime smin = std::min(r.begin, r.end);
        const DateTime smax = std::max(r.begin, r.end);
        if ((program == 0 || r.program == program) && lo <= smin && smax <= hi) {
            sums.any = true;
            sums.usage += r.usage;
            sums.partA += r.partA;
            sums.pulseSamples += r.pulseCount;
            sums.pulseAbove90 += r.pulse > 90 ? r.pulseCount : 0;
        }
    }
    return sums;
}

// Where nothing counted, the duration and quantity must be absent rather than zero, and the pulse
// histogram must exist exactly when some record counted.
void expectSums(const statistic::Sums& sums, const PlainSums& plain, const std::string& where)
{
    EXPECT_EQ(sums.findDuration(Durations::usageDuration),
              plain.any ? std::optional<seconds>(plain.usage) : std::nullopt)
        << where;
    EXPECT_EQ(sums.findQuantity(Quantities::partCountA),
              plain.any ? std::optional<std::uint32_t>(plain.partA) : std::nullopt)
        << where;
    EXPECT_EQ(sums.hasHistogram(statistic::slot::pulse), plain.any) << where;
    EXPECT_EQ(sums.pulseAbove90, plain.pulseAbove90) << where;
}

TEST(Evaluation, MatchesThePlainEvaluationOnRandomRecords)
{
    // A fixed seed makes every run draw the same records.
    std::mt19937 random(20210301);
    const DateTime origin = at(2021, 3, 1);
    RecordingFixture f;
    std::vector<PlainRecord> plain;
    // A draw that repeats the begin, end and program of an earlier draw is skipped, so plain holds
    // exactly the records that were added.
    std::set<std::tuple<std::int64_t, std::int64_t, std::uint32_t>> scopes;
    for (int i = 0; i < 400; ++i) {
        // Begins on whole hours and lengths of 0 to 30 hours, so that many
        // records sit exactly on day bounds or cross them.
        const DateTime begin = origin + std::chrono::hours(std::uniform_int_distribution<int>(-48, 24 * 12)(random));
        const DateTime end = begin + std::chrono::hours(std::uniform_int_distribution<int>(0, 30)(random));
        // One in five draws swaps each end independently, so records may come out reversed or of
        // zero length at either end.
        PlainRecord r{random() % 5 == 0 ? end : begin,
                      random() % 5 == 0 ? begin : end,
                      1 + static_cast<std::uint32_t>(random() % 4),
                      std::uniform_int_distribution<int>(0, 36000)(random),
                      static_cast<std::uint32_t>(random() % 50),
                      40 + static_cast<int>(random() % 100),
                      1 + static_cast<std::uint32_t>(random() % 5)};
        if (!scopes.emplace(r.begin.count(), r.end.count(), r.program).second) {
            continue;
        }
        const std::size_t record = f.record(r.begin, r.end, r.program);
        // Sessions out of time order: record order is not time order.
        f.session(record, static_cast<std::uint32_t>(random() % 3));
        f.duration(record, Durations::usageDuration, r.usage).quantity(record, Quantities::partCountA, r.partA);
        f.samples(record, Histograms::pulse, {{r.pulse, r.pulseCount}});
        plain.push_back(r);
    }
    const statistic::Recording recording = f.build();

    // The periods are: forward over whole days; the same span backward; backward with a noon time
    // of day; forward with bounds off midnight; and a single instant.
    const Period<DateTime> periods[] = {
        {origin, origin + 10 * 86400s},
        {origin + 10 * 86400s, origin},
        {origin + 9 * 86400s + 12h, origin - 12h},
        {origin - 36h, origin + 7 * 86400s + 5h},
        {origin + 5h, origin + 5h},
    };
    for (const auto& period : periods) {
        const Evaluation evaluation(recording, period, DayBoundary::midnight, false);
        const bool forward = period.first <= period.second;
        const DateTime lo = std::min(period.first, period.second);
        const DateTime hi = std::max(period.first, period.second);
        // Programs run from 0 (all programs, as plainSums treats 0) through programCount.
        for (std::uint32_t program = 0; program <= statistic::programCount; ++program) {
            const ProgramView& view = evaluation.programSelection(program);
            const std::string where = "program " + std::to_string(program) + " from " +
                                      std::to_string(period.first.count()) + " to " +
                                      std::to_string(period.second.count());
            const PlainSums whole = plainSums(plain, program, lo, hi);
            expectSums(view.whole(), whole, where);
            if (whole.any) {
                EXPECT_EQ(view.histogram(Histograms::pulse).size(), whole.pulseSamples) << where;
            }
            const std::int64_t span = (hi - lo).count();
            // The day count is the span rounded up to whole days. For example, 36h + 7 days + 5h
            // is 8 days 17h, which gives 9 days; the instant gives 0.
            ASSERT_EQ(view.dayCount(), static_cast<std::size_t>((span + 86399) / 86400)) << where;
            for (std::size_t d = 0; d < view.dayCount(); ++d) {
                const seconds from = 86400s * static_cast<std::int64_t>(d);
                // Forward days start at lo and step up, with the last day cut at hi. Backward days
                // end at hi and step down, with the last day cut at lo.
                const DateTime dayLo = forward ? lo + from : std::max(lo, hi - from - 86400s);
                const DateTime dayHi = forward ? std::min(hi, lo + from + 86400s) : hi - from;
                expectSums(view.day(d), plainSums(plain, program, dayLo, dayHi), where + " day " + std::to_string(d));
            }
        }
    }
}

// A recording whose days carry usage where `flags` says so, and the view of
// its period, forward or backward.
struct FlaggedDays {
    statistic::Recording recording;
    Period<DateTime> period;
};

// Each nonzero flag puts one 3600s usage record from 01:00 to 02:00 into its day. When backward,
// index i counts from the end, so flags follow the day order of the backward view; for example, i
// = 0 is the last calendar day.
FlaggedDays flaggedDays(const std::vector<int>& flags, bool backward)
{
    const DateTime begin = at(2021, 1, 1);
    const DateTime end = begin + 86400s * static_cast<std::int64_t>(flags.size());
    RecordingFixture f;
    for (std::size_t i = 0; i < flags.size(); ++i) {
        if (flags[i] != 0) {
            const DateTime dayStart = backward ? end - 86400s * static_cast<std::int64_t>(i + 1)
                                               : begin + 86400s * static_cast<std::int64_t>(i);
            f.duration(f.record(dayStart + 1h, dayStart + 2h, 1), Durations::usageDuration, 3600);
        }
    }
    return {f.build(), backward ? Period<DateTime>{end, begin} : Period<DateTime>{begin, end}};
}

// bestOfDays returns the window period with the most days whose usage reaches the threshold, and
// that day count. A window is given as a first and last day index in view order, with the last
// exclusive, and is turned into instants along the period's direction.
TEST(BestOfDays, SlidingWindows)
{
    struct Case {
        const char* name;
        std::vector<int> flags;
        bool backward;
        std::uint32_t window;
        std::int64_t firstDay; // in day order
        std::int64_t lastDay;  // exclusive
        std::uint32_t count;
    };
    const Case cases[] = {
        {"equal windows keep the first", {1, 0, 1, 1, 0, 1, 1}, false, 3, 0, 3, 2},
        {"a later strictly better one wins", {0, 1, 1, 1}, false, 3, 1, 4, 3},
        {"backward: the most recent of equal windows", {1, 1, 0, 1, 1, 0}, true, 2, 0, 2, 2},
        {"backward: an older better window", {1, 0, 0, 1, 1, 1}, true, 3, 3, 6, 3},
        {"window of one day", {0, 0, 1, 0}, false, 1, 2, 3, 1},
        {"no accepted day", {0, 0, 0}, true, 2, 0, 2, 0},
    };
    for (const auto& c : cases) {
        const FlaggedDays days = flaggedDays(c.flags, c.backward);
        const Evaluation evaluation(days.recording, days.period, DayBoundary::midnight, false);
        // For {1, 0, 1, 1, 0, 1, 1} with a window of 3, every window holds at most 2 accepted
        // days, so the first window, [0, 3), is kept.
        const auto [window, count] = evaluation.all().bestOfDays(c.window, Durations::usageDuration, 60s);
        const DateTime f = days.period.first;
        const seconds step = c.backward ? -86400s : 86400s;
        EXPECT_EQ(count, c.count) << c.name;
        EXPECT_EQ(window.first, f + step * c.firstDay) << c.name;
        EXPECT_EQ(window.second, f + step * c.lastDay) << c.name;
    }
}

TEST(BestOfDays, LongWindowsShortenedWindowsAndRefusals)
{
    // A window longer than the view: the whole period, shortened.
    const FlaggedDays days = flaggedDays({1, 0, 1, 1, 0, 1, 1}, true);
    const Evaluation evaluation(days.recording, days.period, DayBoundary::midnight, false);
    const ProgramView& view = evaluation.all();
    // A window of 10 days is longer than the 7-day view, so the whole period comes back, with 5
    // accepted days.
    auto best = view.bestOfDays(10, Durations::usageDuration, 60s);
    EXPECT_EQ(best.first, days.period);
    EXPECT_EQ(best.second, 5u);
    // With a 0s threshold every day counts, empty ones included, so 7 days count; the largest
    // uint32 window does not overflow.
    best = view.bestOfDays(4294967295u, Durations::usageDuration, 0s);
    EXPECT_EQ(best.first, days.period);
    EXPECT_EQ(best.second, 7u);

    // A shortened first window when the period does not end on a day bound.
    const Period<DateTime> partialPeriod{at(2021, 1, 1), at(2021, 1, 2, 12)};
    const Evaluation partial(statistic::Recording(), partialPeriod, DayBoundary::midnight, false);
    // The partial period has two days, the second cut at noon. With every day counting equally,
    // the first full day wins.
    best = partial.all().bestOfDays(1, Durations::usageDuration, 0s);
    EXPECT_EQ(best.first, (Period<DateTime>{at(2021, 1, 1), at(2021, 1, 2)}));
    best = partial.all().bestOfDays(5, Durations::usageDuration, 0s);
    EXPECT_EQ(best.first, partialPeriod);
    EXPECT_EQ(best.second, 2u);

    // A zero window is refused before anything else, even on an empty view, while an empty view
    // with a nonzero window throws invalid_argument.
    EXPECT_EQ(errorText([&] { view.bestOfDays(0, Durations::usageDuration, 60s); }), "Window size is zero");
    const ProgramView empty;
    EXPECT_THROW(empty.bestOfDays(3, Durations::usageDuration, 60s), std::invalid_argument);
    EXPECT_EQ(errorText([&] { empty.bestOfDays(0, Durations::usageDuration, 60s); }), "Window size is zero");
}

TEST(Selection, TheWholeRecordingIsEvaluatedOnceForBoth)
{
    RecordingFixture f;
    f.duration(f.record(at(2021, 3, 1, 1), at(2021, 3, 1, 3), 1), Durations::usageDuration, 600);
    f.duration(f.record(at(2021, 3, 3, 1), at(2021, 3, 3, 3), 2), Durations::usageDuration, 1200);
    const statistic::Recording recording = f.build();

    const statistic::Selection whole(recording, at(2021, 3, 1), at(2021, 3, 4));
    // The selection covers the recording's whole span, so selected() is the very same evaluation
    // object as recording().
    EXPECT_TRUE(whole.shared());
    EXPECT_EQ(&whole.selected(), &whole.recording());
    EXPECT_EQ(whole.selected().all().dayCount(), 3u);

    const statistic::Selection part(recording, at(2021, 3, 2), at(2021, 3, 4));
    EXPECT_FALSE(part.shared());
    EXPECT_EQ(part.selected().all().whole().duration(Durations::usageDuration).value().count(), 1200);
    // The selection counts only the program 2 record (1200), while the recording evaluation counts
    // both records, 600 + 1200.
    EXPECT_EQ(part.recording().all().whole().duration(Durations::usageDuration).value().count(), 1800);
    EXPECT_EQ(part.recording().programSelection(2).dayCount(), 3u);
    // Program 5 is out of range for programSelection.
    EXPECT_THROW(part.selected().programSelection(5), std::out_of_range);

    // Made once per recording and times of day: later selections share it.
    const statistic::Selection again(recording, at(2021, 3, 3), at(2021, 3, 4));
    // Selections with the same times of day share one recording evaluation object.
    EXPECT_EQ(&again.recording(), &part.recording());
    EXPECT_EQ(&again.recording(), &whole.recording());
    EXPECT_EQ(again.selected().all().whole().duration(Durations::usageDuration).value().count(), 1200);
    const statistic::Selection noon(recording, at(2021, 3, 2, 12), at(2021, 3, 3, 12));
    EXPECT_NE(&noon.recording(), &part.recording());
    // With noon as the time of day, the recording's records, from Mar 1 01:00 to Mar 3 03:00,
    // widen to Mar 3 12:00 and Feb 28 12:00, later end first.
    EXPECT_EQ(noon.recording().period(), (Period<DateTime>{at(2021, 3, 3, 12), at(2021, 2, 28, 12)}));
    // Either time of day makes another evaluation: the same begin with
    // another end, and the other way round.
    const statistic::Selection laterEnd(recording, at(2021, 3, 2), at(2021, 3, 3, 12));
    EXPECT_NE(&laterEnd.recording(), &part.recording());
    EXPECT_NE(&laterEnd.recording(), &noon.recording());
    // The later end takes the end's 12:00 and the earlier end takes the begin's 00:00, so the
    // period is Mar 3 12:00 back to Mar 1 00:00.
    EXPECT_EQ(laterEnd.recording().period(), (Period<DateTime>{at(2021, 3, 3, 12), at(2021, 3, 1)}));
    const statistic::Selection laterBegin(recording, at(2021, 3, 2, 12), at(2021, 3, 4));
    EXPECT_NE(&laterBegin.recording(), &part.recording());
    EXPECT_NE(&laterBegin.recording(), &laterEnd.recording());
}

TEST(Selection, ARecordingBeyondTheDayLimitFailsOnItsOwn)
{
    RecordingFixture f;
    f.duration(f.record(at(2021, 3, 1, 1), at(2021, 3, 1, 3), 1), Durations::usageDuration, 600);
    f.record(at(2200, 1, 1, 1), at(2200, 1, 1, 3), 1); // a corrupt date far away
    const statistic::Recording recording = f.build();

    // The record in 2200 pushes the recording's span past the day limit, but the selection itself
    // is short and still evaluates.
    const statistic::Selection selection(recording, at(2021, 3, 1), at(2021, 3, 2));
    ASSERT_FALSE(selection.recordingEvaluated());
    EXPECT_EQ(selection.recordingError().rfind("Splitting ", 0), 0u) << selection.recordingError();
    EXPECT_EQ(selection.selected().all().whole().duration(Durations::usageDuration).value().count(), 600);
    try {
        // recording() rethrows the stored failure as runtime_error, with the stored text after a
        // fixed prefix.
        selection.recording();
        ADD_FAILURE();
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "The recording cannot be evaluated: " + selection.recordingError());
    }
    // The failure is kept with the recording like an evaluation.
    const statistic::Selection again(recording, at(2021, 3, 2), at(2021, 3, 3));
    // A later selection over the same recording reuses the stored failure text.
    EXPECT_EQ(again.recordingError(), selection.recordingError());
    // A selection that is itself too long is refused whole.
    EXPECT_THROW(statistic::Selection(recording, at(2021, 3, 1), at(2200, 1, 2)), std::invalid_argument);
}

} // namespace
