/*
 * Tests SqlQuery and its Result on a writable memory database holding table t. Whole doubles are
 * bound as text ending in ".f" and read back as doubles, but only text of that exact form is read
 * that way. NaN stores as NULL, bound text stops at a NUL, and blobs keep every byte. A statement
 * hands out one live result at a time and refuses unbound parameters. Failures of prepare, bind
 * and step quote the expanded SQL. Also covered: iteration, insert and update counters, and
 * in-place column readers that must agree with record().
 */
#include "SqlTestSupport.h"
#include "Sql/SqlQuery.h"
#include "TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using sql::SqlQuery;
using sql::SqlValue;

// SetUp gives every test a fresh database, so tests never see each other's rows.
class SqlQueryTest : public testing::Test {
protected:
    void SetUp() override
    {
        db = sqltest::openWritableMemory();
        run("CREATE TABLE t (id INTEGER PRIMARY KEY, v)");
    }
    // The result of execute is dropped at once, releasing the statement before the next query.
    void run(const std::string& text)
    {
        SqlQuery query(db, text, false);
        query.execute();
    }
    // Stores value, then answers what the column holds (typeof, text form).
    std::pair<std::string, std::string> stored(const SqlValue& value)
    {
        // Clearing the table first leaves exactly the one row that the following select reads.
        run("DELETE FROM t");
        SqlQuery insert(db, "INSERT INTO t (v) VALUES (:v)", false);
        insert.bindParameter(":v", value);
        insert.execute();
        // Bracketed, so that a stored textual real is not read back as a double.
        SqlQuery select(db, "SELECT typeof(v), '[' || v || ']' FROM t", false);
        auto result = select.execute();
        const auto record = result.record();
        const auto& text = record.values[1];
        // Concatenating NULL gives NULL, so a missing value becomes "[NULL]" and unwraps to
        // "NULL".
        const std::string bracketed = text ? std::get<std::string>(*text) : "[NULL]";
        // substr(1, size - 2) strips the brackets, so "[12.f]" becomes "12.f".
        return {std::get<std::string>(*record.values[0]), bracketed.substr(1, bracketed.size() - 2)};
    }
    // Reads the column through the library's own value reader, so textual reals come back
    // converted.
    SqlValue readBack(const SqlValue& value)
    {
        stored(value);
        SqlQuery select(db, "SELECT v FROM t", false);
        auto result = select.execute();
        return result.record().values.at(0);
    }
    // Selecting a bound parameter returns the text exactly as bound, without passing through a
    // table column.
    SqlValue readText(const std::string& text)
    {
        SqlQuery select(db, "SELECT :t", false);
        select.bindParameter(":t", text);
        auto result = select.execute();
        return result.record().values.at(0);
    }

    std::shared_ptr<sql::DatabaseConnection> db;
};

// Each case gives the storage type, the stored text and the value read back. Whole values,
// including 1e19, which is beyond long long, are written as full digits plus ".f". Negative zero
// is written as "0.f" and loses its sign. The literal 9007199254740993.0 cannot be held by a
// double and is 2^53, hence ...992. The values 2.5 and infinity stay real, and SQLite shows
// infinity as "Inf".
TEST_F(SqlQueryTest, WholeDoublesAreStoredAsTextualRealsAndReadBack)
{
    struct Case {
        double value;
        const char* type;
        const char* text;
        double readBack;
    };
    const Case cases[] = {
        {12.0, "text", "12.f", 12.0},
        {-3.0, "text", "-3.f", -3.0},
        {0.0, "text", "0.f", 0.0},
        {-0.0, "text", "0.f", 0.0},
        {1e19, "text", "10000000000000000000.f", 1e19},
        {9007199254740993.0, "text", "9007199254740992.f", 9007199254740992.0},
        {2.5, "real", "2.5", 2.5},
        {std::numeric_limits<double>::infinity(), "real", "Inf", std::numeric_limits<double>::infinity()},
    };
    for (const auto& c : cases) {
        const auto [type, text] = stored(c.value);
        EXPECT_EQ(type, c.type) << c.value;
        EXPECT_EQ(text, c.text) << c.value;
        const SqlValue back = readBack(c.value);
        ASSERT_TRUE(back.has_value()) << c.value;
        // Variant index 1 is double; the tests use 0 for long long, 2 for string and 3 for bytes.
        ASSERT_EQ(back->index(), 1u) << c.value;
        EXPECT_EQ(std::get<double>(*back), c.readBack) << c.value;
        // -0.0 == 0.0 is true, so both zero cases check that no sign bit comes back.
        if (c.value == 0.0) {
            EXPECT_FALSE(std::signbit(std::get<double>(*back))) << "negative zero comes back as 0.0";
        }
    }
    // The largest finite double keeps every integer digit.
    const auto [type, text] = stored(std::numeric_limits<double>::max());
    EXPECT_EQ(type, "text");
    // The largest finite double has 309 integer digits, plus the two characters ".f".
    EXPECT_EQ(text.size(), 309u + 2u);
    EXPECT_EQ(std::get<double>(*readBack(std::numeric_limits<double>::max())), std::numeric_limits<double>::max());
}

// NaN is bound as a real, and SQLite stores that as NULL, so the value reads back empty.
TEST_F(SqlQueryTest, NanIsBoundAsRealWhichSqliteStoresAsNull)
{
    EXPECT_EQ(stored(std::numeric_limits<double>::quiet_NaN()).first, "null");
    EXPECT_FALSE(readBack(std::numeric_limits<double>::quiet_NaN()).has_value());
}

// An optional leading '-', one or more ASCII digits, then ".f" reads as a double; leading zeros
// are allowed. Reading "-0.f" keeps the sign, unlike storing -0.0.
TEST_F(SqlQueryTest, OnlyExactTextualRealsReadAsDoubles)
{
    struct Case {
        const char* text;
        double value;
    };
    for (const Case& c : {Case{"-12.f", -12.0}, Case{"007.f", 7.0}, Case{"0.f", 0.0}}) {
        const SqlValue value = readText(c.text);
        ASSERT_EQ(value->index(), 1u) << c.text;
        EXPECT_EQ(std::get<double>(*value), c.value) << c.text;
    }
    const SqlValue negativeZero = readText("-0.f");
    ASSERT_EQ(negativeZero->index(), 1u);
    EXPECT_TRUE(std::signbit(std::get<double>(*negativeZero)));

    for (const char* text : {"+12.f", "12.F", "12.0.f", " 12.f", "12.f ", ".f", "-.f", "12f", "12.", "1x2.f", "-",
                             "f", "12.ff", "--1.f", "١٢.f"}) {
        const SqlValue value = readText(text);
        ASSERT_EQ(value->index(), 2u) << text;
        EXPECT_EQ(std::get<std::string>(*value), text);
        EXPECT_FALSE(sql::isTextualReal(text)) << text;
    }
    EXPECT_TRUE(sql::isTextualReal("-1234567890.f"));
}

TEST_F(SqlQueryTest, TextualRealBeyondDoubleRangeFailsLikeStod)
{
    testsupport::LogCapture capture;
    // 400 nines overflow a double. The read throws std::out_of_range with "stod" as its text, like
    // std::stod, and logs nothing.
    const std::string huge = std::string(400, '9') + ".f";
    EXPECT_THROW(
        {
            try {
                readText(huge);
            } catch (const std::out_of_range& e) {
                EXPECT_STREQ(e.what(), "stod");
                throw;
            }
        },
        std::out_of_range);
    EXPECT_TRUE(capture.all().empty());
    // Large but finite stays a double, correctly rounded.
    EXPECT_EQ(std::get<double>(*readText("1" + std::string(300, '0') + ".f")), 1e300);
}

TEST_F(SqlQueryTest, ValuesOfEveryStorageClassReadBack)
{
    // One column per storage class. Integer, real, text and blob map to long long, double, string
    // and bytes. An empty blob stays an empty vector, and NULL equals sqlNullValue.
    SqlQuery select(db, "SELECT 5, 5.0, 'text', x'00ff', x'', NULL, CAST('a' || char(0) || 'b' AS TEXT)", false);
    auto result = select.execute();
    const auto values = result.record().values;
    ASSERT_EQ(values.size(), 7u);
    EXPECT_EQ(std::get<long long>(*values[0]), 5);
    EXPECT_EQ(std::get<double>(*values[1]), 5.0);
    EXPECT_EQ(std::get<std::string>(*values[2]), "text");
    EXPECT_EQ(std::get<std::vector<std::byte>>(*values[3]), (std::vector<std::byte>{std::byte{0}, std::byte{0xff}}));
    EXPECT_TRUE(std::get<std::vector<std::byte>>(*values[4]).empty());
    EXPECT_EQ(values[5], sql::sqlNullValue);
    EXPECT_EQ(std::get<std::string>(*values[6]), "a") << "text is read up to its first NUL";
}

TEST_F(SqlQueryTest, BoundTextStopsAtNulAndBlobsKeepEveryByte)
{
    SqlQuery select(db, "SELECT length(:t), :b", false);
    // The 5-byte string binds as "ab", so SQLite's length is 2. The blob keeps its inner zero
    // byte.
    select.bindParameter(":t", std::string("ab\0cd", 5));
    const std::vector<std::byte> bytes{std::byte{1}, std::byte{0}, std::byte{2}};
    select.bindParameter(":b", bytes);
    auto result = select.execute();
    const auto values = result.record().values;
    EXPECT_EQ(std::get<long long>(*values[0]), 2);
    EXPECT_EQ(std::get<std::vector<std::byte>>(*values[1]), bytes);
}

TEST_F(SqlQueryTest, EmptyBytesBindAsAnEmptyBlobNotNull)
{
    SqlQuery select(db, "SELECT typeof(:b), :b", false);
    // An empty vector binds as a zero-length blob, so typeof reports "blob" and the value is
    // present.
    select.bindParameter(":b", std::vector<std::byte>{});
    auto result = select.execute();
    const auto values = result.record().values;
    EXPECT_EQ(std::get<std::string>(*values[0]), "blob");
    ASSERT_TRUE(values[1].has_value());
    EXPECT_TRUE(std::get<std::vector<std::byte>>(*values[1]).empty());
}

// Binding :a twice keeps the last value. The never-bound :b shows as NULL in the expanded text of
// the misuse, which is also logged at ERROR. Binding an explicit NULL lets it run, and
// clearParameters makes both parameters count as unbound again.
TEST_F(SqlQueryTest, UnboundParametersAreRefusedWithTheExpandedSql)
{
    testsupport::LogCapture capture;
    SqlQuery select(db, "SELECT :a, :b", false);
    select.bindParameter(":a", 1LL);
    select.bindParameter(":a", 2LL);
    const std::string expected = "Executed SQL query 'SELECT 2, NULL' contains unbound parameters";
    try {
        select.execute();
        FAIL() << "unbound parameter accepted";
    } catch (const sql::DatabaseMisuse& e) {
        EXPECT_EQ(e.what(), expected);
    }
    EXPECT_TRUE(capture.contains("ERROR", expected));
    select.bindParameter(":b", sql::sqlNullValue);
    auto result = select.execute();
    EXPECT_EQ(std::get<long long>(*result.record().values[0]), 2);
    EXPECT_FALSE(result.record().values[1].has_value());

    // Cleared bindings count as unbound again.
    select.clearParameters();
    EXPECT_THROW(select.execute(), sql::DatabaseMisuse);
}

// A second execute while the first result lives throws once and logs once. The live result keeps
// its position, even once exhausted, until it is destroyed. Moving a result moves the hold, and
// destroying the moved-from object releases nothing. After a failed execute the query runs again
// with new bindings.
TEST_F(SqlQueryTest, ASecondExecutionWhileAResultLivesIsRefused)
{
    run("INSERT INTO t (v) VALUES (1), (2)");
    SqlQuery select(db, "SELECT v FROM t ORDER BY id", false);
    {
        auto first = select.execute();
        ASSERT_TRUE(first.hasRecord());
        testsupport::LogCapture capture;
        try {
            select.execute();
            FAIL() << "second live result handed out";
        } catch (const sql::DatabaseMisuse& e) {
            EXPECT_EQ(std::string(e.what()), "Executed SQL query 'SELECT v FROM t ORDER BY id' while a result of it is "
                                             "still alive");
        }
        EXPECT_EQ(capture.all().size(), 1u);
        // The first result goes on where it stood: no rewind, no row of NULLs.
        EXPECT_EQ(std::get<long long>(*first.record().values[0]), 1);
        ASSERT_TRUE(first.next());
        EXPECT_EQ(std::get<long long>(*first.record().values[0]), 2);
        EXPECT_FALSE(first.next());
        // An exhausted result still holds the statement until it goes.
        EXPECT_THROW(select.execute(), sql::DatabaseMisuse);

        // A moved result hands its hold on; the moved-from one releases nothing.
        SqlQuery other(db, "SELECT 1", false);
        std::optional<SqlQuery::Result> kept;
        {
            auto source = other.execute();
            kept.emplace(std::move(source));
        }
        EXPECT_TRUE(kept->hasRecord());
        EXPECT_THROW(other.execute(), sql::DatabaseMisuse);
        kept.reset();
        EXPECT_NO_THROW(other.execute());
    }
    // Once the result is gone the query runs again, also after a failed start.
    EXPECT_EQ(std::get<long long>(*select.execute().record().values[0]), 1);
    SqlQuery failing(db, "SELECT abs(:x)", false);
    // abs of the smallest long long has no positive counterpart, so the step fails.
    failing.bindParameter(":x", static_cast<long long>(std::numeric_limits<long long>::min()));
    testsupport::LogCapture capture;
    EXPECT_THROW(failing.execute(), sql::DatabaseError);
    failing.bindParameter(":x", -3LL);
    EXPECT_EQ(std::get<long long>(*failing.execute().record().values[0]), 3);
}

TEST_F(SqlQueryTest, ErrorTextsOfPreparingBindingAndStepping)
{
    testsupport::LogCapture capture;
    struct Case {
        std::string sql;
        std::string text;
    };
    // Text left after the first statement is refused even when it is a single space. A comment
    // alone prepares no statement. A syntax error quotes SQLite's message.
    const Case prepareCases[] = {
        {"SELECT 1; SELECT 2", "Prepared SQL query 'SELECT 1; SELECT 2' is limited to first statement thus leaving ' "
                               "SELECT 2' uncompiled"},
        {"SELECT 1; ", "Prepared SQL query 'SELECT 1; ' is limited to first statement thus leaving ' ' uncompiled"},
        {"  -- nothing", "Prepared SQL query '  -- nothing' contains no statements"},
        {"SELEKT 1", "Preparing SQL query 'SELEKT 1' failed with cause near \"SELEKT\": syntax error"},
    };
    for (const auto& c : prepareCases) {
        capture.clear();
        try {
            SqlQuery query(db, c.sql, false);
            FAIL() << c.sql;
        } catch (const sql::DatabaseException& e) {
            EXPECT_EQ(e.what(), c.text);
        }
        EXPECT_EQ(capture.messages(), std::vector<std::string>{c.text});
    }
    // A lone trailing ";" leaves nothing after the statement, unlike "SELECT 1; ".
    EXPECT_NO_THROW(SqlQuery(db, "SELECT 1;", false));
    EXPECT_THROW(SqlQuery(nullptr, "SELECT 1", false), sql::DatabaseMisuse);
    EXPECT_TRUE(capture.contains("ERROR", "A SQL query statement can not be created without a database connection"));

    SqlQuery select(db, "SELECT :a", false);
    try {
        select.bindParameter(":missing", 1LL);
        FAIL();
    } catch (const sql::DatabaseError& e) {
        // The bind error quotes the expanded SQL, where the unbound :a shows as NULL.
        EXPECT_EQ(std::string(e.what()).rfind("Binding SQL parameter :missing for query 'SELECT NULL' failed with cause ",
                                              0),
                  0u)
            << e.what();
    }

    run("CREATE TABLE u (x INTEGER NOT NULL)");
    SqlQuery insert(db, "INSERT INTO u (x) VALUES (:x)", false);
    insert.bindParameter(":x", sql::sqlNullValue);
    capture.clear();
    const std::string stepText =
        "Executing SQL query for query 'INSERT INTO u (x) VALUES (NULL)' failed with cause NOT NULL constraint "
        "failed: u.x";
    try {
        insert.execute();
        FAIL();
    } catch (const sql::DatabaseError& e) {
        EXPECT_EQ(e.what(), stepText);
    }
    EXPECT_EQ(capture.messages(), std::vector<std::string>{stepText});
    // The failed statement was reset and runs again with new bindings.
    insert.bindParameter(":x", 4LL);
    EXPECT_EQ(insert.execute().modifiedRows(), 1);
}

// Iteration numbers rows from 0. An exhausted result keeps answering false from next, yields
// nothing to a new loop and refuses record().
TEST_F(SqlQueryTest, ResultIteration)
{
    run("INSERT INTO t (v) VALUES ('a'), ('b'), ('c')");
    SqlQuery select(db, "SELECT v FROM t ORDER BY id", false);
    {
        auto result = select.execute();
        std::vector<int> rows;
        std::string texts;
        for (const sql::SqlRecord& record : result) {
            rows.push_back(record.row);
            texts += std::get<std::string>(*record.values[0]);
        }
        EXPECT_EQ(rows, (std::vector<int>{0, 1, 2}));
        EXPECT_EQ(texts, "abc");
        EXPECT_FALSE(result.hasRecord());
        EXPECT_FALSE(result.next());
        EXPECT_FALSE(result.next());
        for (const auto& record : result) {
            ADD_FAILURE() << "exhausted result yields row " << record.row;
        }
        EXPECT_THROW(result.record(), sql::DatabaseMisuse);
    }
    {
        // begin does not restart: a loop after one next starts at row 1.
        auto result = select.execute();
        EXPECT_EQ(result.record().row, 0);
        EXPECT_EQ(result.record().row, 0) << "record does not step";
        EXPECT_TRUE(result.next());
        std::vector<int> rows;
        for (const auto& record : result) {
            rows.push_back(record.row);
        }
        EXPECT_EQ(rows, (std::vector<int>{1, 2}));
    }
    {
        SqlQuery other(db, "SELECT 1", false);
        auto first = select.execute();
        auto second = other.execute();
        // Iterators compare only by being on a row or at the end, so iterators of two different
        // results that are both on a row count as equal.
        EXPECT_FALSE(first.begin() != second.begin()) << "both on a row";
        EXPECT_TRUE(first.begin() != first.end());
        testsupport::LogCapture capture;
        // Dereferencing or incrementing the end iterator is a misuse, and each one is logged with
        // its own text.
        EXPECT_THROW(*first.end(), sql::DatabaseMisuse);
        auto end = first.end();
        EXPECT_THROW(++end, sql::DatabaseMisuse);
        EXPECT_EQ(capture.messages(), (std::vector<std::string>{"End iterator of SQL query result can not be accessed",
                                                                "End iterator of SQL query result can not be "
                                                                "incremented"}));
    }
}

// An empty result has no record, and reading one throws a logged misuse.
TEST_F(SqlQueryTest, EmptyResultAndWriteCounters)
{
    SqlQuery select(db, "SELECT v FROM t", false);
    auto empty = select.execute();
    EXPECT_FALSE(empty.hasRecord());
    EXPECT_FALSE(empty.next());
    testsupport::LogCapture capture;
    EXPECT_THROW(empty.record(), sql::DatabaseMisuse);
    EXPECT_TRUE(capture.contains("ERROR", "Non existing result record can not be accessed"));

    SqlQuery insert(db, "INSERT INTO t (v) VALUES (1)", false);
    const auto first = insert.execute();
    // The first row of an empty INTEGER PRIMARY KEY table gets id 1.
    EXPECT_EQ(first.insertedRowId(), 1);
    EXPECT_EQ(first.modifiedRows(), 1);
    SqlQuery update(db, "UPDATE t SET v = 2 WHERE id = 99", false);
    const auto none = update.execute();
    // 0 here although the earlier insert gave 1: a result that inserted nothing reports 0.
    EXPECT_EQ(none.insertedRowId(), 0);
    EXPECT_EQ(none.modifiedRows(), 0);
}

TEST_F(SqlQueryTest, StatementRunsAgainWithNewBindings)
{
    SqlQuery select(db, "SELECT :x * 2", false);
    // Each result dies at the end of its iteration, so the statement can run again with the next
    // binding.
    for (long long x : {1LL, 2LL, 3LL}) {
        select.bindParameter(":x", x);
        auto result = select.execute();
        EXPECT_EQ(std::get<long long>(*result.record().values[0]), 2 * x);
    }
    // sql() returns the text as prepared, not expanded with the last binding.
    EXPECT_EQ(select.sql(), "SELECT :x * 2");
}

TEST_F(SqlQueryTest, RecordIntoReusesTheRow)
{
    run("INSERT INTO t (v) VALUES ('long text that needs a heap buffer'), ('7.f'), (NULL), ('x')");
    SqlQuery select(db, "SELECT id, v FROM t ORDER BY id", false);
    auto result = select.execute();
    sql::SqlRecord record;
    std::vector<SqlValue> seen;
    for (; result.hasRecord(); result.next()) {
        // record(record) refills the same SqlRecord for each row, yet every copy in seen keeps its
        // own value: heap text, a textual real read as 7.0, and NULL.
        result.record(record);
        seen.push_back(record.values[1]);
        EXPECT_EQ(record.values.size(), 2u);
    }
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(std::get<std::string>(*seen[0]), "long text that needs a heap buffer");
    EXPECT_EQ(std::get<double>(*seen[1]), 7.0);
    EXPECT_FALSE(seen[2].has_value());
    EXPECT_EQ(std::get<std::string>(*seen[3]), "x");
}

// The columns read in place give exactly what record() reads as INTEGER or
// TEXT, and nothing where record() reads another kind.
TEST_F(SqlQueryTest, ColumnsReadInPlaceAgreeWithTheRecord)
{
    // The rows cover an integer, text, a textual real, a real, NULL, a blob, text with a NUL, and
    // empty text, in id order.
    run("INSERT INTO t (v) VALUES (42), ('1;2;3'), ('12.f'), (2.5), (NULL), (x'00'), ('a' || char(0) || 'b'), ('')");
    SqlQuery select(db, "SELECT id, v FROM t ORDER BY id", false);
    auto result = select.execute();
    std::size_t rows = 0;
    std::vector<std::string> storedTexts;
    for (; result.hasRecord(); result.next(), ++rows) {
        const sql::SqlRecord record = result.record();
        const SqlValue& value = record.values[1];
        const bool integer = value && value->index() == 0;
        const bool text = value && value->index() == 2;
        ASSERT_EQ(result.integerColumn(1).has_value(), integer) << rows;
        ASSERT_EQ(result.textColumn(1).has_value(), text) << rows;
        if (integer) {
            EXPECT_EQ(*result.integerColumn(1), std::get<long long>(*value));
        }
        if (text) {
            EXPECT_EQ(std::string(*result.textColumn(1)), std::get<std::string>(*value)) << rows;
            // The stored text holds the text read up to its first NUL.
            EXPECT_EQ(result.storedText(1)->substr(0, result.textColumn(1)->size()), *result.textColumn(1));
        }
        // storedText gives the TEXT bytes as stored. That includes a textual real, which record()
        // reads as a double, and the bytes past a NUL.
        if (const auto stored = result.storedText(1)) {
            storedTexts.emplace_back(*stored);
        }
    }
    EXPECT_EQ(rows, 8u);
    // Every TEXT as stored: a textual real and the bytes past a NUL too.
    EXPECT_EQ(storedTexts, (std::vector<std::string>{"1;2;3", "12.f", std::string("a\0b", 3), ""}));
}

} // namespace

