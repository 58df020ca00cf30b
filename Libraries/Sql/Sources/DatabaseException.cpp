#include "Sql/DatabaseException.h"

#include <sqlite3.h>


namespace sql {

namespace {

// The statement's expanded SQL into text; false when SQLite gives none (it
// ran short of memory). The text is then the SQL as prepared, which SQLite
// holds without allocating, so that a line under a lasting shortage still
// names its query, with its parameters unbound.
bool expandedSql(sqlite3_stmt* statement, std::string& text)
{
    char* expanded = statement != nullptr ? sqlite3_expanded_sql(statement) : nullptr;
    if (expanded == nullptr) {
        const char* prepared = statement != nullptr ? sqlite3_sql(statement) : nullptr;
        text = prepared != nullptr ? prepared : "";
        return false;
    }
    try {
        text = expanded;
    } catch (...) {
        sqlite3_free(expanded);
        throw;
    }
    sqlite3_free(expanded);
    return true;
}

// The text and code of a failure on a statement.
std::pair<std::string, int> statementFailure(sqlite3_stmt* statement, const std::string& action)
{
    std::string expanded;
    const bool whole = expandedSql(statement, expanded);
    // Without a statement SQLite answers "out of memory", as for a
    // connection it could not allocate.
    sqlite3* connection = statement != nullptr ? sqlite3_db_handle(statement) : nullptr;
    std::string text = action + " for query '" + expanded + "' failed with cause " + sqlite3_errmsg(connection);
    const int code = whole ? sqlite3_extended_errcode(connection) : SQLITE_NOMEM;
    return {std::move(text), code};
}

} // namespace

bool isResourceCode(int code) noexcept
{
    switch (code & 0xFF) {
    case SQLITE_NOMEM:
    case SQLITE_FULL:
    case SQLITE_CANTOPEN:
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

// Without a connection SQLite answers "out of memory", as it does for a
// connection it could not allocate.
DatabaseError::DatabaseError(sqlite3* connection, const std::string& action)
    : DatabaseException(action + " failed with cause " + sqlite3_errmsg(connection),
                        sqlite3_extended_errcode(connection))
{
}

DatabaseError::DatabaseError(sqlite3_stmt* statement, const std::string& action)
    : DatabaseError(statementFailure(statement, action))
{
}

DatabaseError::DatabaseError(std::pair<std::string, int> failure)
    : DatabaseException(std::move(failure.first), failure.second)
{
}

DatabaseMisuse::DatabaseMisuse(const std::string& text) : DatabaseException(text, SQLITE_MISUSE) {}

DatabaseBusy::DatabaseBusy(const std::string& text) : DatabaseException(text, SQLITE_BUSY) {}

DatabaseInterrupt::DatabaseInterrupt(const std::string& text) : DatabaseException(text, SQLITE_INTERRUPT) {}

std::string getExpandedSql(sqlite3_stmt* statement)
{
    std::string text;
    expandedSql(statement, text);
    return text;
}

} // namespace sql
