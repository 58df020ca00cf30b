// Cost of reading every statistic scope with its record from a database
// image, as loadDb does, beside its floor: plain SQLite calls that
// deserialize the same image and read the same tables into flat arrays.
// Reported per recorded day, so linear growth shows as a flat figure.
//
// The images are the simulator's, made by scripts/statistic-benchmarks.sh,
// which passes "years=path" pairs in WYST_SAMPLE_DATABASES; without them a
// generated image of 1000 and 20000 scopes stands in.
#include "AllocationCounter.h"
#include "SampleDatabases.h"
#include "Sql/DatabaseConnection.h"
#include "SqlTestSupport.h"
#include "Statistic/Recording.h"
#include "Storage/Statistics/StatisticDaos.h"
#include "Storage/Statistics/StatisticHistogramBucketsDao.h"
#include "StorageTestSupport/DeviceSchema.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using storagebench::fileBytes;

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
std::vector<unsigned char> generatedImage(int scopes)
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

struct Image {
    std::vector<unsigned char> bytes;
    long long days; // recorded days, for the cost per day
};

// Read or generated on first use: the registration runs before the
// library's own statics are built.
struct Source {
    std::string path; // empty: generated
    int scopes = 0;
    long long days = 0;
    std::unique_ptr<Image> image;

    const Image* get()
    {
        if (!image) {
            image = std::make_unique<Image>(Image{path.empty() ? generatedImage(scopes) : fileBytes(path), days});
        }
        return image.get();
    }
};


// What loadDb does between its argument test and its log line.
void loadStatistics(benchmark::State& state, Source* source)
{
    const Image* image = source->get();
    const std::size_t allocations = benchsupport::allocationCount();
    const std::size_t bytes = benchsupport::allocatedBytes();
    std::size_t records = 0;
    for (auto _ : state) {
        auto connection = std::make_shared<sql::DatabaseConnection>(image->bytes.data(), image->bytes.size());
        const statistic::Recording recording = Storage::StatisticDaos(connection).requestRecording();
        auto period = recording.period();
        benchmark::DoNotOptimize(period);
        records = recording.records().size();
    }
    benchsupport::reportAllocations(state, allocations);
    state.counters["bytes"] = benchmark::Counter(static_cast<double>(benchsupport::allocatedBytes() - bytes),
                                                 benchmark::Counter::kAvgIterations);
    state.counters["records"] = static_cast<double>(records);
    state.counters["image_MB"] = static_cast<double>(image->bytes.size()) / 1e6;
    state.counters["perDay"] = benchmark::Counter(static_cast<double>(image->days),
                                                  benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
}

// The arrays of one plain read: the result of a load. Counts are kept as
// (point, count) pairs of the counts that are not zero.
struct PlainArrays {
    std::vector<long long> scopes;
    std::vector<long long> values;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> counts;
    std::vector<long long> versions;
};

// Copies the image into `copy` (room for it), deserializes it there and
// reads the same tables with plain SQLite calls into flat arrays, the counts
// texts parsed into one array of numbers, one statement per table.
void plainRead(const Image& image, unsigned char* copy, PlainArrays& arrays)
{
    sqlite3* db = nullptr;
    // Without the connection's mutex, as loadDb opens it.
    sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    const auto size = static_cast<sqlite3_int64>(image.bytes.size());
    std::memcpy(copy, image.bytes.data(), image.bytes.size());
    // A device's file is in write-ahead-log mode; the image is read as a
    // plain database, as loadDb does.
    if (image.bytes.size() > 19 && copy[18] == 2 && copy[19] == 2) {
        copy[18] = 1;
        copy[19] = 1;
    }
    sqlite3_deserialize(db, "main", copy, size, size, SQLITE_DESERIALIZE_READONLY);
    // One read transaction for all tables, as loadDb holds.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    const auto readInto = [db](const char* text, int columns, std::vector<long long>& into) {
        sqlite3_stmt* statement = prepare(db, text);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            for (int column = 0; column < columns; ++column) {
                into.push_back(sqlite3_column_int64(statement, column));
            }
        }
        sqlite3_finalize(statement);
    };
    readInto("SELECT rowid, major, minor, patch FROM firmwareVersions", 4, arrays.versions);
    readInto("SELECT begin, end, program, session, firmwareVersionRow, recordId FROM statistic_scope", 6,
             arrays.scopes);
    readInto("SELECT recordId, durationId, value FROM statistic_durations", 3, arrays.values);
    readInto("SELECT recordId, quantityId, value FROM statistic_quantities", 3, arrays.values);
    readInto("SELECT recordId, begin, end FROM statistic_therapy_records", 3, arrays.values);
    sqlite3_stmt* buckets = prepare(db, "SELECT histogramId, buckets FROM statistic_histogram_buckets");
    while (sqlite3_step(buckets) == SQLITE_ROW) {
        arrays.values.push_back(sqlite3_column_int64(buckets, 0) + sqlite3_column_bytes(buckets, 1));
    }
    sqlite3_finalize(buckets);
    sqlite3_stmt* rows = prepare(db, "SELECT recordId, histogramId, counts FROM statistic_histogram_counts");
    while (sqlite3_step(rows) == SQLITE_ROW) {
        arrays.values.push_back(sqlite3_column_int64(rows, 0));
        arrays.values.push_back(sqlite3_column_int64(rows, 1));
        const char* text = reinterpret_cast<const char*>(sqlite3_column_text(rows, 2));
        std::uint32_t number = 0;
        std::uint32_t point = 0;
        for (; *text != '\0'; ++text) {
            if (*text == ';') {
                if (number != 0) {
                    arrays.counts.emplace_back(point, number);
                }
                number = 0;
                ++point;
            } else {
                number = number * 10 + static_cast<std::uint32_t>(*text - '0');
            }
        }
        if (number != 0) {
            arrays.counts.emplace_back(point, number);
        }
    }
    sqlite3_finalize(rows);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// The floor: the plain read into arrays made by each load with exactly the
// room its result takes (measured by one read before the timing), so they
// never grow, and the image copied into one buffer taken before the timing:
// the copy's bytes are the work, not the fresh pages a large block may get
// (the heap maps them anew or not depending on what was freed before; on a
// virtual machine a fresh 58 MB block alone took 0.4-0.7 s to fill).
void plainSqliteReadsTheSameTables(benchmark::State& state, Source* source)
{
    const Image* image = source->get();
    const std::unique_ptr<unsigned char, decltype(&sqlite3_free)> copy(
        static_cast<unsigned char*>(sqlite3_malloc64(image->bytes.size())), &sqlite3_free);
    PlainArrays measured;
    plainRead(*image, copy.get(), measured);
    for (auto _ : state) {
        PlainArrays arrays;
        arrays.scopes.reserve(measured.scopes.size());
        arrays.values.reserve(measured.values.size());
        arrays.counts.reserve(measured.counts.size());
        arrays.versions.reserve(measured.versions.size());
        plainRead(*image, copy.get(), arrays);
        benchmark::DoNotOptimize(arrays.counts.data());
    }
    state.counters["image_MB"] = static_cast<double>(image->bytes.size()) / 1e6;
    state.counters["perDay"] = benchmark::Counter(static_cast<double>(image->days),
                                                  benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
}

// The simulator's databases when the script names them, else generated ones.
const bool registered = [] {
    static std::map<std::string, Source> images;
    for (const storagebench::SampleDatabase& database : storagebench::sampleDatabases()) {
        images[std::to_string(database.years) + "y"] = Source{database.path, 0, database.years * 365, nullptr};
    }
    if (images.empty()) {
        images["1000scopes"] = Source{"", 1000, 250, nullptr};
        images["20000scopes"] = Source{"", 20000, 5000, nullptr};
    }
    for (auto& [name, image] : images) {
        benchmark::RegisterBenchmark(("loadStatistics/" + name).c_str(), loadStatistics, &image)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("plainSqliteReadsTheSameTables/" + name).c_str(), plainSqliteReadsTheSameTables,
                                     &image)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

} // namespace
