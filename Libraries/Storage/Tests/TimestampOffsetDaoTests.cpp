/*
 * Tests TimestampOffsetDao, which stores clock changes as rows of a tick count and the wall-clock
 * offset in nanoseconds that applies from that tick on. queryLowerBound and reconstructTimepoint
 * look up the last change at or before a tick, falling back to offset 0 at tick 0.
 * getAllClockChanges lists the changes in tick order. getTimestampOffsetDto accepts a row only if
 * it holds exactly two integers. Further cases cover extreme values, refused rows, SQL errors that
 * pass through, and reading a read-only serialized image.
 */
#include "Sql/DatabaseConnection.h"
#include "Sql/SqlQuery.h"
#include "SqlTestSupport.h"
#include "Storage/TimestampOffsetDao.h"
#include "TableTestHelpers.h"
#include "TestSupport/LogCapture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using std::chrono::nanoseconds;

using storagetest::run;
using storagetest::tick;

class TimestampOffsetDaoTest : public ::testing::Test {
protected:
    TimestampOffsetDaoTest()
        : connection(std::make_shared<sql::DatabaseConnection>(std::string_view(":memory:"), true)), dao(connection)
    {
        // Each test gets its own in-memory database with the table.
        Storage::TimestampOffsetDao::createTable(connection);
    }

    std::shared_ptr<sql::DatabaseConnection> connection;
    Storage::TimestampOffsetDao dao;
};

TEST_F(TimestampOffsetDaoTest, LowerBoundIsInclusiveAndDefaultsToZero)
{
    EXPECT_EQ(dao.queryLowerBound(tick(5)).offset, nanoseconds(0));
    EXPECT_EQ(dao.queryLowerBound(tick(5)).timestamp, tick(0));
    EXPECT_TRUE(dao.getAllClockChanges().empty());

    dao.insertTimestampOffset(tick(2000), nanoseconds(70));
    // insert stores a time point's ticks and offset; it is added after the later change, so
    // lookups do not depend on insertion order.
    dao.insert(rtc::TimePoint(tick(1000), nanoseconds(50)));

    struct Case {
        long long ticks;
        long long offset;
    };
    // Before the first change the offset is 0; a change applies from its own tick (1000 gives 50)
    // up to the next one (1999 still gives 50).
    for (const Case& c : {Case{999, 0}, Case{1000, 50}, Case{1999, 50}, Case{2000, 70}, Case{5000, 70}}) {
        const rtc::TimePoint point = dao.reconstructTimepoint(tick(c.ticks));
        EXPECT_EQ(point.ticks(), tick(c.ticks));
        EXPECT_EQ(point.offset(), nanoseconds(c.offset)) << c.ticks;
    }
    // The timestamp is ticks plus offset: 999 + 0.
    EXPECT_EQ(dao.reconstructTimepoint(tick(999)).timestamp().time_since_epoch().count(), 999);
    EXPECT_EQ(dao.queryLowerBound(tick(1500)).timestamp, tick(1000));

    const auto changes = dao.getAllClockChanges();
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].timestamp, tick(1000));
    EXPECT_EQ(changes[0].offset, nanoseconds(50));
    EXPECT_EQ(changes[1].timestamp, tick(2000));
    EXPECT_EQ(changes[1].offset, nanoseconds(70));
}

TEST_F(TimestampOffsetDaoTest, NegativeAndExtremeValuesRoundTrip)
{
    const long long lowest = std::numeric_limits<long long>::min();
    const long long highest = std::numeric_limits<long long>::max();
    // The largest offset at the lowest tick, whose sum is -1.
    dao.insertTimestampOffset(tick(lowest), nanoseconds(highest));
    dao.insertTimestampOffset(tick(-10), nanoseconds(-3600000000000LL));
    dao.insertTimestampOffset(tick(100), nanoseconds(highest));

    const rtc::TimePoint point = dao.reconstructTimepoint(tick(-5));
    EXPECT_EQ(point.offset(), nanoseconds(-3600000000000LL));
    // Tick -5 falls under the change at -10: -5 - 3.6·10^12.
    EXPECT_EQ(point.timestamp().time_since_epoch().count(), -5 - 3600000000000LL);
    EXPECT_EQ(dao.reconstructTimepoint(tick(lowest)).timestamp().time_since_epoch().count(), -1);

    // The stored pair is kept as it is; only its sum is out of range.
    const rtc::TimePoint extreme = dao.reconstructTimepoint(tick(200));
    EXPECT_EQ(extreme.offset(), nanoseconds(highest));
    // 200 plus the largest offset overflows, so building the timestamp throws.
    EXPECT_THROW(extreme.timestamp(), std::overflow_error);
    EXPECT_THROW(extreme.toString<std::chrono::seconds>("%FT%T"), std::overflow_error);
    EXPECT_EQ(dao.getAllClockChanges().front().timestamp, tick(lowest));
}

TEST_F(TimestampOffsetDaoTest, RowsOfTheWrongShapeAreRefused)
{
    dao.insertTimestampOffset(tick(1000), nanoseconds(50));
    // A row whose offset is not an integer.
    run(connection, "INSERT INTO timestampOffsets VALUES (3000, 1.5)");

    testsupport::LogCapture capture;
    auto expectRefused = [&](auto&& call) {
        try {
            call();
            ADD_FAILURE() << "row accepted";
        } catch (const Storage::StorageException& error) {
            EXPECT_STREQ(error.what(), "Predicate violates expectation");
        }
    };
    // Listing reads every row, so it reaches the bad one.
    expectRefused([&] { dao.getAllClockChanges(); });
    // Tick 3000 and tick 9000 both have the bad row as their lower bound.
    expectRefused([&] { dao.reconstructTimepoint(tick(3000)); });
    expectRefused([&] { dao.queryLowerBound(tick(9000)); });
    // The lower bound of 2999 is the row at 1000, so the bad row is never read.
    EXPECT_EQ(dao.reconstructTimepoint(tick(2999)).offset(), nanoseconds(50));
    // Refusing a row writes no log.
    EXPECT_TRUE(capture.all().empty());
}

TEST(TimestampOffsetRowReader, AcceptsExactlyTwoIntegers)
{
    using sql::SqlValue;
    // Index 0 holds an integer; below, 1 holds a real, 2 text and 3 a blob.
    const SqlValue one(std::in_place, std::in_place_index<0>, 1LL);
    const SqlValue two(std::in_place, std::in_place_index<0>, -2LL);
    const Storage::TimestampOffsetDto dto = Storage::getTimestampOffsetDto(sql::SqlRecord{0, {one, two}});
    EXPECT_EQ(dto.timestamp, tick(1));
    EXPECT_EQ(dto.offset, nanoseconds(-2));

    const SqlValue real(std::in_place, std::in_place_index<1>, 7.0);
    const SqlValue text(std::in_place, std::in_place_index<2>, std::string("7"));
    const SqlValue blob(std::in_place, std::in_place_index<3>, std::vector<std::byte>{});
    // Wrong value counts, nulls, reals, text and blobs.
    const std::vector<std::vector<SqlValue>> refused = {
        {}, {one}, {one, two, one}, {sql::sqlNullValue, two}, {one, sql::sqlNullValue},
        {real, two}, {one, real}, {one, text}, {blob, two},
    };
    for (const auto& values : refused) {
        EXPECT_THROW(Storage::getTimestampOffsetDto(sql::SqlRecord{0, values}), Storage::StorageException);
    }
}

TEST(TimestampOffsetDaoLooseTable, TextualRealsAndNullsAreRefused)
{
    // Without the NOT NULL/INTEGER affinity a foreign table can hold anything.
    auto loose = std::make_shared<sql::DatabaseConnection>(std::string_view(":memory:"), true);
    run(loose, "CREATE TABLE timestampOffsets (timestamp, offset)");
    // Text that is not an integer.
    run(loose, "INSERT INTO timestampOffsets VALUES (1, '7.f')");
    Storage::TimestampOffsetDao looseDao(loose);
    EXPECT_THROW(looseDao.getAllClockChanges(), Storage::StorageException);
    run(loose, "DELETE FROM timestampOffsets");
    run(loose, "INSERT INTO timestampOffsets VALUES (1, NULL)");
    EXPECT_THROW(looseDao.reconstructTimepoint(tick(1)), Storage::StorageException);
}

TEST_F(TimestampOffsetDaoTest, SqlFailuresPassThrough)
{
    dao.insertTimestampOffset(tick(1000), nanoseconds(50));
    testsupport::LogCapture capture;
    try {
        // A second row at the same tick fails in SQLite.
        dao.insertTimestampOffset(tick(1000), nanoseconds(60));
        ADD_FAILURE() << "duplicate tick accepted";
    } catch (const sql::DatabaseError& error) {
        const std::string expected =
            "Executing SQL query for query '\n    INSERT INTO timestampOffsets\n    (\n        timestamp,\n"
            "        offset\n    )\n    VALUES\n    (\n        1000,\n        60\n    )\n' failed with cause ";
        // rfind at position 0 checks that the message begins with the query text.
        EXPECT_EQ(std::string(error.what()).rfind(expected, 0), 0u) << error.what();
    }
    // The failure is logged once.
    EXPECT_EQ(capture.all().size(), 1u);

    // The table already exists; the next database has no table at all.
    EXPECT_THROW(Storage::TimestampOffsetDao::createTable(connection), sql::DatabaseError);
    auto empty = std::make_shared<sql::DatabaseConnection>(std::string_view(":memory:"), true);
    EXPECT_THROW(Storage::TimestampOffsetDao(empty).getAllClockChanges(), sql::DatabaseError);
}

TEST(TimestampOffsetDaoImage, ReadsAReadOnlyImageAndRefusesWrites)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE timestampOffsets (timestamp INTEGER PRIMARY KEY ASC, offset INTEGER NOT NULL);"
                           "INSERT INTO timestampOffsets VALUES (20, 2), (10, 1);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    const std::vector<unsigned char> image = sqltest::serializedImage(db);
    sqlite3_close(db);

    // A database opened from the serialized bytes.
    auto connection = std::make_shared<sql::DatabaseConnection>(image.data(), image.size());
    Storage::TimestampOffsetDao dao(connection);
    const auto changes = dao.getAllClockChanges();
    ASSERT_EQ(changes.size(), 2u);
    // Listed in ascending tick order.
    EXPECT_EQ(changes[0].timestamp, tick(10));
    EXPECT_EQ(changes[1].offset, nanoseconds(2));
    // Tick 15 falls under the change at 10.
    EXPECT_EQ(dao.reconstructTimepoint(tick(15)).offset(), nanoseconds(1));

    testsupport::LogCapture capture;
    EXPECT_THROW(dao.insert(rtc::TimePoint(tick(30), nanoseconds(3))), sql::DatabaseError);
    // The failed write added no row.
    EXPECT_EQ(dao.getAllClockChanges().size(), 2u);
}

} // namespace
