#include "Sql/DatabaseConnection.h"

#include "Sql/SqlQuery.h"
#include "ThrowLogged.h"

#include <sqlite3.h>

#include <cstring>
#include <string>

namespace sql {

namespace {

// Header bytes 18 and 19 are the file format's write and read versions; 2 in
// both marks write-ahead logging, which an in-memory database cannot open.
constexpr size_t walWriteVersionOffset = 18;
constexpr size_t walReadVersionOffset = 19;

bool execute(sqlite3* db, const char* statement)
{
    return sqlite3_exec(db, statement, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Settings that change nothing for a well-formed database but keep a crafted
// schema from running functions or views with side effects on the connection.
bool makeDefensive(sqlite3* db)
{
    return sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr) == SQLITE_OK &&
           sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr) == SQLITE_OK;
}

// The steps both kinds of connection take, each answering the context of its
// failure (for DatabaseError) or nullptr. The constructors throw, so that the
// error line names them.

// Opens the database and makes the connection defensive.
const char* openDefensive(const char* filename, int flags, sqlite3*& db)
{
    if (sqlite3_open_v2(filename, &db, flags, nullptr) != SQLITE_OK) {
        return "Opening database connection";
    }
    if (!makeDefensive(db)) {
        return "Setting defensive access mode";
    }
    return nullptr;
}

// Once the database is in place: foreign keys checked, and a read-only
// connection made query-only.
const char* finishOpening(sqlite3* db, bool readOnly)
{
    if (!execute(db, "PRAGMA foreign_keys = true")) {
        return "Setting foreign key checking";
    }
    if (readOnly && !execute(db, "PRAGMA query_only = true")) {
        return "Setting read-only access mode";
    }
    return nullptr;
}

// A URI file name that names exactly path: the characters that would start a
// query, a fragment or an escape are escaped, and a leading "//" cannot be
// read as an authority.
std::string literalFileUri(const std::string_view& path)
{
    std::string uri = "file:";
    uri.reserve(uri.size() + path.size());
    for (size_t i = 0; i < path.size(); ++i) {
        const char c = path[i];
        if (c == '?' || c == '#' || c == '%' || (i == 0 && c == '/' && path.size() > 1 && path[1] == '/')) {
            static constexpr char hex[] = "0123456789ABCDEF";
            const auto byte = static_cast<unsigned char>(c);
            uri += '%';
            uri += hex[byte >> 4];
            uri += hex[byte & 0x0F];
        } else {
            uri += c;
        }
    }
    return uri;
}

} // namespace

DatabaseConnection::DatabaseConnection(const unsigned char* data, const size_t& size) : name(":memory:"), readOnly(true)
{
    try {
        if (const char* failed = openDefensive(":memory:", SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, db)) {
            SQL_THROW_LOGGED(DatabaseError(db, failed));
        }
        auto* copy = static_cast<unsigned char*>(sqlite3_malloc64(static_cast<sqlite3_uint64>(size)));
        if (copy == nullptr || data == nullptr) {
            sqlite3_free(copy);
            // SQLite allocates nothing for an empty image: no shortage.
            SQL_THROW_LOGGED(DatabaseError("Allocating space for in memory database failed",
                                           copy == nullptr && size != 0 ? SQLITE_NOMEM : SQLITE_MISUSE));
        }
        std::memcpy(copy, data, size);
        if (size > walReadVersionOffset && copy[walWriteVersionOffset] == 2 && copy[walReadVersionOffset] == 2) {
            copy[walWriteVersionOffset] = 1;
            copy[walReadVersionOffset] = 1;
        }
        // SQLite owns the copy from here on, also when the call fails.
        if (sqlite3_deserialize(db, nullptr, copy, static_cast<sqlite3_int64>(size),
                                static_cast<sqlite3_int64>(sqlite3_msize(copy)),
                                SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_READONLY) != SQLITE_OK) {
            SQL_THROW_LOGGED(DatabaseError(db, "Deserializing database from memory"));
        }
        // First statement that reads the image: a non-database fails here.
        if (!execute(db, "PRAGMA journal_mode")) {
            SQL_THROW_LOGGED(DatabaseError(db, "Checking journal mode support"));
        }
        if (const char* failed = finishOpening(db, readOnly)) {
            SQL_THROW_LOGGED(DatabaseError(db, failed));
        }
    } catch (...) {
        sqlite3_close_v2(db);
        db = nullptr;
        throw;
    }
}

DatabaseConnection::DatabaseConnection(const std::string_view& path, const bool& readWrite)
    : name(path), readOnly(!readWrite)
{
    try {
        // Never creates the file; a read-only request never opens it writable.
        const int flags = (readWrite ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_URI |
                          SQLITE_OPEN_NOMUTEX;
        if (name.find('\0') != std::string::npos) {
            SQL_THROW_LOGGED(DatabaseError("Opening database connection failed with cause path contains a NUL", SQLITE_MISUSE));
        }
        if (const char* failed = openDefensive(literalFileUri(name).c_str(), flags, db)) {
            SQL_THROW_LOGGED(DatabaseError(db, failed));
        }
        if (readWrite) {
            if (!execute(db, "PRAGMA journal_mode = WAL")) {
                SQL_THROW_LOGGED(DatabaseError(db, "Setting WAL journal mode"));
            }
            if (!execute(db, "PRAGMA synchronous = NORMAL")) {
                SQL_THROW_LOGGED(DatabaseError(db, "Setting normal file synchronization"));
            }
        }
        if (const char* failed = finishOpening(db, readOnly)) {
            SQL_THROW_LOGGED(DatabaseError(db, failed));
        }
        if (readWrite && sqlite3_db_readonly(db, nullptr) != 0) {
            SQL_THROW_LOGGED(DatabaseError("Opening in read-write access mode failed", SQLITE_READONLY));
        }
    } catch (...) {
        sqlite3_close_v2(db);
        db = nullptr;
        throw;
    }
}

DatabaseConnection::~DatabaseConnection()
{
    // The cached statements refer to db without owning the connection; they
    // are finalised right after, which completes the deferred close.
    sqlite3_close_v2(db);
    commitQuery.reset();
    rollbackQuery.reset();
    beginQuery.reset();
}

std::shared_ptr<DatabaseConnection> DatabaseConnection::openIsolated(
    const std::shared_ptr<DatabaseConnection>& connection, const bool& readWrite)
{
    if (!connection) {
        return {};
    }
    return std::make_shared<DatabaseConnection>(std::string_view(connection->name), readWrite);
}

void DatabaseConnection::setBusyTimeout(const std::chrono::milliseconds& timeout)
{
    const auto count = timeout.count();
    // Saturate instead of wrapping a huge count into a negative timeout.
    const int milliseconds = count > INT32_MAX ? INT32_MAX : count < 0 ? 0 : static_cast<int>(count);
    if (sqlite3_busy_timeout(db, milliseconds) != SQLITE_OK) {
        SQL_THROW_LOGGED(DatabaseError(db, "Setting busy timeout of " + std::to_string(count) + " ms"));
    }
}

void DatabaseConnection::interrupt()
{
    sqlite3_interrupt(db);
}

} // namespace sql
