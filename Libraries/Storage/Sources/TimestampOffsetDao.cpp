#include "Storage/TimestampOffsetDao.h"

#include "Sql/DatabaseConnection.h"

#include <string>
#include <variant>

namespace Storage {

namespace {

const std::string createTableSql = R"(
    CREATE TABLE timestampOffsets
    (
        timestamp   INTEGER PRIMARY KEY ASC,
        offset      INTEGER NOT NULL
    )
)";

const std::string insertSql = R"(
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

const std::string selectLowerBoundSql = R"(
    SELECT      timestamp, offset
    FROM        timestampOffsets
    WHERE       timestampOffsets.timestamp <= :timestamp
    ORDER BY    timestampOffsets.timestamp DESC
    LIMIT       1
)";

const std::string selectAllSql = R"(
    SELECT      timestamp, offset
    FROM        timestampOffsets
    ORDER BY    timestamp ASC
)";

sql::SqlValue integerValue(long long value)
{
    return sql::SqlValue(std::in_place, std::in_place_index<0>, value);
}

// A stored integer, never a REAL or a textual real that would read as one.
long long integerOf(const sql::SqlValue& value)
{
    if (!value.has_value() || value->index() != 0) {
        throw StorageException("Predicate violates expectation");
    }
    return std::get<0>(*value);
}

} // namespace

void bindInsertIntoTimestampOffsets(sql::SqlQuery& query, const TickCount& ticks, const std::chrono::nanoseconds& offset)
{
    query.bindParameter(":timestamp", integerValue(ticks.time_since_epoch().count()));
    query.bindParameter(":offset", integerValue(offset.count()));
}

void bindSelectLowerBoundTimestampOffset(sql::SqlQuery& query, const TickCount& ticks)
{
    query.bindParameter(":timestamp", integerValue(ticks.time_since_epoch().count()));
}

TimestampOffsetDto getTimestampOffsetDto(const sql::SqlRecord& record)
{
    if (record.values.size() != 2) {
        throw StorageException("Predicate violates expectation");
    }
    const long long ticks = integerOf(record.values[0]);
    const long long offset = integerOf(record.values[1]);
    return TimestampOffsetDto{TickCount(std::chrono::nanoseconds(ticks)), std::chrono::nanoseconds(offset)};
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
    const sql::SqlQuery::Result result = query.execute();
    if (result.hasRecord()) {
        return getTimestampOffsetDto(result.record());
    }
    return TimestampOffsetDto{};
}

rtc::TimePoint TimestampOffsetDao::reconstructTimepoint(const TickCount& ticks)
{
    const TimestampOffsetDto change = queryLowerBound(ticks);
    return rtc::TimePoint::reconstructHistoricTimePoint(ticks, change.offset);
}

std::vector<TimestampOffsetDto> TimestampOffsetDao::getAllClockChanges()
{
    sql::SqlQuery query(connection, selectAllSql, true);
    sql::SqlQuery::Result result = query.execute();
    std::vector<TimestampOffsetDto> changes;
    sql::SqlRecord record;
    while (result.hasRecord()) {
        result.record(record);
        changes.push_back(getTimestampOffsetDto(record));
        result.next();
    }
    return changes;
}

void TimestampOffsetDao::insertTimestampOffset(const TickCount& ticks, const std::chrono::nanoseconds& offset)
{
    sql::SqlQuery query(connection, insertSql, true);
    bindInsertIntoTimestampOffsets(query, ticks, offset);
    query.execute();
}

} // namespace Storage
