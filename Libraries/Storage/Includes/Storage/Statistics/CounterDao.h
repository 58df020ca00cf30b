#pragma once

#include "Sql/SqlQuery.h"

#include <cstdint>
#include <memory>

namespace sql {
class DatabaseConnection;
}

namespace Storage {

void bindInsertOrReplaceIntoCounters(sql::SqlQuery& query, std::uint32_t id, long long value);
void bindSelectCounterById(sql::SqlQuery& query, std::uint32_t id);
// The value of a one-column row; NULL reads as 0.
long long getCounterValue(const sql::SqlRecord& record);

// Signed 64-bit counters under 32-bit ids (table counters).
class CounterDao {
public:
    explicit CounterDao(const std::shared_ptr<sql::DatabaseConnection>& connection);
    virtual ~CounterDao();

    static void createTable(const std::shared_ptr<sql::DatabaseConnection>& connection);

    virtual void set(std::uint32_t id, long long value);
    // 0 when the id has no row.
    virtual long long get(std::uint32_t id) const;

private:
    std::shared_ptr<sql::DatabaseConnection> connection;
};

} // namespace Storage
