/*
 * Checks statistic::Histogram, which bins each value with a count at the nearest point of a fixed
 * float bucket range. The range is built with stattest::buckets from (start, step, end) triples.
 * Halfway values go to the later point, values outside the range go to its first or last point,
 * and NaN goes to the first point. The tests also cover zero counts, overflow of the total sample
 * count, and equality, which compares both buckets and samples.
 */
#include "Statistic/Histogram.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

using statistic::Histogram;
using stattest::buckets;

// "0:2.5:20;25:5:50;60:10:200": 9 + 6 + 15 = 30 points.
range::Range<float> pressureBuckets() { return buckets({{0, 2.5f, 20}, {25, 5, 50}, {60, 10, 200}}); }

// Copies the samples into (point, count) pairs in the samples' own iteration order.
std::vector<std::pair<float, std::uint32_t>> contents(const Histogram& h)
{
    return {h.samples().begin(), h.samples().end()};
}

// 8.75 is halfway between 7.5 and 10, and 22.5 is halfway between 20 and 25; both go to the later
// point. Values outside 0..200 clamp to 0 or 200.
TEST(Histogram, BinsAtTheNearestBucketPoint)
{
    struct Case {
        float value;
        float point;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {7.5f, 7.5f}, {8.0f, 7.5f},  {8.75f, 10.0f}, // halfway goes to the later point
        {21, 20},     {22.5f, 25},   {55, 60},       {65, 70},
        {-4, 0},      {-inf, 0},     {1000, 200},    {inf, 200},
        {nan, 0},     {200, 200},    {0, 0},
    };
    ASSERT_EQ(pressureBuckets().size(), 30u);
    for (const auto& c : cases) {
        Histogram h(pressureBuckets());
        h.bin(c.value, 2);
        EXPECT_EQ(contents(h), (std::vector<std::pair<float, std::uint32_t>>{{c.point, 2}})) << c.value;
    }

    // The buckets jump from 5 to 6, so 5.5 is halfway between them and goes to 6.
    const Case fine[] = {{5.25f, 5}, {5.5f, 6}, {5.75f, 6}};
    for (const auto& c : fine) {
        Histogram h(buckets({{0, 0.5f, 5}, {6, 1, 50}}));
        h.bin(c.value, 1);
        EXPECT_EQ(contents(h), (std::vector<std::pair<float, std::uint32_t>>{{c.point, 1}})) << c.value;
    }
}

TEST(Histogram, ZeroCountsAndSizeOverflowChangeNothing)
{
    Histogram h(pressureBuckets());
    // A count of 0 adds neither a sample nor a distinct value.
    h.bin(7.5f, 0);
    EXPECT_EQ(h.samples().size(), 0u);
    EXPECT_EQ(h.samples().distinctValues(), 0u);
    h.bin(7.5f, std::numeric_limits<std::uint32_t>::max());
    // Once the count at 7.5 holds the uint32 maximum, one more sample throws and leaves the
    // contents unchanged.
    EXPECT_THROW(h.bin(10, 1), std::overflow_error);
    EXPECT_EQ(contents(h), (std::vector<std::pair<float, std::uint32_t>>{{7.5f, 4294967295u}}));
}

TEST(Histogram, EqualityComparesBucketsAndSamples)
{
    Histogram a(pressureBuckets());
    Histogram b(pressureBuckets());
    a.bin(7.5f, 1);
    a.bin(30, 2);
    b.bin(30, 1);
    b.bin(7.5f, 1);
    EXPECT_NE(a, b);
    // 30 and 31 both bin to point 30, so the counts match whatever order they were binned in.
    b.bin(31, 1);
    EXPECT_EQ(a, b);
    b.bin(31, 1);
    EXPECT_NE(a, b);
    // Histograms whose bucket ranges differ compare unequal even when neither has any samples.
    EXPECT_NE(Histogram(buckets({{0, 1, 10}})), Histogram(buckets({{0, 1, 11}})));
    EXPECT_EQ(Histogram(buckets({{0, 1, 10}})), Histogram(buckets({{0, 1, 10}})));
}

} // namespace
