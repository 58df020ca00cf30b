#include "TherapyConfiguration/ZelvoTherapyConfiguration.h"

#include "AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

using zelvo::config::TherapyConfiguration;

// Argument 1: every program was viewed once before, as a host that showed
// them all; a viewed program keeps its rule constraints.
void prepare(TherapyConfiguration& configuration, const benchmark::State& state)
{
    if (state.range(0) == 1) {
        for (unsigned i = 0; i < 4; ++i) {
            configuration.viewProgram(i);
        }
        configuration.viewActiveProgram();
    }
}

constexpr float ipapValues[] = {8.0f, 12.0f};

// The floor: the parameter's setValue on the configuration itself, with no
// way back.
void setInPlace(TherapyConfiguration& configuration, float value)
{
    benchmark::DoNotOptimize(configuration.ipap().setValue(value));
}

// The path: the same through change(), as config_setValue runs it.
void setThroughChange(TherapyConfiguration& configuration, float value)
{
    benchmark::DoNotOptimize(
        configuration.change([value](TherapyConfiguration& c) { return c.ipap().setValue(value); }));
}

// One setValue of IPAP, alternating between two values so that every
// iteration changes the configuration.
template <void (*Set)(TherapyConfiguration&, float)>
void setIpap(benchmark::State& state)
{
    TherapyConfiguration configuration(zelvo::config::TherapyConfigurationContext{2});
    prepare(configuration, state);
    unsigned i = 0;
    const std::size_t start = benchsupport::allocationCount();
    for (auto _ : state) {
        Set(configuration, ipapValues[i++ & 1u]);
    }
    benchsupport::reportAllocations(state, start);
}

void SetValueInPlace(benchmark::State& state)
{
    setIpap<setInPlace>(state);
}

void SetValueThroughChange(benchmark::State& state)
{
    setIpap<setThroughChange>(state);
}

// Path and floor back to back in every iteration, each on a configuration
// of its own, so that their ratio sees one machine load: the median of those
// ratios is the figure ("ratio"); the time is the path's.
void SetValueBesideInPlace(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    TherapyConfiguration path(zelvo::config::TherapyConfigurationContext{2});
    TherapyConfiguration floor(zelvo::config::TherapyConfigurationContext{2});
    prepare(path, state);
    prepare(floor, state);
    std::vector<double> ratios;
    unsigned i = 0;
    for (auto _ : state) {
        const float value = ipapValues[i & 1u];
        // Which runs first takes turns, so that neither always meets the
        // caches the other warmed.
        const bool pathFirst = (i++ & 2u) == 0;
        const auto start = Clock::now();
        pathFirst ? setThroughChange(path, value) : setInPlace(floor, value);
        const auto middle = Clock::now();
        pathFirst ? setInPlace(floor, value) : setThroughChange(path, value);
        const auto end = Clock::now();
        const std::chrono::duration<double> first = middle - start;
        const std::chrono::duration<double> second = end - middle;
        const double way = (pathFirst ? first : second).count();
        const double least = (pathFirst ? second : first).count();
        state.SetIterationTime(way);
        ratios.push_back(way / least);
    }
    std::nth_element(ratios.begin(), ratios.begin() + static_cast<std::ptrdiff_t>(ratios.size() / 2), ratios.end());
    state.counters["ratio"] = ratios[ratios.size() / 2];
}

} // namespace

BENCHMARK(SetValueInPlace)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(SetValueThroughChange)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(SetValueBesideInPlace)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
