/*
 * Records data-recording intervals as rows of a begin tick, an optional end tick and a hidden
 * flag. start opens a row with no end, stop closes every open row at one end tick, and hideAll
 * marks every row hidden. Reads go through queryAll, ordered by begin, which latestEnd scans.
 */
#include "Storage/Statistics/DataRecordingDao.h"

#include "Storage/RowReading.h"
#include "Sql/DatabaseConnection.h"

#include <string>

namespace Storage {

namespace {

constexpr char createTableSql[] = R"(
    CREATE TABLE recordings
    (
        begin   INTEGER PRIMARY KEY ASC,
        end     INTEGER,
        hidden  BOOLEAN NOT NULL DEFAULT false
    )
)";

constexpr char insertSql[] = R"(
    INSERT INTO recordings
    (
        begin
    )
    VALUES
    (
        :begin
    )
)";

constexpr char stopSql[] = R"(
    UPDATE  recordings
    SET     end = :end
    WHERE   end IS NULL
)";

constexpr char hideAllSql[] = R"(
    UPDATE  recordings
    SET     hidden = true
)";

constexpr char selectAllSql[] = R"(
    SELECT      begin, end, hidden
    FROM        recordings
    ORDER BY    begin ASC
)";

TickCount tickOf(long long value)
{
    return TickCount(std::chrono::nanoseconds(value));
}

} // namespace

void bindInsertIntoRecordings(sql::SqlQuery& query, const TickCount& begin)
{
    bindInteger(query, ":begin", begin.time_since_epoch().count());
}

void bindUpdateEndOfActiveRecordings(sql::SqlQuery& query, const TickCount& end)
{
    bindInteger(query, ":end", end.time_since_epoch().count());
}

DataRecordingDto getDataRecordingDto(const sql::SqlRecord& record)
{
    expectColumns(record, 3);
    DataRecordingDto dto;
    dto.begin = tickOf(integerAt(record, 0));
    if (const std::optional<long long> end = optionalIntegerAt(record, 1)) {
        dto.end = tickOf(*end);
    }
    // A stored true reads as 1; any other integer reads as not hidden, and a non-integer throws.
    dto.hidden = integerAt(record, 2) == 1;
    return dto;
}

DataRecordingDao::DataRecordingDao(const std::shared_ptr<sql::DatabaseConnection>& connection_)
    : connection(connection_)
{
}

DataRecordingDao::~DataRecordingDao() = default;

void DataRecordingDao::createTable(const std::shared_ptr<sql::DatabaseConnection>& connection)
{
    sql::SqlQuery(connection, createTableSql, false).execute();
}

void DataRecordingDao::start(const TickCount& begin)
{
    // begin is the primary key, so starting twice at the same tick makes the insert fail on that
    // constraint.
    sql::SqlQuery query(connection, insertSql, false);
    bindInsertIntoRecordings(query, begin);
    query.execute();
}

void DataRecordingDao::stop(const TickCount& end)
{
    // Only rows whose end is NULL change: a second stop finds none, and two starts without a stop
    // are both closed at the same tick.
    sql::SqlQuery query(connection, stopSql, false);
    bindUpdateEndOfActiveRecordings(query, end);
    query.execute();
}

void DataRecordingDao::hideAll()
{
    sql::SqlQuery(connection, hideAllSql, true).execute();
}

std::vector<DataRecordingDto> DataRecordingDao::queryAll() const
{
    sql::SqlQuery query(connection, selectAllSql, true);
    return readAllRows(query, getDataRecordingDto);
}

TickCount DataRecordingDao::latestEnd() const
{
    const std::vector<DataRecordingDto> recordings = queryAll();
    // Goes from the latest begin backwards, so the result is the end of the latest-begun closed
    // recording: begins 10 (end 20) and 30 (no end) give 20.
    for (auto it = recordings.rbegin(); it != recordings.rend(); ++it) {
        if (it->end) {
            return *it->end;
        }
    }
    // With no closed recording the default TickCount, zero ticks since its epoch, comes back.
    return TickCount{};
}

} // namespace Storage
