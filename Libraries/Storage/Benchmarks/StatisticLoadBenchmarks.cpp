// Cost of reading every statistic scope with its record from a database
// image, as loadDb does, against plain SQLite calls that deserialize the same
// image and step through the same rows. Reported per scope, so linear growth
// shows as a flat figure from 1,000 to 20,000 scopes.
#include "AllocationCounter.h"
#include "Sql/DatabaseConnection.h"
#include "SqlTestSupport.h"
#include "Statistic/Record.h"
#include "Storage/Statistics/StatisticDaos.h"
#include "Storage/Statistics/StatisticHistogramBucketsDao.h"
#include "StorageTestSupport/DeviceSchema.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {



void check(int rc, sqlite3* db)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        throw std::runtime_error(sqlite3_errmsg(db));
    }
}

sqlite3_stmt* prepare(sqlite3* db, const char* text)
{
    sqlite3_stmt* statement = nullptr;
    check(sqlite3_prepare_v2(db, text, -1, &statement, nullptr), db);
    return statement;
}

void runOnce(sqlite3_stmt* statement, sqlite3* db)
{
    check(sqlite3_step(statement), db);
    sqlite3_reset(statement);
}

// A device image of `scopes` days of one program each: two durations, two
// quantities, all seventeen histograms (a few points in use each, every point
// in the counts text) and two therapies.
std::vector<unsigned char> buildImage(int scopes)
{
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    check(sqlite3_exec(db, (storagetest::deviceSchema + "DELETE FROM statistic_histogram_buckets;"
                               "INSERT INTO firmwareVersions VALUES (1, 1, 5, 33);").c_str(),
                       nullptr, nullptr, nullptr),
          db);
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);

    sqlite3_stmt* bucket = prepare(db, "INSERT INTO statistic_histogram_buckets VALUES (?, ?)");
    std::vector<std::pair<std::uint32_t, std::size_t>> histograms;
    for (const auto& definition : Storage::defaultHistogramBuckets()) {
        sqlite3_bind_int64(bucket, 1, definition.id);
        sqlite3_bind_text(bucket, 2, definition.buckets, -1, SQLITE_STATIC);
        runOnce(bucket, db);
        histograms.emplace_back(definition.id, Storage::histogramBucketsFromString(definition.buckets).size());
    }
    sqlite3_finalize(bucket);

    sqlite3_stmt* scope = prepare(db, "INSERT INTO statistic_scope VALUES (?, ?, ?, ?, 0, 1)");
    sqlite3_stmt* duration = prepare(db, "INSERT INTO statistic_durations VALUES (?, ?, ?)");
    sqlite3_stmt* quantity = prepare(db, "INSERT INTO statistic_quantities VALUES (?, ?, ?)");
    sqlite3_stmt* counts = prepare(db, "INSERT INTO statistic_histogram_counts VALUES (?, ?, ?)");
    sqlite3_stmt* therapy = prepare(db, "INSERT INTO statistic_therapy_records VALUES (?, ?, ?)");
    for (int i = 1; i <= scopes; ++i) {
        const long long begin = 1600000000LL + 86400LL * (i / 4);
        sqlite3_bind_int(scope, 1, i);
        sqlite3_bind_int64(scope, 2, begin);
        sqlite3_bind_int64(scope, 3, begin + 86400);
        sqlite3_bind_int(scope, 4, i % 4 + 1);
        runOnce(scope, db);
        for (const long long id : {0x564750baLL, 0xa4510602LL}) {
            sqlite3_bind_int(duration, 1, i);
            sqlite3_bind_int64(duration, 2, id);
            sqlite3_bind_int(duration, 3, 3600 + i % 600);
            runOnce(duration, db);
        }
        for (const long long id : {0x4d60c3b4LL, 0xf63a701dLL}) {
            sqlite3_bind_int(quantity, 1, i);
            sqlite3_bind_int64(quantity, 2, id);
            sqlite3_bind_int(quantity, 3, i % 50);
            runOnce(quantity, db);
        }
        for (const auto& [id, points] : histograms) {
            std::string text;
            for (std::size_t p = 0; p < points; ++p) {
                text += (p != 0 ? ";" : "") + std::to_string((p + static_cast<std::size_t>(i)) % 11 == 0 ? 120 + p : 0);
            }
            sqlite3_bind_int(counts, 1, i);
            sqlite3_bind_int64(counts, 2, id);
            sqlite3_bind_text(counts, 3, text.c_str(), -1, SQLITE_TRANSIENT);
            runOnce(counts, db);
        }
        for (const int start : {3600, 43200}) {
            sqlite3_bind_int(therapy, 1, i);
            sqlite3_bind_int(therapy, 2, start);
            sqlite3_bind_int(therapy, 3, start + 7200);
            runOnce(therapy, db);
        }
    }
    for (sqlite3_stmt* statement : {scope, duration, quantity, counts, therapy}) {
        sqlite3_finalize(statement);
    }
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    std::vector<unsigned char> image = sqltest::serializedImage(db);
    sqlite3_close(db);
    return image;
}

const std::vector<unsigned char>& image(int scopes)
{
    static std::map<int, std::vector<unsigned char>> images;
    auto found = images.find(scopes);
    if (found == images.end()) {
        found = images.emplace(scopes, buildImage(scopes)).first;
    }
    return found->second;
}

// What loadDb does between its argument test and its log line.
void loadStatistics(benchmark::State& state)
{
    const auto& bytes = image(static_cast<int>(state.range(0)));
    const std::size_t allocations = benchsupport::allocationCount();
    for (auto _ : state) {
        auto connection = std::make_shared<sql::DatabaseConnection>(bytes.data(), bytes.size());
        statistic::Records records = Storage::StatisticDaos(connection).requestRecordings();
        const auto period = statistic::period(records, statistic::Filter<statistic::Scope>{});
        benchmark::DoNotOptimize(period);
        if (records.size() != static_cast<std::size_t>(state.range(0))) {
            state.SkipWithError("scopes lost");
        }
    }
    benchsupport::reportAllocations(state, allocations);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(loadStatistics)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

// The floor: deserialize the same image and read the same rows with plain
// SQLite calls, one prepared statement per table reused for every scope.
void plainSqliteReadsTheSameRows(benchmark::State& state)
{
    const auto& bytes = image(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READONLY, nullptr);
        auto* copy = static_cast<unsigned char*>(sqlite3_malloc64(bytes.size()));
        std::memcpy(copy, bytes.data(), bytes.size());
        sqlite3_deserialize(db, "main", copy, static_cast<sqlite3_int64>(bytes.size()),
                            static_cast<sqlite3_int64>(bytes.size()),
                            SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_READONLY);
        long long sum = 0;
        sqlite3_stmt* buckets = prepare(db, "SELECT histogramId, buckets FROM statistic_histogram_buckets");
        while (sqlite3_step(buckets) == SQLITE_ROW) {
            sum += sqlite3_column_int64(buckets, 0) + sqlite3_column_bytes(buckets, 1);
        }
        sqlite3_finalize(buckets);
        sqlite3_stmt* scopes =
            prepare(db, "SELECT begin, end, program, session, firmwareVersionRow, recordId FROM statistic_scope");
        sqlite3_stmt* version = prepare(db, "SELECT major, minor, patch FROM firmwareVersions WHERE rowId = ?");
        sqlite3_stmt* perRecord[] = {
            prepare(db, "SELECT durationId, value FROM statistic_durations WHERE recordId = ?"),
            prepare(db, "SELECT quantityId, value FROM statistic_quantities WHERE recordId = ?"),
            prepare(db, "SELECT histogramId, counts FROM statistic_histogram_counts WHERE recordId = ?"),
            prepare(db, "SELECT begin, end FROM statistic_therapy_records WHERE recordId = ? ORDER BY begin ASC")};
        bool versionRead = false;
        while (sqlite3_step(scopes) == SQLITE_ROW) {
            for (int column = 0; column < 5; ++column) {
                sum += sqlite3_column_int64(scopes, column);
            }
            if (!versionRead) {
                sqlite3_bind_int64(version, 1, sqlite3_column_int64(scopes, 4));
                while (sqlite3_step(version) == SQLITE_ROW) {
                    sum += sqlite3_column_int64(version, 0);
                }
                sqlite3_reset(version);
                versionRead = true;
            }
            const sqlite3_int64 recordId = sqlite3_column_int64(scopes, 5);
            for (sqlite3_stmt* statement : perRecord) {
                sqlite3_bind_int64(statement, 1, recordId);
                while (sqlite3_step(statement) == SQLITE_ROW) {
                    sum += sqlite3_column_int64(statement, 0);
                    sum += sqlite3_column_type(statement, 1) == SQLITE_TEXT ? sqlite3_column_bytes(statement, 1)
                                                                             : sqlite3_column_int64(statement, 1);
                }
                sqlite3_reset(statement);
            }
        }
        for (sqlite3_stmt* statement : perRecord) {
            sqlite3_finalize(statement);
        }
        sqlite3_finalize(version);
        sqlite3_finalize(scopes);
        sqlite3_close(db);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(plainSqliteReadsTheSameRows)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

} // namespace
