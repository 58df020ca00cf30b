#pragma once

#include "Utilities/Kept.h"

#include <stdexcept>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace sql {

// Root of every failure the SQL access layer reports. It tells whether
// SQLite ran short of memory or storage, or was interrupted, rather than
// found the data wrong: what a loaded image keeps depends on it.
class DatabaseException : public std::runtime_error, public utils::FailureCause {
public:
    explicit DatabaseException(const std::string& text, bool resource = false)
        : std::runtime_error(text), resource_(resource)
    {
    }
    bool resourceFailure() const noexcept override { return resource_; }

private:
    bool resource_;
};

// A SQLite call failed.
class DatabaseError : public DatabaseException {
public:
    // A failure of resources when `resource`.
    explicit DatabaseError(const std::string& text, bool resource = false);
    // action + " failed with cause " + SQLite's last message on the connection.
    DatabaseError(sqlite3* connection, const std::string& action);
    // As above, with the statement's expanded SQL quoted after the action.
    DatabaseError(sqlite3_stmt* statement, const std::string& action);
};

// A rule of the layer was broken by its caller.
class DatabaseMisuse : public DatabaseException {
public:
    using DatabaseException::DatabaseException;
};

class DatabaseBusy : public DatabaseException {
public:
    explicit DatabaseBusy(const std::string& text) : DatabaseException(text, true) {}
};

class DatabaseInterrupt : public DatabaseException {
public:
    explicit DatabaseInterrupt(const std::string& text) : DatabaseException(text, true) {}
};

// Whether SQLite's result code names a shortage (memory, storage, I/O, a lock
// or an interruption) rather than anything about the data.
bool isResourceCode(int code) noexcept;

// The statement's SQL with its current bindings; empty when SQLite gives none.
std::string getExpandedSql(sqlite3_stmt* statement);

} // namespace sql
