/*
 * Tests the per-record statistic tables (durations, quantities, therapy periods, histogram counts
 * and histogram bucket definitions) against an in-memory device database. The fixture inserts
 * scopes with record ids 1 and 2 so that record rows have a scope to refer to. The DAOs then write
 * a statistic::Record and read the rows back into another record. Reads merge into the record
 * passed in rather than replacing it. Rows of the wrong type or range are refused with the
 * StorageException that refused recognises. Several cases recreate a table without types so that
 * values the declared schema would reject can be stored.
 */
#include "StatisticTestDatabase.h"
#include "Storage/Statistics/StatisticDurationsDao.h"
#include "Storage/Statistics/StatisticHistogramBucketsDao.h"
#include "Storage/Statistics/StatisticHistogramCountsDao.h"
#include "Storage/Statistics/StatisticQuantitiesDao.h"
#include "Storage/Statistics/StatisticTherapyRecordsDao.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using stattest::refused;
using stattest::run;
using std::chrono::seconds;
using statistic::Durations;
using statistic::Histograms;
using statistic::Quantities;

class RecordTablesTest : public ::testing::Test {
protected:
    RecordTablesTest()
    {
        // Record rows for any id other than these two have no scope and fail to write, as the
        // attempt with id 99 shows.
        run(connection, "INSERT INTO statistic_scope (recordId, begin, end, program, session, firmwareVersionRow)"
                        " VALUES (1, 0, 86400, 1, 0, NULL), (2, 0, 86400, 2, 0, NULL)");
    }

    // Declared before the DAOs so it is built first, since members are constructed in declaration
    // order and every DAO takes this connection.
    std::shared_ptr<sql::DatabaseConnection> connection = stattest::deviceDatabase();
    Storage::StatisticDurationsDao durations{connection};
    Storage::StatisticQuantitiesDao quantities{connection};
    Storage::StatisticTherapyRecordsDao therapies{connection};
    Storage::StatisticHistogramCountsDao counts{connection};
    Storage::StatisticHistogramBucketsDao buckets{connection};
};

TEST_F(RecordTablesTest, DurationsAndQuantitiesRoundTrip)
{
    statistic::Record written;
    // The id 0xFFFFFFFF and the negative duration check that the full 32-bit id range and signed
    // seconds survive storage.
    written.durations = {{Durations::usageDuration, seconds(3600)}, {static_cast<Durations>(0xFFFFFFFFu), seconds(-5)}};
    written.quantities = {{Quantities::partCountA, 4294967295u}, {static_cast<Quantities>(0), 0u}};
    durations.setDurations(1, written);
    // Writing the same record twice still leaves two rows, so a write replaces the rows of the ids
    // it holds instead of adding more.
    durations.setDurations(1, written);
    quantities.setQuantities(1, written);
    EXPECT_EQ(stattest::countRows(connection, "statistic_durations"), 2);

    statistic::Record read;
    // Pre-filled: the stored 3600 s overwrites usageDuration, while shareDuration has no row and
    // keeps its 9 s.
    read.durations[Durations::usageDuration] = seconds(1);
    read.durations[Durations::shareDuration] = seconds(9);
    durations.getDurations(1, read);
    quantities.getQuantities(1, read);
    EXPECT_EQ(read.durations.at(Durations::usageDuration), seconds(3600));
    EXPECT_EQ(read.durations.at(static_cast<Durations>(0xFFFFFFFFu)), seconds(-5));
    EXPECT_EQ(read.durations.at(Durations::shareDuration), seconds(9));
    EXPECT_EQ(read.quantities, written.quantities);

    // A record that no longer holds an id leaves its earlier row.
    statistic::Record smaller;
    smaller.durations = {{Durations::usageDuration, seconds(60)}};
    durations.setDurations(1, smaller);
    statistic::Record again;
    durations.getDurations(1, again);
    // Two entries: the usageDuration just replaced and the 0xFFFFFFFF row from the first write.
    EXPECT_EQ(again.durations.size(), 2u);
    EXPECT_EQ(again.durations.at(Durations::usageDuration), seconds(60));

    statistic::Record untouched;
    durations.getDurations(2, untouched);
    // Record 2 has a scope but no duration rows, so the read adds nothing.
    EXPECT_TRUE(untouched.durations.empty());
    // Rows need their scope.
    EXPECT_THROW(durations.setDurations(99, written), sql::DatabaseException);
    // deviceDatabase already created the table, so creating it again fails in the database.
    EXPECT_THROW(Storage::StatisticDurationsDao::createTable(connection), sql::DatabaseException);
}

TEST_F(RecordTablesTest, StoredQuantitiesOutsideThirtyTwoBitsKeepTheirLowBits)
{
    // Raw rows that bypass the DAO: 4294967296 is 2^32, and -1 has every bit set in 64 bits.
    run(connection, "INSERT INTO statistic_quantities VALUES (1, 1, 4294967296), (1, 2, -1)");
    statistic::Record read;
    quantities.getQuantities(1, read);
    // Only the low 32 bits are kept, so 2^32 reads as 0 and -1 as 4294967295.
    EXPECT_EQ(read.quantities.at(static_cast<Quantities>(1)), 0u);
    EXPECT_EQ(read.quantities.at(static_cast<Quantities>(2)), 4294967295u);
}

TEST_F(RecordTablesTest, MalformedRecordRowsAreRefusedAfterTheGoodOnes)
{
    // A negative id, an id past 32 bits, a real value, a text value and a real id, each stored
    // after the good row (2, 1, 7).
    const char* badRows[] = {"(2, -1, 5)", "(2, 4294967296, 5)", "(2, 3, 2.5)", "(2, 3, 'x')", "(2, 3.5, 5)"};
    for (const char* row : badRows) {
        for (const std::string table : {"statistic_durations", "statistic_quantities"}) {
            run(connection, "DELETE FROM " + table);
            run(connection, "INSERT INTO " + table + " VALUES (2, 1, 7)");
            run(connection, "INSERT INTO " + table + " VALUES " + row);
            statistic::Record read;
            // The lambda counts as refused if either read throws the expected StorageException.
            EXPECT_TRUE(refused([&] {
                durations.getDurations(2, read);
                quantities.getQuantities(2, read);
            })) << table << row;
        }
    }
    // Rows read before the bad one stay in the record.
    run(connection, "DELETE FROM statistic_durations");
    run(connection, "INSERT INTO statistic_durations VALUES (2, 1, 7), (2, 2, 'x')");
    statistic::Record partial;
    // The refusal does not reset the record, so partial keeps what the read added before it threw.
    EXPECT_TRUE(refused([&] { durations.getDurations(2, partial); }));
    EXPECT_EQ(partial.durations.at(static_cast<Durations>(1)), seconds(7));
}

TEST_F(RecordTablesTest, TherapiesRoundTripInBeginOrder)
{
    using statistic::TimeOfDay;
    statistic::Record written;
    // Four periods, two of them beginning at 0 s; 90000 s is past one day, and the third period
    // ends at 60 s, before its 3600 s begin.
    written.therapies = {{TimeOfDay(seconds(90000)), TimeOfDay(seconds(93600))},
                         {TimeOfDay(seconds(0)), TimeOfDay(seconds(86400))},
                         {TimeOfDay(seconds(3600)), TimeOfDay(seconds(60))},
                         {TimeOfDay(seconds(0)), TimeOfDay(seconds(1800))}};
    therapies.setTherapies(1, written);
    // Four periods give three rows because the two with begin 0 share one row, and the later one
    // in the list (end 1800 s) is the one kept.
    EXPECT_EQ(stattest::countRows(connection, "statistic_therapy_records"), 3);

    statistic::Record read;
    therapies.getTherapies(1, read);
    // Record 2 has no therapy rows, so this read adds nothing.
    therapies.getTherapies(2, read);
    // Read back sorted by begin: 0 s, 3600 s and 90000 s.
    ASSERT_EQ(read.therapies.size(), 3u);
    EXPECT_EQ(read.therapies[0].first.to_duration(), seconds(0));
    EXPECT_EQ(read.therapies[0].second.to_duration(), seconds(1800)); // the later period of that begin
    EXPECT_EQ(read.therapies[1].second.to_duration(), seconds(60));   // ends before it begins
    // 90000 s is 25 hours, so a TimeOfDay keeps a value beyond one day without wrapping it.
    EXPECT_EQ(read.therapies[2].first.hours().count(), 25);
    therapies.getTherapies(1, read);
    // getTherapies appends, so reading record 1 a second time doubles the list to six.
    EXPECT_EQ(read.therapies.size(), 6u);

    // A negative begin, a negative end, a null begin, a real end and a text begin.
    for (const char* row : {"(2, -1, 5)", "(2, 1, -5)", "(2, NULL, 5)", "(2, 1, 2.5)", "(2, 'a', 5)"}) {
        // A fresh database with an untyped table, so SQLite keeps each value as given.
        auto database = sqltest::openWritableMemory();
        run(database, "CREATE TABLE statistic_therapy_records (recordId, begin, end)");
        run(database, std::string("INSERT INTO statistic_therapy_records VALUES ") + row);
        statistic::Record bad;
        EXPECT_TRUE(refused([&] { Storage::StatisticTherapyRecordsDao(database).getTherapies(2, bad); })) << row;
    }
}

TEST_F(RecordTablesTest, HistogramCountsRoundTripAndSkipUnknownIds)
{
    statistic::Record written;
    // Fills the record with one empty histogram for each stored bucket definition, 17 in the
    // device database.
    buckets.getHistogramBuckets(written);
    ASSERT_EQ(written.histograms.size(), 17u);
    auto& etCO2 = written.histograms.at(Histograms::etCO2);
    etCO2.bin(1.0f, 3);
    etCO2.bin(20.0f, 2);
    counts.setHistogramCounts(1, written);
    // Only histograms with samples are written.
    EXPECT_EQ(stattest::countRows(connection, "statistic_histogram_counts"), 1);
    sql::SqlQuery text(connection, "SELECT counts FROM statistic_histogram_counts", false);
    // Counts are stored as text, one decimal per bucket point joined by ';'. etCO2 has 20 points
    // here, with 3 in the first and 2 in the last.
    EXPECT_EQ(std::get<2>(*text.execute().record().values.at(0)), "3;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;2");

    // Rows of histograms the record does not hold are not looked at.
    run(connection, "INSERT INTO statistic_histogram_counts VALUES (1, 12345, 'not counts')");
    statistic::Record read;
    buckets.getHistogramBuckets(read);
    counts.getHistogramCounts(1, read);
    // The etCO2 counts survive the round trip, and the unparsable text under id 12345 causes no
    // error.
    EXPECT_EQ(read.histograms.at(Histograms::etCO2), etCO2);
    EXPECT_TRUE(read.histograms.at(Histograms::spO2).samples().empty());

    // A skipped histogram keeps its earlier row.
    etCO2 = statistic::Histogram(etCO2.buckets());
    counts.setHistogramCounts(1, written);
    EXPECT_EQ(stattest::countRows(connection, "statistic_histogram_counts WHERE histogramId = 3577952884"), 1);
}

TEST_F(RecordTablesTest, MalformedHistogramCountsAreRefused)
{
    statistic::Record record;
    buckets.getHistogramBuckets(record);
    // Without the declared constraints, as a damaged file may be.
    run(connection, "DROP TABLE statistic_histogram_counts");
    run(connection, "CREATE TABLE statistic_histogram_counts (recordId, histogramId, counts)");
    const long long etCO2 = static_cast<long long>(Histograms::etCO2);
    struct Case {
        std::string row;
        bool storage; // StorageException, else a conversion error
    };
    // The cases are a negative id, an id past 32 bits, and null, integer and blob counts. Two
    // further cases use etCO2 text: two counts for etCO2's points, and '1;;2' with an empty piece.
    // Only that last one fails in number conversion instead of storage.
    for (const Case& c : {Case{"(2, -1, '1')", true}, Case{"(2, 4294967296, '1')", true}, Case{"(2, 5, NULL)", true},
                          Case{"(2, 5, 7)", true}, Case{"(2, 5, x'00')", true},
                          Case{"(2, " + std::to_string(etCO2) + ", '1;2')", true},
                          Case{"(2, " + std::to_string(etCO2) + ", '1;;2')", false}}) {
        run(connection, "DELETE FROM statistic_histogram_counts");
        run(connection, "INSERT INTO statistic_histogram_counts VALUES " + c.row);
        // A fresh copy of the bucketed record for each case, so nothing read in an earlier case
        // carries over.
        statistic::Record read = record;
        if (c.storage) {
            EXPECT_TRUE(refused([&] { counts.getHistogramCounts(2, read); })) << c.row;
        } else {
            EXPECT_THROW(counts.getHistogramCounts(2, read), std::invalid_argument) << c.row;
        }
    }
}

TEST_F(RecordTablesTest, BucketRowsAreCheckedAndExistingHistogramsKept)
{
    statistic::Record record;
    // A definition running from 0 to 1 in steps of 1, so two points.
    const statistic::Histogram own(Storage::histogramBucketsFromString("0:1:1"));
    record.histograms.emplace(Histograms::ti, own);
    // A histogram already in the record is left as it is; the stored definitions only fill the ids
    // it lacks.
    buckets.getHistogramBuckets(record);
    EXPECT_EQ(record.histograms.at(Histograms::ti), own);
    // te's stored definition gives 71 points.
    EXPECT_EQ(record.histograms.at(Histograms::te).buckets().size(), 71u);

    // A negative id, an id past 32 bits, blob buckets, null buckets and a text id.
    for (const char* row : {"(-1, '0:1:2')", "(4294967296, '0:1:2')", "(5, x'00')", "(5, NULL)", "('a', '0:1:2')"}) {
        auto database = sqltest::openWritableMemory();
        run(database, "CREATE TABLE statistic_histogram_buckets (histogramId, buckets)");
        run(database, std::string("INSERT INTO statistic_histogram_buckets VALUES ") + row);
        statistic::Record bad;
        EXPECT_TRUE(refused([&] { Storage::StatisticHistogramBucketsDao(database).getHistogramBuckets(bad); })) << row;
    }
}

} // namespace
