#pragma once

#include "Sql/SqlQuery.h"
#include "Statistic/Record.h"
#include "Storage/Statistics/StatisticDaosCommon.h"

#include <memory>
#include <utility>

namespace sql {
class DatabaseConnection;
}

namespace Storage {

// (begin, end) in seconds since midnight; throws StorageException unless both
// are integers of 0 or more.
std::pair<long long, long long> parseTherapiesRow(const sql::SqlRecord& row);

// Therapy times within the day of every scope (table statistic_therapy_records).
class StatisticTherapyRecordsDao {
public:
    explicit StatisticTherapyRecordsDao(const std::shared_ptr<sql::DatabaseConnection>& connection);
    virtual ~StatisticTherapyRecordsDao();

    static void createTable(const std::shared_ptr<sql::DatabaseConnection>& connection);

    // Appends the stored therapies in ascending begin order.
    void getTherapies(StatisticDaosCommon::RecordId recordId, statistic::Record& record) const;
    // One row per begin; a later period with the same begin replaces an
    // earlier one. One transaction.
    void setTherapies(StatisticDaosCommon::RecordId recordId, const statistic::Record& record) const;

private:
    std::shared_ptr<sql::DatabaseConnection> connection;
};

} // namespace Storage
