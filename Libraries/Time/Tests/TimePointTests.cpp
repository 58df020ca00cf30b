/*
 * Exercises TimePoint from raw tick and offset counts. The wall-clock time is the sum of the two,
 * and it is shown through date, time and text at several precisions, including the ends of the
 * 64-bit range. Sums out of range throw unless saturated. Comparison and subtraction look at ticks
 * alone.
 */
#include "Time/TimePoint.h"

#include "Support/TimeTestValues.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>

namespace {

using namespace timetest;

using std::chrono::nanoseconds;

// Offset 0 makes the tick count itself the wall-clock time.
rtc::TimePoint at(std::int64_t ticks, std::int64_t offset = 0)
{
    return rtc::TimePoint(TickCount(nanoseconds(ticks)), nanoseconds(offset));
}

// Formats at whole seconds, so sub-second digits are cut off.
std::string text(const rtc::TimePoint& point)
{
    return point.toString<std::chrono::seconds>("%FT%T");
}

TEST(TimePoint, DefaultIsTheEpoch)
{
    const rtc::TimePoint point;
    // A default point's wall-clock sum is zero, the epoch.
    EXPECT_EQ(point.timestamp().time_since_epoch().count(), 0);
    EXPECT_EQ(point.date(), date::year_month_day(date::year(1970), date::month(1), date::day(1)));
    EXPECT_EQ(point.time().to_duration(), nanoseconds(0));
    EXPECT_EQ(text(point), "1970-01-01T00:00:00");
}

TEST(TimePoint, WallClockIsTicksPlusOffsetCutToSeconds)
{
    // 10^12 ticks plus an offset of 1614830000 × 10^9 ns gives 1614831000 × 10^9 ns.
    const auto point = at(1000000000000LL, 1614830000000000000LL);
    EXPECT_EQ(point.timestamp().time_since_epoch().count(), 1614831000000000000LL);
    EXPECT_EQ(text(point), "2021-03-04T04:10:00");
    // 999999999 ns more still shows the same second, since the text truncates to seconds.
    EXPECT_EQ(text(at(1000000000000LL + 999999999LL, 1614830000000000000LL)), "2021-03-04T04:10:00");

    // Rebuilding from the same ticks and offset keeps both unchanged.
    const auto reconstructed = rtc::TimePoint::reconstructHistoricTimePoint(point.ticks(), point.offset());
    EXPECT_EQ(reconstructed.ticks(), point.ticks());
    EXPECT_EQ(reconstructed.offset(), point.offset());
}

TEST(TimePoint, NegativeTimestampsBelongToEarlierDays)
{
    // -1 ns lies in the day before the epoch, at 23:59:59.999999999.
    const auto point = at(-1);
    EXPECT_EQ(point.date(), date::year_month_day(date::year(1969), date::month(12), date::day(31)));
    const auto time = point.time();
    EXPECT_EQ(time.hours().count(), 23);
    EXPECT_EQ(time.minutes().count(), 59);
    EXPECT_EQ(time.seconds().count(), 59);
    EXPECT_EQ(time.subseconds().count(), 999999999);
    // The day is split by floor, so the time of day is never negative.
    EXPECT_FALSE(time.is_negative());

    // Cut toward zero first (-1.5 s becomes -1 s), then split by floor.
    EXPECT_EQ(text(at(-1500000000LL)), "1969-12-31T23:59:59");
    // Tick 0 with an offset of minus one day lands on the previous midnight.
    EXPECT_EQ(text(at(0, -86400LL * 1000000000LL)), "1969-12-31T00:00:00");
}

TEST(TimePoint, FormatsOtherPrecisionsAndZone)
{
    const auto point = at(1614831000123456789LL);
    // Nanosecond precision shows all nine fractional digits.
    EXPECT_EQ(point.toString<nanoseconds>("%FT%T"), "2021-03-04T04:10:00.123456789");
    // Millisecond precision cuts the fraction to .123; %Z and %z show UTC with a zero offset.
    EXPECT_EQ(point.toString<std::chrono::milliseconds>("%F %T %Z %z"), "2021-03-04 04:10:00.123 UTC +0000");
}

TEST(TimePoint, ExtremeTimestampsDoNotOverflowTheDaySplit)
{
    // The day holding INT64_MIN starts before INT64_MIN; splitting must not
    // form that start as a nanosecond count.
    const auto lowest = at(minNs);
    EXPECT_EQ(lowest.date(), date::year_month_day(date::year(1677), date::month(9), date::day(21)));
    // minNs % day is negative, because C++ remainder truncates, so adding one day gives the time
    // within its day.
    EXPECT_EQ(lowest.time().to_duration(), nanoseconds(minNs % (86400LL * 1000000000LL) + 86400LL * 1000000000LL));
    EXPECT_EQ(lowest.toString<nanoseconds>("%FT%T"), "1677-09-21T00:12:43.145224192");
    EXPECT_EQ(at(maxNs).toString<nanoseconds>("%FT%T"), "2262-04-11T23:47:16.854775807");
}

TEST(TimePoint, OutOfRangeSumsThrowInsteadOfWrapping)
{
    EXPECT_THROW(at(maxNs, 1).timestamp(), std::overflow_error);
    EXPECT_THROW(at(minNs, -1).timestamp(), std::overflow_error);
    // date and time call timestamp and therefore throw in the same cases.
    EXPECT_THROW(at(maxNs, 1).date(), std::overflow_error);
    EXPECT_THROW(at(minNs, -1).time(), std::overflow_error);
    // maxNs + maxNs is far out of range, so the seconds text throws as well.
    EXPECT_THROW(text(at(maxNs, maxNs)), std::overflow_error);
    // maxNs + minNs is -1, inside the range, so nothing throws.
    EXPECT_EQ(at(maxNs, minNs).timestamp().time_since_epoch().count(), -1);

    // maxNs - (-1) overflows.
    EXPECT_THROW(at(maxNs) - at(-1), std::overflow_error);
    EXPECT_THROW(at(minNs) - at(1), std::overflow_error);
    EXPECT_EQ(at(maxNs) - at(0), nanoseconds(maxNs));
    // -1 - maxNs is exactly minNs, so it still fits.
    EXPECT_EQ(at(-1) - at(maxNs), nanoseconds(minNs));
}

TEST(TimePoint, SaturatedWallClockShowsTheNearestEndOfTheRange)
{
    const auto saturatedText = [](const rtc::TimePoint& point) {
        return rtc::toString<std::chrono::seconds>(point.saturatedTimestamp(), "%FT%T");
    };
    // Inside the range, the saturated text matches the ordinary one.
    EXPECT_EQ(saturatedText(at(1614831000000000000LL + 999999999, 0)), "2021-03-04T04:10:00");
    // maxNs plus an hour clamps to maxNs, shown at 23:47:16.
    EXPECT_EQ(saturatedText(at(maxNs, 3600000000000LL)), "2262-04-11T23:47:16");
    // The sum clamps to minNs (…:43.145 s), and truncating that toward zero to whole seconds shows
    // 00:12:44.
    EXPECT_EQ(saturatedText(at(minNs, -1)), "1677-09-21T00:12:44");
    EXPECT_EQ(at(maxNs, 1).saturatedTimestamp().time_since_epoch().count(), maxNs);
    EXPECT_EQ(at(minNs, -1).saturatedTimestamp().time_since_epoch().count(), minNs);
    // 5 + (-7) is -2, inside the range, so no clamping occurs.
    EXPECT_EQ(at(5, -7).saturatedTimestamp().time_since_epoch().count(), -2);
}

TEST(TimePoint, ComparesAndSubtractsTicksOnly)
{
    // Points with equal ticks are equal whatever their offsets.
    EXPECT_TRUE(at(5, 0) == at(5, 3600000000000LL));
    EXPECT_FALSE(at(5, 0) != at(5, 3600000000000LL));
    // Tick 4 sits 10 s later on the wall clock than tick 5 does, yet it orders first because only
    // ticks count.
    const auto earlierDeviceLaterWall = at(4, 10000000000LL);
    const auto later = at(5, 0);
    EXPECT_TRUE(earlierDeviceLaterWall < later);
    EXPECT_TRUE(earlierDeviceLaterWall <= later);
    EXPECT_TRUE(later > earlierDeviceLaterWall);
    EXPECT_TRUE(later >= earlierDeviceLaterWall);
    EXPECT_FALSE(later < earlierDeviceLaterWall);
    EXPECT_TRUE(at(-3) < at(2));
    // 10 - 4 = 6 ns; the offsets 123 and -77 are ignored.
    EXPECT_EQ(at(10, 123) - at(4, -77), nanoseconds(6));
}

} // namespace
