/*
 * Tests the statistic DAO set on a device database built by the test support. Records are
 * persisted per scope and read back either one by one or all at once as a dense recording. Schema
 * updates create, rewrite or convert the statistic tables. recordsOneByOne and expectSameRecords
 * form the check several tests share: for each scope, the dense read must hold the same duration
 * and quantity sums, histogram bins and therapies as the per-scope record read. Damaged rows are
 * inserted with run to fix the error each read ends with, and failing writes and conversions must
 * leave the tables as they were.
 */
#include "StatisticTestDatabase.h"
#include "Statistic/Recording.h"
#include "Storage/Statistics/StatisticDataConversionDao.h"
#include "Storage/Statistics/StatisticHistogramCountsDao.h"
#include "TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <tuple>
#include <string>
#include <vector>

namespace {

using stattest::countRows;
using stattest::refused;
using stattest::run;
using stattest::scope;
using std::chrono::nanoseconds;
using std::chrono::seconds;
using statistic::Durations;
using statistic::Histograms;
using statistic::Quantities;

statistic::Record sampleRecord(const Storage::StatisticDaos& daos)
{
    // A scope that holds no rows gives a record whose histograms exist but are empty, so at()
    // below finds spO2 and pulse.
    statistic::Record record = daos.requestRecord(scope(-1, -1)); // the empty histograms
    record.durations[Durations::usageDuration] = seconds(7200);
    record.quantities[Quantities::partCountB] = 12;
    record.histograms.at(Histograms::spO2).bin(97.0f, 30);
    record.histograms.at(Histograms::pulse).bin(62.0f, 4);
    // One therapy from second 3600 to second 7200 of the day.
    record.therapies.push_back({statistic::TimeOfDay(seconds(3600)), statistic::TimeOfDay(seconds(7200))});
    return record;
}

TEST(StatisticDaos, EmptyScopeTableGivesNoRecords)
{
    const auto connection = stattest::deviceDatabase();
    const Storage::StatisticDaos daos(connection);
    // A fresh device database has no scopes, so the recording has no records.
    EXPECT_TRUE(daos.requestRecording().records().empty());
    // Without a scope no record table is read, the bucket definitions included.
    stattest::run(connection, "DROP TABLE statistic_histogram_buckets");
    EXPECT_TRUE(daos.requestRecording().records().empty());
}

using RecordMap = std::map<statistic::Scope, statistic::Record, statistic::ScopeOrder>;

// Every stored scope with its record, read one by one as the device does.
RecordMap recordsOneByOne(const Storage::StatisticDaos& daos)
{
    RecordMap records;
    for (const statistic::Scope& s : daos.requestScopes()) {
        records.emplace(s, daos.requestRecord(s));
    }
    return records;
}

// The dense read holds, per record, what the record read alone holds of the
// ids the answers read.
void expectSameRecords(const statistic::Recording& dense, const RecordMap& maps)
{
    // Scopes must match one for one; at() below throws for a dense scope the map lacks, which
    // fails the test.
    ASSERT_EQ(dense.records().size(), maps.size());
    for (const statistic::DenseRecord& record : dense.records()) {
        const statistic::Record& map = maps.at(record.scope);
        // Each slot maps to an id through durationSlots; an id missing from the record must be
        // missing from the dense sums, else the seconds must match.
        for (std::size_t slot = 0; slot < statistic::durationSlots.size(); ++slot) {
            const auto found = map.durations.find(statistic::durationSlots[slot]);
            EXPECT_EQ(record.sums.durations.find(slot),
                      found == map.durations.end() ? std::nullopt : std::optional<seconds>(found->second));
        }
        for (std::size_t slot = 0; slot < statistic::quantitySlots.size(); ++slot) {
            const auto found = map.quantities.find(statistic::quantitySlots[slot]);
            EXPECT_EQ(record.sums.quantities.find(slot),
                      found == map.quantities.end() ? std::nullopt : std::optional<std::uint32_t>(found->second));
        }
        std::vector<std::tuple<statistic::Histograms, float, std::uint32_t>> bins;
        // Each bin between binsBegin and binsEnd holds a slot, a rank in that slot's bucket grid
        // and a count; the grid turns the rank back into the sample value.
        for (const statistic::BinCount* bin = dense.binsBegin(record); bin != dense.binsEnd(record); ++bin) {
            const statistic::BucketGrid* grid = dense.grids()->grid(bin->slot);
            ASSERT_NE(grid, nullptr);
            bins.emplace_back(statistic::histogramSlots[bin->slot], grid->value(bin->rank), bin->count);
        }
        std::vector<std::tuple<statistic::Histograms, float, std::uint32_t>> samples;
        // Samples are walked in histogramSlots order, so the equality below also requires the
        // dense bins to come in slot order.
        for (const statistic::Histograms id : statistic::histogramSlots) {
            const auto histogram = map.histograms.find(id);
            if (histogram != map.histograms.end()) {
                for (const auto& [value, count] : histogram->second.samples()) {
                    samples.emplace_back(id, value, count);
                }
            }
        }
        EXPECT_EQ(bins, samples);
        std::vector<std::pair<long long, long long>> therapies;
        for (const auto* therapy = dense.therapiesBegin(record); therapy != dense.therapiesEnd(record); ++therapy) {
            therapies.emplace_back(therapy->begin.count(), therapy->end.count());
        }
        std::vector<std::pair<long long, long long>> stored;
        for (const auto& therapy : map.therapies) {
            // Therapy times are turned into durations so both sides compare as plain counts.
            stored.emplace_back(therapy.first.to_duration().count(), therapy.second.to_duration().count());
        }
        EXPECT_EQ(therapies, stored);
    }
}

TEST(StatisticDaos, TheDenseReadHoldsWhatTheRecordMapsHoldAlsoFromScatteredRows)
{
    auto connection = stattest::deviceDatabase();
    Storage::StatisticDaos daos(connection);
    statistic::Record record = sampleRecord(daos);
    daos.persistRecord(scope(0, 86400, 1u), record);
    // The second scope gets an extra spO2 sample at 88 and a duration under an id no slot names;
    // the check compares slot ids only, so that duration is left out on both sides.
    record.histograms.at(Histograms::spO2).bin(88.0f, 2);
    record.durations[static_cast<Durations>(12345u)] = seconds(5); // read by no answer
    daos.persistRecord(scope(86400, 2 * 86400, 2u), record);
    // A scope persisted with an empty record has no rows in the record tables.
    daos.persistRecord(scope(0, 86400), statistic::Record{});
    expectSameRecords(daos.requestRecording(), recordsOneByOne(daos));

    // Rows of one record that come apart, and a second therapy out of order.
    run(connection, "INSERT INTO statistic_histogram_counts SELECT 1, 3577952884, '0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;"
                    "0;0;0;9' UNION ALL SELECT 2, 3577952884, '1;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0'");
    // Record 1 gets a second therapy from 60 to 120, and record 2 one from 30 to 90 stored after
    // its first; both reads must give the therapies in the same order.
    run(connection, "INSERT INTO statistic_therapy_records VALUES (1, 60, 120), (2, 30, 90)");
    expectSameRecords(daos.requestRecording(), recordsOneByOne(daos));
}

// The record tables are read in place from the statement: a counts text ends
// at its first NUL and runs of zeros of any length read as zeros, and a row
// that is not what the tables hold fails with the error of reading it whole.
TEST(StatisticDaos, RowsReadInPlaceAgreeWithRowsReadWhole)
{
    auto connection = stattest::deviceDatabase();
    Storage::StatisticDaos daos(connection);
    daos.persistRecord(scope(0, 86400, 1u), sampleRecord(daos));
    daos.persistRecord(scope(86400, 2 * 86400, 1u), statistic::Record{});
    // Only the text before char(0) counts, with a 7 in its tenth place; the 'x;y' after it is
    // never parsed.
    run(connection, "INSERT INTO statistic_histogram_counts VALUES (2, 3577952884, '0;0;0;0;0;0;0;0;0;7;0;0;0;0;0;0;"
                    "0;0;0;0' || char(0) || 'x;y')");
    expectSameRecords(daos.requestRecording(), recordsOneByOne(daos));

    // A textual real too large for a double fails every reading of a whole
    // row with "stod", wherever it stands and whether or not the row is used.
    const std::string huge = "replace(hex(zeroblob(200)), '0', '9') || '.f'";
    const std::string predicate = "Predicate violates expectation";
    // Each case pairs one inserted row with the message the dense read must end with; the first is
    // a text whose part before the NUL still fails the predicate.
    const std::pair<std::string, std::string> cases[] = {
        {"INSERT INTO statistic_histogram_counts VALUES (2, 3577952884, '12.f' || char(0) || ';1')", predicate},
        {"INSERT INTO statistic_histogram_counts VALUES (2, 3577952884, " + huge + ")", "stod"},
        {"INSERT INTO statistic_histogram_counts VALUES (99, 3577952884, " + huge + ")", "stod"},
        {"INSERT INTO statistic_histogram_counts VALUES (2, 12345, " + huge + ")", "stod"},
        {"INSERT INTO statistic_histogram_counts VALUES (" + huge + ", 3577952884, '1')", "stod"},
        {"INSERT INTO statistic_histogram_counts VALUES (2, " + huge + ", '1')", "stod"},
        {"INSERT INTO statistic_durations VALUES (2, 1447514298, " + huge + ")", "stod"},
        {"INSERT INTO statistic_quantities VALUES (99, 1, " + huge + ")", "stod"},
        {"INSERT INTO statistic_therapy_records VALUES (2, 0, " + huge + ")", "stod"},
    };
    // A fresh database per case keeps earlier damage out of each outcome; foreign keys are
    // switched off so rows pointing at record 99 can be inserted.
    for (const auto& [rows, cause] : cases) {
        auto damaged = stattest::deviceDatabase();
        Storage::StatisticDaos damagedDaos(damaged);
        damagedDaos.persistRecord(scope(0, 86400, 1u), sampleRecord(damagedDaos));
        damagedDaos.persistRecord(scope(86400, 2 * 86400, 1u), statistic::Record{});
        run(damaged, "PRAGMA foreign_keys = false");
        run(damaged, rows);
        std::string error;
        try {
            damagedDaos.requestRecording();
        } catch (const std::exception& e) {
            error = e.what();
        }
        // An empty error would mean the read succeeded.
        EXPECT_EQ(error, cause) << rows;
    }
}

TEST(StatisticDaos, RecordsArePersistedAndReadBackWithEveryPart)
{
    auto connection = stattest::deviceDatabase();
    Storage::StatisticDaos daos(connection);
    const statistic::Record record = sampleRecord(daos);
    const statistic::Scope first = scope(0, 86400, 1u);
    daos.persistRecord(first, record);
    daos.persistRecord(first, record); // found again, no second scope row
    daos.persistRecord(scope(0, 86400), statistic::Record{});
    // The repeated persist of the first scope and the persist of the bare scope leave two scope
    // rows.
    EXPECT_EQ(countRows(connection, "statistic_scope"), 2);

    const RecordMap records = recordsOneByOne(daos);
    ASSERT_EQ(records.size(), 2u);
    const statistic::Record& read = records.at(first);
    EXPECT_EQ(read.durations, record.durations);
    EXPECT_EQ(read.quantities, record.quantities);
    EXPECT_EQ(read.histograms, record.histograms);
    ASSERT_EQ(read.therapies.size(), 1u);
    EXPECT_EQ(read.therapies[0].second.to_duration(), seconds(7200));
    // A scope without rows in the record tables holds the empty histograms only.
    const statistic::Record& bare = records.at(scope(0, 86400));
    // 17 histograms, the same count as the bucket rows, come with a record that has no rows
    // stored.
    EXPECT_EQ(bare.histograms.size(), 17u);
    EXPECT_TRUE(bare.durations.empty());
    EXPECT_EQ(daos.requestRecord(first).durations, record.durations);
    EXPECT_EQ(daos.requestScopes().size(), 2u);
    EXPECT_EQ(daos.requestSession(), 0u);
}

TEST(StatisticDaos, AScopeWhoseFirmwareRowIsMissingKeepsItsData)
{
    auto connection = stattest::deviceDatabase();
    // The scope points at firmware row 42, which does not exist, yet its duration row must still
    // be read.
    run(connection, "INSERT INTO statistic_scope (recordId, begin, end, program, session, firmwareVersionRow)"
                    " VALUES (5, 0, 86400, 1, 0, 42)");
    run(connection, "INSERT INTO statistic_durations VALUES (5, 1447514298, 600)");
    const statistic::Recording recording = Storage::StatisticDaos(connection).requestRecording();
    ASSERT_EQ(recording.records().size(), 1u);
    // The missing firmware row reads as version 1.1.1.
    EXPECT_EQ(recording.records()[0].scope.version, (Version{1, 1, 1}));
    // The 600 seconds stored under that duration id are found in the usage slot.
    EXPECT_EQ(recording.records()[0].sums.durations.find(statistic::slot::usage), seconds(600));
}

TEST(StatisticDaos, TwoRowsOfTheSameScopeFailTheRead)
{
    const char* pairs[] = {
        // NULL firmware and a row that does not exist both read as 1.1.1.
        "(0, 10, NULL, 0, NULL), (0, 10, NULL, 0, 9)",
        // Two firmware rows of one version.
        "(0, 10, 2, 0, 1), (0, 10, 2, 0, 2)",
    };
    for (const char* rows : pairs) {
        auto connection = stattest::deviceDatabase();
        run(connection, "INSERT INTO firmwareVersions (rowId, timestamp, major, minor, patch) VALUES"
                        " (1, 1, 1, 5, 2), (2, 2, 1, 5, 2)");
        run(connection, std::string("INSERT INTO statistic_scope (begin, end, program, session, firmwareVersionRow)"
                                    " VALUES ") + rows);
        // Both rows of each pair resolve to the same scope, so the dense read is refused.
        EXPECT_TRUE(refused([&] { Storage::StatisticDaos(connection).requestRecording(); })) << rows;
    }
    // A NULL firmware row reads as 1.1.1 and row 1 as 1.5.2, so these two scopes differ and both
    // records are kept.
    auto connection = stattest::deviceDatabase();
    run(connection, "INSERT INTO statistic_scope (begin, end, program, session, firmwareVersionRow)"
                    " VALUES (0, 10, NULL, 0, NULL), (0, 10, 1, 0, NULL)");
    EXPECT_EQ(Storage::StatisticDaos(connection).requestRecording().records().size(), 2u);
}

TEST(StatisticDaos, FailingPersistWritesNothing)
{
    auto connection = stattest::deviceDatabase();
    Storage::StatisticDaos daos(connection);
    const statistic::Record record = sampleRecord(daos);
    // Dropping the quantities table makes the persist fail partway; the scope and durations tables
    // stay empty, so the write is undone as a whole.
    run(connection, "DROP TABLE statistic_quantities");
    EXPECT_THROW(daos.persistRecord(scope(0, 10), record), sql::DatabaseException);
    EXPECT_EQ(countRows(connection, "statistic_scope"), 0);
    EXPECT_EQ(countRows(connection, "statistic_durations"), 0);
}

TEST(StatisticDaos, RemoveAllAndRotateEmptyTheRecordTablesButKeepTheBuckets)
{
    auto connection = stattest::deviceDatabase();
    Storage::StatisticDaos daos(connection);
    daos.persistRecord(scope(0, 10, 1u), sampleRecord(daos));
    daos.persistRecord(scope(0, 20, 2u), sampleRecord(daos));
    // now is 15 seconds in ticks with no offset; rotate returns true here, and the two histogram
    // count rows remain.
    const rtc::TimePoint now(TickCount(nanoseconds(15000000000LL)), nanoseconds(0));
    EXPECT_TRUE(daos.rotate(now, 0));
    EXPECT_EQ(countRows(connection, "statistic_histogram_counts"), 2);

    testsupport::LogCapture logs;
    daos.removeAll();
    EXPECT_TRUE(logs.contains("INFO", "Clear all recorded data from statistic tables"));
    for (const char* table : {"statistic_scope", "statistic_durations", "statistic_quantities",
                              "statistic_histogram_counts", "statistic_therapy_records"}) {
        EXPECT_EQ(countRows(connection, table), 0) << table;
    }
    EXPECT_EQ(countRows(connection, "statistic_histogram_buckets"), 17);
}

class SchemaTest : public ::testing::Test {
protected:
    std::shared_ptr<sql::DatabaseConnection> connection = sqltest::openWritableMemory();
    // now is tick 0 with 1700000000 seconds of wall time, the upper end used by the conversion
    // test.
    const rtc::TimePoint now{TickCount(nanoseconds(0)), nanoseconds(1700000000LL * 1000000000LL)};

    bool hasTable(const std::string& name)
    {
        // The name is spliced into the SQL as given, and a table exists when exactly one
        // sqlite_master row matches.
        return countRows(connection, "sqlite_master WHERE type = 'table' AND name = '" + name + "'") == 1;
    }
};

TEST_F(SchemaTest, VersionsUpToNineCreateTheTablesAndFromTwelveNothingChanges)
{
    testsupport::LogCapture logs;
    Storage::StatisticDaos::updateTables(connection, 9, now);
    // The first log message names the version the update starts from.
    EXPECT_EQ(logs.messages().front(), "Updating statistic tables from version 9");
    for (const char* table : {"statistic_scope", "statistic_durations", "statistic_quantities",
                              "statistic_histogram_counts", "statistic_histogram_buckets",
                              "statistic_therapy_records"}) {
        EXPECT_TRUE(hasTable(table)) << table;
    }
    EXPECT_EQ(countRows(connection, "statistic_histogram_buckets"), 17);

    // A second run fails at the first create and leaves everything as it was.
    run(connection, "INSERT INTO statistic_histogram_buckets VALUES (1, '0:1:2')");
    EXPECT_THROW(Storage::StatisticDaos::updateTables(connection, 9, now), sql::DatabaseException);
    EXPECT_EQ(countRows(connection, "statistic_histogram_buckets"), 18);

    // 10 and 11 rewrite the defaults and drop the retired ids; 12 changes nothing.
    run(connection, "UPDATE statistic_histogram_buckets SET buckets = '0:1:1' WHERE histogramId = 3577952884");
    // The edited row and the two extra ids raise the count to 20, which version 12 leaves as it
    // is.
    run(connection, "INSERT INTO statistic_histogram_buckets VALUES (1242774258, '0:1:2'), (838589895, '0:1:2')");
    logs.clear();
    Storage::StatisticDaos::updateTables(connection, 12, now);
    EXPECT_TRUE(logs.contains("TRACE", "Updating statistic histogram buckets table from version 12"));
    EXPECT_EQ(countRows(connection, "statistic_histogram_buckets"), 20);
    // The counts of 18 and of one '1:1:20' row hold after both 10 and 11, so running 11 after 10
    // changes nothing more.
    for (int version : {10, 11}) {
        Storage::StatisticDaos::updateTables(connection, version, now);
        EXPECT_EQ(countRows(connection, "statistic_histogram_buckets"), 18) << version;
        EXPECT_EQ(countRows(connection, "statistic_histogram_buckets WHERE buckets = '1:1:20'"), 1) << version;
    }
}

TEST_F(SchemaTest, OlderTableIsConvertedIntoScopesPerDayAndProgram)
{
    const long long second = 1000000000LL;
    const long long day = 86400 * second;
    const long long upper = 1700000000LL * second;
    // The interval runs from upper minus 366 days up to upper: the row at lower counts, while
    // lower - 1 and upper are the two skipped rows.
    const long long lower = upper - 366 * day;
    const long long noon = (1699920000LL + 43200) * second; // 2023-11-14T12:00:00
    run(connection, "CREATE TABLE statistic (startDt INTEGER, durationInP1 INTEGER, durationInP2 INTEGER,"
                    " durationInP3 INTEGER, durationInP4 INTEGER, other TEXT)");
    // Program 1 sums 3600 + 1800 = 5400 seconds on the noon day and program 3 gets 600; the
    // all-zero row and the -5 add no record, which leaves 2.
    run(connection, "INSERT INTO statistic VALUES"
                    " (" + std::to_string(noon + second / 2) + ", 3600, 0, 600, 0, 'a'),"
                    " (" + std::to_string(noon + 3600 * second) + ", 1800, -5, 0, 0, 'b'),"
                    " (" + std::to_string(lower) + ", 0, 0, 0, 0, 'c'),"
                    " (" + std::to_string(lower - 1) + ", 99, 0, 0, 0, 'd'),"
                    " (" + std::to_string(upper) + ", 99, 0, 0, 0, 'e')");
    // The caller creates the tables outside the statistic set.
    Storage::TimestampOffsetDao::createTable(connection);
    Storage::FirmwareVersionDao::createTable(connection, 9);
    Storage::TimestampOffsetDao(connection).insertTimestampOffset(TickCount(nanoseconds(1)), nanoseconds(2));
    testsupport::LogCapture logs;
    Storage::StatisticDaos::updateTables(connection, 3, now);

    EXPECT_TRUE(logs.contains("DEBUG", "Statistic data conversion interval: \"2022-11-13T22:13:20\" till "
                                       "\"2023-11-14T22:13:20\""));
    EXPECT_TRUE(logs.contains("DEBUG", "Generated 2 records during statistic data conversion"));
    EXPECT_TRUE(logs.contains("DEBUG", "Skipped 2 rows of the older statistic table outside the conversion interval"));
    EXPECT_FALSE(hasTable("statistic"));

    const RecordMap records = recordsOneByOne(Storage::StatisticDaos(connection));
    ASSERT_EQ(records.size(), 2u);
    // Both noon rows fall in the day from 1699920000 to 1700006400 seconds, 86400 apart, and read
    // with firmware 1.1.1.
    const statistic::Scope programOne = scope(1699920000LL, 1700006400LL, 1u, 1, {1, 1, 1});
    EXPECT_EQ(records.at(programOne).durations.at(Durations::usageDuration), seconds(5400));
    EXPECT_EQ(records.at(scope(1699920000LL, 1700006400LL, 3u, 1)).durations.size(), 1u);
    // Nanoseconds are cut toward zero before the day is taken.
    EXPECT_EQ(Storage::getPeriodV9(-999999999).first, stattest::at(0));
    EXPECT_EQ(Storage::getPeriodV9(-1500000000).first, stattest::at(-86400));
}

TEST_F(SchemaTest, FailedConversionLeavesTheDatabaseAsItWas)
{
    run(connection, "CREATE TABLE statistic (startDt, durationInP1, durationInP2, durationInP3, durationInP4)");
    // The second row's 'x' duration makes the conversion fail after the first row has been read.
    run(connection, "INSERT INTO statistic VALUES (1699000000000000000, 60, 0, 0, 0), (1699000000000000001, 'x', 0, 0, 0)");
    Storage::TimestampOffsetDao::createTable(connection);
    Storage::FirmwareVersionDao::createTable(connection, 9);
    // The refused update leaves the older table in place and creates no scope table, so conversion
    // and table creation are undone together.
    EXPECT_TRUE(refused([&] { Storage::StatisticDaos::updateTables(connection, 9, now); }));
    EXPECT_TRUE(hasTable("statistic"));
    EXPECT_FALSE(hasTable("statistic_scope"));
    EXPECT_TRUE(Storage::StatisticDataConversionDao(connection).statisticV9TableExists());
}

} // namespace
