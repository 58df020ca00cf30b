/*
 * Tests ParameterTimeline against a plain reference walk. The cases are random changes with
 * unsorted ticks and ties, tie breaking, and extreme ticks. valueAt counts changes at or before a
 * tick, valueBefore counts only changes strictly before it, and both yield the int 0 when no
 * change qualifies.
 */
#include "Storage/Incident/ParameterTimeline.h"
#include "../TableTestHelpers.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using Storage::Incident::ParameterTimeline;
using Storage::Incident::ParameterValue;
using TimelineChanges = std::vector<std::pair<TickCount, ParameterValue>>;

using storagetest::tick;

// The plain rule: walk from the highest key down, take the first change at or
// before the tick.
ParameterValue plainValueAt(const TimelineChanges& changes, const TickCount& at)
{
    // The changes are in key order, so the reverse walk meets the highest key first.
    for (auto change = changes.rbegin(); change != changes.rend(); ++change) {
        if (change->first <= at) {
            return change->second;
        }
    }
    return 0;
}

TEST(ParameterTimeline, AnswersLikeTheWalkFromTheHighestKey)
{
    // Ticks that do not rise with the keys, and many ties.
    std::mt19937 random(7);
    // The fixed seed of 7 makes a failing round repeat exactly; ticks 0 to 40 force many ties.
    std::uniform_int_distribution<int> ticks(0, 40);
    for (int round = 0; round < 200; ++round) {
        TimelineChanges changes;
        // Counts run from 0 to 11, so empty timelines are covered too.
        const int count = round % 12;
        for (int i = 0; i < count; ++i) {
            changes.emplace_back(tick(ticks(random)), ParameterValue(i + 1));
        }
        const ParameterTimeline timeline(changes);
        for (long long at = -1; at <= 41; ++at) {
            ASSERT_EQ(timeline.valueAt(tick(at)), plainValueAt(changes, tick(at))) << "round " << round << " at " << at;
            // Ticks are whole counts, so before t means at t - 1.
            ASSERT_EQ(timeline.valueBefore(tick(at)), plainValueAt(changes, tick(at - 1)));
        }
    }
}

TEST(ParameterTimeline, TiesGoToTheHigherKeyAndEarlierChangesOnlyBefore)
{
    const ParameterTimeline timeline(
        TimelineChanges{{tick(10), ParameterValue(1.5f)}, {tick(10), ParameterValue(std::string("b"))}});
    EXPECT_EQ(timeline.valueAt(tick(10)), ParameterValue(std::string("b")));
    // A change never counts as its own previous value.
    EXPECT_EQ(timeline.valueBefore(tick(10)), ParameterValue(0));
    EXPECT_EQ(timeline.valueAt(tick(9)), ParameterValue(0));
}

TEST(ParameterTimeline, ExtremeTicksNeitherWrapNorMatchWrongly)
{
    constexpr long long lowest = std::numeric_limits<long long>::min();
    constexpr long long highest = std::numeric_limits<long long>::max();
    const ParameterTimeline timeline(TimelineChanges{{tick(lowest), ParameterValue(1)}, {tick(highest), ParameterValue(2)}});
    // If lowest minus one wrapped around to highest, it would wrongly match the change there and
    // give 2; the timeline must give 0 instead.
    EXPECT_EQ(timeline.valueBefore(tick(lowest)), ParameterValue(0));
    EXPECT_EQ(timeline.valueAt(tick(lowest)), ParameterValue(1));
    EXPECT_EQ(timeline.valueBefore(tick(highest)), ParameterValue(1));
    EXPECT_EQ(timeline.valueAt(tick(highest)), ParameterValue(2));
    // A default-constructed timeline holds no changes and always answers 0.
    EXPECT_EQ(ParameterTimeline().valueAt(tick(highest)), ParameterValue(0));
}

} // namespace
