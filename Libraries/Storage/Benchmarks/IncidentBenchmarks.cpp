// The visible-incident page is one statement over the rows: its cost should
// grow with the rows like a plain SQLite scan of the same rows does.
#include "AllocationCounter.h"
#include "SqlTestSupport.h"
#include "Sql/SqlQuery.h"
#include "Storage/Incident/IncidentDao.h"
#include "Storage/TimestampOffsetDao.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <string>

namespace {

// Every 50th row a day change, the others alarms, events and parameter
// changes in turn.
std::string fillSql(long long rows)
{
    return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(rows) +
           ") INSERT INTO incidents SELECT i, i * 1000, CASE WHEN i % 50 = 1 THEN 8 WHEN i % 3 = 0 THEN 1"
           " WHEN i % 3 = 1 THEN 2 ELSE 4 END, 1 FROM n";
}

const char* const createSql = "CREATE TABLE incidents (pk INTEGER PRIMARY KEY ASC, timestamp INTEGER NOT NULL,"
                              " type INTEGER NOT NULL, visibility INTEGER NOT NULL)";

void queryVisibleAlarms(benchmark::State& state)
{
    const auto db = sqltest::openWritableMemory();
    Storage::TimestampOffsetDao::createTable(db);
    Storage::Incident::IncidentDao::createTable(db);
    sql::SqlQuery(db, fillSql(state.range(0)), false).execute();
    Storage::Incident::IncidentDao dao(db);

    std::size_t rows = 0;
    const std::size_t allocations = benchsupport::allocationCount();
    for (auto _ : state) {
        const auto page = dao.queryVisible(Storage::Incident::IncidentType::Alarm, 0, 4294967295u);
        rows = page.size();
        benchmark::DoNotOptimize(page.data());
    }
    benchsupport::reportAllocations(state, allocations);
    state.counters["rows"] = static_cast<double>(rows);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(queryVisibleAlarms)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMicrosecond);

// Plain SQLite stepping through the rows of one statement and reading their
// four columns; a page statement gets every row.
void scanWithPlainSqlite(benchmark::State& state, const std::string& text)
{
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, createSql, nullptr, nullptr, nullptr);
    sqlite3_exec(db, fillSql(state.range(0)).c_str(), nullptr, nullptr, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, text.c_str(), -1, &statement, nullptr);
    sqlite3_bind_int64(statement, sqlite3_bind_parameter_index(statement, ":limit"), 4294967295LL);
    sqlite3_bind_int64(statement, sqlite3_bind_parameter_index(statement, ":offset"), 0);
    for (auto _ : state) {
        long long sum = 0;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            for (int column = 0; column < 4; ++column) {
                sum += sqlite3_column_int64(statement, column);
            }
        }
        sqlite3_reset(statement);
        benchmark::DoNotOptimize(sum);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The floor: the visible alarm and day-change rows without the day-change rule.
void plainSqliteScan(benchmark::State& state)
{
    scanWithPlainSqlite(state, "SELECT pk, timestamp, type, visibility FROM incidents"
                               " WHERE type IN (1, 8) AND visibility = 1 ORDER BY pk");
}
BENCHMARK(plainSqliteScan)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMicrosecond);

// The page statement itself: what the day-change rule costs, apart from the
// row reading of the library.
void plainSqlitePageStatement(benchmark::State& state)
{
    scanWithPlainSqlite(state, Storage::Incident::dmlSelectRangeOfTypes(Storage::Incident::IncidentType::Alarm));
}
BENCHMARK(plainSqlitePageStatement)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMicrosecond);

} // namespace
