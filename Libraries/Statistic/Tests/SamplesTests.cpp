/*
 * Tests the sample container, the guarded arithmetic on counts and durations, portions and
 * percentiles. Most failures are checked by their exact message through expectThrowWithText, and
 * each guarded call is also checked to leave its target unchanged when it throws. percentileOf
 * computes percentiles on a sorted copy: percentileRanks picks two sample indices and
 * percentileMidpoint joins them, for both integral seconds and floats.
 */
#include "Statistic/Samples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using statistic::calculatePortion;
using statistic::Samples;
using std::chrono::seconds;
using namespace std::chrono_literals;

constexpr std::uint32_t maxCount = std::numeric_limits<std::uint32_t>::max();
constexpr std::int64_t maxSeconds = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t minSeconds = std::numeric_limits<std::int64_t>::min();

template <typename Exception>
void expectThrowWithText(const std::function<void()>& call, const std::string& text)
{
    // Passes only for the expected exception type with exactly `text`. Any other std::exception
    // becomes a failure, and exceptions not derived from std::exception propagate out of the test.
    try {
        call();
        ADD_FAILURE() << "no exception, expected: " << text;
    } catch (const Exception& e) {
        EXPECT_EQ(e.what(), text);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "other exception: " << e.what() << ", expected: " << text;
    }
}

// The percentile at `rank` of the samples by their ranks and midpoint.
template <typename T>
T percentileOf(std::vector<T> samples, std::uint32_t rank)
{
    // The samples are taken by value and sorted, so callers may pass them in any order.
    std::sort(samples.begin(), samples.end());
    const statistic::PercentileRanks at =
        statistic::percentileRanks(static_cast<std::uint32_t>(samples.size()), rank);
    return statistic::percentileMidpoint(samples[at.low], samples[at.high]);
}

TEST(Samples, CountsMultiplicitiesInValueOrder)
{
    Samples<float> s;
    // insert(count, value): a zero count adds nothing to the size or to the values visited.
    s.insert(0, 3.0f);
    EXPECT_EQ(s.size(), 0u);
    EXPECT_EQ(s.begin(), s.end());

    s.insert(3, 2.0f);
    s.insert(2, 1.0f);
    EXPECT_EQ(s.size(), 5u);
    // Iteration yields (value, count) pairs in ascending value order, here 1.0 before 2.0.
    std::vector<std::pair<float, std::uint32_t>> pairs(s.begin(), s.end());
    EXPECT_EQ(pairs, (std::vector<std::pair<float, std::uint32_t>>{{1.0f, 2}, {2.0f, 3}}));
}

TEST(Samples, SizeOverflowIsRefusedWithoutChange)
{
    Samples<std::uint32_t> s;
    s.insert(maxCount, 7);
    // The size is already the 32-bit maximum, so adding one more sample overflows.
    expectThrowWithText<std::overflow_error>([&] { s.insert(1, 8); },
                                             "Increasing the size 4294967295 by 1 would overflow");
    EXPECT_EQ(s.size(), maxCount);
    EXPECT_EQ(s.distinctValues(), 1u);
    // A zero count of a new value adds no distinct value, even at the maximum size.
    s.insert(0, 8);
    EXPECT_EQ(s.distinctValues(), 1u);
}

TEST(Arithmetic, QuantitiesAndDurationsAreGuarded)
{
    std::uint32_t q = maxCount;
    statistic::increment(q, 0);
    EXPECT_EQ(q, maxCount);
    expectThrowWithText<std::overflow_error>([&] { statistic::increment(q, 1); },
                                             "Incrementing the quantity 4294967295 by 1 would overflow");
    EXPECT_EQ(q, maxCount);
    q = 2;
    expectThrowWithText<std::underflow_error>([&] { statistic::decrement(q, 3); },
                                              "Decrementing the quantity 2 by 3 would underflow");
    EXPECT_EQ(q, 2u);
    q = 3;
    statistic::decrement(q, 3);
    EXPECT_EQ(q, 0u);

    seconds d = 10s;
    // Durations may go negative: 10s plus -20s is -10s, and subtracting -15s then gives 5s.
    statistic::increment(d, -20s);
    EXPECT_EQ(d, -10s);
    statistic::decrement(d, -15s);
    EXPECT_EQ(d, 5s);

    struct Failure {
        bool increment;
        std::int64_t duration;
        std::int64_t amount;
        bool overflow;
        const char* text;
    };
    // Adding a negative amount is reported as decrementing by its magnitude, and vice versa. For
    // the smallest int64 amount the printed magnitude, 9223372036854775808, does not fit in int64.
    const Failure failures[] = {
        {true, maxSeconds, 1, true, "Incrementing the duration 9223372036854775807s by 1s would overflow"},
        {true, minSeconds, -1, false, "Decrementing the duration -9223372036854775808s by 1s would underflow"},
        {true, -1, minSeconds, false, "Decrementing the duration -1s by 9223372036854775808s would underflow"},
        {false, maxSeconds, -1, true, "Incrementing the duration 9223372036854775807s by 1s would overflow"},
        {false, minSeconds, 1, false, "Decrementing the duration -9223372036854775808s by 1s would underflow"},
        {false, 0, minSeconds, true, "Incrementing the duration 0s by 9223372036854775808s would overflow"},
    };
    for (const auto& f : failures) {
        seconds value(f.duration);
        const auto call = [&] {
            if (f.increment) {
                statistic::increment(value, seconds(f.amount));
            } else {
                statistic::decrement(value, seconds(f.amount));
            }
        };
        if (f.overflow) {
            expectThrowWithText<std::overflow_error>(call, f.text);
        } else {
            expectThrowWithText<std::underflow_error>(call, f.text);
        }
        // Every failure leaves the duration as it was.
        EXPECT_EQ(value.count(), f.duration) << f.text;
    }
    // The limits themselves are reachable.
    d = seconds(maxSeconds - 1);
    statistic::increment(d, 1s);
    EXPECT_EQ(d.count(), maxSeconds);
    d = 0s;
    // 0 minus the maximum is -9223372036854775807, and one more second reaches the minimum
    // exactly.
    statistic::decrement(d, seconds(maxSeconds));
    statistic::decrement(d, 1s);
    EXPECT_EQ(d.count(), minSeconds);
}

TEST(Portion, SharesAndErrors)
{
    // The result is the part divided by the whole as a float; for example, 30s of 120s is 0.25. A
    // zero whole and a part greater than the whole are refused.
    EXPECT_EQ(calculatePortion(0u, 7u), 0.0f);
    EXPECT_EQ(calculatePortion(5u, 5u), 1.0f);
    EXPECT_EQ(calculatePortion(1u, 3u), static_cast<float>(1.0 / 3.0));
    EXPECT_EQ(calculatePortion(maxCount - 1, maxCount), static_cast<float>(4294967294.0 / 4294967295.0));
    EXPECT_EQ(calculatePortion(30s, 120s), 0.25f);

    expectThrowWithText<std::invalid_argument>([] { calculatePortion(0u, 0u); }, "Whole is zero");
    expectThrowWithText<std::invalid_argument>([] { calculatePortion(6u, 5u); }, "Part 6 is greater than whole 5");
    // Seconds compare by their low 32 bits.
    expectThrowWithText<std::invalid_argument>([] { calculatePortion(-5s, 10s); },
                                               "Part 4294967291 is greater than whole 10");
    expectThrowWithText<std::invalid_argument>([] { calculatePortion(1s, 4294967296s); }, "Whole is zero");
    EXPECT_EQ(calculatePortion(4294967297s, 4294967298s), 0.5f);
}

TEST(Percentile, WorkedTableForSecondsAndFloats)
{
    struct Case {
        std::vector<int> samples;
        std::uint32_t rank;
        std::int64_t seconds; // integral midpoints round toward the upper sample
        float floating;
    };
    const std::vector<int> ten = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // For {1, 2, 3, 4} at rank 50 the two picked samples are 2 and 3, so the float midpoint is 2.5
    // and the seconds midpoint 3. For ten samples at rank 90 the picks are 9 and 10, giving 9.5
    // and 10.
    const Case cases[] = {
        {{7}, 0, 7, 7.0f},
        {{7}, 50, 7, 7.0f},
        {{7}, 100, 7, 7.0f},
        {{10, 20}, 50, 15, 15.0f},
        {{10, 20, 30}, 50, 20, 20.0f},
        {{1, 2, 3, 4}, 50, 3, 2.5f},
        {{1, 2, 3, 4}, 25, 2, 1.5f},
        {{1, 4}, 50, 3, 2.5f},
        {ten, 90, 10, 9.5f},
        {ten, 95, 10, 10.0f},
        {ten, 0, 1, 1.0f},
        {ten, 100, 10, 10.0f},
        {{3, 1, 2}, 100, 3, 3.0f},
        {{3, 1, 2}, 0, 1, 1.0f},
    };
    // The unsorted {3, 1, 2} rows show that percentileOf sorts before it ranks. Each case runs
    // once as seconds and once as floats, under the same name in failure output.
    for (const auto& c : cases) {
        std::vector<seconds> s;
        std::vector<float> f;
        for (int v : c.samples) {
            s.push_back(seconds(v));
            f.push_back(static_cast<float>(v));
        }
        const std::string name = "rank " + std::to_string(c.rank) + " of " + std::to_string(c.samples.size());
        EXPECT_EQ(percentileOf(s, c.rank), seconds(c.seconds)) << name;
        EXPECT_EQ(percentileOf(f, c.rank), c.floating) << name;
    }
}

TEST(Percentile, MidpointsStayInRange)
{
    using statistic::percentileMidpoint;
    // Midpoints round toward the upper sample even for negatives: -3s and -2s give -2s. The
    // extreme pairs would overflow if summed before halving, yet they give 0s, the largest float
    // and the smallest denormal.
    EXPECT_EQ(percentileMidpoint(-3s, -2s), -2s);
    EXPECT_EQ(percentileMidpoint(seconds(minSeconds), seconds(maxSeconds)), 0s);
    const float big = std::numeric_limits<float>::max();
    EXPECT_EQ(percentileMidpoint(big, big), big);
    const float tiny = std::numeric_limits<float>::denorm_min();
    EXPECT_EQ(percentileMidpoint(0.0f, 2 * tiny), tiny);
}

TEST(Percentile, NoSamplesAndRanksAbove100AreRefused)
{
    using statistic::percentileRanks;
    // An empty sample set is reported before the rank is checked, so rank 150 with no samples
    // still gives the emptiness message.
    expectThrowWithText<std::invalid_argument>([] { percentileRanks(0, 150); }, "Samples are empty");
    expectThrowWithText<std::invalid_argument>([] { percentileRanks(0, 50); }, "Samples are empty");
    expectThrowWithText<std::invalid_argument>([] { percentileRanks(1, 101); }, "Rank 101 is out of range [0,100]");
    expectThrowWithText<std::invalid_argument>([] { percentileRanks(1, 4000000000u); },
                                               "Rank 4000000000 is out of range [0,100]");
}

} // namespace
