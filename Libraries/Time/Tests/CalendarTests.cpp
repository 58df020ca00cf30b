// Calendar fields to wall-clock time and back: the roll-over of fields out
// of their ranges, the ends of the 64-bit range, and the day split.
#include "Time/Calendar.h"

#include "Support/TimeTestValues.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

namespace {

using namespace timetest;

using std::chrono::nanoseconds;
using std::chrono::seconds;

std::optional<std::int64_t> nanosecondsOf(const rtc::CalendarTime& fields)
{
    const std::optional<rtc::Timestamp> time = rtc::toTimestamp(fields);
    return time ? std::optional<std::int64_t>(time->time_since_epoch().count()) : std::nullopt;
}

TEST(Calendar, FieldsBecomeWallClockTimeAndOutOfRangeFieldsRollOver)
{
    struct Case {
        rtc::CalendarTime fields;
        std::int64_t nanoseconds;
    };
    const Case cases[] = {
        {{1970, 1, 1, 0, 0, 0}, 0},
        {{2021, 3, 4, 5, 6, 7}, 18690 * day + (5 * 3600 + 6 * 60 + 7) * second},
        {{1969, 12, 31, 23, 59, 59}, -second},
        // Month 13 is January of the next year, month 0 December of the year before.
        {{1970, 13, 1, 0, 0, 0}, 365 * day},
        {{1971, 0, 1, 0, 0, 0}, 334 * day},
        // Day 0 is the last day of the month before; 2021-02-29 is 03-01,
        // 2024-01-40 is 02-09.
        {{1970, 2, 0, 0, 0, 0}, 30 * day},
        {{2021, 2, 29, 0, 0, 0}, 18687 * day},
        {{2024, 1, 40, 0, 0, 0}, 19762 * day},
        // Hour 24 is the next day, hour 25 01:00 of it.
        {{1970, 1, 1, 24, 0, 0}, day},
        {{1970, 1, 1, 25, 0, 0}, day + 3600 * second},
        // Year roll-over at the last second of a year.
        {{2020, 12, 31, 23, 59, 60}, 18628 * day},
        // The year keeps its low 16 bits: 67536 is 2000, 70000 is 4464.
        {{67536, 1, 1, 0, 0, 0}, 10957 * day},
        // Month and day keep their low 8 bits: 257 is 1, while 16 and 255
        // count on past the year's end as 13 does.
        {{1970, 257, 257, 0, 0, 0}, 0},
        {{1970, 16, 1, 0, 0, 0}, 457 * day},
        // Month 15 of 2023 is 367 days after 2023-03-01: 2024-03-02.
        {{2023, 15, 1, 0, 0, 0}, 19784 * day},
        {{1970, 255, 1, 0, 0, 0}, 7770 * day},
        // The last whole second of the range.
        {{2262, 4, 11, 23, 47, 16}, 9223372036 * second},
    };
    for (const Case& c : cases) {
        const rtc::CalendarTime& f = c.fields;
        EXPECT_EQ(nanosecondsOf(f), c.nanoseconds) << f.year << "-" << f.month << "-" << f.day << " " << f.hour;
        EXPECT_EQ(rtc::toWallClock(f).time_since_epoch(), seconds(c.nanoseconds / second)) << f.year;
    }
}

TEST(Calendar, NanosecondsBeyondTheRangeAreEmptyWhileSecondsGoOn)
{
    struct Case {
        rtc::CalendarTime fields;
        std::int64_t seconds;
    };
    const Case cases[] = {
        {{2262, 4, 11, 23, 47, 17}, 9223372037},
        {{1677, 9, 21, 0, 12, 43}, -9223372037},
        {{70000, 1, 1, 0, 0, 0}, 78703056000},
        {{-32768, 1, 1, 0, 0, 0}, -1096225401600},
        {{32767, 12, 31, 23, 59, 59}, 971890963199},
        {{1970, 1, 1, 4294967295u, 4294967295u, 4294967295u}, 4294967295LL * 3661},
        // The day alone leaves the range, though the hours would bring the
        // sum back into it: each part is taken on its own.
        {{1000, 1, 1, 8496000, 0, 0}, -30610224000 + 8496000LL * 3600},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nanosecondsOf(c.fields), std::nullopt) << c.fields.year << " " << c.fields.hour;
        EXPECT_EQ(rtc::toWallClock(c.fields).time_since_epoch(), seconds(c.seconds)) << c.fields.year;
    }
}

TEST(Calendar, WallClockTimesBecomeFields)
{
    struct Case {
        std::int64_t seconds;
        rtc::CalendarTime fields;
    };
    const Case cases[] = {
        {0, {1970, 1, 1, 0, 0, 0}},
        {-1, {1969, 12, 31, 23, 59, 59}},
        {18690 * 86400LL + 3723, {2021, 3, 4, 1, 2, 3}},
        {18627 * 86400LL + 86399, {2020, 12, 31, 23, 59, 59}},
        // Beyond the calendar's years the date stays at its first or last
        // day; the time of day is that of the instant.
        {971890963199 + 1 + 5, {32767, 12, 31, 0, 0, 5}},
        {std::numeric_limits<std::int64_t>::max(), {32767, 12, 31, 15, 30, 7}},
        {std::numeric_limits<std::int64_t>::min(), {-32767, 1, 1, 8, 29, 52}},
    };
    for (const Case& c : cases) {
        const rtc::CalendarTime f = rtc::toCalendarTime(rtc::WallSeconds(seconds(c.seconds)));
        EXPECT_EQ(f.year, c.fields.year) << c.seconds;
        EXPECT_EQ(f.month, c.fields.month) << c.seconds;
        EXPECT_EQ(f.day, c.fields.day) << c.seconds;
        EXPECT_EQ(f.hour, c.fields.hour) << c.seconds;
        EXPECT_EQ(f.minute, c.fields.minute) << c.seconds;
        EXPECT_EQ(f.second, c.fields.second) << c.seconds;
    }
}

TEST(Calendar, DaySplitAtTheEndsOfTheNanosecondRange)
{
    // The day holding INT64_MIN starts before INT64_MIN; the split must not
    // form that start as a nanosecond count.
    const rtc::Timestamp lowest{nanoseconds(minNs)};
    EXPECT_EQ(rtc::dateOf(lowest), date::year_month_day(date::year(1677), date::month(9), date::day(21)));
    EXPECT_EQ(rtc::timeOfDay(lowest).to_duration(), nanoseconds(minNs % day + day));
    EXPECT_EQ(rtc::toString<nanoseconds>(lowest, "%FT%T"), "1677-09-21T00:12:43.145224192");
    EXPECT_EQ(rtc::toString<seconds>(rtc::Timestamp(nanoseconds(maxNs)), "%FT%T"), "2262-04-11T23:47:16");

    EXPECT_EQ(rtc::toString<seconds>(rtc::WallSeconds(seconds(971890963199)), "%FT%T"), "32767-12-31T23:59:59");
    EXPECT_THROW(rtc::toString<seconds>(rtc::WallSeconds(seconds(971890963200)), "%FT%T"), std::ios_base::failure);
}

} // namespace
