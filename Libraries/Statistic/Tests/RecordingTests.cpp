/*
 * Checks bucket grids and histogram counts on small hand-made grids, where each triple given to
 * buckets() is read as start, step and end, as the point counts below show.
 */
#include "Statistic/Recording.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <vector>

namespace {

using stattest::buckets;

TEST(BucketGrid, PointsOfOneValueShareARankInValueOrder)
{
    // 20 is a point of both segments; counts at either go to one value.
    const statistic::BucketGrid grid(buckets({{20, 5, 30}, {0, 5, 20}}));
    // The segments give 20, 25, 30 and 0, 5, 10, 15, 20: eight points but seven distinct values,
    // ranked in value order.
    ASSERT_EQ(grid.pointCount(), 8u);
    ASSERT_EQ(grid.valueCount(), 7u);
    const std::vector<float> values = {0, 5, 10, 15, 20, 25, 30};
    for (std::size_t rank = 0; rank < values.size(); ++rank) {
        EXPECT_EQ(grid.value(rank), values[rank]) << rank;
    }
    // Point 0 is the first point of the first segment, value 20; point 3 is the first point of the
    // second segment, value 0.
    EXPECT_EQ(grid.rankOfPoint(0), 4u); // 20
    EXPECT_EQ(grid.rankOfPoint(3), 0u); // 0
    EXPECT_EQ(grid.rankOfPoint(7), 4u); // 20 again
}

TEST(HistogramCounts, PercentilesWeighTheCountsAndStayWithin32Bits)
{
    const statistic::BucketGrid grid(buckets({{0, 10, 30}}));
    // One sample at 10, three at 20: the median is 20, the lower quartile the
    // midpoint of 10 and 20.
    const std::uint32_t weighted[] = {0, 1, 3, 0};
    // The grid values are 0, 10, 20 and 30, and the last argument is the total, 4; with a total of
    // 0, percentile() throws.
    const statistic::HistogramCounts counts(grid, weighted, 4);
    EXPECT_EQ(counts.percentile(50), 20.0f);
    EXPECT_EQ(counts.percentile(25), 15.0f);
    EXPECT_EQ(counts.percentile(0), 10.0f);
    EXPECT_EQ(counts.percentile(100), 20.0f);
    EXPECT_THROW(counts.percentile(101), std::invalid_argument);
    EXPECT_THROW(statistic::HistogramCounts(grid, weighted, 0).percentile(50), std::invalid_argument);

    constexpr std::uint32_t maxCount = std::numeric_limits<std::uint32_t>::max();
    const std::uint32_t full[] = {0, maxCount - 1, 1, 0};
    // With the total at the 32-bit maximum, ranks up to 99 still fall in the bucket at 10, and
    // only 100 reaches 20.
    const statistic::HistogramCounts largest(grid, full, maxCount);
    EXPECT_EQ(largest.percentile(100), 20.0f);
    EXPECT_EQ(largest.percentile(99), 10.0f);
}

TEST(HistogramCounts, CountsBelowAndAboveALimitLeaveTheLimitOut)
{
    const statistic::BucketGrid grid(buckets({{0, 10, 30}}));
    const std::uint32_t samples[] = {1, 2, 4, 8};
    const statistic::HistogramCounts counts(grid, samples, 15);
    // Below 20 sums 1 and 2 and leaves out the 4 at 20; below 20.5 takes the 4 in; above 20 is
    // only the 8 at 30.
    EXPECT_EQ(counts.countBelow(20.0f), 3u);
    EXPECT_EQ(counts.countBelow(20.5f), 7u);
    EXPECT_EQ(counts.countAbove(20.0f), 8u);
    EXPECT_EQ(counts.countAbove(-1.0f), 15u);
    EXPECT_EQ(counts.countBelow(0.0f), 0u);
}

} // namespace
