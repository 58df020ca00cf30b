// loadDb reads every statistic scope with its record into the handle, all or
// nothing. The handle's state is inspected through its internal layout, in
// the call frame an export reads it in.
#include "DeviceImage.h"
#include "ExportFrame.h"
#include "WystHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using wysttest::Logs;

// image() runs a lambda inside wyst::withHandle under a test-only row, which is how the tests read
// the handle's internal state.
struct ImageHandle {
    ImageHandle() : pointer(WYST_EXPORT(createHandle)()) {}
    ~ImageHandle() { WYST_EXPORT(freeHandle)(pointer); }
    ImageHandle(const ImageHandle&) = delete;
    ImageHandle& operator=(const ImageHandle&) = delete;
    // The image the handle holds, until its next load.
    const Storage::LoadedImage* image() const
    {
        static constexpr auto row = WYST_EXPORT_ROW("test_image", "void test_image(DllHandle)", "invalid handle", "");
        // held stays null unless withHandle runs the lambda.
        const Storage::LoadedImage* held = nullptr;
        wyst::withHandle(row, pointer, true, [&](wyst::CallFrame& frame) { held = &frame.image(); });
        return held;
    }
    void* pointer;
};

bool loadDb(const ImageHandle& handle, const std::vector<unsigned char>& image)
{
    return WYST_EXPORT(loadDb)(handle.pointer, image.data(), image.size());
}

// Turns whole seconds since the epoch into the library's DateTime. at(0) is the value an empty
// recording reports for both ends of its period.
statistic::DateTime at(long long seconds)
{
    return statistic::DateTime(statistic::Timestamp(std::chrono::seconds(seconds)));
}

// Three scopes: one with every kind of data, one without data, one that ends
// before it begins and so does not count for the recording period.
const std::string recordedRows = R"(
INSERT INTO firmwareVersions VALUES (10, 1, 5, 33);
INSERT INTO statistic_scope VALUES (1, 1699920000, 1700006400, 1, 0, 1), (2, 1700006400, 1700092800, NULL, 0, NULL),
                                   (3, 1700200000, 1700000000, 2, 0, NULL);
INSERT INTO statistic_durations VALUES (1, 1447514298, 3600);
INSERT INTO statistic_quantities VALUES (1, 4131024925, 12);
INSERT INTO statistic_histogram_counts VALUES (1, 3577952884, '3;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;2'),
                                              (1, 12345, 'not a counts text');
INSERT INTO statistic_therapy_records VALUES (1, 7200, 9000), (1, 3600, 5400);
)";

TEST(LoadDbStatistics, RecordsAndTheirPeriodAreRead)
{
    ImageHandle handle;
    ASSERT_TRUE(loadDb(handle, wysttest::deviceImage(recordedRows)));
    const statistic::Recording& recording = handle.image()->recording();
    // Three records: scope 3 is read like the others, even though it does not count toward the
    // period.
    ASSERT_EQ(recording.records().size(), 3u);
    // Records are matched by their whole scope key, because their order is not checked.
    const auto find = [&recording](const statistic::Scope& scope) -> const statistic::DenseRecord& {
        for (const statistic::DenseRecord& record : recording.records()) {
            if (record.scope == scope) {
                return record;
            }
        }
        throw std::out_of_range("no such scope");
    };
    // The expected key of scope 1, with the version and optional field that the test expects its
    // firmware reference to resolve to.
    const statistic::Scope first{0, at(1699920000), at(1700006400), Version{1, 5, 33}, 1u, std::nullopt};
    const statistic::DenseRecord& record = find(first);
    EXPECT_EQ(record.sums.durations.find(statistic::slot::usage), std::chrono::seconds(3600));
    EXPECT_EQ(statistic::findQuantity(record.sums.quantities, statistic::Quantities::partCountA), 12u);
    // The counts text has 20 fields, 3 in the first and 2 in the last, so the bins sum to 5. The
    // row keyed 12345 must add no bin, since every bin found here is etCO2.
    std::uint32_t etCO2Samples = 0;
    for (const statistic::BinCount* bin = recording.binsBegin(record); bin != recording.binsEnd(record); ++bin) {
        EXPECT_EQ(statistic::histogramSlots[bin->slot], statistic::Histograms::etCO2);
        etCO2Samples += bin->count;
    }
    EXPECT_EQ(etCO2Samples, 5u);
    EXPECT_EQ(record.sums.spO2Samples, 0u);
    // The rows were inserted as (7200, 9000) then (3600, 5400), yet the first therapy begins at
    // 3600, so the records come out ordered by begin.
    ASSERT_EQ(recording.therapiesEnd(record) - recording.therapiesBegin(record), 2);
    EXPECT_EQ(recording.therapiesBegin(record)->begin, std::chrono::seconds(3600));

    // Scope 2 has NULL in its optional columns; it reads with Version{1, 1, 1}, no bins, and no
    // durations present.
    const statistic::Scope bare{0, at(1700006400), at(1700092800), Version{1, 1, 1}, std::nullopt, std::nullopt};
    EXPECT_EQ(recording.binsBegin(find(bare)), recording.binsEnd(find(bare)));
    EXPECT_EQ(find(bare).sums.durations.present, 0u);

    // The period runs from scope 1's start, 1699920000, to scope 2's end, 1700092800. Scope 3
    // starts at 1700200000 but ends at 1700000000, so it does not stretch the end.
    EXPECT_EQ(handle.image()->recordingPeriod().first, at(1699920000));
    EXPECT_EQ(handle.image()->recordingPeriod().second, at(1700092800));

    // A second load describes only the second image.
    ASSERT_TRUE(loadDb(handle, wysttest::deviceImage()));
    // The plain device image has no statistic rows, so both the records and the period are reset
    // rather than kept from the first load.
    EXPECT_TRUE(handle.image()->recording().records().empty());
    EXPECT_EQ(handle.image()->recordingPeriod().first, at(0));
    EXPECT_EQ(handle.image()->recordingPeriod().second, at(0));
}

TEST(LoadDbStatistics, ImageWithoutStatisticTablesIsRefusedWithThreeLines)
{
    ImageHandle handle;
    Logs logs;
    // The image holds a timestampOffsets table but no statistic tables, so reading statistic_scope
    // fails.
    EXPECT_FALSE(loadDb(handle, sqltest::imageFrom("CREATE TABLE timestampOffsets (timestamp INTEGER, offset INTEGER);")));
    ASSERT_EQ(logs.size(), 3u);
    for (size_t i = 0; i < logs.size(); ++i) {
        EXPECT_EQ(logs.at(i).level, "ERROR");
    }
    const std::string cause = logs.at(0).message;
    EXPECT_NE(cause.find("failed with cause no such table: statistic_scope"), std::string::npos) << cause;
    EXPECT_EQ(logs.at(1).message, "Exception while loading db: " + cause);
    EXPECT_EQ(logs.at(2).message, "[Db] Error loading DB");
    // The refused first load leaves the fresh handle with no database at all.
    EXPECT_FALSE(handle.image()->hasDatabase());
}

TEST(LoadDbStatistics, MalformedRowsLeaveThePreviousLoadInPlace)
{
    ImageHandle handle;
    ASSERT_TRUE(loadDb(handle, wysttest::deviceImage(recordedRows)));
    const Storage::LoadedImage* loaded = handle.image();
    // The period is copied, not referenced, so it can be compared after each refused load.
    const statistic::Period<statistic::DateTime> period = handle.image()->recordingPeriod();

    const std::string predicate = "Predicate violates expectation";
    struct Case {
        const char* rows;
        std::string cause;
    };
    // Each case appends rows to the valid set, so everything else in the image loads. The cause is
    // either the predicate text or, where a number fails to convert, the name of the conversion
    // (stoul or stof).
    const Case cases[] = {
        {"INSERT INTO statistic_scope VALUES (9, 0, 10, -1, 0, NULL);", predicate},
        {"INSERT INTO statistic_scope VALUES (9, 0, 10, NULL, 4294967296, NULL);", predicate},
        {"INSERT INTO statistic_scope VALUES (9, 1.5, 10, NULL, 0, NULL);", predicate},
        {"INSERT INTO firmwareVersions VALUES (20, 300, 0, 0);"
         "INSERT INTO statistic_scope VALUES (9, 0, 10, NULL, 0, 2);",
         predicate},
        {"INSERT INTO statistic_durations VALUES (2, -1, 5);", predicate},
        {"INSERT INTO statistic_quantities VALUES (2, 7, 'many');", predicate},
        {"INSERT INTO statistic_histogram_counts VALUES (2, 3577952884, '1;2');", predicate},
        // Counts are read in place from the statement: every other kind is refused as before.
        {"INSERT INTO statistic_histogram_counts VALUES (2, 3577952884, 5);", predicate},
        {"INSERT INTO statistic_histogram_counts VALUES (2, 3577952884, '12.f');", predicate},
        {"INSERT INTO statistic_histogram_counts VALUES (2, 3577952884, x'31');", predicate},
        {"INSERT INTO statistic_histogram_counts VALUES (2, 'abc', '1');", predicate},
        {"INSERT INTO statistic_histogram_counts VALUES (2, 4294967296, '1');", predicate},
        {"INSERT INTO statistic_histogram_counts VALUES (2, 3577952884, '1;;2');", "stoul"},
        {"INSERT INTO statistic_histogram_counts VALUES (2, 2888438993, '4294967296');", "stoul"},
        // -1 is 4294967295 samples; one more passes the width of a histogram.
        {"INSERT INTO statistic_histogram_counts VALUES (2, 3577952884, '-1;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;1');",
         "Increasing the size 4294967295 by 1 would overflow"},
        {"INSERT INTO statistic_therapy_records VALUES (2, -1, 60);", predicate},
        {"INSERT INTO statistic_histogram_buckets VALUES (7, '0:0:5');", predicate},
        {"INSERT INTO statistic_histogram_buckets VALUES (7, '0:x:5');", "stof"},
        // Equal to scope 2 as a key: firmware row 77 does not exist.
        {"INSERT INTO statistic_scope VALUES (9, 1700006400, 1700092800, NULL, 0, 77);", predicate},
    };
    for (const Case& c : cases) {
        // A new Logs object per case holds only this load's lines. Only the last two lines are
        // fixed, because the lines before them vary by case.
        Logs logs;
        EXPECT_FALSE(loadDb(handle, wysttest::deviceImage(recordedRows + c.rows))) << c.rows;
        ASSERT_GE(logs.size(), 2u);
        EXPECT_EQ(logs.at(logs.size() - 2).message, "Exception while loading db: " + c.cause) << c.rows;
        EXPECT_EQ(logs.at(logs.size() - 1).message, "[Db] Error loading DB");
        // The same address shows that the held image object was not replaced, and the record count
        // and period show that its contents stayed whole.
        EXPECT_EQ(handle.image(), loaded) << c.rows;
        EXPECT_EQ(handle.image()->recording().records().size(), 3u) << c.rows;
        EXPECT_EQ(handle.image()->recordingPeriod().first, period.first);
        EXPECT_EQ(handle.image()->recordingPeriod().second, period.second);
    }
}

} // namespace
