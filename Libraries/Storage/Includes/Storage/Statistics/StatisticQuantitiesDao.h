#pragma once

#include "Sql/SqlQuery.h"
#include "Statistic/Record.h"
#include "Storage/Statistics/StatisticDaosCommon.h"

#include <cstdint>
#include <memory>
#include <utility>

namespace sql {
class DatabaseConnection;
}

namespace Storage {

// (quantity id, value) of one row; throws StorageException unless the id is an
// integer in 0 to 4294967295 and the value an integer.
std::pair<std::uint32_t, long long> parseQuantitiesRow(const sql::SqlRecord& row);

// The recorded quantities of every scope (table statistic_quantities).
class StatisticQuantitiesDao {
public:
    explicit StatisticQuantitiesDao(const std::shared_ptr<sql::DatabaseConnection>& connection);
    virtual ~StatisticQuantitiesDao();

    static void createTable(const std::shared_ptr<sql::DatabaseConnection>& connection);

    // Sets the record's entries of the stored ids; other entries stay.
    void getQuantities(StatisticDaosCommon::RecordId recordId, statistic::Record& record) const;
    // Replaces the rows of the record's ids, in one transaction; rows of
    // other ids stay.
    void setQuantities(StatisticDaosCommon::RecordId recordId, const statistic::Record& record) const;

private:
    std::shared_ptr<sql::DatabaseConnection> connection;
};

} // namespace Storage
