// history_alarms and history_parameters on generated device databases, called
// through the loaded library as a host calls them. The time per incident
// should stay flat as the history grows.
#include "SqlTestSupport.h"
#include "StorageTestSupport/DeviceSchema.h"
#include "WystHost.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace {

// Half alarms and half parameter changes of 300 parameter ids (about one in
// fifty the active program), in all four programs and device-wide, a day
// change every hundred rows and a clock change every ten thousand.
std::vector<unsigned char> generatedHistory(long long incidents)
{
    const std::string n = std::to_string(incidents);
    return sqltest::imageFrom(storagetest::deviceSchema + storagetest::incidentSchema + R"(
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < )" + n + R"()
    INSERT INTO incidents SELECT i, i * 60000000000,
        CASE WHEN i % 100 = 0 THEN 8 WHEN i % 2 = 0 THEN 1 ELSE 4 END, 1 FROM n;
    INSERT INTO alarms SELECT pk, 2432246785, timestamp + 5000000000 FROM incidents WHERE type = 1;
    INSERT INTO confirmations SELECT pk, timestamp + 1000000000 FROM incidents WHERE type = 1 AND pk % 4 = 0;
    INSERT INTO parameters SELECT pk,
        CASE WHEN pk % 50 = 1 THEN 1900749427 ELSE 1000 + pk % 300 END,
        CASE WHEN pk % 50 = 1 THEN pk % 4 + 1 ELSE pk % 7 END,
        CASE WHEN pk % 50 = 1 OR pk % 3 = 0 THEN NULL ELSE pk % 4 + 1 END
        FROM incidents WHERE type = 4;
    WITH RECURSIVE c(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM c WHERE k < )" + n + R"( / 10000)
    INSERT INTO timestampOffsets SELECT k * 10000 * 60000000000, k * 1000000000 FROM c;
)");
}

using ListExport = size_t(DllHandle, int64_t, int64_t, char*, size_t);

void runList(benchmark::State& state, ListExport* list)
{
    static std::map<long long, std::vector<unsigned char>> images;
    const long long incidents = state.range(0);
    auto& image = images[incidents];
    if (image.empty()) {
        image = generatedHistory(incidents);
    }
    DllHandle handle = WYST_EXPORT(createHandle)();
    WYST_EXPORT(set_option)(handle, "json.indent", "-1");
    if (!WYST_EXPORT(loadDb)(handle, image.data(), image.size())) {
        state.SkipWithError("loadDb failed");
        return;
    }
    std::vector<char> buffer(static_cast<size_t>(incidents) * 200 + 4096);
    size_t answer = 0;
    for (auto _ : state) {
        answer = list(handle, 0, std::numeric_limits<int64_t>::max(), buffer.data(), buffer.size());
        benchmark::DoNotOptimize(answer);
    }
    if (answer == 0 || answer > buffer.size()) {
        state.SkipWithError("no complete answer");
    }
    state.counters["per_incident"] =
        benchmark::Counter(static_cast<double>(incidents), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    WYST_EXPORT(freeHandle)(handle);
}

void HistoryAlarms(benchmark::State& state)
{
    runList(state, WYST_EXPORT(history_alarms));
}

void HistoryParameters(benchmark::State& state)
{
    runList(state, WYST_EXPORT(history_parameters));
}

BENCHMARK(HistoryAlarms)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(HistoryParameters)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
