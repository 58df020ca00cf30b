/*
 * Keeps one row per statistic scope: begin and end in seconds, an optional program, a session and
 * an optional firmware version row. It hands out the recordId that the counts and therapy tables
 * reference. A lookup matches a scope on all five columns, trying each firmware row of the scope's
 * version in turn; an insert uses the last such row. Reads turn firmware rows into versions
 * through a cache that lives for one read. Rotation converts each scope's end to device ticks with
 * its session's clock offset and deletes scopes that ended more than the given number of days
 * before now.
 */
#include "Storage/Statistics/StatisticScopeDao.h"

#include "Storage/RowReading.h"
#include "Sql/DatabaseConnection.h"
#include "Storage/Statistics/FirmwareVersionDao.h"
#include "../Transaction.h"
#include "Utilities/Logger.h"

#include <chrono>
#include <map>
#include <ratio>
#include <stdexcept>
#include <string>

namespace Storage {

namespace {

constexpr char createTableSql[] = R"(
    CREATE TABLE statistic_scope
    (
        recordId                INTEGER NOT NULL PRIMARY KEY ASC,
        begin                   INTEGER NOT NULL,
        end                     INTEGER NOT NULL,
        program                 INTEGER,
        session                 INTEGER NOT NULL,
        firmwareVersionRow      INTEGER
    )
)";

constexpr char selectScopesSql[] = R"(
    SELECT  begin, end, program, session, firmwareVersionRow
    FROM    statistic_scope
)";

// The same rows with their own recordId, for reading each scope's record.
constexpr char selectStoredScopesSql[] = R"(
    SELECT  begin, end, program, session, firmwareVersionRow, recordId
    FROM    statistic_scope
)";

// IS is used instead of =, so a NULL program or firmwareVersionRow matches a bound NULL.
constexpr char selectRecordIdSql[] = R"(
    SELECT  recordId
    FROM    statistic_scope
    WHERE   begin IS :begin AND end IS :end AND program IS :program AND session IS :session AND firmwareVersionRow IS :firmwareVersionRow
)";

constexpr char insertSql[] = R"(
    INSERT INTO statistic_scope
    (
        begin,
        end,
        program,
        session,
        firmwareVersionRow
    )
    VALUES
    (
        :begin,
        :end,
        :program,
        :session,
        :firmwareVersionRow
    )
)";

constexpr char deleteSql[] = R"(
    DELETE
    FROM    statistic_scope
    WHERE   recordId = :recordId
)";

// Ordering by recordId only fixes the order in which rows are visited.
constexpr char selectRotationDataSql[] = R"(
    SELECT      recordId, end, session
    FROM        statistic_scope
    ORDER BY    recordId ASC
)";

constexpr char deleteAllSql[] = R"(
    DELETE
    FROM statistic_scope
)";

// Days as the rotation counts them, beyond the 32 bits of date::days.
using Days = std::chrono::duration<long long, std::ratio<86400>>;

// Row ids the database hands out are above 0.
StatisticDaosCommon::RecordId recordIdAt(const sql::SqlRecord& row, std::size_t column)
{
    const long long recordId = integerAt(row, column);
    // A zero or negative id is rejected instead of being returned as a record.
    if (recordId <= 0) {
        violatesExpectation();
    }
    return recordId;
}

// Columns 0 to 4 of a scope row; the caller has checked the column count.
ScopeRow scopeColumns(const sql::SqlRecord& row)
{
    ScopeRow result;
    result.begin = integerAt(row, 0);
    result.end = integerAt(row, 1);
    // A NULL program leaves result.program unset.
    if (row.values[2].has_value()) {
        result.program = integerAt<std::uint32_t>(row, 2);
    }
    result.session = integerAt<std::uint32_t>(row, 3);
    result.firmwareVersionRow = optionalIntegerAt(row, 4);
    return result;
}

statistic::DateTime dateTimeOf(long long seconds)
{
    return statistic::DateTime(statistic::Timestamp(std::chrono::seconds(seconds)));
}

long long secondsOf(const statistic::DateTime& dateTime)
{
    return dateTime.count();
}

// firmwareVersionRow is not bound here, because the lookup and the insert choose it in different
// ways.
void bindScopeValues(sql::SqlQuery& query, const statistic::Scope& scope)
{
    bindInteger(query, ":begin", secondsOf(scope.begin));
    bindInteger(query, ":end", secondsOf(scope.end));
    bindOptionalInteger(query, ":program",
                        scope.program ? std::optional<long long>(*scope.program) : std::nullopt);
    bindInteger(query, ":session", static_cast<long long>(scope.session));
}

std::optional<StatisticDaosCommon::RecordId> firstRecordId(sql::SqlQuery& query)
{
    return readFirstRow(query, parseRecordIdRow);
}

// getTicks, empty where it would throw.
std::optional<TickCount> ticksOf(long long seconds, std::uint32_t session,
                                 const std::vector<TimestampOffsetDto>& clockChanges)
{
    // Session n takes the offset of the n-th clock change, at index n-1; for example, session 2
    // with three changes uses changes[1].offset. Session 0, or a session beyond the list, uses a
    // zero offset.
    const std::chrono::nanoseconds offset =
        session >= 1 && session <= clockChanges.size() ? clockChanges[session - 1].offset : std::chrono::nanoseconds(0);
    return rtc::ticksAt(rtc::WallSeconds(std::chrono::seconds(seconds)), offset);
}

// Firmware row ids resolved once per read; most scopes share a few rows.
class VersionCache {
public:
    // The map also caches an empty result, so each firmware row id is looked up at most once per
    // read, even when it resolves to no version.
    explicit VersionCache(const std::shared_ptr<sql::DatabaseConnection>& connection) : firmware(connection) {}

    Version versionOf(const std::optional<long long>& rowId)
    {
        // A NULL row, or a row with no version, gives the default firmware version.
        if (!rowId) {
            return StatisticDaosCommon::defaultFirmwareVersion;
        }
        auto found = known.find(*rowId);
        if (found == known.end()) {
            found = known.emplace(*rowId, firmware.getVersion(*rowId)).first;
        }
        return found->second.value_or(StatisticDaosCommon::defaultFirmwareVersion);
    }

private:
    FirmwareVersionDao firmware;
    std::map<long long, std::optional<Version>> known;
};

} // namespace

ScopeRow parseScopeRow(const sql::SqlRecord& row)
{
    expectColumns(row, 5);
    return scopeColumns(row);
}

StatisticDaosCommon::RecordId parseRecordIdRow(const sql::SqlRecord& row)
{
    expectColumns(row, 1);
    return recordIdAt(row, 0);
}

// Unlike recordIdAt, the recordId here is not checked to be above zero.
RotationDataRow parseRotationDataRow(const sql::SqlRecord& row)
{
    expectColumns(row, 3);
    RotationDataRow result;
    result.recordId = integerAt(row, 0);
    result.end = integerAt(row, 1);
    result.session = integerAt<std::uint32_t>(row, 2);
    return result;
}

// Returns the count of ticks; a time out of range throws overflow_error naming the seconds.
long long getTicks(long long seconds, std::uint32_t session, const std::vector<TimestampOffsetDto>& clockChanges)
{
    if (const std::optional<TickCount> ticks = ticksOf(seconds, session, clockChanges)) {
        return ticks->time_since_epoch().count();
    }
    throw std::overflow_error("Statistic time of " + std::to_string(seconds) +
                              " seconds lies outside the device tick range");
}

StatisticScopeDao::StatisticScopeDao(const std::shared_ptr<sql::DatabaseConnection>& connection_)
    : connection(connection_)
{
}

StatisticScopeDao::~StatisticScopeDao() = default;

void StatisticScopeDao::createTable(const std::shared_ptr<sql::DatabaseConnection>& connection)
{
    LOG_TRACE << "Creating statistic scope table";
    sql::SqlQuery(connection, createTableSql, false).execute();
}

// Each call makes its own VersionCache, so cached firmware lookups are shared only within one
// read.
template <typename Row>
void StatisticScopeDao::readScopes(const std::string& text, Row&& row) const
{
    VersionCache versions(connection);
    sql::SqlQuery query(connection, text, false);
    forEachRow(query, [&row, &versions](const sql::SqlRecord& record) { row(record, versions); });
}

std::vector<statistic::Scope> StatisticScopeDao::getScopes() const
{
    std::vector<statistic::Scope> scopes;
    // The last Scope field is always left empty.
    readScopes(selectScopesSql, [&scopes](const sql::SqlRecord& record, VersionCache& versions) {
        const ScopeRow row = parseScopeRow(record);
        scopes.push_back(statistic::Scope{row.session, dateTimeOf(row.begin), dateTimeOf(row.end),
                                          versions.versionOf(row.firmwareVersionRow), row.program, std::nullopt});
    });
    return scopes;
}

std::vector<StoredScope> StatisticScopeDao::getStoredScopes() const
{
    std::vector<StoredScope> scopes;
    readScopes(selectStoredScopesSql, [&scopes](const sql::SqlRecord& record, VersionCache& versions) {
        // All six columns are checked before scopeColumns reads the first five, and the recordId
        // is taken from column 5.
        expectColumns(record, 6);
        const ScopeRow row = scopeColumns(record);
        const StatisticDaosCommon::RecordId recordId =
            recordIdAt(record, 5);
        scopes.push_back(StoredScope{statistic::Scope{row.session, dateTimeOf(row.begin), dateTimeOf(row.end),
                                                      versions.versionOf(row.firmwareVersionRow), row.program,
                                                      std::nullopt},
                                     recordId});
    });
    return scopes;
}

std::uint32_t StatisticScopeDao::getSession() const
{
    // The session is the number of clock changes. With three changes the current session is 3, and
    // ticksOf maps that session to changes[2].
    const std::vector<TimestampOffsetDto> changes = TimestampOffsetDao(connection).getAllClockChanges();
    return static_cast<std::uint32_t>(changes.size());
}

std::optional<StatisticDaosCommon::RecordId> StatisticScopeDao::getExistingRecordId(
    const statistic::Scope& scope) const
{
    const std::optional<StatisticDaosCommon::RecordId> recordId = getRecordIdFromDB(scope);
    if (recordId) {
        LOG_TRACE << "Found existing record with id " << *recordId;
    }
    return recordId;
}

std::optional<StatisticDaosCommon::RecordId> StatisticScopeDao::getRecordIdFromDB(const statistic::Scope& scope) const
{
    sql::SqlQuery query(connection, selectRecordIdSql, false);
    bindScopeValues(query, scope);
    // A version can have several firmware rows; they are tried in order and the first match wins.
    // When the version has no row, only scopes stored with a NULL row match.
    const std::vector<long long> firmwareRows = FirmwareVersionDao(connection).getRows(scope.version);
    if (firmwareRows.empty()) {
        bindOptionalInteger(query, ":firmwareVersionRow", std::nullopt);
        return firstRecordId(query);
    }
    for (const long long firmwareRow : firmwareRows) {
        // The same prepared query is reused, with only the firmware row bound again for each try.
        bindInteger(query, ":firmwareVersionRow", firmwareRow);
        if (std::optional<StatisticDaosCommon::RecordId> recordId = firstRecordId(query)) {
            return recordId;
        }
    }
    return std::nullopt;
}

StatisticDaosCommon::RecordId StatisticScopeDao::getNewRecordId(const statistic::Scope& scope) const
{
    const StatisticDaosCommon::RecordId recordId = createNewRecordInDB(scope);
    LOG_TRACE << "Created new record with id " << recordId;
    return recordId;
}

StatisticDaosCommon::RecordId StatisticScopeDao::createNewRecordInDB(const statistic::Scope& scope) const
{
    // The new scope takes the last firmware row of its version, or NULL when the version has none.
    const std::vector<long long> firmwareRows = FirmwareVersionDao(connection).getRows(scope.version);
    sql::SqlQuery query(connection, insertSql, false);
    bindScopeValues(query, scope);
    bindOptionalInteger(query, ":firmwareVersionRow",
                        firmwareRows.empty() ? std::nullopt : std::optional<long long>(firmwareRows.back()));
    sql::SqlQuery::Result result = query.execute();
    // The inserted row id is the new recordId.
    return result.insertedRowId();
}

// The counts and therapy tables declare ON DELETE CASCADE on recordId, so their rows for this
// scope go with it.
void StatisticScopeDao::deleteRecordFromDB(StatisticDaosCommon::RecordId recordId) const
{
    sql::SqlQuery query(connection, deleteSql, false);
    bindInteger(query, ":recordId", recordId);
    query.execute();
}

// Returns true when at least one scope was deleted. For example, with days = 30 the span is 30 ×
// 86400 s in nanoseconds, and a scope whose end in ticks lies before now minus that span is
// deleted.
bool StatisticScopeDao::rotate(const rtc::TimePoint& now, std::uint32_t days) const
{
    return inTransaction(connection, [&] {
        const std::vector<TimestampOffsetDto> changes = TimestampOffsetDao(connection).getAllClockChanges();
        // A threshold before the first representable tick keeps every scope.
        const std::optional<std::chrono::nanoseconds> span = rtc::checkedCast<std::chrono::nanoseconds>(Days(days));
        // Also empty when the number of days does not fit in nanoseconds; then no row is read and
        // nothing is deleted.
        const std::optional<TickCount> threshold =
            span ? rtc::checkedSubtract(now.ticks(), *span) : std::optional<TickCount>();
        unsigned long long deleted = 0;
        if (threshold) {
            sql::SqlQuery query(connection, selectRotationDataSql, false);
            forEachRow(query, [&](const sql::SqlRecord& record) {
                const RotationDataRow row = parseRotationDataRow(record);
                // Each end is converted with its own session's offset, so scopes from different
                // clock settings are compared on the same tick scale.
                const std::optional<TickCount> endTicks = ticksOf(row.end, row.session, changes);
                if (!endTicks) {
                    LOG_WARN << "Statistic record " << row.recordId
                             << " ends outside the device tick range and is kept";
                    return;
                }
                if (*endTicks < *threshold) {
                    deleteRecordFromDB(row.recordId);
                    ++deleted;
                }
            });
        }
        LOG_DEBUG << "Deleted " << deleted << " records during statistic data rotation";
        // inTransaction passes this value back as the result of rotate.
        return deleted > 0;
    });
}

void StatisticScopeDao::removeAll() const
{
    // Runs without its own transaction; dependent rows go through the cascade on recordId.
    sql::SqlQuery(connection, deleteAllSql, false).execute();
}

} // namespace Storage
