// Checked and saturated arithmetic, and the way between ticks and the wall
// clock, at the ends of the 64-bit range.
#include "Time/Clocks.h"

#include "Support/TimeTestValues.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>

namespace {

using namespace timetest;

using std::chrono::nanoseconds;
using std::chrono::seconds;

// Builds a device tick count from a raw nanosecond count.
TickCount tick(std::int64_t value)
{
    return TickCount(nanoseconds(value));
}

// Builds a wall-clock time from a raw nanosecond count.
rtc::Timestamp wall(std::int64_t value)
{
    return rtc::Timestamp(nanoseconds(value));
}

// A tick and a wall-clock time are different types: neither converts into
// the other, and their difference does not compile.
template <class A, class B, class = void>
struct Subtractable : std::false_type {};
// Chosen only when A - B is well-formed; otherwise the primary template's false_type stands.
template <class A, class B>
struct Subtractable<A, B, std::void_t<decltype(std::declval<A>() - std::declval<B>())>> : std::true_type {};
static_assert(!std::is_convertible_v<TickCount, rtc::Timestamp>);
static_assert(!std::is_convertible_v<rtc::Timestamp, TickCount>);
static_assert(!Subtractable<TickCount, rtc::Timestamp>::value);
// Ticks minus ticks must compile, which shows the trait can detect a valid difference and is not
// false for every pair.
static_assert(Subtractable<TickCount, TickCount>::value);

TEST(Clocks, TicksAndWallClockMeetOnlyUnderAnOffset)
{
    struct Case {
        std::int64_t ticks;
        std::int64_t offset;
        std::optional<std::int64_t> wall;
        std::int64_t saturated;
    };
    // Columns are ticks, offset, the exact sum (empty when out of range) and the clamped sum;
    // maxNs + minNs is -1, so opposite extremes cancel inside the range.
    const Case cases[] = {
        {1000, 50, 1050, 1050},
        {5, -3600, -3595, -3595},
        {maxNs - 10, 10, maxNs, maxNs},
        {maxNs, 1, std::nullopt, maxNs},
        {minNs, -1, std::nullopt, minNs},
        {maxNs, minNs, -1, -1},
        {minNs, maxNs, -1, -1},
    };
    for (const Case& c : cases) {
        const std::optional<rtc::Timestamp> shown = rtc::wallClockAt(tick(c.ticks), nanoseconds(c.offset));
        EXPECT_EQ(shown ? std::optional<std::int64_t>(shown->time_since_epoch().count()) : std::nullopt, c.wall)
            << c.ticks << " + " << c.offset;
        // Saturation clamps to the nearer end: maxNs + 1 gives maxNs, minNs - 1 gives minNs.
        EXPECT_EQ(rtc::saturatedWallClockAt(tick(c.ticks), nanoseconds(c.offset)), wall(c.saturated)) << c.ticks;
        // Whenever the sum fitted, ticksAt with the same offset must give back the original tick,
        // so the two directions invert each other.
        if (c.wall) {
            EXPECT_EQ(rtc::ticksAt(*shown, nanoseconds(c.offset)), tick(c.ticks)) << c.ticks;
        }
    }

    // maxNs - (-1) exceeds the range, so there is no tick.
    EXPECT_EQ(rtc::ticksAt(wall(maxNs), nanoseconds(-1)), std::nullopt);
    EXPECT_EQ(rtc::ticksAt(wall(minNs), nanoseconds(1)), std::nullopt);
    // The last tick whose wall-clock time is in range: the end of the last
    // clock period, kept within range for a negative offset.
    EXPECT_EQ(rtc::saturatedTicksAt(wall(maxNs), nanoseconds(10)), tick(maxNs - 10));
    // maxNs + 10 clamps to maxNs.
    EXPECT_EQ(rtc::saturatedTicksAt(wall(maxNs), nanoseconds(-10)), tick(maxNs));
    // minNs - 10 clamps to minNs.
    EXPECT_EQ(rtc::saturatedTicksAt(wall(minNs), nanoseconds(10)), tick(minNs));
}

TEST(Clocks, CoarserWallClockTimesScaleCheckedToTicks)
{
    // 1614830000 s is 1614830000 × 10^9 ns, and removing an offset 5 ns smaller leaves tick 5.
    EXPECT_EQ(rtc::ticksAt(rtc::WallSeconds(seconds(1614830000)), nanoseconds(1614830000LL * 1000000000 - 5)),
              tick(5));
    // 9223372036 × 10^9 ns still fits below maxNs (about 9.2233720368 × 10^18).
    EXPECT_EQ(rtc::ticksAt(rtc::WallSeconds(seconds(9223372036)), nanoseconds(0)), tick(9223372036000000000LL));
    EXPECT_EQ(rtc::ticksAt(rtc::WallSeconds(seconds(9223372037)), nanoseconds(0)), std::nullopt);
    // The scaled time fits, the tick does not.
    EXPECT_EQ(rtc::ticksAt(rtc::WallSeconds(seconds(9223372036)), nanoseconds(-1000000000)), std::nullopt);
    // Scaling -9223372037 s to nanoseconds already falls below minNs, so the result is empty, even
    // though subtracting the offset would have brought it back into range.
    EXPECT_EQ(rtc::ticksAt(rtc::WallSeconds(seconds(-9223372037)), nanoseconds(-1000000000)), std::nullopt);
}

TEST(Checked, SumsDifferencesAndScalingsRefuseOrSaturate)
{
    EXPECT_EQ(rtc::checkedAdd(nanoseconds(maxNs - 1), nanoseconds(1)), nanoseconds(maxNs));
    EXPECT_EQ(rtc::checkedAdd(nanoseconds(maxNs), nanoseconds(1)), std::nullopt);
    // -1 - maxNs is exactly minNs, the last difference that fits.
    EXPECT_EQ(rtc::checkedSubtract(nanoseconds(-1), nanoseconds(maxNs)), nanoseconds(minNs));
    EXPECT_EQ(rtc::checkedSubtract(nanoseconds(-2), nanoseconds(maxNs)), std::nullopt);
    EXPECT_EQ(rtc::saturatedAdd(nanoseconds(maxNs), nanoseconds(1)), nanoseconds(maxNs));
    EXPECT_EQ(rtc::saturatedAdd(nanoseconds(minNs), nanoseconds(-1)), nanoseconds(minNs));
    EXPECT_EQ(rtc::saturatedSubtract(nanoseconds(maxNs), nanoseconds(-1)), nanoseconds(maxNs));
    EXPECT_EQ(rtc::saturatedSubtract(nanoseconds(minNs), nanoseconds(1)), nanoseconds(minNs));

    EXPECT_EQ(rtc::checkedAdd(tick(maxNs), nanoseconds(1)), std::nullopt);
    EXPECT_EQ(rtc::checkedSubtract(tick(minNs), nanoseconds(1)), std::nullopt);
    // maxNs - (-1) overflows, so a tick difference can also fail.
    EXPECT_EQ(rtc::checkedSubtract(tick(maxNs), tick(-1)), std::nullopt);
    EXPECT_EQ(rtc::checkedSubtract(tick(10), tick(4)), nanoseconds(6));
    // A tick plus a duration clamps at the tick range's top.
    EXPECT_EQ(rtc::saturatedAdd(tick(5), nanoseconds(maxNs)), tick(maxNs));

    EXPECT_EQ(rtc::checkedCast<nanoseconds>(seconds(9223372036)), nanoseconds(9223372036000000000LL));
    EXPECT_EQ(rtc::checkedCast<nanoseconds>(seconds(9223372037)), std::nullopt);
    EXPECT_EQ(rtc::checkedCast<nanoseconds>(seconds(-9223372037)), std::nullopt);
    // Days counted in 32 bits scale into 64.
    EXPECT_EQ(rtc::checkedCast<nanoseconds>(date::days(106751)), nanoseconds(106751LL * 86400 * 1000000000));
    // 106752 days is 9223372800 s, past the 9223372036 s that fit in nanoseconds; 106751 days
    // (9223286400 s) fit.
    EXPECT_EQ(rtc::checkedCast<nanoseconds>(date::days(106752)), std::nullopt);
    // A coarser wall-clock time casts to a nanosecond wall-clock time on the same clock, not to a
    // bare duration.
    EXPECT_EQ(rtc::checkedCast<nanoseconds>(rtc::WallSeconds(seconds(2))), wall(2000000000));
}

} // namespace
