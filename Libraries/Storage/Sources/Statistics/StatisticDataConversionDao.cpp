/*
 * Migrates the version 9 statistic table, one row per start time with usage seconds for four
 * programs, into the scope-and-durations layout. The caller checks statisticV9TableExists, runs
 * convertStatisticDataV9ToV10 with the current time, then drops the old table with
 * deleteStatisticV9Table. Only rows that start within the last 366 days are read. Each positive
 * program duration is added to the usage duration of a per-day, per-program scope in the current
 * session, and the scope record is created when it is missing.
 */
#include "Storage/Statistics/StatisticDataConversionDao.h"

#include "Sql/DatabaseConnection.h"
#include "Statistic/Record.h"
#include "Statistic/Samples.h"
#include "Storage/RowReading.h"
#include "Storage/Statistics/StatisticDaosCommon.h"
#include "Storage/Statistics/StatisticDurationsDao.h"
#include "Storage/Statistics/StatisticScopeDao.h"
#include "../Transaction.h"
#include "Time/Calendar.h"
#include "Utilities/Logger.h"

#include <date/date.h>

#include <chrono>
#include <optional>
#include <string>

namespace Storage {

namespace {

constexpr char selectTableSql[] = "SELECT name FROM sqlite_master WHERE type='table' AND name='statistic'";

constexpr char dropTableSql[] = "DROP TABLE statistic";

constexpr char countRowsSql[] = "SELECT COUNT(*) FROM statistic";

constexpr char selectRowsSql[] = R"(
    SELECT      startDt, durationInP1, durationInP2, durationInP3, durationInP4
    FROM        statistic
    WHERE       startDt >= :startDtLowerThreshold AND startDt < :startDtUpperThreshold
    ORDER BY    startDt ASC
)";

// How far back the conversion reads: a year and a day.
constexpr std::chrono::nanoseconds conversionSpan = date::days(366);

// The wall-clock time as its quoted JSON text.
std::string quotedDateTime(const rtc::Timestamp& time)
{
    return "\"" + rtc::toString<std::chrono::seconds>(time, "%FT%T") + "\"";
}

} // namespace

// All five columns must be non-NULL integers, or StorageException is thrown.
std::array<long long, 5> parseStatisticV9Row(const sql::SqlRecord& row)
{
    expectColumns(row, 5);
    std::array<long long, 5> values{};
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = integerAt(row, i);
    }
    return values;
}

statistic::Period<statistic::DateTime> getPeriodV9(long long nanoseconds)
{
    // startDt is read as nanoseconds since the epoch and truncated to whole seconds.
    const statistic::DateTime instant{
        statistic::Timestamp(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::nanoseconds(nanoseconds)))};
    // Subtracting the time of day gives that day's midnight; e.g. an instant 36 hours past the
    // epoch yields the period from hour 24 to hour 48.
    const statistic::DateTime midnight = instant - instant.time().to_duration();
    return {midnight, midnight + date::days(1)};
}

StatisticDataConversionDao::StatisticDataConversionDao(const std::shared_ptr<sql::DatabaseConnection>& connection_)
    : connection(connection_)
{
}

StatisticDataConversionDao::~StatisticDataConversionDao() = default;

bool StatisticDataConversionDao::statisticV9TableExists() const
{
    // A row in sqlite_master named statistic means the old table is still present.
    sql::SqlQuery query(connection, selectTableSql, false);
    return query.execute().hasRecord();
}

void StatisticDataConversionDao::deleteStatisticV9Table() const
{
    sql::SqlQuery(connection, dropTableSql, false).execute();
}

void StatisticDataConversionDao::convertStatisticDataV9ToV10(const rtc::TimePoint& now) const
{
    inTransaction(connection, [&] {
        const StatisticScopeDao scopes(connection);
        const StatisticDurationsDao durations(connection);
        // Every converted scope goes into the current session read from the scope table.
        const std::uint32_t session = scopes.getSession();
        const rtc::Timestamp upper = now.timestamp();
        // The window runs from now minus 366 days up to but excluding now, matching the half-open
        // comparison in selectRowsSql.
        const rtc::Timestamp lower = rtc::saturatedSubtract(upper, conversionSpan);
        LOG_DEBUG << "Statistic data conversion interval: " << quotedDateTime(lower) << " till "
                  << quotedDateTime(upper);

        sql::SqlQuery query(connection, selectRowsSql, false);
        bindInteger(query, ":startDtLowerThreshold", lower.time_since_epoch().count());
        bindInteger(query, ":startDtUpperThreshold", upper.time_since_epoch().count());
        unsigned long long generated = 0;
        unsigned long long rowsRead = 0;
        forEachRow(query, [&](const sql::SqlRecord& record) {
            const std::array<long long, 5> row = parseStatisticV9Row(record);
            const statistic::Period<statistic::DateTime> day = getPeriodV9(row[0]);
            ++rowsRead;
            // Program n takes column n, durationInP1 to durationInP4.
            for (std::uint32_t program = 1; program <= 4; ++program) {
                const std::chrono::seconds therapy(row[program]);
                // Zero or negative durations create no scope.
                if (therapy <= std::chrono::seconds(0)) {
                    continue;
                }
                const statistic::Scope scope{session, day.first, day.second,
                                             StatisticDaosCommon::defaultFirmwareVersion, program, std::nullopt};
                statistic::Record stored;
                StatisticDaosCommon::RecordId recordId = 0;
                // Rows of the same day and program merge: two rows with 600 and 300 seconds for
                // program 2 end in one record holding 900.
                if (const std::optional<StatisticDaosCommon::RecordId> existing = scopes.getExistingRecordId(scope)) {
                    recordId = *existing;
                    // Only durations are loaded, so setDurations rewrites just those entries.
                    durations.getDurations(recordId, stored);
                    // Sums beyond 64 bits are refused, and the conversion with them.
                    statistic::increment(stored.durations[statistic::Durations::usageDuration], therapy);
                } else {
                    ++generated;
                    recordId = scopes.getNewRecordId(scope);
                    stored.durations[statistic::Durations::usageDuration] = therapy;
                }
                durations.setDurations(recordId, stored);
            }
        });
        LOG_DEBUG << "Generated " << generated << " records during statistic data conversion";

        // Rows outside the interval are dropped with the table; say how many.
        sql::SqlQuery count(connection, countRowsSql, false);
        // An empty result counts as zero rows.
        const long long total = readFirstRow(count, [](const sql::SqlRecord& record) {
                                    expectColumns(record, 1);
                                    return integerAt(record, 0);
                                }).value_or(0);
        LOG_DEBUG << "Skipped " << (static_cast<unsigned long long>(total) - rowsRead)
                  << " rows of the older statistic table outside the conversion interval";
    });
}

} // namespace Storage
