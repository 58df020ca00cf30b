#pragma once

#include "Sql/DatabaseException.h"

#include <memory>
#include <utility>

namespace sql {

class DatabaseConnection;
class SqlQuery;

// Lets std::make_shared build a class whose constructor is not public.
template <typename T>
class make_shared_friendly : public T {
public:
    template <typename... Args>
    explicit make_shared_friendly(Args&&... args) : T(std::forward<Args>(args)...)
    {
    }
};

// One real SQLite transaction. Rolls back when its last holder lets it go
// without a commit. Keeps its connection open while it exists.
class StrictDatabaseTransaction {
public:
    virtual ~StrictDatabaseTransaction();
    StrictDatabaseTransaction(const StrictDatabaseTransaction&) = delete;
    StrictDatabaseTransaction& operator=(const StrictDatabaseTransaction&) = delete;

protected:
    StrictDatabaseTransaction(const std::shared_ptr<DatabaseConnection>& connection,
                              const std::shared_ptr<SqlQuery>& beginQuery,
                              const std::shared_ptr<SqlQuery>& rollbackQuery,
                              const std::shared_ptr<SqlQuery>& commitQuery);

private:
    friend void commit(std::shared_ptr<StrictDatabaseTransaction>&& transaction);

    std::shared_ptr<DatabaseConnection> connection;
    std::shared_ptr<SqlQuery> rollbackQuery;
    std::shared_ptr<SqlQuery> commitQuery;
    bool committed = false;
};

// A share of the connection's running strict transaction; nested users join
// it and only the last holder commits.
class DatabaseTransaction {
public:
    explicit DatabaseTransaction(const std::shared_ptr<StrictDatabaseTransaction>& strictTransaction);
    virtual ~DatabaseTransaction() = default;
    DatabaseTransaction(const DatabaseTransaction&) = delete;
    DatabaseTransaction& operator=(const DatabaseTransaction&) = delete;

private:
    friend void end(std::shared_ptr<DatabaseTransaction>&& transaction);

    std::shared_ptr<StrictDatabaseTransaction> strictTransaction;
};

// Joins the running strict transaction of the connection or begins one.
std::shared_ptr<DatabaseTransaction> beginTransaction(const std::shared_ptr<DatabaseConnection>& connection);
// Begins a strict transaction; refused while another one lives on the connection.
std::shared_ptr<StrictDatabaseTransaction> beginStrictTransaction(const std::shared_ptr<DatabaseConnection>& connection);
// Commits a strict transaction that the caller holds alone; empties the reference.
void commit(std::shared_ptr<StrictDatabaseTransaction>&& transaction);
// Gives up a handle; commits when it was the last one on its strict transaction.
void end(std::shared_ptr<DatabaseTransaction>&& transaction);

} // namespace sql
