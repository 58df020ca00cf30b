/*
 * Drives the loadDb export and checks both its answer and the lines it logs to the host.
 * OwnedHandle gives each test a fresh handle that is freed when the test ends, and a Logs object
 * collects the lines sent while it exists. Bad arguments give one error line. An image that SQLite
 * refuses gives three lines: the cause, the exception that carries it, and the closing error.
 * Where the test shares the library's SQLite, the memory statistics show that the library copies
 * the image, keeps it after the caller's buffer is gone, and keeps the old database when a load
 * fails.
 */
#include "DeviceImage.h"
#include "SqlTestSupport.h"
#include "WystHost.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using wysttest::Logs;

// Every line logged inside loadDb carries this exact text as its signature field.
const char* const loadDbSignature = "bool loadDb(DllHandle, const unsigned char*, size_t)";

using sqltest::imageFrom;

// Where the library and this test share one SQLite (a shared system library),
// the library's database shows in this test's SQLite memory statistics. The
// Windows DLL carries its own SQLite, out of this test's sight.
#if defined(_WIN32)
constexpr bool sharesSqliteWithLibrary = false;
#else
constexpr bool sharesSqliteWithLibrary = true;
#endif

// About a megabyte of pages, so that holding the image shows in SQLite's
// memory statistics.
std::vector<unsigned char> largeImage()
{
    // The 1,000,000-byte zero blob is why the memory checks below expect growth above 1000000
    // bytes while it is held, and under 500000 once it is gone.
    return wysttest::deviceImage("CREATE TABLE padding (b BLOB);"
                                 "INSERT INTO padding VALUES (zeroblob(1000000));");
}

// Copying is deleted so that each handle is freed exactly once. A test that frees the handle
// itself must put a live handle back into pointer before the destructor runs.
struct OwnedHandle {
    OwnedHandle() : pointer(WYST_EXPORT(createHandle)()) {}
    ~OwnedHandle() { WYST_EXPORT(freeHandle)(pointer); }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    void* pointer;
};

bool loadDb(void* handle, const std::vector<unsigned char>& image)
{
    return WYST_EXPORT(loadDb)(handle, image.data(), image.size());
}

// Each case spoils one argument: a null handle, null data, or a zero size. Each must return false
// with only the generic error line and no cause lines, unlike a refused image.
TEST(LoadDbExport, BadArgumentsGiveOneErrorLine)
{
    OwnedHandle handle;
    const auto image = imageFrom("CREATE TABLE t (x);");
    Logs logs;
    const auto load = WYST_EXPORT(loadDb);
    struct Case {
        void* handle;
        const unsigned char* data;
        size_t size;
    };
    for (const Case& c : {Case{nullptr, image.data(), image.size()}, Case{handle.pointer, nullptr, image.size()},
                          Case{handle.pointer, image.data(), 0}}) {
        // Clearing per case makes the count of one apply to this call alone.
        logs.clear();
        EXPECT_FALSE(load(c.handle, c.data, c.size));
        ASSERT_EQ(logs.size(), 1u);
        EXPECT_EQ(logs.at(0).level, "ERROR");
        EXPECT_EQ(logs.at(0).signature, loadDbSignature);
        EXPECT_EQ(logs.at(0).message, "[Db] Error loading DB");
    }
}

TEST(LoadDbExport, ValidImageLoads)
{
    OwnedHandle handle;
    Logs logs;
    EXPECT_TRUE(loadDb(handle.pointer, wysttest::deviceImage()));
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs.at(0).level, "INFO");
    EXPECT_EQ(logs.at(0).signature, loadDbSignature);
    EXPECT_EQ(logs.at(0).message, "[Db] Loaded DB");
    // The file field holds the source location of the logging statement, so the line is traced to
    // the export's own source file.
    EXPECT_NE(logs.at(0).file.find("WYST_DLL/Sources/DllMain.cpp"), std::string::npos);
}

TEST(LoadDbExport, RejectedImagesReportTheCause)
{
    OwnedHandle handle;
    Logs logs;
    const std::vector<unsigned char> garbage(4096, 0x5A);
    // 4096 bytes of 0x5A have no SQLite header, so the cause is SQLite's "file is not a database",
    // reported from the journal mode check.
    EXPECT_FALSE(loadDb(handle.pointer, garbage));
    const std::string cause = "Checking journal mode support failed with cause file is not a database";
    EXPECT_EQ(logs.levelsAndMessages(), (std::vector<std::string>{"ERROR " + cause, "ERROR Exception while loading db: " + cause,
                                                        "ERROR [Db] Error loading DB"}));
    // Only the second and third lines are checked for the export's signature.
    for (size_t i = 1; i < logs.size(); ++i) {
        EXPECT_EQ(logs.at(i).signature, loadDbSignature);
    }

    auto truncated = largeImage();
    // Keeping the first third leaves the header intact but drops most pages. Only the message
    // prefix is pinned, because the cause text depends on where SQLite stops.
    truncated.resize(truncated.size() / 3);
    logs.clear();
    EXPECT_FALSE(loadDb(handle.pointer, truncated));
    ASSERT_EQ(logs.size(), 3u);
    EXPECT_EQ(logs.at(1).message.rfind("Exception while loading db: ", 0), 0u);
    EXPECT_EQ(logs.at(2).message, "[Db] Error loading DB");

    // Too short to hold a header at all.
    const std::vector<unsigned char> tiny{'S', 'Q', 'L'};
    // Only the refusal is checked here; the number of lines is not.
    EXPECT_FALSE(loadDb(handle.pointer, tiny));
}

// An SQLite file that is no device database fails on a query whose text
// spans several lines; each log line still reaches the host as one line.
TEST(LoadDbExport, ALineQuotingAQueryIsOneLine)
{
    OwnedHandle handle;
    Logs logs;
    EXPECT_FALSE(loadDb(handle.pointer, imageFrom("CREATE TABLE t (x);")));
    ASSERT_EQ(logs.size(), 3u);
    // Logs::lines() gives the raw lines as the host received them, so an embedded CR or LF in the
    // query text would show up here.
    for (const std::string& line : Logs::lines()) {
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
    }
    EXPECT_EQ(logs.at(0).message.rfind("Preparing SQL query ' SELECT ", 0), 0u) << logs.at(0).message;
    // The exception line repeats the first line whole as its cause.
    EXPECT_EQ(logs.at(1).message, "Exception while loading db: " + logs.at(0).message);
}

TEST(LoadDbExport, WriteAheadLoggingImageLoadsAndCallersBytesStayAsTheyWere)
{
    OwnedHandle handle;
    auto image = wysttest::deviceImage();
    // Devices write their databases with write-ahead logging.
    image[18] = 2;
    image[19] = 2;
    // The copy lets the comparison after the load show that none of the caller's bytes were
    // changed.
    const auto before = image;
    Logs logs;
    EXPECT_TRUE(loadDb(handle.pointer, image));
    EXPECT_TRUE(logs.has("INFO", "[Db] Loaded DB"));
    EXPECT_EQ(image, before);
}

TEST(LoadDbExport, TheLibraryKeepsItsOwnCopyOfTheImage)
{
    OwnedHandle handle;
    const sqlite3_int64 start = sqlite3_memory_used();
    {
        // The inner scope zeroes and then frees the buffer before memory is measured, so any
        // growth that remains belongs to the library's own copy.
        auto bytes = std::make_unique<std::vector<unsigned char>>(largeImage());
        ASSERT_TRUE(loadDb(handle.pointer, *bytes));
        std::fill(bytes->begin(), bytes->end(), 0);
    }
    // The caller's bytes are gone; the database lives on in the library.
    if (sharesSqliteWithLibrary) {
        EXPECT_GT(sqlite3_memory_used() - start, 1000000);
    }
    // The handle is freed by hand so the drop can be measured, then replaced so that the
    // destructor frees a live handle.
    WYST_EXPORT(freeHandle)(handle.pointer);
    handle.pointer = WYST_EXPORT(createHandle)();
    if (sharesSqliteWithLibrary) {
        EXPECT_LT(sqlite3_memory_used() - start, 500000) << "freeing the handle closes the database";
    }
}

TEST(LoadDbExport, FailedLoadLeavesThePreviousDatabaseInPlace)
{
    OwnedHandle handle;
    const sqlite3_int64 start = sqlite3_memory_used();
    ASSERT_TRUE(loadDb(handle.pointer, largeImage()));
    if (sharesSqliteWithLibrary) {
        ASSERT_GT(sqlite3_memory_used() - start, 1000000);
    }

    Logs logs;
    // Both refused calls, a bad image and null data, come after the large load. Memory still above
    // 1000000 shows that the large database survived them.
    EXPECT_FALSE(loadDb(handle.pointer, std::vector<unsigned char>(8192, 0x5A)));
    EXPECT_FALSE(WYST_EXPORT(loadDb)(handle.pointer, nullptr, 100));
    if (sharesSqliteWithLibrary) {
        EXPECT_GT(sqlite3_memory_used() - start, 1000000) << "the loaded database was dropped";
    }

    // A successful load replaces it.
    EXPECT_TRUE(loadDb(handle.pointer, wysttest::deviceImage()));
    // Loading the small device image replaces the large one, so memory falls back under 500000.
    if (sharesSqliteWithLibrary) {
        EXPECT_LT(sqlite3_memory_used() - start, 500000);
    }
}

} // namespace
