/*
 * Tests the shared handles returned by beginTransaction and beginStrictTransaction on a
 * file-backed writer. An isolated reader on the same file sees only what is committed. A nested
 * begin joins the running transaction; ending the last holder through end or commit commits it,
 * and dropping the last handle rolls it back. Strict transactions refuse to start inside another
 * and refuse to commit while shared. Misuse texts, swallowed rollback failures, busy reporting and
 * how long a connection stays alive are checked too.
 */
#include "SqlTestSupport.h"
#include "Sql/DatabaseTransaction.h"
#include "Sql/SqlQuery.h"
#include "TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using sql::DatabaseConnection;
using sql::SqlQuery;

// A writer and an independent reader on one file: the reader sees only what
// the writer has committed.
class DatabaseTransactionTest : public testing::Test {
protected:
    // The file constructor never creates a file, so the file is first produced by VACUUM INTO from
    // an empty writable memory database. The writer then reopens it read-write, and the reader is
    // derived from the writer.
    void SetUp() override
    {
        path = std::filesystem::temp_directory_path() /
               ("wyst-sql-tx-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + ".db");
        // VACUUM INTO refuses an existing non-empty target, so a file left over from an earlier
        // run is removed first.
        std::filesystem::remove(path);
        writer = sqltest::openWritableMemory();
        SqlQuery attach(writer, "VACUUM INTO :path", false);
        attach.bindParameter(":path", path.string());
        attach.execute();
        writer = std::make_shared<DatabaseConnection>(std::string_view(path.string()), true);
        SqlQuery(writer, "CREATE TABLE t (x)", false).execute();
        reader = DatabaseConnection::openIsolated(writer, false);
    }
    // Both connections are released before the files go. The -wal and -shm names are also removed
    // in case write-ahead logging left them.
    void TearDown() override
    {
        reader.reset();
        writer.reset();
        for (const char* suffix : {"", "-wal", "-shm"}) {
            std::filesystem::remove(path.string() + suffix);
        }
    }
    void insert() { SqlQuery(writer, "INSERT INTO t VALUES (1)", false).execute(); }
    // Counts through the reader, so rows the writer has not committed stay invisible.
    long long committedRows()
    {
        SqlQuery count(reader, "SELECT count(*) FROM t", false);
        return std::get<long long>(*count.execute().record().values[0]);
    }

    std::filesystem::path path;
    std::shared_ptr<DatabaseConnection> writer;
    std::shared_ptr<DatabaseConnection> reader;
};

// Ending the inner handle commits nothing while the outer still holds the transaction. Ending the
// outer one commits the insert.
TEST_F(DatabaseTransactionTest, SharedHandlesCommitWithTheLastHolder)
{
    auto outer = sql::beginTransaction(writer);
    // A second BEGIN would fail: joining runs no statement.
    auto inner = sql::beginTransaction(writer);
    insert();
    sql::end(std::move(inner));
    // end takes the handle by rvalue and leaves the caller's pointer null.
    EXPECT_EQ(inner, nullptr);
    EXPECT_EQ(committedRows(), 0) << "not the last holder";
    sql::end(std::move(outer));
    EXPECT_EQ(outer, nullptr);
    EXPECT_EQ(committedRows(), 1);

    // The cached statements begin and commit again.
    auto again = sql::beginTransaction(writer);
    insert();
    sql::end(std::move(again));
    EXPECT_EQ(committedRows(), 2);
}

// Dropping the only handle rolls back, leaving 0 rows. An inner handle dropped while the outer one
// lives changes nothing, and the outer commit keeps its insert.
TEST_F(DatabaseTransactionTest, DroppedHandlesRollBackOnlyWhenLast)
{
    {
        auto only = sql::beginTransaction(writer);
        insert();
    }
    EXPECT_EQ(committedRows(), 0);
    // Only the last holder decides: an inner user that drops its handle
    // does not stop the outer one from committing.
    auto outer = sql::beginTransaction(writer);
    {
        auto inner = sql::beginTransaction(writer);
        insert();
    }
    sql::end(std::move(outer));
    EXPECT_EQ(committedRows(), 1);
}

// The refused strict begin leaves the running transaction to commit normally. A strict handle
// joined by another cannot commit: the failed commit leaves the handle set and nothing committed.
// Once the joined holder resets, the commit goes through.
TEST_F(DatabaseTransactionTest, StrictTransactionRules)
{
    testsupport::LogCapture capture;
    auto handle = sql::beginTransaction(writer);
    try {
        sql::beginStrictTransaction(writer);
        FAIL();
    } catch (const sql::DatabaseMisuse& e) {
        EXPECT_STREQ(e.what(), "A strict transaction can not begin while another is still in use");
    }
    insert();
    sql::end(std::move(handle));
    EXPECT_EQ(committedRows(), 1) << "the running transaction was untouched";

    auto strict = sql::beginStrictTransaction(writer);
    auto joined = sql::beginTransaction(writer);
    insert();
    try {
        sql::commit(std::move(strict));
        FAIL();
    } catch (const sql::DatabaseMisuse& e) {
        EXPECT_STREQ(e.what(), "A strict transaction shared by more than one owner can not be committed");
    }
    EXPECT_NE(strict, nullptr);
    EXPECT_EQ(committedRows(), 1);
    joined.reset();
    sql::commit(std::move(strict));
    EXPECT_EQ(strict, nullptr);
    EXPECT_EQ(committedRows(), 2);
}

// Each null argument, and the constructor without a connection, gives its fixed misuse text.
// Comparing all captured messages with the list proves each one is logged exactly once.
TEST_F(DatabaseTransactionTest, MisuseTexts)
{
    testsupport::LogCapture capture;
    const auto textOf = [](auto&& action) -> std::string {
        try {
            action();
        } catch (const sql::DatabaseMisuse& e) {
            return e.what();
        }
        return "no misuse";
    };
    const std::vector<std::string> expected = {
        "A transaction can not begin without a database connection",
        "A strict transaction can not begin without a database connection",
        "No strict transaction to commit provided",
        "No transaction to end provided",
        "A transaction can not be created without a database root connection",
    };
    const std::vector<std::string> actual = {
        textOf([] { sql::beginTransaction(nullptr); }),
        textOf([] { sql::beginStrictTransaction(nullptr); }),
        textOf([] { sql::commit(nullptr); }),
        textOf([] { sql::end(nullptr); }),
        textOf([] { sql::DatabaseTransaction transaction(nullptr); }),
    };
    EXPECT_EQ(actual, expected);
    EXPECT_EQ(capture.messages(), expected) << "each misuse is logged once";
}

// A COMMIT run directly ends the transaction behind the handle. end then throws and leaves the
// handle with the caller. Resetting the handle tries ROLLBACK, which fails, is logged once and is
// not thrown. The connection then begins and commits a fresh transaction.
TEST_F(DatabaseTransactionTest, FailedCommitKeepsTheHandleAndFailedRollbackIsSwallowed)
{
    testsupport::LogCapture capture;
    auto handle = sql::beginTransaction(writer);
    insert();
    // Ended behind the layer's back: its own COMMIT and ROLLBACK now fail.
    SqlQuery(writer, "COMMIT", false).execute();
    EXPECT_THROW(sql::end(std::move(handle)), sql::DatabaseError);
    ASSERT_NE(handle, nullptr) << "a failed commit leaves the caller's handle";
    capture.clear();
    EXPECT_NO_THROW(handle.reset());
    ASSERT_EQ(capture.all().size(), 1u);
    EXPECT_EQ(capture.messages()[0].rfind("Executing SQL query for query 'ROLLBACK TRANSACTION' failed with cause ", 0),
              0u)
        << capture.messages()[0];

    // The connection has no transaction left and begins the next one.
    auto next = sql::beginTransaction(writer);
    insert();
    sql::end(std::move(next));
    EXPECT_EQ(committedRows(), 2);
}

// While the writer's transaction holds an insert, the other connection's insert throws
// DatabaseBusy. Its text is the SQL as written, with :x unexpanded, and nothing is logged. After
// the commit the same query and binding run, so a busy failure leaves the statement reusable.
TEST_F(DatabaseTransactionTest, LockedDatabaseReportsBusyWithTheSqlOnly)
{
    auto other = DatabaseConnection::openIsolated(writer, true);
    auto transaction = sql::beginTransaction(writer);
    insert();
    testsupport::LogCapture capture;
    SqlQuery blocked(other, "INSERT INTO t VALUES (:x)", false);
    blocked.bindParameter(":x", 2LL);
    try {
        blocked.execute();
        FAIL() << "the write lock was not noticed";
    } catch (const sql::DatabaseBusy& e) {
        EXPECT_STREQ(e.what(), "INSERT INTO t VALUES (:x)");
    }
    EXPECT_TRUE(capture.all().empty()) << "busy is not logged";
    sql::end(std::move(transaction));
    EXPECT_EQ(blocked.execute().modifiedRows(), 1);
}

// The running transaction alone keeps the connection alive after db is reset. Once it ends, the
// weak pointer expires, so the statements cached on the connection do not hold it.
TEST(DatabaseTransactionLifetime, CachedStatementsDoNotKeepTheConnectionOpen)
{
    auto image = sqltest::imageFrom("CREATE TABLE t (x);");
    auto db = sqltest::openImage(image);
    std::weak_ptr<DatabaseConnection> watch = db;
    {
        auto transaction = sql::beginTransaction(db);
        SqlQuery(db, "SELECT * FROM t", false).execute();
        db.reset();
        EXPECT_FALSE(watch.expired()) << "a running transaction keeps its connection";
    }
    EXPECT_TRUE(watch.expired());
}

// Beginning and ending a transaction around a read works on a read-only image and logs nothing.
TEST(DatabaseTransactionLifetime, ReadTransactionOnAnImage)
{
    auto db = sqltest::openImage(sqltest::imageFrom("CREATE TABLE t (x); INSERT INTO t VALUES (1);"));
    testsupport::LogCapture capture;
    auto transaction = sql::beginTransaction(db);
    SqlQuery select(db, "SELECT x FROM t", false);
    EXPECT_EQ(std::get<long long>(*select.execute().record().values[0]), 1);
    sql::end(std::move(transaction));
    EXPECT_TRUE(capture.all().empty());
}

} // namespace
