/*
 * Checks how statistic::DateTime and TimeOfDay turn a signed count of seconds since 1970-01-01
 * into calendar views and back. The date is found by floor division of the count, so negative
 * counts fall on earlier days, while the time of day is kept in [0, 86400). The tests also cover
 * construction from a date with a time of day outside one day, signed arithmetic and comparison,
 * Period ordering, and instants beyond date::year's range, which map to the calendar's first or
 * last day.
 */
#include "Statistic/DateTime.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

namespace {

using statistic::DateTime;
using statistic::Period;
using statistic::Timestamp;
using statistic::TimeOfDay;
using stattest::at;
using stattest::fromCount;
using stattest::tod;
using namespace std::chrono_literals;

// Each case gives a count, the day it must fall on and its second within that day. For example,
// 1614600000 splits into 18687 whole days (1614556800) plus 43200, which is noon on 2021-03-01.
// Floor division makes -1 fall on the last second of 1969-12-31, not on a negative second of
// 1970-01-01.
TEST(DateTime, CalendarViewsSplitByFloorDivision)
{
    struct Case {
        std::int64_t count;
        date::year_month_day day;
        std::int64_t secondOfDay;
    };
    using date::year;
    using date::month;
    using date::day;
    const Case cases[] = {
        {0, year(1970) / 1 / 1, 0},
        {-1, year(1969) / 12 / 31, 86399},
        {-86400, year(1969) / 12 / 31, 0},
        {1614600000, year(2021) / 3 / 1, 43200},
        {1614643200, year(2021) / 3 / 2, 0}, // midnight is 00:00:00 of its own day
        {951782400, year(2000) / 2 / 29, 0},
    };
    for (const auto& c : cases) {
        const DateTime t = fromCount(c.count);
        EXPECT_EQ(t.date(), c.day) << c.count;
        EXPECT_EQ(t.time().to_duration().count(), c.secondOfDay) << c.count;
        // Even for negative counts, the time of day stays non-negative, because the day absorbs
        // the remainder.
        EXPECT_FALSE(t.time().is_negative()) << c.count;
        // Rebuilding from the date and time views must give back the same instant.
        EXPECT_EQ(DateTime(t.date(), t.time()), t) << c.count;
    }
}

TEST(DateTime, ConstructionDoesNotValidateTheTimeOfDay)
{
    // A time of day outside [0, 24h) is not rejected; it simply carries into the neighbouring day.
    EXPECT_EQ(at(2021, 3, 1, 0, 0, -1), at(2021, 2, 28, 23, 59, 59));
    EXPECT_EQ(at(2021, 3, 1, 26), at(2021, 3, 2, 2));
    // count() is the signed second count since 1970-01-01, the same value fromCount takes.
    EXPECT_EQ(at(2021, 3, 1, 12).count(), 1614600000);
}

TEST(DateTime, ArithmeticAndOrder)
{
    DateTime t = at(2021, 3, 1);
    t += 90s;
    EXPECT_EQ(t, at(2021, 3, 1, 0, 1, 30));
    t -= 91s;
    EXPECT_EQ(t, at(2021, 2, 28, 23, 59, 59));
    // A difference of two instants is a signed duration: swapping the operands flips the sign.
    EXPECT_EQ(at(2021, 3, 2) - at(2021, 3, 1), 86400s);
    EXPECT_EQ(at(2021, 3, 1) - at(2021, 3, 2), -86400s);
    EXPECT_EQ(at(2021, 3, 1) + 3600s, at(2021, 3, 1, 1));
    EXPECT_LT(at(2021, 3, 1), at(2021, 3, 1, 0, 0, 1));
    EXPECT_GE(at(2021, 3, 1), at(2021, 3, 1));

    // Periods order by first, then second.
    const Period<DateTime> a{at(2021, 1, 1), at(2021, 1, 3)};
    const Period<DateTime> b{at(2021, 1, 1), at(2021, 1, 4)};
    // c begins later than b but ends earlier, and it still sorts after b because the first member
    // decides.
    const Period<DateTime> c{at(2021, 1, 2), at(2021, 1, 1)};
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_FALSE(a < a);
    EXPECT_EQ(a, (Period<DateTime>{at(2021, 1, 1), at(2021, 1, 3)}));
}

TEST(TimeOfDay, OwnOperatorsNeitherWrapNorClamp)
{
    // 3600 + 90000 = 93600s reads as hour 26, with no wrap to hour 2.
    const TimeOfDay late = tod(1) + 90000s;
    EXPECT_EQ(late.hours().count(), 26);
    EXPECT_FALSE(late.is_negative());

    const TimeOfDay before = tod(0) - 1s;
    EXPECT_TRUE(before.is_negative());
    // seconds() reports the magnitude, 1, while to_duration() keeps the sign, -1s.
    EXPECT_EQ(before.seconds().count(), 1);
    EXPECT_EQ(before.to_duration(), -1s);
    EXPECT_LT(before, tod(0));
    EXPECT_GT(tod(0), before);

    // 12:00 minus 08:30 is 3.5 hours, which is 12600s.
    EXPECT_EQ(tod(12) - tod(8, 30), 12600s);
    EXPECT_EQ(tod(8, 30) - tod(12), -12600s);
    EXPECT_EQ(tod(8, 30) + 1800s, tod(9));
    EXPECT_NE(tod(8, 30), tod(9));
    EXPECT_LE(tod(9), tod(9));
    EXPECT_GE(tod(9), tod(8, 59, 59));
}

TEST(DateTime, InstantsBeyondTheCalendarGetItsOuterDays)
{
    using date::year;
    // The extreme int64 counts lie outside date::year's range; they map to the outer days instead
    // of overflowing.
    EXPECT_EQ(fromCount(std::numeric_limits<std::int64_t>::max()).date(), year::max() / 12 / 31);
    EXPECT_EQ(fromCount(std::numeric_limits<std::int64_t>::min()).date(), year::min() / 1 / 1);
    EXPECT_EQ(fromCount(statistic::lastCalendarSecond()).date(), year::max() / 12 / 31);
    // lastCalendarSecond is the final second of year::max()'s last day, 86399s into it.
    EXPECT_EQ(fromCount(statistic::lastCalendarSecond()).time().to_duration().count(), 86399);
    EXPECT_EQ(fromCount(statistic::firstCalendarSecond()).date(), year::min() / 1 / 1);
}

} // namespace
