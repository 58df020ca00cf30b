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

// (duration id, value) of one row; throws StorageException unless the id is an
// integer in 0 to 4294967295 and the value an integer.
std::pair<std::uint32_t, long long> parseDurationsRow(const sql::SqlRecord& row);

// The recorded durations of every scope (table statistic_durations).
class StatisticDurationsDao {
public:
    explicit StatisticDurationsDao(const std::shared_ptr<sql::DatabaseConnection>& connection);
    virtual ~StatisticDurationsDao();

    static void createTable(const std::shared_ptr<sql::DatabaseConnection>& connection);

    // Sets the record's entries of the stored ids; other entries stay.
    void getDurations(StatisticDaosCommon::RecordId recordId, statistic::Record& record) const;
    // Replaces the rows of the record's ids, in one transaction; rows of
    // other ids stay.
    void setDurations(StatisticDaosCommon::RecordId recordId, const statistic::Record& record) const;

private:
    std::shared_ptr<sql::DatabaseConnection> connection;
};

} // namespace Storage
