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
using stattest::tod;
using namespace std::chrono_literals;

DateTime fromCount(std::int64_t s) { return DateTime(Timestamp(std::chrono::seconds(s))); }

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
        EXPECT_FALSE(t.time().is_negative()) << c.count;
        EXPECT_EQ(DateTime(t.date(), t.time()), t) << c.count;
    }
}

TEST(DateTime, ConstructionDoesNotValidateTheTimeOfDay)
{
    EXPECT_EQ(at(2021, 3, 1, 0, 0, -1), at(2021, 2, 28, 23, 59, 59));
    EXPECT_EQ(at(2021, 3, 1, 26), at(2021, 3, 2, 2));
    EXPECT_EQ(at(2021, 3, 1, 12).count(), 1614600000);
}

TEST(DateTime, ArithmeticAndOrder)
{
    DateTime t = at(2021, 3, 1);
    t += 90s;
    EXPECT_EQ(t, at(2021, 3, 1, 0, 1, 30));
    t -= 91s;
    EXPECT_EQ(t, at(2021, 2, 28, 23, 59, 59));
    EXPECT_EQ(at(2021, 3, 2) - at(2021, 3, 1), 86400s);
    EXPECT_EQ(at(2021, 3, 1) - at(2021, 3, 2), -86400s);
    EXPECT_EQ(at(2021, 3, 1) + 3600s, at(2021, 3, 1, 1));
    EXPECT_LT(at(2021, 3, 1), at(2021, 3, 1, 0, 0, 1));
    EXPECT_GE(at(2021, 3, 1), at(2021, 3, 1));

    // Periods order by first, then second.
    const Period<DateTime> a{at(2021, 1, 1), at(2021, 1, 3)};
    const Period<DateTime> b{at(2021, 1, 1), at(2021, 1, 4)};
    const Period<DateTime> c{at(2021, 1, 2), at(2021, 1, 1)};
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_FALSE(a < a);
    EXPECT_EQ(a, (Period<DateTime>{at(2021, 1, 1), at(2021, 1, 3)}));
}

TEST(TimeOfDay, OwnOperatorsNeitherWrapNorClamp)
{
    const TimeOfDay late = tod(1) + 90000s;
    EXPECT_EQ(late.hours().count(), 26);
    EXPECT_FALSE(late.is_negative());

    const TimeOfDay before = tod(0) - 1s;
    EXPECT_TRUE(before.is_negative());
    EXPECT_EQ(before.seconds().count(), 1);
    EXPECT_EQ(before.to_duration(), -1s);
    EXPECT_LT(before, tod(0));
    EXPECT_GT(tod(0), before);

    EXPECT_EQ(tod(12) - tod(8, 30), 12600s);
    EXPECT_EQ(tod(8, 30) - tod(12), -12600s);
    EXPECT_EQ(tod(8, 30) + 1800s, tod(9));
    EXPECT_NE(tod(8, 30), tod(9));
    EXPECT_LE(tod(9), tod(9));
    EXPECT_GE(tod(9), tod(8, 59, 59));
}

std::vector<Period<DateTime>> pieces(std::initializer_list<std::pair<DateTime, DateTime>> list)
{
    std::vector<Period<DateTime>> result;
    for (const auto& [a, b] : list) {
        result.push_back({a, b});
    }
    return result;
}

TEST(Split, BothDirectionsAcrossMonthAndYearEnds)
{
    struct Case {
        const char* name;
        Period<DateTime> period;
        std::chrono::seconds step;
        std::vector<Period<DateTime>> expected;
    };
    const DateTime jan1 = at(2021, 1, 1);
    const DateTime jan3noon = at(2021, 1, 3, 12);
    const Case cases[] = {
        {"forward, last piece shortened",
         {jan1, jan3noon},
         86400s,
         pieces({{jan1, at(2021, 1, 2)}, {at(2021, 1, 2), at(2021, 1, 3)}, {at(2021, 1, 3), jan3noon}})},
        {"backward from the later end",
         {jan1, jan3noon},
         -86400s,
         pieces({{jan3noon, at(2021, 1, 2, 12)},
                 {at(2021, 1, 2, 12), at(2021, 1, 1, 12)},
                 {at(2021, 1, 1, 12), jan1}})},
        {"stored reversed, same pieces",
         {jan3noon, jan1},
         86400s,
         pieces({{jan1, at(2021, 1, 2)}, {at(2021, 1, 2), at(2021, 1, 3)}, {at(2021, 1, 3), jan3noon}})},
        {"across a year end",
         {at(2020, 12, 30, 12), at(2021, 1, 1, 12)},
         86400s,
         pieces({{at(2020, 12, 30, 12), at(2020, 12, 31, 12)}, {at(2020, 12, 31, 12), at(2021, 1, 1, 12)}})},
        {"across a leap-year month end, backward",
         {at(2020, 3, 1, 6), at(2020, 2, 28, 6)},
         -86400s,
         pieces({{at(2020, 3, 1, 6), at(2020, 2, 29, 6)}, {at(2020, 2, 29, 6), at(2020, 2, 28, 6)}})},
        {"window longer than the period",
         {jan1, jan3noon},
         -864000s,
         pieces({{jan3noon, jan1}})},
        {"equal ends", {jan1, jan1}, 86400s, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.period.split(c.step), c.expected) << c.name;
    }
}

TEST(Split, RefusesAZeroStepAndOverlongSpans)
{
    const Period<DateTime> p{at(2021, 1, 1), at(2021, 1, 2)};
    try {
        p.split(0s);
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Interval is zero");
    }
    EXPECT_THROW((Period<DateTime>{at(1900, 1, 1), at(2100, 1, 1)}.split(86400s)), std::invalid_argument);
    EXPECT_THROW(p.split(1s), std::invalid_argument); // 86 400 pieces
    EXPECT_EQ((Period<DateTime>{at(1950, 1, 1), at(2049, 12, 31)}.split(-86400s).size()), 36524u);
}

TEST(Split, ExtremeInstantsNeitherOverflowNorHang)
{
    constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t smallest = std::numeric_limits<std::int64_t>::min();
    const Period<DateTime> nearTop{fromCount(largest - 100000), fromCount(largest)};
    const auto forward = nearTop.split(86400s);
    ASSERT_EQ(forward.size(), 2u);
    EXPECT_EQ(forward[1].second, fromCount(largest));
    const auto backward = Period<DateTime>{fromCount(smallest), fromCount(smallest + 100000)}.split(-86400s);
    ASSERT_EQ(backward.size(), 2u);
    EXPECT_EQ(backward[1].second, fromCount(smallest));
    EXPECT_EQ(nearTop.split(std::chrono::seconds(smallest)).size(), 1u);
    EXPECT_THROW((Period<DateTime>{fromCount(smallest), fromCount(largest)}.split(86400s)), std::invalid_argument);
    EXPECT_EQ((Period<DateTime>{fromCount(smallest), fromCount(largest)}.split(std::chrono::seconds(largest)).size()),
              3u);
}

TEST(DateTime, InstantsBeyondTheCalendarGetItsOuterDays)
{
    using date::year;
    EXPECT_EQ(fromCount(std::numeric_limits<std::int64_t>::max()).date(), year::max() / 12 / 31);
    EXPECT_EQ(fromCount(std::numeric_limits<std::int64_t>::min()).date(), year::min() / 1 / 1);
    EXPECT_EQ(fromCount(statistic::lastCalendarSecond()).date(), year::max() / 12 / 31);
    EXPECT_EQ(fromCount(statistic::lastCalendarSecond()).time().to_duration().count(), 86399);
    EXPECT_EQ(fromCount(statistic::firstCalendarSecond()).date(), year::min() / 1 / 1);
}

} // namespace
