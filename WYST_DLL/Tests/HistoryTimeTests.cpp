// Device-time arithmetic of the history answers: dates, sums near the 64-bit
// limits and the time texts.
#include "HistoryTime.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

namespace {

constexpr std::int64_t second = 1000000000LL;
constexpr std::int64_t day = 86400LL * second;

TEST(HistoryTime, DatesBecomeWallClockNanosecondsAndOutOfRangeFieldsRollOver)
{
    struct Case {
        DateTime date;
        std::int64_t expected;
    };
    const Case cases[] = {
        {{1970, 1, 1, 0, 0, 0}, 0},
        {{2021, 3, 4, 5, 6, 7}, 18690 * day + (5 * 3600 + 6 * 60 + 7) * second},
        {{1969, 12, 31, 23, 59, 59}, -second},
        // Month 13 is January of the next year, month 0 December of the year before.
        {{1970, 13, 1, 0, 0, 0}, 365 * day},
        {{1971, 0, 1, 0, 0, 0}, 334 * day},
        // Day 0 is the last day of the month before; hour 24 the next day.
        {{1970, 2, 0, 0, 0, 0}, 30 * day},
        {{1970, 1, 1, 24, 0, 0}, day},
        // The calendar keeps the low 16 bits of the year: 67536 is 2000.
        {{67536, 1, 1, 0, 0, 0}, 10957 * day},
        // Month and day keep their low 8 bits: 257 is 1.
        {{1970, 257, 257, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(history::wallClockNanoseconds(c.date), std::optional<std::int64_t>(c.expected))
            << c.date.year << "-" << c.date.month << "-" << c.date.day << " " << c.date.hour;
    }
}

TEST(HistoryTime, DatesOutsideTheDeviceTimeRangeHaveNoNanoseconds)
{
    EXPECT_EQ(history::wallClockNanoseconds({2262, 4, 11, 23, 47, 16}), 9223372036000000000LL);
    EXPECT_EQ(history::wallClockNanoseconds({2262, 4, 11, 23, 47, 17}), std::nullopt);
    EXPECT_EQ(history::wallClockNanoseconds({1677, 9, 21, 0, 12, 43}), std::nullopt);
    // 70000 is read as 4464, beyond the range as well.
    EXPECT_EQ(history::wallClockNanoseconds({70000, 1, 1, 0, 0, 0}), std::nullopt);
    EXPECT_EQ(history::wallClockNanoseconds({-32768, 1, 1, 0, 0, 0}), std::nullopt);
    EXPECT_EQ(history::wallClockNanoseconds({1970, 1, 1, 4294967295u, 4294967295u, 4294967295u}), std::nullopt);
}

TEST(HistoryTime, SumsNearTheLimitsAreExact)
{
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    EXPECT_EQ(history::compareSum(max, 1, max), 1);
    EXPECT_EQ(history::compareSum(max - 1, 1, max), 0);
    EXPECT_EQ(history::compareSum(min, -1, min), -1);
    EXPECT_EQ(history::compareSum(5, -3, 2), 0);
    EXPECT_EQ(history::saturatedAdd(max, 1), max);
    EXPECT_EQ(history::saturatedAdd(min, -1), min);
    EXPECT_EQ(history::lastPeriodEndTicks(10), max - 10);
    EXPECT_EQ(history::lastPeriodEndTicks(-10), max);
}

TEST(HistoryTime, TimeTextsCutToSecondsAndSaturate)
{
    const auto text = [](std::int64_t ticks, std::int64_t offset) {
        return history::timeText(rtc::TimePoint(TickCount(std::chrono::nanoseconds(ticks)), std::chrono::nanoseconds(offset)));
    };
    EXPECT_EQ(text(18690 * day + 7 * second + 999999999, 0), "2021-03-04T00:00:07");
    EXPECT_EQ(text(0, 3600 * second), "1970-01-01T01:00:00");
    EXPECT_EQ(text(std::numeric_limits<std::int64_t>::max(), 3600 * second), "2262-04-11T23:47:16");
    EXPECT_EQ(text(std::numeric_limits<std::int64_t>::min(), -1), "1677-09-21T00:12:44");
}

} // namespace
