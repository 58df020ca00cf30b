/*
 * Builds the databases shared by the statistic tests: a writable in-memory database with the
 * statistic tables, the firmware versions and the clock changes. Helpers turn seconds into
 * DateTimes, build scopes with default fields and count the rows of a table.
 */
#pragma once

#include "Sql/DatabaseConnection.h"
#include "Sql/SqlQuery.h"
#include "SqlTestSupport.h"
#include "../TableTestHelpers.h"
#include "Storage/StorageException.h"
#include "Storage/Statistics/FirmwareVersionDao.h"
#include "Storage/Statistics/StatisticDaos.h"
#include "Storage/TimestampOffsetDao.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace stattest {

using storagetest::refused;
using storagetest::run;

// A writable device database with the statistic tables, the firmware
// versions and the clock changes.
inline std::shared_ptr<sql::DatabaseConnection> deviceDatabase()
{
    auto connection = sqltest::openWritableMemory();
    Storage::StatisticDaos::createTables(connection);
    Storage::FirmwareVersionDao::createTable(connection, 10);
    Storage::TimestampOffsetDao::createTable(connection);
    return connection;
}

inline statistic::DateTime at(long long seconds)
{
    // Seconds since the epoch as a statistic DateTime.
    return statistic::DateTime(statistic::Timestamp(std::chrono::seconds(seconds)));
}

inline statistic::Scope scope(long long begin, long long end, std::optional<std::uint32_t> program = std::nullopt,
                              std::uint32_t session = 0, Version version = {1, 1, 1})
{
    // By default the program is absent, the session 0 and the version 1.1.1, which is also what a
    // scope without a readable firmware row reads as.
    return statistic::Scope{session, at(begin), at(end), version, program, std::nullopt};
}

inline long long countRows(const std::shared_ptr<sql::DatabaseConnection>& connection, const std::string& table)
{
    // The table text is pasted after FROM, so callers can append a WHERE clause, as one test does.
    sql::SqlQuery query(connection, "SELECT COUNT(*) FROM " + table, false);
    return std::get<0>(*query.execute().record().values.at(0));
}

} // namespace stattest
