#pragma once

// A writable in-memory device database with the incident tables, and small
// helpers to plant rows that the writers would never produce.

#include "Sql/DatabaseTransaction.h"
#include "SqlTestSupport.h"
#include "Sql/SqlQuery.h"
#include "Storage/Incident/AlarmDao.h"
#include "Storage/ClockChanges.h"
#include "Storage/Incident/EventDao.h"
#include "Storage/Incident/IncidentProvider.h"
#include "Storage/Incident/IncidentDao.h"
#include "Storage/Incident/ParameterDao.h"
#include "Storage/StorageException.h"
#include "Storage/TimestampOffsetDao.h"
#include "Utilities/Hash.h"
#include "Utilities/Kept.h"
#include "../TableTestHelpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace incidenttest {

using namespace Storage::Incident;

constexpr long long day = 86400LL * 1000 * 1000 * 1000;

using storagetest::tick;

// Parameter ids of the fixtures' changes.
constexpr std::uint32_t activeProgram = utils::operator""_hash("ActiveProgram", 13);
constexpr std::uint32_t ipap = utils::operator""_hash("Ipap", 4);

class IncidentDatabase : public ::testing::Test {
protected:
    IncidentDatabase() : db(sqltest::openWritableMemory())
    {
        Storage::TimestampOffsetDao::createTable(db);
        IncidentDao::createTable(db);
        AlarmDao::createTables(db);
        EventDao::createTable(db);
        ParameterDao::createTable(db);
    }

    void run(const std::string& text) const
    {
        sql::SqlQuery query(db, text, false);
        query.execute();
    }

    // The first column of the first row, which must be an integer.
    long long number(const std::string& text) const
    {
        sql::SqlQuery query(db, text, false);
        const sql::SqlRecord record = query.execute().record();
        return std::get<0>(*record.values.at(0));
    }

    // "pk:timestamp:type:visibility" of every row, ascending by key.
    std::vector<std::string> incidentRows() const
    {
        sql::SqlQuery query(db, "SELECT pk, timestamp, type, visibility FROM incidents ORDER BY pk", false);
        std::vector<std::string> rows;
        for (const sql::SqlRecord& record : query.execute()) {
            std::string row;
            for (const sql::SqlValue& value : record.values) {
                row += (row.empty() ? "" : ":") + std::to_string(std::get<0>(*value));
            }
            rows.push_back(row);
        }
        return rows;
    }

    void plantIncident(long long pk, long long ticks, int type, int visibility = 1) const
    {
        run("INSERT INTO incidents VALUES (" + std::to_string(pk) + ", " + std::to_string(ticks) + ", " +
            std::to_string(type) + ", " + std::to_string(visibility) + ")");
    }

    std::shared_ptr<sql::DatabaseConnection> db;
};

// The clock changes as a loaded image hands them to its provider: read on
// first use and kept.
inline IncidentProvider::ClockSource imageClock(const std::shared_ptr<sql::DatabaseConnection>& db)
{
    auto kept = std::make_shared<utils::Kept<Storage::ClockChanges>>();
    return [db, kept]() -> const Storage::ClockChanges& {
        return kept->get([&] { return Storage::ClockChanges::read(db); });
    };
}

// The message of the StorageException that call throws; empty when it throws none.
inline std::string storageError(const std::function<void()>& call)
{
    try {
        call();
    } catch (const Storage::StorageException& error) {
        return error.what();
    }
    return {};
}

} // namespace incidenttest
