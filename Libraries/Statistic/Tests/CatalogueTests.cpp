// Every value of the catalogue over one small recording in which every
// histogram, counter and duration holds a different value, so that an id
// wired to the wrong data answers a different number.
#include "RecordingFixture.h"
#include "Statistic/Catalogue.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>

namespace {

using namespace stattest;
using statistic::Durations;
using statistic::Histograms;
using statistic::Quantities;

// Fixed totals handed to every computation, each one nanosecond off a whole number of minutes: 125
// min + 1 ns and 62 min - 1 ns.
class Totals final : public statistic::StoredTotals {
public:
    std::chrono::nanoseconds therapyTime() const override { return std::chrono::minutes(125) + std::chrono::nanoseconds(1); }
    std::chrono::nanoseconds recorded() const override
    {
        return std::chrono::minutes(62) - std::chrono::nanoseconds(1);
    }
};

// Program 1 on 2021-03-01 to 03-03 (A, B, D), program 2 beside A (E), and
// program 1 on 03-04 (C), outside the selection of 03-01 to 03-04.
statistic::Recording valuesFixture()
{
    RecordingFixture f;
    // Each record spans hours 1 to 3 of day d of the month for the given program, and the returned
    // index is what the setters take.
    const auto day = [&f](unsigned d, std::uint32_t program) {
        return f.record(at(2021, 3, d, 1), at(2021, 3, d, 3), program);
    };
    // Single-valued histograms, each at its own value.
    const std::pair<Histograms, int> plain[] = {
        {Histograms::minuteVolume, 11}, {Histograms::minuteVolumeInsp, 12}, {Histograms::minuteVolumeExp, 13},
        {Histograms::frequency, 14},    {Histograms::volumeTidal, 15},      {Histograms::volumeTidalInsp, 16},
        {Histograms::volumeTidalExp, 17}, {Histograms::ti, 18},             {Histograms::te, 19},
        {Histograms::ti2T, 20},         {Histograms::flowLeakage, 21},      {Histograms::fiO2, 41},
        {Histograms::etCO2, 43}};

    // Record A holds usage 7200 s with 1200 s deducted, share 4000 s, a base of 1000 with parts
    // 100 to 500, and two-entry SpO2, pulse and pressure histograms.
    const std::size_t a = day(1, 1);
    f.duration(a, Durations::usageDuration, 7200).duration(a, Durations::deductedDuration, 1200);
    f.duration(a, Durations::shareDuration, 4000);
    f.quantity(a, Quantities::recordedBaseCount, 1000).quantity(a, Quantities::partCountA, 100);
    f.quantity(a, Quantities::partCountB, 200).quantity(a, Quantities::partCountC, 300);
    f.quantity(a, Quantities::partCountD, 400).quantity(a, Quantities::secondPartCount, 500);
    f.samples(a, Histograms::spO2, {{90, 600}, {96, 600}}).samples(a, Histograms::pulse, {{95, 300}, {35, 200}});
    f.samples(a, Histograms::pressureSetpointInsp, {{22, 1}, {24, 1}});
    f.samples(a, Histograms::pressureSetpointExp, {{31, 1}, {33, 1}});

    // Record B holds the same kinds at smaller values and no deducted duration, so its net usage
    // equals its usage.
    const std::size_t b = day(2, 1);
    f.duration(b, Durations::usageDuration, 90).duration(b, Durations::shareDuration, 10);
    f.quantity(b, Quantities::recordedBaseCount, 100).quantity(b, Quantities::partCountA, 50);
    f.quantity(b, Quantities::partCountB, 40).quantity(b, Quantities::partCountC, 30);
    f.quantity(b, Quantities::partCountD, 20).quantity(b, Quantities::secondPartCount, 10);
    f.samples(b, Histograms::spO2, {{90, 100}}).samples(b, Histograms::pulse, {{95, 50}});
    f.samples(b, Histograms::pressureSetpointInsp, {{22, 1}}).samples(b, Histograms::pressureSetpointExp, {{31, 1}});
    // Each plain histogram gets one entry of its own value in both A and B.
    for (const auto& [id, value] : plain) {
        f.samples(a, id, {{value, 1}}).samples(b, id, {{value, 1}});
    }

    // Program-1 usage inside the selection sums to 7200 + 90 + 30 = 7320 s. The program-2 record
    // adds 2710 s of its own, and the 600 s of day 4 lie past the selection.
    f.duration(day(3, 1), Durations::usageDuration, 30);
    f.duration(day(1, 2), Durations::usageDuration, 2710);
    f.duration(day(4, 1), Durations::usageDuration, 600);
    return f.build();
}

// One expected answer: the catalogue id, the program, an option that compliance() turns into a
// duration, a threshold and the value.
struct Row {
    std::int32_t id;
    std::uint32_t program;
    std::uint32_t option;
    std::uint32_t threshold;
    double expected;
};

// Option 1 picks net usage, option 2 the deducted duration, and any other value usage.
statistic::Durations compliance(std::uint32_t option)
{
    return option == 1 ? Durations::netUsageDuration
                       : option == 2 ? Durations::deductedDuration : Durations::usageDuration;
}

TEST(Catalogue, EveryIdAnswersFromItsOwnData)
{
    const statistic::Recording recording = valuesFixture();
    const statistic::Selection selection(recording, at(2021, 3, 1), at(2021, 3, 4));
    ASSERT_FALSE(selection.shared()) << "the recording has a day more";
    const Totals totals;
    // The rows for 110 vary only the option. Usage 7320 s, net 7320 - 1200 = 6120 s and deducted
    // 1200 s match the expected 122, 102 and 20 in minutes.
    const Row rows[] = {
        {100, 1, 0, 50, 40.0},
        {101, 1, 1, 50, 51.0},
        {106, 1, 0, 50, 44.0},
        {110, 1, 0, 50, 122.0},
        {114, 1, 0, 50, 125.0},
        {115, 1, 0, 50, 61.0},
        {204, 1, 0, 1000, 0.0},
        {205, 1, 0, 50, 67.0},
        {215, 1, 0, 50, 66.0},
        {221, 1, 0, 95, 54.0},
        {222, 1, 0, 90, 27.0},
        {223, 1, 0, 40, 15.0},
        {224, 1, 0, 50, 67.0},
        {233, 1, 0, 50, 14.0},
        {234, 1, 0, 50, 22.0},
        {235, 1, 0, 50, 30.0},
        {236, 1, 0, 50, 46.0},
        {237, 1, 0, 50, 73.0},
        {238, 1, 0, 50, 38.0},
        {303, 1, 0, 50, 22.0},
        {304, 1, 0, 100, 33.0},
        {327, 1, 0, 50, 21.0},
        {329, 1, 0, 100, 66.0},
        {330, 1, 0, 50, 39.0},
        {331, 1, 0, 50, 14.0},
        {342, 1, 0, 50, 20.0},
        {343, 1, 0, 50, 15.0},
        {344, 1, 0, 50, 11.0},
        {356, 1, 0, 25, 90.0},
        {357, 1, 0, 50, 95.0},
        {359, 1, 0, 100, 5.0},
        {360, 1, 0, 100, 50.0},
        {361, 1, 0, 100, 3.0},
        {362, 1, 0, 100, 17.0},
        {366, 1, 0, 50, 18.0},
        {367, 1, 0, 50, 19.0},
        {372, 1, 0, 100, 40.0},
        {373, 1, 0, 0, 10.0},
        {374, 1, 0, 100, 30.0},
        {375, 1, 0, 100, 50.0},
        {381, 1, 0, 50, 41.0},
        {382, 1, 0, 50, 43.0},
        {383, 1, 0, 50, 30.0},
        {384, 1, 0, 50, 12.0},
        {385, 1, 0, 50, 13.0},
        {386, 1, 0, 50, 16.0},
        {387, 1, 0, 50, 17.0},
        {400, 1, 0, 100, 1.0},
        {401, 1, 0, 50, 2.0},
        {403, 1, 0, 50, 4.0},
        {405, 1, 0, 50, 2.0},
        {504, 1, 0, 50, 122.0},
        {506, 1, 0, 50, 177.0},
        {510, 1, 0, 50, 21.0},
        {511, 1, 0, 95, 5.0},
        {512, 1, 0, 90, 2.0},
        {513, 1, 0, 40, 1.0},
        {516, 1, 0, 50, 10.0},
        {604, 1, 0, 50, 33.0},
        {605, 1, 0, 50, 31.0},
        {606, 1, 0, 50, 24.0},
        {607, 1, 0, 50, 22.0},
        {703, 1, 0, 50, 90.0},
        {100, 0, 0, 50, 55.0},
        {237, 1, 0, 50, 73.0},
        {237, 0, 0, 50, 100.0},
        {110, 1, 1, 0, 102.0},
        {110, 1, 2, 0, 20.0},
        {506, 1, 1, 0, 157.0},
    };
    // Collects the ids seen in the rows; a set makes the repeated row harmless.
    std::set<std::int32_t> checked;
    for (const Row& row : rows) {
        const statistic::CatalogueRow* value = statistic::findValue(row.id);
        ASSERT_NE(value, nullptr) << row.id;
        const statistic::ValueInputs inputs(selection, row.program, compliance(row.option), row.threshold, totals);
        const statistic::Answer computed = value->compute(inputs);
        // A non-ok answer carries a Missing reason, whose text is shown on failure.
        ASSERT_TRUE(computed.ok()) << row.id << ": " << computed.missing().text();
        const std::optional<double>& answer = *computed;
        ASSERT_TRUE(answer) << row.id;
        // Exact comparison; every expected value here is a whole number.
        EXPECT_EQ(*answer, row.expected) << "id " << row.id << " program " << row.program << " option "
                                          << row.option << " threshold " << row.threshold;
        checked.insert(row.id);
    }
    // Every catalogue entry must appear in some row, so an id without an expectation fails here.
    for (const statistic::CatalogueRow& value : statistic::valueCatalogue()) {
        EXPECT_EQ(checked.count(value.id), 1u) << "no expected value for id " << value.id;
    }
    // An unknown id yields no row.
    EXPECT_EQ(statistic::findValue(999), nullptr);
}

// Missing data is an answer, not an error: each case names what it lacks
// with the text the model's errors carry, and nothing is thrown.
TEST(Catalogue, MissingDataIsAnsweredWithItsReason)
{
    const statistic::Recording recording = valuesFixture();
    const statistic::Selection selection(recording, at(2021, 3, 1), at(2021, 3, 4));
    const Totals totals;
    struct Case {
        std::int32_t id;
        std::uint32_t program;
        std::uint32_t threshold;
        const char* text;
    };
    // Texts are compared whole, including the numeric ids as Missing writes them.
    const Case cases[] = {
        {303, 3, 50, "Statistic contains no data for histogram 4037285544"}, // no record of program 3
        {303, 1, 101, "Rank 101 is out of range [0,100]"},
        {356, 2, 50, "Samples are empty"}, // SpO2 held, never counted
        {329, 3, 50, "Samples are empty"}, // no day with a share
        {233, 2, 50, "Statistic contains no data for quantity 3509926048"}, // both missing: the base is named
        {215, 2, 50, "Statistic contains no data for duration 1408040718"},
    };
    for (const Case& c : cases) {
        const statistic::ValueInputs inputs(selection, c.program, Durations::usageDuration, c.threshold, totals);
        // answer starts from nullopt so that it exists before the call inside EXPECT_NO_THROW
        // assigns it.
        statistic::Answer answer = std::nullopt;
        EXPECT_NO_THROW(answer = statistic::findValue(c.id)->compute(inputs)) << c.id;
        // A missing value must come back as a non-ok answer; a thrown exception fails the NO_THROW
        // check instead.
        ASSERT_FALSE(answer.ok()) << c.id << " program " << c.program;
        EXPECT_EQ(answer.missing().text(), c.text) << c.id << " program " << c.program;
    }
}

} // namespace

