// Cost of reading result rows: every TEXT value is tested for the textual
// real form, so a row of texts and whole doubles is the case to watch.
#include "Sql/DatabaseConnection.h"
#include "Sql/SqlQuery.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

// Returns a filled database whose value column has no declared type, so each row holds a text id,
// a name and a bound double in that column.
std::shared_ptr<sql::DatabaseConnection> filledDatabase(int rows)
{
    // An in-memory SQLite database, opened read-write so that the table can be created and filled.
    auto db = std::make_shared<sql::DatabaseConnection>(std::string_view(":memory:"), true);
    sql::SqlQuery(db, "CREATE TABLE incidents (id INTEGER PRIMARY KEY, timestamp INTEGER, name TEXT, value, ratio REAL)",
                  false)
        .execute();
    sql::SqlQuery insert(db, "INSERT INTO incidents (timestamp, name, value, ratio) VALUES (:t, :n, :v, :r)", false);
    for (int i = 0; i < rows; ++i) {
        insert.bindParameter(":t", static_cast<long long>(i) * 1000000000LL);
        // The names cycle through seven texts, so every row has a TEXT value to test.
        insert.bindParameter(":n", std::string("AlarmPressureHigh") + std::to_string(i % 7));
        // Whole doubles are stored as "N.f" texts.
        insert.bindParameter(":v", static_cast<double>(i % 100));
        insert.bindParameter(":r", 0.25 * i);
        insert.execute();
    }
    return db;
}

void readRowsByRangeLoop(benchmark::State& state)
{
    const auto db = filledDatabase(static_cast<int>(state.range(0)));
    // The statement is prepared once. Each iteration's result dies at the end of the iteration, as
    // execute() requires before it can run again.
    sql::SqlQuery select(db, "SELECT id, timestamp, name, value, ratio FROM incidents", false);
    for (auto _ : state) {
        auto result = select.execute();
        // Each dereference builds a new SqlRecord, so every row gets its own value vector.
        for (const auto& record : result) {
            benchmark::DoNotOptimize(record.values.data());
        }
    }
    // Items are rows read, iterations times the row count.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(readRowsByRangeLoop)->Arg(1000);

void readRowsIntoOneRecord(benchmark::State& state)
{
    const auto db = filledDatabase(static_cast<int>(state.range(0)));
    sql::SqlQuery select(db, "SELECT id, timestamp, name, value, ratio FROM incidents", false);
    sql::SqlRecord record;
    for (auto _ : state) {
        auto result = select.execute();
        for (; result.hasRecord(); result.next()) {
            // Reuses the one record's storage, in contrast to the per-row records of the range
            // loop above.
            result.record(record);
            benchmark::DoNotOptimize(record.values.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(readRowsIntoOneRecord)->Arg(1000);

void textualRealTest(benchmark::State& state)
{
    // Covers a plain name, a positive and a negative textual real, a decimal that is not one, and
    // the empty text.
    const std::string texts[] = {"AlarmPressureHigh", "12345.f", "-7.f", "12.5", ""};
    for (auto _ : state) {
        for (const auto& text : texts) {
            benchmark::DoNotOptimize(sql::isTextualReal(text));
        }
    }
}
BENCHMARK(textualRealTest);

} // namespace
