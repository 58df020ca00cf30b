#pragma once

#include "Sql/SqlQuery.h"
#include "Statistic/DateTime.h"
#include "Time/TimePoint.h"

#include <array>
#include <memory>

namespace sql {
class DatabaseConnection;
}

namespace Storage {

// startDt and the therapy seconds of programs 1 to 4 of one row of the older
// table; throws StorageException unless all five are integers.
std::array<long long, 5> parseStatisticV9Row(const sql::SqlRecord& row);

// The calendar day holding the wall-clock instant (nanoseconds since 1970):
// from its midnight to the next.
statistic::Period<statistic::DateTime> getPeriodV9(long long nanoseconds);

// Carries the older single statistic table (schema 9 and lower) over into
// scopes per day and program with their usage duration.
class StatisticDataConversionDao {
public:
    explicit StatisticDataConversionDao(const std::shared_ptr<sql::DatabaseConnection>& connection);
    virtual ~StatisticDataConversionDao();

    bool statisticV9TableExists() const;
    // Converts the rows of the 366 days before now, in one transaction.
    // Rows of the same day and program add up in one scope.
    void convertStatisticDataV9ToV10(const rtc::TimePoint& now) const;
    void deleteStatisticV9Table() const;

private:
    std::shared_ptr<sql::DatabaseConnection> connection;
};

} // namespace Storage
