#include "RecordingFixture.h"
#include "Statistic/Evaluation.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace stattest;
using statistic::Durations;

TEST(Selection, TheWholeRecordingIsEvaluatedOnceForBoth)
{
    RecordingFixture f;
    f.duration(f.record(at(2021, 3, 1, 1), at(2021, 3, 1, 3), 1), Durations::usageDuration, 600);
    f.duration(f.record(at(2021, 3, 3, 1), at(2021, 3, 3, 3), 2), Durations::usageDuration, 1200);
    const statistic::Recording recording = f.build();

    const statistic::Selection whole(recording, at(2021, 3, 1), at(2021, 3, 4));
    EXPECT_TRUE(whole.shared());
    EXPECT_EQ(&whole.selected(), &whole.recording());
    EXPECT_EQ(whole.selected().all().dayCount(), 3u);

    const statistic::Selection part(recording, at(2021, 3, 2), at(2021, 3, 4));
    EXPECT_FALSE(part.shared());
    EXPECT_EQ(part.selected().all().whole().duration(Durations::usageDuration).count(), 1200);
    EXPECT_EQ(part.recording().all().whole().duration(Durations::usageDuration).count(), 1800);
    EXPECT_EQ(part.recording().programSelection(2).dayCount(), 3u);
    EXPECT_THROW(part.selected().programSelection(5), std::out_of_range);
}

TEST(Selection, ARecordingBeyondTheDayLimitFailsOnItsOwn)
{
    RecordingFixture f;
    f.duration(f.record(at(2021, 3, 1, 1), at(2021, 3, 1, 3), 1), Durations::usageDuration, 600);
    f.record(at(2200, 1, 1, 1), at(2200, 1, 1, 3), 1); // a corrupt date far away
    const statistic::Recording recording = f.build();

    const statistic::Selection selection(recording, at(2021, 3, 1), at(2021, 3, 2));
    ASSERT_FALSE(selection.recordingEvaluated());
    EXPECT_EQ(selection.recordingError().rfind("Splitting ", 0), 0u) << selection.recordingError();
    EXPECT_EQ(selection.selected().all().whole().duration(Durations::usageDuration).count(), 600);
    try {
        selection.recording();
        ADD_FAILURE();
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "The recording cannot be evaluated: " + selection.recordingError());
    }
    // A selection that is itself too long is refused whole.
    EXPECT_THROW(statistic::Selection(recording, at(2021, 3, 1), at(2200, 1, 2)), std::invalid_argument);
}

} // namespace
