/*
 * Tests DatabaseConnection opened two ways: from a private copy of a serialized SQLite image, and
 * from a file path. It also tests the isolated connections that openIsolated derives from either.
 * Images built by sqltest::imageFrom open read-only and refuse every write. File opens follow
 * their writable flag, never create a missing file, and read the path as a plain name. Rejected
 * images must give fixed error texts, log them, and leave no SQLite memory behind. Busy timeout
 * and interrupt are covered too, where an interrupt surfaces as DatabaseInterrupt with no log
 * line.
 */
#include "SqlTestSupport.h"
#include "Sql/DatabaseConnection.h"
#include "Sql/SqlQuery.h"
#include "TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

using sql::DatabaseConnection;
using sql::SqlQuery;

// Two rows, so countRows gives 2 on an untouched fixture; a test that sees 3 has committed one
// insert.
const char* const fixtureSql = "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT);"
                               "INSERT INTO t (name) VALUES ('first'), ('second');";

// The table name is pasted into the SQL text because SQLite parameters cannot stand for
// identifiers. The result holds the statement until the function returns.
long long countRows(const std::shared_ptr<DatabaseConnection>& db, const std::string& table = "t")
{
    SqlQuery query(db, "SELECT count(*) FROM " + table, false);
    auto result = query.execute();
    return std::get<long long>(*result.record().values[0]);
}

// The connection is built and destroyed inside the try. A successful open therefore yields "no
// error", and a failed one yields the DatabaseError text. Other exception types pass through to
// the test.
std::string errorOf(const std::vector<unsigned char>& image)
{
    try {
        DatabaseConnection connection(image.data(), image.size());
    } catch (const sql::DatabaseError& e) {
        return e.what();
    }
    return "no error";
}

// The buffer is overwritten with filler and freed after the open. Still counting 2 rows proves the
// connection reads its own copy.
TEST(DatabaseConnectionImage, OpensACopyOfTheImage)
{
    auto image = sqltest::imageFrom(fixtureSql);
    auto db = sqltest::openImage(image);
    EXPECT_TRUE(db->isReadyOnly());
    // The caller's buffer is neither kept nor needed afterwards.
    std::fill(image.begin(), image.end(), 0xAB);
    image.clear();
    image.shrink_to_fit();
    EXPECT_EQ(countRows(db), 2);
}

// Each rejection has its own text. An empty image fails while space is allocated. Filler bytes
// fail the journal mode check with SQLite's "file is not a database". A half image fails the same
// check as malformed.
TEST(DatabaseConnectionImage, RejectedImagesGiveTheirErrorTexts)
{
    testsupport::LogCapture capture;
    const std::vector<unsigned char> empty;
    EXPECT_EQ(errorOf(empty), "Allocating space for in memory database failed");
    EXPECT_EQ(capture.messages(), std::vector<std::string>{"Allocating space for in memory database failed"});

    const std::vector<unsigned char> garbage(4096, 0x5A);
    EXPECT_EQ(errorOf(garbage), "Checking journal mode support failed with cause file is not a database");

    // The 20000-byte zeroblob makes the image large enough that halving it cuts into the content
    // the schema refers to.
    auto truncated = sqltest::imageFrom(std::string(fixtureSql) + "CREATE TABLE big (b BLOB);" +
                                        "INSERT INTO big VALUES (zeroblob(20000));");
    truncated.resize(truncated.size() / 2);
    EXPECT_EQ(errorOf(truncated), "Checking journal mode support failed with cause database disk image is malformed");
}

// The first failed open comes before the baseline, so memory SQLite sets up once on first use is
// not counted. After three rounds of both failure kinds, sqlite3_memory_used must be back at the
// baseline; a leaked connection or image copy would raise it.
TEST(DatabaseConnectionImage, FailedOpensLeaveNothingOpen)
{
    testsupport::LogCapture capture;
    const std::vector<unsigned char> garbage(65536, 0x5A);
    auto truncated = sqltest::imageFrom("CREATE TABLE big (b BLOB); INSERT INTO big VALUES (zeroblob(50000));");
    truncated.resize(truncated.size() / 2);
    errorOf(garbage);
    const sqlite3_int64 baseline = sqlite3_memory_used();
    for (int i = 0; i < 3; ++i) {
        errorOf(garbage);
        errorOf(truncated);
    }
    EXPECT_EQ(sqlite3_memory_used(), baseline) << "a connection or an image copy was left behind";
}

TEST(DatabaseConnectionImage, WriteAheadLoggingImagesOpenWithoutTouchingTheCallersBytes)
{
    auto image = sqltest::imageFrom(fixtureSql);
    // Offsets 18 and 19 of the SQLite file header are the write and read format versions, and 2 in
    // both marks write-ahead logging, as the test name says.
    image[18] = 2;
    image[19] = 2;
    const auto before = image;
    auto db = sqltest::openImage(image);
    EXPECT_EQ(countRows(db), 2);
    // An unchanged buffer shows the open adjusted only its own copy of the header.
    EXPECT_EQ(image, before);
}

TEST(DatabaseConnectionImage, EveryWriteFails)
{
    auto db = sqltest::openImage(sqltest::imageFrom(fixtureSql));
    testsupport::LogCapture capture;
    for (const char* write : {"INSERT INTO t (name) VALUES ('third')", "DELETE FROM t", "CREATE TABLE u (x)",
                              "PRAGMA query_only = false", "PRAGMA user_version = 3"}) {
        try {
            SqlQuery query(db, write, false);
            query.execute();
            query.execute();
        } catch (const sql::DatabaseError&) {
            continue;
        }
        SqlQuery insert(db, "INSERT INTO t (name) VALUES ('third')", false);
        EXPECT_THROW(insert.execute(), sql::DatabaseError) << "after " << write;
    }
    EXPECT_EQ(countRows(db), 2);
    SqlQuery insert(db, "INSERT INTO t (name) VALUES ('third')", false);
    try {
        insert.execute();
        FAIL();
    } catch (const sql::DatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("attempt to write a readonly database"), std::string::npos) << e.what();
    }
}

// Reading the view must fail with SQLite's unsafe-use error, so a function with side effects
// stored in an image's schema never runs.
TEST(DatabaseConnectionImage, SchemaFunctionsWithSideEffectsDoNotRun)
{
    // A view that calls a function which SQLite marks as unsafe for schemas.
    auto db = sqltest::openImage(sqltest::imageFrom("CREATE TABLE t (x);"
                                                    "CREATE VIEW v AS SELECT load_extension('nothing') AS x;"));
    testsupport::LogCapture capture;
    try {
        SqlQuery query(db, "SELECT x FROM v", false);
        query.execute();
        FAIL() << "view ran a function with side effects";
    } catch (const sql::DatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("unsafe use of load_extension()"), std::string::npos) << e.what();
    }
}

TEST(DatabaseConnectionImage, ForeignKeysAndQueryOnlyAreOn)
{
    auto db = sqltest::openImage(sqltest::imageFrom(fixtureSql));
    SqlQuery query(db, "SELECT * FROM pragma_foreign_keys, pragma_query_only", false);
    auto result = query.execute();
    const auto values = result.record().values;
    EXPECT_EQ(std::get<long long>(*values[0]), 1);
    EXPECT_EQ(std::get<long long>(*values[1]), 1);
}

// The directory name joins the fixture's address and the test name, so tests do not share files.
// TearDown removes the directory with anything left in it.
class DatabaseConnectionFile : public testing::Test {
protected:
    void SetUp() override
    {
        directory = std::filesystem::temp_directory_path() /
                    ("wyst-sql-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + "-" +
                     testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(directory);
    }
    void TearDown() override { std::filesystem::remove_all(directory); }

    // The stream closes when the function returns, so the file is complete before a test opens it.
    std::string writeFixture(const std::string& fileName)
    {
        const auto image = sqltest::imageFrom(fixtureSql);
        const auto path = (directory / fileName).string();
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        return path;
    }
    // Reads the whole file as raw bytes, sized by file_size, so two reads can be compared byte for
    // byte.
    static std::string contents(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::string text(static_cast<size_t>(std::filesystem::file_size(path)), '\0');
        in.read(text.data(), static_cast<std::streamsize>(text.size()));
        return text;
    }

    std::filesystem::path directory;
};

// The connection's scope ends before the checks. Identical bytes and a single directory entry show
// a read-only open leaves neither changes nor journal files behind.
TEST_F(DatabaseConnectionFile, ReadOnlyOpenChangesNothing)
{
    const std::string path = writeFixture("device.db");
    const std::string before = contents(path);
    {
        auto db = std::make_shared<DatabaseConnection>(std::string_view(path), false);
        EXPECT_TRUE(db->isReadyOnly());
        EXPECT_EQ(countRows(db), 2);
        SqlQuery insert(db, "INSERT INTO t (name) VALUES ('third')", false);
        EXPECT_THROW(insert.execute(), sql::DatabaseError);
    }
    EXPECT_EQ(contents(path), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory), {}), 1) << "no journal files left";
}

// The reader from openIsolated sees 3 rows, so the writable insert reached the file. A missing
// path throws, is not created, and logs exactly one line.
TEST_F(DatabaseConnectionFile, ReadWriteOpenWritesAndNeverCreates)
{
    const std::string path = writeFixture("device.db");
    {
        auto db = std::make_shared<DatabaseConnection>(std::string_view(path), true);
        EXPECT_FALSE(db->isReadyOnly());
        SqlQuery insert(db, "INSERT INTO t (name) VALUES ('third')", false);
        EXPECT_EQ(insert.execute().modifiedRows(), 1);
        auto reader = DatabaseConnection::openIsolated(db, false);
        EXPECT_EQ(countRows(reader), 3);
    }
    testsupport::LogCapture capture;
    const std::string missing = (directory / "missing.db").string();
    EXPECT_THROW(DatabaseConnection(std::string_view(missing), true), sql::DatabaseError);
    EXPECT_FALSE(std::filesystem::exists(missing));
    ASSERT_EQ(capture.all().size(), 1u);
    // rfind with position 0 only matches at the start, so this is a prefix test.
    EXPECT_EQ(capture.messages()[0].rfind("Opening database connection failed with cause ", 0), 0u);
}

// The name carries ?, &, # and %20, yet opens as one literal file. Appending "?mode=ro" to an
// existing file's path must fail, because the whole text names a file that does not exist.
TEST_F(DatabaseConnectionFile, PathIsNotReadAsUriParameters)
{
    // A file whose name looks like a URI query: the whole text is the name.
#if defined(_WIN32)
    // No '?' in a Windows file name; the other URI characters remain.
    const std::string path = writeFixture("device.db&mode=memory&cache=shared#x%20y");
#else
    const std::string path = writeFixture("device.db?mode=memory&cache=shared#x%20y");
#endif
    auto db = std::make_shared<DatabaseConnection>(std::string_view(path), false);
    EXPECT_EQ(countRows(db), 2);
    // Without escaping this would open the existing file with a parameter.
    const std::string plain = writeFixture("plain.db");
    EXPECT_THROW(DatabaseConnection(std::string_view(plain + "?mode=ro"), false), sql::DatabaseError);
}

// A null source gives null without logging. An image source gives an empty memory database rather
// than a copy, so sqlite_schema counts 0.
TEST(DatabaseConnectionIsolated, EmptyGivesEmptyAndImageGivesAFreshMemoryDatabase)
{
    testsupport::LogCapture capture;
    EXPECT_EQ(DatabaseConnection::openIsolated(nullptr, true), nullptr);
    EXPECT_TRUE(capture.all().empty());
    auto image = sqltest::openImage(sqltest::imageFrom(fixtureSql));
    auto isolated = DatabaseConnection::openIsolated(image, true);
    SqlQuery tables(isolated, "SELECT count(*) FROM sqlite_schema", false);
    EXPECT_EQ(std::get<long long>(*tables.execute().record().values[0]), 0);
}

// A timeout of 2^40 ms is accepted without throwing. The recursive CTE never ends, so only
// interrupt stops it. The next step throws DatabaseInterrupt with the query's SQL as its text,
// leaves no current record and logs nothing.
TEST(DatabaseConnectionImage, BusyTimeoutAndInterrupt)
{
    auto db = sqltest::openImage(sqltest::imageFrom(fixtureSql));
    EXPECT_NO_THROW(db->setBusyTimeout(std::chrono::milliseconds(250)));
    EXPECT_NO_THROW(db->setBusyTimeout(std::chrono::milliseconds(1LL << 40)));
    SqlQuery query(db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT i FROM n", false);
    auto result = query.execute();
    EXPECT_TRUE(result.next());
    db->interrupt();
    testsupport::LogCapture capture;
    try {
        result.next();
        FAIL() << "interrupt ignored";
    } catch (const sql::DatabaseInterrupt& e) {
        EXPECT_EQ(std::string(e.what()), query.sql());
    }
    EXPECT_FALSE(result.hasRecord());
    EXPECT_TRUE(capture.all().empty()) << "interrupts are not logged";
}

} // namespace
