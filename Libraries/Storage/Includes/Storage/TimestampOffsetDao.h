#pragma once

#include "Sql/SqlQuery.h"
#include "Storage/StorageException.h"
#include "Time/TimePoint.h"

#include <chrono>
#include <memory>
#include <vector>

namespace sql {
class DatabaseConnection;
}

namespace Storage {

// One change of the device's wall-clock setting: from tick `timestamp` on,
// wall-clock time is tick + `offset`.
struct TimestampOffsetDto {
    TickCount timestamp{};
    std::chrono::nanoseconds offset{0};
};

void bindInsertIntoTimestampOffsets(sql::SqlQuery& query, const TickCount& ticks, const std::chrono::nanoseconds& offset);
void bindSelectLowerBoundTimestampOffset(sql::SqlQuery& query, const TickCount& ticks);
// Throws StorageException unless the row is exactly two 64-bit integers.
TimestampOffsetDto getTimestampOffsetDto(const sql::SqlRecord& record);

// Reader (and, on a writable connection, writer) of the clock changes in
// table timestampOffsets.
class TimestampOffsetDao {
public:
    explicit TimestampOffsetDao(const std::shared_ptr<sql::DatabaseConnection>& connection);
    virtual ~TimestampOffsetDao();

    static void createTable(const std::shared_ptr<sql::DatabaseConnection>& connection);

    virtual void insert(const rtc::TimePoint& timePoint);
    // The newest change at or before ticks; {0, 0} when there is none.
    virtual TimestampOffsetDto queryLowerBound(const TickCount& ticks);
    // ticks with the offset in force at ticks (0 before the first change).
    virtual rtc::TimePoint reconstructTimepoint(const TickCount& ticks);
    // Every change, ascending by tick count.
    virtual std::vector<TimestampOffsetDto> getAllClockChanges();
    virtual void insertTimestampOffset(const TickCount& ticks, const std::chrono::nanoseconds& offset);

private:
    std::shared_ptr<sql::DatabaseConnection> connection;
};

} // namespace Storage
