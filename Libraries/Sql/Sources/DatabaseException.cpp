#include "Sql/DatabaseException.h"

#include <sqlite3.h>

namespace sql {

DatabaseError::DatabaseError(const std::string& text, bool resource) : DatabaseException(text, resource) {}

// Without a connection SQLite answers "out of memory", as it does for a
// connection it could not allocate.
DatabaseError::DatabaseError(sqlite3* connection, const std::string& action)
    : DatabaseException(action + " failed with cause " + sqlite3_errmsg(connection),
                        isResourceCode(sqlite3_errcode(connection)))
{
}

bool isResourceCode(int code) noexcept
{
    switch (code & 0xFF) {
    case SQLITE_NOMEM:
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_NOLFS:
    case SQLITE_INTERRUPT:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return true;
    default:
        return false;
    }
}

DatabaseError::DatabaseError(sqlite3_stmt* statement, const std::string& action)
    : DatabaseError(statement != nullptr ? sqlite3_db_handle(statement) : nullptr, action + " for query '" + getExpandedSql(statement) + "'")
{
}

std::string getExpandedSql(sqlite3_stmt* statement)
{
    char* expanded = statement != nullptr ? sqlite3_expanded_sql(statement) : nullptr;
    if (expanded == nullptr) {
        return {};
    }
    std::string text;
    try {
        text = expanded;
    } catch (...) {
        sqlite3_free(expanded);
        throw;
    }
    sqlite3_free(expanded);
    return text;
}

} // namespace sql
