// Converting many tick counts: one query per tick against the clock changes
// read once and searched. Reported per conversion, for a growing number of
// clock changes in the table.
#include "SqlTestSupport.h"
#include "Storage/ClockChanges.h"
#include "Storage/TimestampOffsetDao.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Builds a table of `changes` rows where row i has timestamp i * 1000 and offset i, so 10 changes
// span timestamps 0 to 9000.
std::shared_ptr<sql::DatabaseConnection> databaseWith(long long changes)
{
    // All inserts run inside one transaction, between BEGIN and COMMIT.
    std::string sql = "CREATE TABLE timestampOffsets (timestamp INTEGER PRIMARY KEY ASC, offset INTEGER NOT NULL);"
                      "BEGIN;";
    for (long long i = 0; i < changes; ++i) {
        sql += "INSERT INTO timestampOffsets VALUES (" + std::to_string(i * 1000) + ", " + std::to_string(i) + ");";
    }
    sql += "COMMIT;";
    return sqltest::openImage(sqltest::imageFrom(sql));
}

void QueryPerTick(benchmark::State& state)
{
    const long long changes = state.range(0);
    Storage::TimestampOffsetDao dao(databaseWith(changes));
    long long tick = 0;
    for (auto _ : state) {
        // Each iteration sends its own query through the DAO.
        benchmark::DoNotOptimize(dao.reconstructTimepoint(TickCount(std::chrono::nanoseconds(tick))));
        // Steps by 7919 and wraps at changes * 1000, so the ticks jump around the covered span
        // instead of running in order: with 10 changes the ticks are 0, 7919, 5838 (15838 -
        // 10000), and so on.
        tick = (tick + 7919) % (changes * 1000);
    }
    // Counts one item per iteration, so the rate is reported per conversion.
    state.SetItemsProcessed(state.iterations());
}

void ReadOnceAndSearch(benchmark::State& state)
{
    const long long changes = state.range(0);
    // The table is read once, before the timing loop, so only the search in at() is timed.
    const Storage::ClockChanges clock = Storage::ClockChanges::read(databaseWith(changes));
    long long tick = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(clock.at(TickCount(std::chrono::nanoseconds(tick))));
        tick = (tick + 7919) % (changes * 1000);
    }
    state.SetItemsProcessed(state.iterations());
}

// Runs the benchmark with 10, 100, 1000 and 10000 clock changes.
BENCHMARK(QueryPerTick)->RangeMultiplier(10)->Range(10, 10000);
BENCHMARK(ReadOnceAndSearch)->RangeMultiplier(10)->Range(10, 10000);

} // namespace
