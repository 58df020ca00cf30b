/*
 * Nests transactions over one connection. beginTransaction joins the strict transaction the
 * connection is running, found through the connection's weak currentTransaction, or starts a new
 * one, and wraps it in a DatabaseTransaction that shares ownership of it. A strict transaction
 * issues BEGIN when it is built and ROLLBACK when its last owner releases it uncommitted. COMMIT
 * is issued only by commit, called directly or through end, and only for a sole owner. The BEGIN,
 * ROLLBACK and COMMIT queries are prepared once per connection and cached on it.
 */
#include "Sql/DatabaseTransaction.h"

#include "Sql/DatabaseConnection.h"
#include "Sql/SqlQuery.h"
#include "ThrowLogged.h"

namespace sql {

StrictDatabaseTransaction::StrictDatabaseTransaction(const std::shared_ptr<DatabaseConnection>& connection_,
                                                     const std::shared_ptr<SqlQuery>& beginQuery,
                                                     const std::shared_ptr<SqlQuery>& rollbackQuery_,
                                                     const std::shared_ptr<SqlQuery>& commitQuery_)
    : connection(connection_), rollbackQuery(rollbackQuery_), commitQuery(commitQuery_), committed(false)
{
    if (!beginQuery || !rollbackQuery || !commitQuery) {
        SQL_THROW_LOGGED(DatabaseMisuse(
            "A strict transaction can not be created without prepared begin, rollback and commit queries"));
    }
    // A failed BEGIN leaves no object behind, so nothing is rolled back.
    beginQuery->execute();
}

// A transaction released without commit rolls back here. So does one whose COMMIT threw, because
// committed stayed false.
StrictDatabaseTransaction::~StrictDatabaseTransaction()
{
    if (!committed) {
        try {
            rollbackQuery->execute();
        } catch (...) {
            // The statement layer has logged the cause; a release never throws.
        }
    }
}

DatabaseTransaction::DatabaseTransaction(const std::shared_ptr<StrictDatabaseTransaction>& strictTransaction_)
    : strictTransaction(strictTransaction_)
{
    if (!strictTransaction) {
        SQL_THROW_LOGGED(DatabaseMisuse("A transaction can not be created without a database root connection"));
    }
}

std::shared_ptr<StrictDatabaseTransaction> beginStrictTransaction(const std::shared_ptr<DatabaseConnection>& connection)
{
    if (!connection) {
        SQL_THROW_LOGGED(DatabaseMisuse("A strict transaction can not begin without a database connection"));
    }
    // Cached on the connection without keeping it alive; prepared once.
    const auto cache = [&connection](std::shared_ptr<SqlQuery>& query, const char* text) {
        if (!query) {
            query = std::shared_ptr<SqlQuery>(new SqlQuery(connection, text, true, SqlQuery::Detached{}));
        }
    };
    cache(connection->beginQuery, "BEGIN TRANSACTION");
    cache(connection->rollbackQuery, "ROLLBACK TRANSACTION");
    cache(connection->commitQuery, "COMMIT TRANSACTION");
    // The queries are cached before this check, so a refused call still leaves them prepared for
    // the next one.
    if (!connection->currentTransaction.expired()) {
        SQL_THROW_LOGGED(DatabaseMisuse("A strict transaction can not begin while another is still in use"));
    }
    std::shared_ptr<StrictDatabaseTransaction> transaction =
        std::make_shared<make_shared_friendly<StrictDatabaseTransaction>>(
            connection, connection->beginQuery, connection->rollbackQuery, connection->commitQuery);
    // This is only a weak reference, so the connection sees the transaction end once its last
    // owner releases it, and a later call may begin anew.
    connection->currentTransaction = transaction;
    return transaction;
}

std::shared_ptr<DatabaseTransaction> beginTransaction(const std::shared_ptr<DatabaseConnection>& connection)
{
    if (!connection) {
        SQL_THROW_LOGGED(DatabaseMisuse("A transaction can not begin without a database connection"));
    }
    // Joining gives a running strict transaction one more owner, so its COMMIT waits until every
    // DatabaseTransaction sharing it has ended or been released.
    std::shared_ptr<StrictDatabaseTransaction> running = connection->currentTransaction.lock();
    if (!running) {
        running = beginStrictTransaction(connection);
    }
    return std::make_shared<DatabaseTransaction>(running);
}

void commit(std::shared_ptr<StrictDatabaseTransaction>&& transaction)
{
    if (!transaction) {
        SQL_THROW_LOGGED(DatabaseMisuse("No strict transaction to commit provided"));
    }
    // The count includes the pointer passed in, so the caller must hand over its only reference,
    // as end does after checking for exactly one.
    if (transaction.use_count() > 1) {
        SQL_THROW_LOGGED(DatabaseMisuse("A strict transaction shared by more than one owner can not be committed"));
    }
    transaction->commitQuery->execute();
    // This is set only after COMMIT succeeded. The reset then runs the destructor, which skips the
    // rollback.
    transaction->committed = true;
    transaction.reset();
}

void end(std::shared_ptr<DatabaseTransaction>&& transaction)
{
    if (!transaction) {
        SQL_THROW_LOGGED(DatabaseMisuse("No transaction to end provided"));
    }
    // Only the last wrapper sharing the strict transaction commits; earlier ends just drop their
    // share. The connection's weak reference does not count here.
    if (transaction->strictTransaction.use_count() == 1) {
        commit(std::move(transaction->strictTransaction));
    }
    transaction.reset();
}

} // namespace sql
