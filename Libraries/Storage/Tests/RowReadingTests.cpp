/*
 * Exercises the Storage row-reading helpers. Typed column readers refuse a value of any other kind
 * or a column past the end, and ranged integer reads refuse values the target type cannot hold.
 * Loops read all rows, the first row or each row of a prepared query, and binders put values in
 * whose kinds come back unchanged. The RowLoops fixture opens an image with a three-row table and
 * a detail table; its parse function checks for two columns before reading them. The loop tests
 * also check that a query runs again after a loop has ended or failed.
 */
#include "SqlTestSupport.h"
#include "Storage/RowReading.h"
#include "TableTestHelpers.h"
#include "TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using sql::SqlRecord;
using sql::SqlValue;

using storagetest::refused;

TEST(RowReading, ColumnReadersAcceptOnlyTheirKind)
{
    // std::in_place_index picks the SqlValue alternative directly, and the argument types show the
    // kinds: 0 integer, 1 real, 2 text, 3 blob.
    const SqlValue integer(std::in_place, std::in_place_index<0>, 7LL);
    const SqlValue real(std::in_place, std::in_place_index<1>, 7.0);
    const SqlValue text(std::in_place, std::in_place_index<2>, std::string("7"));
    const SqlValue blob(std::in_place, std::in_place_index<3>, std::vector<std::byte>{});
    // Columns 0 to 4 hold integer, real, text, blob and null, so column 5 is one past the end.
    const SqlRecord record{0, {integer, real, text, blob, sql::sqlNullValue}};
    EXPECT_EQ(Storage::integerAt(record, 0), 7);
    EXPECT_EQ(Storage::realAt(record, 1), 7.0);
    EXPECT_EQ(Storage::textAt(record, 2), "7");
    EXPECT_FALSE(Storage::isNullAt(record, 0));
    EXPECT_TRUE(Storage::isNullAt(record, 4));
    EXPECT_EQ(Storage::optionalIntegerAt(record, 0), 7);
    // A null reads as nullopt, while a real, text or blob is refused below, so only the null case
    // widens.
    EXPECT_EQ(Storage::optionalIntegerAt(record, 4), std::nullopt);

    // Every other column, and one past the end, is refused by each reader.
    for (std::size_t column : {1, 2, 3, 4, 5}) {
        EXPECT_TRUE(refused([&] { Storage::integerAt(record, column); })) << column;
    }
    for (std::size_t column : {0, 2, 3, 4, 5}) {
        EXPECT_TRUE(refused([&] { Storage::realAt(record, column); })) << column;
    }
    for (std::size_t column : {0, 1, 3, 4, 5}) {
        EXPECT_TRUE(refused([&] { Storage::textAt(record, column); })) << column;
    }
    // Column 0 is left out since it holds an integer, and 4 since its null yields nullopt.
    for (std::size_t column : {1, 2, 3, 5}) {
        EXPECT_TRUE(refused([&] { Storage::optionalIntegerAt(record, column); })) << column;
    }
    EXPECT_TRUE(refused([&] { Storage::isNullAt(record, 5); }));
    // A count of 4 is refused for this five-column record and 5 is accepted.
    EXPECT_TRUE(refused([&] { Storage::expectColumns(record, 4); }));
    EXPECT_NO_THROW(Storage::expectColumns(record, 5));
}

TEST(RowReading, RangedIntegersRefuseWhatTheTypeCannotHold)
{
    // Builds a one-column record holding the given value as an integer.
    auto row = [](long long value) { return SqlRecord{0, {SqlValue(std::in_place, std::in_place_index<0>, value)}}; };
    // 4294967295 is the largest uint32 and passes; 4294967296 below is one more and is refused, as
    // is -1.
    EXPECT_EQ(Storage::integerAt<std::uint32_t>(row(4294967295LL), 0), 4294967295u);
    EXPECT_EQ(Storage::integerAt<std::uint32_t>(row(0), 0), 0u);
    EXPECT_EQ(Storage::integerAt<std::int32_t>(row(-2147483648LL), 0), INT32_MIN);
    // The largest stored integer fits a uint64, yet -1 is refused below, so the check is on the
    // value's range and not only its width.
    EXPECT_EQ(Storage::integerAt<std::uint64_t>(row(INT64_MAX), 0), static_cast<std::uint64_t>(INT64_MAX));
    EXPECT_TRUE(refused([&] { Storage::integerAt<std::uint32_t>(row(-1), 0); }));
    EXPECT_TRUE(refused([&] { Storage::integerAt<std::uint32_t>(row(4294967296LL), 0); }));
    EXPECT_TRUE(refused([&] { Storage::integerAt<std::int32_t>(row(2147483648LL), 0); }));
    EXPECT_TRUE(refused([&] { Storage::integerAt<std::uint64_t>(row(-1), 0); }));
}

class RowLoops : public ::testing::Test {
protected:
    // The first name is the longest, so a reused record that kept old text would show it in later
    // rows; the detail table gives one value per id for the nested-query test.
    RowLoops()
        : connection(sqltest::openImage(
              sqltest::imageFrom("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT);"
                                 "INSERT INTO t VALUES (1, 'a much longer first name'), (2, 'b'), (3, 'c');"
                                 "CREATE TABLE detail (id INTEGER, value INTEGER);"
                                 "INSERT INTO detail VALUES (1, 10), (2, 20), (3, 30);")))
    {
    }

    struct Row {
        long long id;
        std::string name;
    };
    static Row parse(const SqlRecord& record)
    {
        // The column count is checked before any column is read.
        Storage::expectColumns(record, 2);
        return Row{Storage::integerAt(record, 0), Storage::textAt(record, 1)};
    }

    std::shared_ptr<sql::DatabaseConnection> connection;
};

TEST_F(RowLoops, AllRowsFirstRowAndNone)
{
    sql::SqlQuery all(connection, "SELECT id, name FROM t WHERE id >= :from ORDER BY id", true);
    Storage::bindInteger(all, ":from", 1);
    const auto rows = Storage::readAllRows(all, parse);
    ASSERT_EQ(rows.size(), 3u);
    // The reused record must not leak the longer text of an earlier row.
    EXPECT_EQ(rows[0].name, "a much longer first name");
    EXPECT_EQ(rows[1].name, "b");
    EXPECT_EQ(rows[2].id, 3);

    // The query runs again once the loop has ended.
    Storage::bindInteger(all, ":from", 3);
    // Rebinding :from to 3 leaves only id 3; 4 leaves no row and gives an empty vector rather than
    // an error.
    EXPECT_EQ(Storage::readAllRows(all, parse).size(), 1u);
    Storage::bindInteger(all, ":from", 4);
    EXPECT_TRUE(Storage::readAllRows(all, parse).empty());

    sql::SqlQuery first(connection, "SELECT id, name FROM t ORDER BY id DESC", true);
    // The first row in query order is returned, here id 3 under DESC, and nullopt when the query
    // has no rows.
    const auto newest = Storage::readFirstRow(first, parse);
    ASSERT_TRUE(newest.has_value());
    EXPECT_EQ(newest->id, 3);
    sql::SqlQuery none(connection, "SELECT id, name FROM t WHERE id > 9", true);
    EXPECT_FALSE(Storage::readFirstRow(none, parse).has_value());
}

TEST_F(RowLoops, ADetailQueryRunsInsideTheLoop)
{
    sql::SqlQuery outer(connection, "SELECT id, name FROM t ORDER BY id", true);
    sql::SqlQuery detail(connection, "SELECT value FROM detail WHERE id = :id", true);
    std::vector<long long> values;
    // For each outer row, the detail query is rebound and read to its first row, so two statements
    // are stepped at once on one connection; ids 1, 2 and 3 give 10, 20 and 30.
    Storage::forEachRow(outer, [&](const SqlRecord& record) {
        Storage::bindInteger(detail, ":id", Storage::integerAt(record, 0));
        const auto value = Storage::readFirstRow(detail, [](const SqlRecord& r) { return Storage::integerAt(r, 0); });
        values.push_back(value.value_or(-1));
    });
    EXPECT_EQ(values, (std::vector<long long>{10, 20, 30}));
}

TEST_F(RowLoops, ARefusedRowFailsTheWholeCall)
{
    // Row 1 parses, then row 2 yields a real in the name column, which textAt refuses.
    sql::SqlQuery query(connection, "SELECT id, CASE id WHEN 2 THEN 2.5 ELSE name END FROM t ORDER BY id", true);
    testsupport::LogCapture capture;
    EXPECT_TRUE(refused([&] { Storage::readAllRows(query, parse); }));
    // The refusal reaches the caller as an exception, with nothing logged.
    EXPECT_TRUE(capture.all().empty());
    // The result was released: the query runs again.
    EXPECT_EQ(Storage::readFirstRow(query, parse)->id, 1);
}

TEST(RowBinding, ValuesRoundTripWithTheirKinds)
{
    auto connection = sqltest::openWritableMemory();
    // Selecting only parameters returns them as one row, so each binder's kind can be read back by
    // column.
    sql::SqlQuery query(connection, "SELECT :i, :r, :w, :t, :n, :o", true);
    Storage::bindInteger(query, ":i", -5);
    Storage::bindReal(query, ":r", 2.5);
    Storage::bindReal(query, ":w", 12.0); // whole: stored as a textual real, read back as a double
    Storage::bindText(query, ":t", "text");
    Storage::bindOptionalInteger(query, ":n", std::nullopt);
    Storage::bindOptionalInteger(query, ":o", 4);
    // The identity parser hands back the record itself for the column checks.
    const auto record = Storage::readFirstRow(query, [](const SqlRecord& r) { return r; });
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(Storage::integerAt(*record, 0), -5);
    EXPECT_EQ(Storage::realAt(*record, 1), 2.5);
    EXPECT_EQ(Storage::realAt(*record, 2), 12.0);
    EXPECT_EQ(Storage::textAt(*record, 3), "text");
    EXPECT_TRUE(Storage::isNullAt(*record, 4));
    // bindOptionalInteger binds null for nullopt and an integer otherwise.
    EXPECT_EQ(Storage::optionalIntegerAt(*record, 5), 4);
}

} // namespace
