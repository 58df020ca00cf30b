/*
 * Exercises the range types: LinearRange is an evenly stepped grid from min to max in a set number
 * of steps, and Range joins such grids, or plain listed values, into one indexed sequence. The
 * tests pin how points are computed and rounded, how find reports an exact hit or else the nearest
 * index with ties going to the later point, how floor picks the largest point not above a value,
 * and how an out-of-range at writes a FATAL line and returns a fallback.
 */
#include "TestSupport/LogCapture.h"
#include "Utilities/Ranges.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using range::FindResult;
using range::LinearRange;
using range::Range;

// A NaN query is reported as not found at index 0.
const float nan = std::numeric_limits<float>::quiet_NaN();

enum class Code : std::int32_t { Zero = 0, One = 1, Two = 2 };

struct FindCase {
    float value;
    bool found;
    size_t index;
};

// Works through IRange, so the same checks serve LinearRange and Range; the value is streamed with
// each failure to show which case broke.
void expectFind(const range::IRange<float>& r, const std::vector<FindCase>& cases)
{
    for (const auto& c : cases) {
        const FindResult result = r.find(c.value);
        EXPECT_EQ(result.found, c.found) << "value " << c.value;
        EXPECT_EQ(result.index, c.index) << "value " << c.value;
    }
}

TEST(SteppedRange, FloatSizeAtAndFind)
{
    // Four steps over 0..10 give five points 2.5 apart; at past the last index, as at(9), yields
    // max.
    const LinearRange<float> r{0.0f, 10.0f, 4};
    EXPECT_EQ(r.size(), 5u);
    EXPECT_EQ(r.at(0), 0.0f);
    EXPECT_EQ(r.at(1), 2.5f);
    EXPECT_EQ(r.at(4), 10.0f);
    EXPECT_EQ(r.at(9), 10.0f);
    // 3.75 is 1.5 steps: a tie goes to the higher index.
    expectFind(r, {{3.75f, false, 2}, {1.25f, false, 1}, {5.0f, true, 2}, {-1.0f, false, 0}, {12.0f, false, 4},
                   {nan, false, 0}, {10.0f, true, 4}});
}

TEST(SteppedRange, IntGridRoundsHalvesAwayFromZero)
{
    // The step of 2.5 lands on halves: 2.5 becomes 3 and 7.5 becomes 8, and find(4) sits 1.6 steps
    // in, so it rounds to index 2.
    const LinearRange<int> r{0, 10, 4};
    std::vector<int> grid;
    for (size_t i = 0; i < r.size(); ++i) {
        grid.push_back(r.at(i));
    }
    EXPECT_EQ(grid, (std::vector<int>{0, 3, 5, 8, 10}));
    EXPECT_TRUE(r.find(3).found);
    EXPECT_EQ(r.find(3).index, 1u);
    EXPECT_FALSE(r.find(4).found);
    EXPECT_EQ(r.find(4).index, 2u);
    EXPECT_EQ(r.find(2).index, 1u);

    // Away from zero on the negative side: -7.5 becomes -8 and -2.5 becomes -3.
    const LinearRange<int> negative{-10, 0, 4};
    EXPECT_EQ(negative.at(1), -8);
    EXPECT_EQ(negative.at(3), -3);
}

TEST(SteppedRange, ExtendedPrecisionAndExactEnd)
{
    // Each point equals the long double result narrowed to float, and the last index gives max
    // exactly rather than a sum of steps.
    const LinearRange<float> r{0.0f, 1.0f, 3};
    EXPECT_EQ(r.at(1), static_cast<float>(1.0L / 3.0L));
    EXPECT_EQ(r.at(3), 1.0f);
    EXPECT_EQ(r.at(2), static_cast<float>(2.0L / 3.0L));
}

TEST(SteppedRange, FallingGrid)
{
    // With min above max the step is -2.5: values above 10 go to index 0, below 0 to index 4, and
    // 6.25 ties between 1 and 2 and goes to 2.
    const LinearRange<float> r{10.0f, 0.0f, 4};
    EXPECT_EQ(r.at(1), 7.5f);
    expectFind(r, {{7.5f, true, 1}, {11.0f, false, 0}, {-3.0f, false, 4}, {6.25f, false, 2}});
}

TEST(SteppedRange, FlatGridWithStepsDoesNotDivideByZero)
{
    // Every point equals min; a value above goes to the last index and one below to index 0, for
    // float and int alike.
    const LinearRange<float> r{5.0f, 5.0f, 3};
    EXPECT_EQ(r.size(), 4u);
    EXPECT_EQ(r.at(2), 5.0f);
    expectFind(r, {{5.0f, true, 0}, {6.0f, false, 3}, {4.0f, false, 0}, {nan, false, 0}});
    const LinearRange<int> flat{7, 7, 2};
    EXPECT_TRUE(flat.find(7).found);
    EXPECT_EQ(flat.find(9).index, 2u);
}

TEST(SteppedRange, SinglePointIsMax)
{
    // Zero steps leave max as the only point, so min itself, 3, is not found.
    const LinearRange<float> r{3.0f, 4.0f, 0};
    EXPECT_EQ(r.size(), 1u);
    EXPECT_EQ(r.at(0), 4.0f);
    expectFind(r, {{4.0f, true, 0}, {3.0f, false, 0}});
}

TEST(SteppedRange, FromInterval)
{
    struct Case {
        float min, max, step;
        float expectedMin, expectedMax;
        size_t steps;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // Steps are (max - min) / step rounded with halves up while max is kept, so 0.3 over 0..1
    // gives 3 steps of a third; a zero, negative, infinite or NaN step collapses max to min with
    // no steps.
    const std::vector<Case> cases{
        {4.0f, 4.0f, 1.0f, 4.0f, 4.0f, 0},
        {5.0f, 30.0f, 0.5f, 5.0f, 30.0f, 50},
        {0.0f, 1.0f, 0.3f, 0.0f, 1.0f, 3},
        {4.0f, 20.0f, 0.2f, 4.0f, 20.0f, 80},
        // Halves go up, a hair below a half goes down.
        {0.0f, 5.0f, 2.0f, 0.0f, 5.0f, 3},
        {0.0f, 1.0f, 2.0f, 0.0f, 1.0f, 1},
        {0.0f, 1.0f, std::nextafter(2.0f, 3.0f), 0.0f, 1.0f, 0},
        // Steps that cannot make a grid give one point.
        {0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0},
        {0.0f, 1.0f, -0.5f, 0.0f, 0.0f, 0},
        {0.0f, 1.0f, inf, 0.0f, 0.0f, 0},
        {0.0f, 1.0f, nan, 0.0f, 0.0f, 0},
    };
    for (const auto& c : cases) {
        const auto r = LinearRange<float>::fromInterval(c.min, c.max, c.step);
        EXPECT_EQ(r.min, c.expectedMin) << c.min << " " << c.max << " " << c.step;
        EXPECT_EQ(r.max, c.expectedMax) << c.min << " " << c.max << " " << c.step;
        EXPECT_EQ(r.steps, c.steps) << c.min << " " << c.max << " " << c.step;
    }
    const auto thirds = LinearRange<float>::fromInterval(0.0f, 1.0f, 0.3f);
    EXPECT_EQ(thirds.at(1), static_cast<float>(1.0L / 3.0L));
}

TEST(Range, FloatSubRangesTiesGoToTheLaterOne)
{
    // Eleven points from the first grid and six from the second make 17; index 11 is the second
    // grid's first point.
    const Range<float> r{{0.0f, 10.0f, 10}, {20.0f, 30.0f, 5}};
    EXPECT_EQ(r.size(), 17u);
    EXPECT_EQ(r.at(11), 20.0f);
    EXPECT_EQ(r.at(16), 30.0f);
    // 15 lies as far from 10 as from 20: the later sub-range wins.
    expectFind(r, {{15.0f, false, 11},
                   {14.5f, false, 10},
                   {22.0f, true, 12},
                   {5.0f, true, 5},
                   {100.0f, false, 16},
                   {-5.0f, false, 0},
                   {nan, false, 0},
                   {25.0f, false, 14}});
}

TEST(Range, LaterSubRangeOnlyReplacesWhenAtLeastAsClose)
{
    // Sub-ranges out of order; the first one's end stays best when closer.
    const Range<float> r{{20.0f, 30.0f, 10}, {0.0f, 10.0f, 10}};
    // Indices 0 to 10 hold 20..30 and 11 to 21 hold 0..10: 16 is closer to 20 and keeps index 0,
    // while 14 and the tie at 15 move to 21.
    expectFind(r, {{16.0f, false, 0}, {14.0f, false, 21}, {15.0f, false, 21}, {10.0f, true, 21}});
}

TEST(Range, RepeatedValueFirstHitWins)
{
    // 5 is index 1 of the first grid and all of the second; the exact hit found first is kept.
    const Range<float> r{{0.0f, 10.0f, 2}, {5.0f, 5.0f, 0}};
    expectFind(r, {{5.0f, true, 1}});
}

TEST(Range, IntAcrossSubRanges)
{
    // Sizes 1 and 26 give 27; 1 lies 2 from -1 but 4 from 5, so it stays at index 0.
    const Range<int> r{{-1, -1, 0}, {5, 30, 25}};
    EXPECT_EQ(r.size(), 27u);
    EXPECT_EQ(r.find(-1).index, 0u);
    EXPECT_TRUE(r.find(-1).found);
    EXPECT_EQ(r.find(2).index, 1u); // as far from -1 as from 5: the later one
    EXPECT_EQ(r.find(1).index, 0u);
    EXPECT_EQ(r.find(30).index, 26u);
}

TEST(Range, EnumerationBoolAndTextFindByPosition)
{
    // Non-numeric values are matched exactly in listed order; a miss reports index 0 with no
    // nearest point, and text matching is case-sensitive.
    const Range<Code> codes{Code::Two, Code::One, Code::Zero};
    EXPECT_EQ(codes.size(), 3u);
    EXPECT_EQ(codes.at(0), Code::Two);
    EXPECT_TRUE(codes.find(Code::Zero).found);
    EXPECT_EQ(codes.find(Code::Zero).index, 2u);
    EXPECT_FALSE(codes.find(static_cast<Code>(7)).found);
    EXPECT_EQ(codes.find(static_cast<Code>(7)).index, 0u);

    const Range<bool> onlyTrue{true};
    EXPECT_EQ(onlyTrue.find(false).found, false);
    EXPECT_EQ(onlyTrue.find(true).index, 0u);

    const std::string text = "Program";
    const Range<std::string> texts{std::string("A"), std::string("Program")};
    EXPECT_TRUE(texts.find(std::string(text)).found);
    EXPECT_EQ(texts.find(text).index, 1u);
    EXPECT_FALSE(texts.find("program").found);
}

TEST(Range, Floor)
{
    // 6 gives 5 on the 2.5 grid, anything past 10 gives 10, and a value below the first point or
    // NaN gives no value.
    const Range<float> r{{0.0f, 10.0f, 4}};
    EXPECT_EQ(r.floor(6.0f), 5.0f);
    EXPECT_EQ(r.floor(10.0f), 10.0f);
    EXPECT_EQ(r.floor(100.0f), 10.0f);
    EXPECT_FALSE(r.floor(-1.0f).has_value());
    EXPECT_FALSE(r.floor(nan).has_value());

    // Every sub-range is searched, so order does not matter: 15 gives 10 from the second grid and
    // 25.5 gives 25 from the first.
    const Range<float> unsorted{{20.0f, 30.0f, 10}, {0.0f, 10.0f, 10}};
    EXPECT_EQ(unsorted.floor(15.0f), 10.0f);
    EXPECT_EQ(unsorted.floor(25.5f), 25.0f);
}

TEST(Range, EmptyRange)
{
    testsupport::LogCapture capture;
    // find and floor on an empty range write no line; only at does, returning NaN.
    const Range<float> r;
    EXPECT_EQ(r.size(), 0u);
    EXPECT_FALSE(r.find(1.0f).found);
    EXPECT_EQ(r.find(1.0f).index, 0u);
    EXPECT_FALSE(r.floor(1.0f).has_value());
    EXPECT_TRUE(capture.all().empty());
    EXPECT_TRUE(std::isnan(r.at(0)));
    EXPECT_TRUE(capture.contains("FATAL", "Index out of range: 0 (size is 0)"));
}

TEST(Range, OutOfRangeWritesTheFatalLineAndFallsBack)
{
    testsupport::LogCapture capture;
    const Range<float> r{{0.0f, 10.0f, 10}, {20.0f, 30.0f, 5}};
    // Index 17 on a size of 17 is one past the end; the line carries level, header path, the
    // compiler's signature and the message.
    EXPECT_TRUE(std::isnan(r.at(17)));
    ASSERT_EQ(capture.all().size(), 1u);
    const std::string& line = capture.all().front();
    EXPECT_EQ(testsupport::LogCapture::level(line), "FATAL");
    EXPECT_EQ(testsupport::LogCapture::message(line), "Index out of range: 17 (size is 17)");
    // The signature as the compiler spells it.
#ifdef __clang__
    const char* const signature = "Libraries/Utilities/Includes/Utilities/Ranges.h:"
                                  "virtual ValueType range::Range<float>::at(const size_t &) const [ValueType = float]";
#else
    const char* const signature = "Libraries/Utilities/Includes/Utilities/Ranges.h:"
                                  "ValueType range::Range<ValueType>::at(const size_t&) const [with ValueType = float; ";
#endif
    EXPECT_NE(line.find(signature), std::string::npos) << line;
    EXPECT_NE(line.find("]:328|"), std::string::npos) << line;

    capture.clear();
    // Each type has its own fallback, 0, the enum's zero value, an empty string and false, and
    // each call writes its own FATAL line.
    EXPECT_EQ((Range<int>{{1, 3, 2}}.at(3)), 0);
    EXPECT_EQ((Range<Code>{Code::Two}.at(5)), Code::Zero);
    EXPECT_EQ((Range<std::string>{std::string("x")}.at(1)), "");
    EXPECT_EQ((Range<bool>{true}.at(1)), false);
    EXPECT_EQ(capture.all().size(), 4u);
    EXPECT_TRUE(capture.contains("FATAL", "Index out of range: 3 (size is 3)"));
}

TEST(Range, BuiltFromVectorAndCopiedIndependently)
{
    // Range copies the vector it is given, so clearing parts leaves it whole, and a copy owns its
    // ranges, so adding to it leaves the original at two points.
    std::vector<LinearRange<float>> parts{{0.0f, 1.0f, 1}};
    const Range<float> original(parts);
    parts.clear();
    Range<float> copy = original;
    copy.ranges.emplace_back(5.0f, 5.0f, 0);
    EXPECT_EQ(original.size(), 2u);
    EXPECT_EQ(copy.size(), 3u);
    const range::IRange<float>& asInterface = copy;
    EXPECT_EQ(asInterface.at(2), 5.0f);
}

} // namespace
