// Which wall-clock times a clock period showed, and at which tick: the clock
// set forward leaves a gap, set back a stretch shown twice.
#include "Time/ClockPeriod.h"

#include "Support/TimeTestValues.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

namespace {

using namespace timetest;

using std::chrono::nanoseconds;

rtc::ClockPeriod period(std::int64_t begin, std::int64_t end, std::int64_t offset)
{
    return {rtc::TimePoint(TickCount(nanoseconds(begin)), nanoseconds(offset)),
            rtc::TimePoint(TickCount(nanoseconds(end)), nanoseconds(offset))};
}

std::optional<std::int64_t> ticksAt(const rtc::ClockPeriod& p, std::int64_t wall)
{
    const std::optional<TickCount> ticks = p.ticksAt(rtc::Timestamp(nanoseconds(wall)));
    return ticks ? std::optional<std::int64_t>(ticks->time_since_epoch().count()) : std::nullopt;
}

TEST(ClockPeriod, ShowsItsWallClockRangeWithBothEnds)
{
    struct Case {
        rtc::ClockPeriod period;
        std::int64_t wall;
        std::optional<std::int64_t> ticks;
    };
    const Case cases[] = {
        {period(0, 1000, 0), 0, 0},
        {period(0, 1000, 0), 1000, 1000},
        {period(0, 1000, 0), 1001, std::nullopt},
        {period(0, 1000, 0), -1, std::nullopt},
        // After a clock set forward by 500 at tick 1000: 1000 to 1500 was never shown.
        {period(1000, 2000, 500), 1499, std::nullopt},
        {period(1000, 2000, 500), 1500, 1000},
        {period(1000, 2000, 500), 2500, 2000},
        // Set back by 500: 500 to 1000 is shown again.
        {period(1000, 2000, -500), 700, 1200},
        // Ends beyond the range: exact, not saturated.
        {period(maxNs - 5, maxNs, 10), maxNs, std::nullopt},
        {period(0, maxNs, 10), maxNs, maxNs - 10},
        {period(minNs, 0, -10), minNs, minNs + 10},
        {period(minNs, 0, -10), -10, 0},
        {period(0, maxNs, -10), maxNs - 10, maxNs},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ticksAt(c.period, c.wall), c.ticks)
            << c.period.begin.ticks().time_since_epoch().count() << " " << c.wall;
        EXPECT_EQ(c.period.shows(rtc::Timestamp(nanoseconds(c.wall))), c.ticks.has_value()) << c.wall;
    }
}

TEST(ClockPeriod, OrdersByBeginThenEndTicks)
{
    EXPECT_TRUE(period(0, 5, 0) < period(1, 2, 0));
    EXPECT_TRUE(period(0, 5, 0) < period(0, 6, -100));
    EXPECT_FALSE(period(0, 5, 0) < period(0, 5, 100));
    EXPECT_TRUE(period(0, 5, 0) == period(0, 5, 100));
}

} // namespace
