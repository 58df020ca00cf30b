#pragma once

#include "Sql/DatabaseException.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

struct sqlite3;

namespace sql {

class SqlQuery;
class StrictDatabaseTransaction;
class DatabaseTransaction;

// One SQLite connection. Always held in a std::shared_ptr; every statement
// prepared on it shares it, so it closes with its last holder.
class DatabaseConnection {
public:
    // Opens a private copy of a database image as a read-only in-memory
    // database. The caller's bytes are not referenced after the call.
    DatabaseConnection(const unsigned char* data, const size_t& size);
    // Opens the existing database file at path; a read-only request opens the
    // file read-only and leaves it unchanged. The path is taken literally.
    DatabaseConnection(const std::string_view& path, const bool& readWrite);
    virtual ~DatabaseConnection();

    DatabaseConnection(const DatabaseConnection&) = delete;
    DatabaseConnection& operator=(const DatabaseConnection&) = delete;
    DatabaseConnection(DatabaseConnection&&) = delete;
    DatabaseConnection& operator=(DatabaseConnection&&) = delete;

    // A second, independent connection to the database named by connection;
    // for an image connection that is a new, empty in-memory database.
    static std::shared_ptr<DatabaseConnection> openIsolated(const std::shared_ptr<DatabaseConnection>& connection,
                                                            const bool& readWrite);

    void setBusyTimeout(const std::chrono::milliseconds& timeout);
    // Stops the statement running on this connection (DatabaseInterrupt).
    void interrupt();
    bool isReadyOnly() const { return readOnly; }

private:
    friend class SqlQuery;
    friend std::shared_ptr<StrictDatabaseTransaction> beginStrictTransaction(
        const std::shared_ptr<DatabaseConnection>& connection);
    friend std::shared_ptr<DatabaseTransaction> beginTransaction(const std::shared_ptr<DatabaseConnection>& connection);

    std::string name;
    bool readOnly = true;
    sqlite3* db = nullptr;
    std::weak_ptr<StrictDatabaseTransaction> currentTransaction;
    std::shared_ptr<SqlQuery> beginQuery;
    std::shared_ptr<SqlQuery> rollbackQuery;
    std::shared_ptr<SqlQuery> commitQuery;
};

} // namespace sql
