/*
 * Stores each record's therapy periods as begin and end seconds of the day, keyed by recordId and
 * begin, in rows that are deleted with their scope. Writing binds every period to one writer
 * inside a transaction. Reading appends the periods to record.therapies in order of begin.
 */
#include "Storage/Statistics/StatisticTherapyRecordsDao.h"

#include "RecordTables.h"
#include "Sql/DatabaseConnection.h"
#include "../Transaction.h"
#include "Utilities/Logger.h"

#include <chrono>
#include <limits>
#include <string>

namespace Storage {

constexpr char recordTables::selectTherapiesSql[] = R"(
    SELECT      begin, end
    FROM        statistic_therapy_records
    WHERE       recordId = :recordId
    ORDER BY    begin ASC
)";

namespace {

constexpr char createTableSql[] = R"(
    CREATE TABLE statistic_therapy_records
    (
        recordId                INTEGER NOT NULL REFERENCES statistic_scope (recordId) ON DELETE CASCADE,
        begin                   INTEGER NOT NULL,
        end                     INTEGER NOT NULL,
        PRIMARY KEY(recordId ASC, begin ASC)
    )
)";

constexpr char replaceSql[] = R"(
    REPLACE INTO statistic_therapy_records
    (
        recordId,
        begin,
        end
    )
    VALUES
    (
        :recordId,
        :begin,
        :end
    )
)";

using TimeOfDay = date::hh_mm_ss<std::chrono::seconds>;

// Seconds since midnight as an integer; for example, 01:30:00 gives 5400.
long long totalSeconds(const TimeOfDay& time)
{
    return static_cast<long long>(time.to_duration().count());
}

} // namespace

std::pair<long long, long long> parseTherapiesRow(const sql::SqlRecord& row)
{
    expectColumns(row, 2);
    const long long begin = integerAt(row, 0);
    // Negative values are rejected. Neither value has an upper bound, and begin is not checked
    // against end.
    if (begin < 0) {
        violatesExpectation();
    }
    const long long end = integerAt(row, 1);
    if (end < 0) {
        violatesExpectation();
    }
    return {begin, end};
}

void recordTables::readTherapies(RecordQuery& query, StatisticDaosCommon::RecordId recordId,
                                 statistic::Record& record)
{
    query.forEachRow(recordId, [&record](const sql::SqlRecord& row) {
        const auto [begin, end] = parseTherapiesRow(row);
        // Appends to record.therapies, so periods already in the record stay in front of the new
        // ones.
        record.therapies.push_back({TimeOfDay(std::chrono::seconds(begin)), TimeOfDay(std::chrono::seconds(end))});
    });
}

StatisticTherapyRecordsDao::StatisticTherapyRecordsDao(const std::shared_ptr<sql::DatabaseConnection>& connection_)
    : connection(connection_)
{
}

StatisticTherapyRecordsDao::~StatisticTherapyRecordsDao() = default;

void StatisticTherapyRecordsDao::createTable(const std::shared_ptr<sql::DatabaseConnection>& connection)
{
    LOG_TRACE << "Creating statistic tables";
    sql::SqlQuery(connection, createTableSql, false).execute();
}

void StatisticTherapyRecordsDao::getTherapies(StatisticDaosCommon::RecordId recordId, statistic::Record& record) const
{
    RecordQuery query(connection, recordTables::selectTherapiesSql);
    recordTables::readTherapies(query, recordId, record);
}

void StatisticTherapyRecordsDao::setTherapies(StatisticDaosCommon::RecordId recordId,
                                              const statistic::Record& record) const
{
    // An empty list writes nothing and opens no transaction, so any rows already stored for the
    // record stay.
    if (record.therapies.empty()) {
        return;
    }
    inTransaction(connection, [&] {
        RecordWriter writer(connection, replaceSql, recordId);
        for (const auto& therapy : record.therapies) {
            // The key is (recordId, begin), so of two periods with the same begin, the one written
            // later replaces the earlier.
            bindInteger(writer.statement(), ":begin", totalSeconds(therapy.first));
            bindInteger(writer.statement(), ":end", totalSeconds(therapy.second));
            writer.write();
        }
    });
}

} // namespace Storage
