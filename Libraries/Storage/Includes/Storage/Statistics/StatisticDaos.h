#pragma once

#include "Statistic/Record.h"
#include "Statistic/Recording.h"
#include "Statistic/Scope.h"
#include "Storage/Statistics/StatisticDurationsDao.h"
#include "Storage/Statistics/StatisticHistogramBucketsDao.h"
#include "Storage/Statistics/StatisticHistogramCountsDao.h"
#include "Storage/Statistics/StatisticQuantitiesDao.h"
#include "Storage/Statistics/StatisticScopeDao.h"
#include "Storage/Statistics/StatisticTherapyRecordsDao.h"
#include "Time/TimePoint.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace sql {
class DatabaseConnection;
}

namespace Storage {

// The one entry point to the statistic tables: reads every stored scope with
// its record, and on a writable database stores, rotates and clears records
// and creates and upgrades the tables. Caches nothing.
class StatisticDaos {
public:
    explicit StatisticDaos(const std::shared_ptr<sql::DatabaseConnection>& connection);
    virtual ~StatisticDaos();

    // The six statistic tables, in one transaction.
    static void createTables(const std::shared_ptr<sql::DatabaseConnection>& connection);
    // Brings the statistic tables of a database of that schema version up to
    // date, in one transaction: up to 9 creates them and converts the older
    // table; up to 11 rewrites the default bucket definitions.
    static void updateTables(const std::shared_ptr<sql::DatabaseConnection>& connection, int version,
                             const rtc::TimePoint& now);

    // Every scope with its record in the dense form the evaluation reads,
    // each record read with its scope row's own recordId: each statistic
    // table read once, values of ids no answer reads dropped after their rows
    // are checked, no empty histogram kept. All or nothing: throws
    // StorageException when two rows are the same scope or a row does not
    // have its shape, and the SQL layer's errors.
    statistic::Recording requestRecording() const;
    // The record of one scope, found by its values.
    statistic::Record requestRecord(const statistic::Scope& scope) const;
    std::vector<statistic::Scope> requestScopes() const;
    std::uint32_t requestSession() const;

    // Stores the record under its scope, creating the scope row when there is
    // none; one transaction.
    void persistRecord(const statistic::Scope& scope, const statistic::Record& record);
    bool rotate(const rtc::TimePoint& now, std::uint32_t days) const;
    // Deletes every scope and, through the cascade, every record.
    void removeAll() const;

private:
    std::shared_ptr<sql::DatabaseConnection> connection;
    StatisticScopeDao scopeDao;
    StatisticDurationsDao durationsDao;
    StatisticQuantitiesDao quantitiesDao;
    StatisticHistogramCountsDao histogramCountsDao;
    StatisticHistogramBucketsDao histogramBucketsDao;
    StatisticTherapyRecordsDao therapyRecordsDao;
};

} // namespace Storage
