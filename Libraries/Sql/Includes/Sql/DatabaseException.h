#pragma once

#include <stdexcept>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace sql {

// Root of every failure the SQL access layer reports.
class DatabaseException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A SQLite call failed.
class DatabaseError : public DatabaseException {
public:
    explicit DatabaseError(const std::string& text);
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
    using DatabaseException::DatabaseException;
};

class DatabaseInterrupt : public DatabaseException {
public:
    using DatabaseException::DatabaseException;
};

// The statement's SQL with its current bindings; empty when SQLite gives none.
std::string getExpandedSql(sqlite3_stmt* statement);

} // namespace sql
