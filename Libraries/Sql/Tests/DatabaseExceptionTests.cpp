// A failure of the layer keeps SQLite's result code, and whether it is a
// shortage is read from that code: what a loaded image keeps depends on it.
#include "SqlTestSupport.h"
#include "Sql/DatabaseException.h"
#include "Sql/SqlQuery.h"
#include "TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <memory>
#include <string>

namespace {

// A connection of SQLite's own, so that a test can set its limits.
struct RawConnection {
    RawConnection() { sqlite3_open(":memory:", &db); }
    ~RawConnection() { sqlite3_close_v2(db); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    sqlite3* db = nullptr;
};

TEST(DatabaseException, KeepsTheCodeOfTheFailure)
{
    testsupport::LogCapture capture;
    auto db = sqltest::openWritableMemory();
    sql::SqlQuery(db, "CREATE TABLE u (x INTEGER NOT NULL)", false).execute();
    sql::SqlQuery insert(db, "INSERT INTO u (x) VALUES (NULL)", false);
    try {
        insert.execute();
        FAIL();
    } catch (const sql::DatabaseError& error) {
        EXPECT_EQ(error.code(), SQLITE_CONSTRAINT_NOTNULL);
        EXPECT_FALSE(error.resourceFailure());
    }
    try {
        sql::SqlQuery missing(db, "SELECT * FROM alarms", false);
        FAIL();
    } catch (const sql::DatabaseError& error) {
        EXPECT_EQ(error.code(), SQLITE_ERROR);
        EXPECT_FALSE(error.resourceFailure());
    }
    EXPECT_EQ(sql::DatabaseMisuse("misuse").code(), SQLITE_MISUSE);
    EXPECT_TRUE(sql::DatabaseInterrupt("stopped").resourceFailure());
    EXPECT_TRUE(sql::DatabaseBusy("busy").resourceFailure());
}

// Shortages of memory and storage, a file SQLite cannot open (a temporary
// one, also for an in-memory image), I/O, locks and interruptions.
TEST(DatabaseException, ResourceCodes)
{
    for (const int code : {SQLITE_NOMEM, SQLITE_FULL, SQLITE_CANTOPEN, SQLITE_IOERR_READ, SQLITE_IOERR_NOMEM,
                           SQLITE_NOLFS, SQLITE_INTERRUPT, SQLITE_BUSY, SQLITE_LOCKED}) {
        EXPECT_TRUE(sql::isResourceCode(code)) << code;
        EXPECT_TRUE(sql::DatabaseError("failed", code).resourceFailure()) << code;
    }
    for (const int code : {SQLITE_ERROR, SQLITE_CORRUPT, SQLITE_NOTADB, SQLITE_CONSTRAINT, SQLITE_MISUSE,
                           SQLITE_TOOBIG, SQLITE_READONLY, SQLITE_MISMATCH, SQLITE_RANGE}) {
        EXPECT_FALSE(sql::isResourceCode(code)) << code;
    }
}

// sqlite3_expanded_sql gives no text when it runs short (here: the text is
// longer than the connection allows). Whatever the statement failed with,
// the error is then a shortage, and it quotes the SQL as prepared: a line
// written under a lasting shortage still names its query.
TEST(DatabaseException, AStatementWithoutItsExpandedTextRanShort)
{
    RawConnection connection;
    ASSERT_EQ(sqlite3_exec(connection.db, "CREATE TABLE u (x INTEGER NOT NULL)", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(connection.db, "INSERT INTO u (x) VALUES (:x)", -1, &statement, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_bind_null(statement, 1), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_CONSTRAINT);

    const sql::DatabaseError whole(statement, "Executing SQL query");
    EXPECT_STREQ(whole.what(), "Executing SQL query for query 'INSERT INTO u (x) VALUES (NULL)' failed with cause "
                               "NOT NULL constraint failed: u.x");
    EXPECT_FALSE(whole.resourceFailure());

    sqlite3_limit(connection.db, SQLITE_LIMIT_LENGTH, 8);
    ASSERT_EQ(sqlite3_expanded_sql(statement), nullptr);
    const sql::DatabaseError unexpanded(statement, "Executing SQL query");
    EXPECT_STREQ(unexpanded.what(),
                 "Executing SQL query for query 'INSERT INTO u (x) VALUES (:x)' failed with cause NOT NULL constraint "
                 "failed: u.x");
    EXPECT_EQ(unexpanded.code(), SQLITE_NOMEM);
    EXPECT_TRUE(unexpanded.resourceFailure());
    EXPECT_EQ(sql::getExpandedSql(statement), "INSERT INTO u (x) VALUES (:x)");
    sqlite3_finalize(statement);
}

} // namespace
