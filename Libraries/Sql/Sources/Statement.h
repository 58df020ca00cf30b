#pragma once

#include "Sql/SqlQuery.h"

#include <sqlite3.h>

namespace sql {

// Owns one prepared SQLite statement. Finalised before its share of the
// connection goes, so a statement never outlives the database it runs on.
class SqlQuery::Statement {
public:
    // ownsConnection false: the statement is cached by the connection itself
    // and must not keep it alive.
    Statement(const std::shared_ptr<DatabaseConnection>& connection, const std::string& sql, bool persistent,
              bool ownsConnection);
    virtual ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    sqlite3_stmt* handle() const { return handle_; }

    // One execution at a time: a live result owns the statement's position.
    bool hasLiveResult() const { return liveResult_; }
    void setLiveResult(bool live) { liveResult_ = live; }

private:
    std::shared_ptr<DatabaseConnection> connection_;
    sqlite3_stmt* handle_ = nullptr;
    bool liveResult_ = false;
};

} // namespace sql
