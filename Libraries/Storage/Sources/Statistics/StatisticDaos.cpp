/*
 * Gives one front over the per-table statistic DAOs, which all share one database connection. A
 * record is keyed by a scope: the scope DAO maps it to a record id, and the durations, quantities,
 * histogram-count and therapy DAOs read or write rows under that id. Schema creation and upgrades
 * run as static calls on a connection. Upgrades from version 9 or older also migrate the old
 * statistic table.
 */
#include "Storage/Statistics/StatisticDaos.h"

#include "Sql/DatabaseConnection.h"
#include "Storage/RowReading.h"
#include "Storage/Statistics/StatisticDataConversionDao.h"
#include "../Transaction.h"
#include "Utilities/Logger.h"

#include <optional>
#include <utility>

namespace Storage {

StatisticDaos::StatisticDaos(const std::shared_ptr<sql::DatabaseConnection>& connection_)
    : connection(connection_)
    , scopeDao(connection_)
    , durationsDao(connection_)
    , quantitiesDao(connection_)
    , histogramCountsDao(connection_)
    , histogramBucketsDao(connection_)
    , therapyRecordsDao(connection_)
{
}

StatisticDaos::~StatisticDaos() = default;

void StatisticDaos::createTables(const std::shared_ptr<sql::DatabaseConnection>& connection)
{
    LOG_DEBUG << "Creating statistic tables";
    // The scope table is created first, because the durations and quantities tables declare
    // foreign keys on statistic_scope.
    inTransaction(connection, [&] {
        StatisticScopeDao::createTable(connection);
        StatisticDurationsDao::createTable(connection);
        StatisticQuantitiesDao::createTable(connection);
        StatisticHistogramCountsDao::createTable(connection);
        StatisticHistogramBucketsDao::createTable(connection);
        StatisticTherapyRecordsDao::createTable(connection);
    });
}

void StatisticDaos::updateTables(const std::shared_ptr<sql::DatabaseConnection>& connection, int version,
                                 const rtc::TimePoint& now)
{
    LOG_DEBUG << "Updating statistic tables from version " << version;
    inTransaction(connection, [&] {
        // Versions up to 9 had none of these tables, so they are created before the old table's
        // rows are converted and the old table is dropped.
        if (version <= 9) {
            createTables(connection);
            const StatisticDataConversionDao conversion(connection);
            if (conversion.statisticV9TableExists()) {
                conversion.convertStatisticDataV9ToV10(now);
                conversion.deleteStatisticV9Table();
            }
        }
        // Runs for every version, after any conversion.
        StatisticHistogramBucketsDao::updateTable(connection, version);
    });
}

statistic::Record StatisticDaos::requestRecord(const statistic::Scope& scope) const
{
    statistic::Record record;
    // Histogram buckets are read without a record id, so an unknown scope still returns a record
    // that holds the buckets and nothing else.
    histogramBucketsDao.getHistogramBuckets(record);
    const std::optional<StatisticDaosCommon::RecordId> recordId = scopeDao.getExistingRecordId(scope);
    if (recordId) {
        durationsDao.getDurations(*recordId, record);
        quantitiesDao.getQuantities(*recordId, record);
        histogramCountsDao.getHistogramCounts(*recordId, record);
        therapyRecordsDao.getTherapies(*recordId, record);
    }
    return record;
}

std::vector<statistic::Scope> StatisticDaos::requestScopes() const
{
    return scopeDao.getScopes();
}

std::uint32_t StatisticDaos::requestSession() const
{
    return scopeDao.getSession();
}

void StatisticDaos::persistRecord(const statistic::Scope& scope, const statistic::Record& record)
{
    inTransaction(connection, [&] {
        const std::optional<StatisticDaosCommon::RecordId> existing = scopeDao.getExistingRecordId(scope);
        // A scope seen for the first time gets a new record id before the four tables are written
        // under it.
        const StatisticDaosCommon::RecordId recordId = existing ? *existing : scopeDao.getNewRecordId(scope);
        durationsDao.setDurations(recordId, record);
        quantitiesDao.setQuantities(recordId, record);
        histogramCountsDao.setHistogramCounts(recordId, record);
        therapyRecordsDao.setTherapies(recordId, record);
    });
}

bool StatisticDaos::rotate(const rtc::TimePoint& now, std::uint32_t days) const
{
    return scopeDao.rotate(now, days);
}

void StatisticDaos::removeAll() const
{
    LOG_INFO << "Clear all recorded data from statistic tables";
    // Only the scope table is cleared here; the dependent tables declare ON DELETE CASCADE on
    // their scope rows.
    scopeDao.removeAll();
}

} // namespace Storage
