#include "TherapyConfiguration/ZelvoTherapyConfiguration.h"

#include "AllocationCounter.h"

#include <benchmark/benchmark.h>

namespace {

using zelvo::config::TherapyConfiguration;

// One setValue of IPAP, alternating between two values so that every
// iteration changes the configuration, as config_setValue runs it.
template <typename Set>
void setIpap(benchmark::State& state, Set&& set)
{
    TherapyConfiguration configuration(zelvo::config::TherapyConfigurationContext{2});
    const float values[] = {8.0f, 12.0f};
    unsigned i = 0;
    const std::size_t start = benchsupport::allocationCount();
    for (auto _ : state) {
        set(configuration, values[i++ & 1u]);
    }
    benchsupport::reportAllocations(state, start);
}

// The parameter's setValue on the configuration itself, with no way back:
// config_setValue before it ran through change().
void SetValueInPlace(benchmark::State& state)
{
    setIpap(state, [](TherapyConfiguration& c, float v) { benchmark::DoNotOptimize(c.ipap().setValue(v)); });
}
BENCHMARK(SetValueInPlace)->Unit(benchmark::kMicrosecond);

} // namespace

namespace {

// The same through change(), as config_setValue runs it now: the way back
// is kept first and dropped on success.
void SetValueThroughChange(benchmark::State& state)
{
    setIpap(state, [](TherapyConfiguration& c, float v) {
        benchmark::DoNotOptimize(c.change([v](TherapyConfiguration& t) { return t.ipap().setValue(v); }));
    });
}
BENCHMARK(SetValueThroughChange)->Unit(benchmark::kMicrosecond);

} // namespace
