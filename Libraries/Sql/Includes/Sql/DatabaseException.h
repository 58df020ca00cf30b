#pragma once

#include "Utilities/Kept.h"

#include <stdexcept>
#include <string>
#include <utility>

struct sqlite3;
struct sqlite3_stmt;

namespace sql {

// Whether SQLite's result code names a shortage (memory, storage, a file it
// cannot open, I/O, a lock or an interruption) rather than anything about
// the data.
bool isResourceCode(int code) noexcept;

// Root of every failure the SQL access layer reports. It keeps SQLite's
// result code of the failure (extended codes included; the layer's own
// failures carry the code SQLite would give them), and what a loaded image
// keeps depends on it: a shortage is never kept.
class DatabaseException : public std::runtime_error, public utils::FailureCause {
public:
    DatabaseException(const std::string& text, int code) : std::runtime_error(text), code_(code) {}
    int code() const noexcept { return code_; }
    bool resourceFailure() const noexcept override { return isResourceCode(code_); }

private:
    int code_;
};

// A SQLite call failed.
class DatabaseError : public DatabaseException {
public:
    DatabaseError(const std::string& text, int code) : DatabaseException(text, code) {}
    // action + " failed with cause " + SQLite's last message on the
    // connection, with its last result code.
    DatabaseError(sqlite3* connection, const std::string& action);
    // As above, with the statement's expanded SQL quoted after the action. A
    // statement whose expanded SQL SQLite cannot give ran short of memory,
    // whatever failed first: the code is SQLITE_NOMEM, and the quote is the
    // SQL as prepared, its parameters unbound.
    DatabaseError(sqlite3_stmt* statement, const std::string& action);

private:
    explicit DatabaseError(std::pair<std::string, int> failure);
};

// A rule of the layer was broken by its caller (SQLITE_MISUSE).
class DatabaseMisuse : public DatabaseException {
public:
    explicit DatabaseMisuse(const std::string& text);
};

// SQLITE_BUSY.
class DatabaseBusy : public DatabaseException {
public:
    explicit DatabaseBusy(const std::string& text);
};

// SQLITE_INTERRUPT.
class DatabaseInterrupt : public DatabaseException {
public:
    explicit DatabaseInterrupt(const std::string& text);
};

// The statement's SQL with its current bindings; where SQLite cannot expand
// it (short of memory), the SQL as prepared.
std::string getExpandedSql(sqlite3_stmt* statement);

} // namespace sql
