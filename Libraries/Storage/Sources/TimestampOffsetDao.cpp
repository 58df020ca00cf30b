/*
 * Stores clock changes as rows of a tick count and a wall-clock offset, both in nanoseconds, keyed
 * by the tick count, and reads them back. Writers bind each value's nanosecond count to a named
 * parameter. Readers turn each two-column row into a TimestampOffsetDto through
 * getTimestampOffsetDto. A tick's wall-clock time comes from the newest change at or before that
 * tick: queryLowerBound fetches that row and reconstructTimepoint applies its offset. The table
 * made by createTable must exist before any other call runs.
 */
#include "Storage/TimestampOffsetDao.h"

#include "Sql/DatabaseConnection.h"
#include "Storage/ClockChanges.h"
#include "Storage/RowReading.h"

#include <string>

namespace Storage {

namespace {

// The tick count is the primary key, so it is unique: a second insert at the same tick fails
// instead of adding a row.
constexpr char createTableSql[] = R"(
    CREATE TABLE timestampOffsets
    (
        timestamp   INTEGER PRIMARY KEY ASC,
        offset      INTEGER NOT NULL
    )
)";

constexpr char insertSql[] = R"(
    INSERT INTO timestampOffsets
    (
        timestamp,
        offset
    )
    VALUES
    (
        :timestamp,
        :offset
    )
)";

// Selects the change in force at :timestamp. With rows at 1000 and 2000, tick 1999 selects 1000
// and tick 2000 selects 2000; a tick before every row selects nothing.
constexpr char selectLowerBoundSql[] = R"(
    SELECT      timestamp, offset
    FROM        timestampOffsets
    WHERE       timestampOffsets.timestamp <= :timestamp
    ORDER BY    timestampOffsets.timestamp DESC
    LIMIT       1
)";

constexpr char selectAllSql[] = R"(
    SELECT      timestamp, offset
    FROM        timestampOffsets
    ORDER BY    timestamp ASC
)";

} // namespace

void bindInsertIntoTimestampOffsets(sql::SqlQuery& query, const TickCount& ticks, const std::chrono::nanoseconds& offset)
{
    bindInteger(query, ":timestamp", ticks.time_since_epoch().count());
    bindInteger(query, ":offset", offset.count());
}

void bindSelectLowerBoundTimestampOffset(sql::SqlQuery& query, const TickCount& ticks)
{
    bindInteger(query, ":timestamp", ticks.time_since_epoch().count());
}

// The column count is checked before reading. Column 0 becomes the tick count and column 1 the
// offset, both as nanoseconds.
TimestampOffsetDto getTimestampOffsetDto(const sql::SqlRecord& record)
{
    expectColumns(record, 2);
    return TimestampOffsetDto{TickCount(std::chrono::nanoseconds(integerAt(record, 0))),
                              std::chrono::nanoseconds(integerAt(record, 1))};
}

TimestampOffsetDao::TimestampOffsetDao(const std::shared_ptr<sql::DatabaseConnection>& connection_)
    : connection(connection_)
{
}

TimestampOffsetDao::~TimestampOffsetDao() = default;

void TimestampOffsetDao::createTable(const std::shared_ptr<sql::DatabaseConnection>& connection)
{
    sql::SqlQuery query(connection, createTableSql, false);
    query.execute();
}

void TimestampOffsetDao::insert(const rtc::TimePoint& timePoint)
{
    insertTimestampOffset(timePoint.ticks(), timePoint.offset());
}

TimestampOffsetDto TimestampOffsetDao::queryLowerBound(const TickCount& ticks)
{
    sql::SqlQuery query(connection, selectLowerBoundSql, true);
    bindSelectLowerBoundTimestampOffset(query, ticks);
    // When no change lies at or before the tick, a default-constructed DTO stands in, so the
    // caller gets that DTO's default offset rather than an error.
    return readFirstRow(query, getTimestampOffsetDto).value_or(TimestampOffsetDto{});
}

rtc::TimePoint TimestampOffsetDao::reconstructTimepoint(const TickCount& ticks)
{
    const TimestampOffsetDto change = queryLowerBound(ticks);
    // Only the found change's offset is used; its own tick count plays no part in the result.
    return ClockChanges::timePointAt(ticks, change.offset);
}

std::vector<TimestampOffsetDto> TimestampOffsetDao::getAllClockChanges()
{
    sql::SqlQuery query(connection, selectAllSql, true);
    return readAllRows(query, getTimestampOffsetDto);
}

void TimestampOffsetDao::insertTimestampOffset(const TickCount& ticks, const std::chrono::nanoseconds& offset)
{
    // Called from insert with the time point's tick count and offset.
    sql::SqlQuery query(connection, insertSql, true);
    bindInsertIntoTimestampOffsets(query, ticks, offset);
    query.execute();
}

} // namespace Storage
