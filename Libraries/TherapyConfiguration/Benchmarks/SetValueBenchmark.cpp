#include "TherapyConfiguration/ZelvoTherapyConfiguration.h"

#include "AllocationCounter.h"
#include "BesideFloor.h"

#include <benchmark/benchmark.h>

#include <cstddef>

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

// Path and floor back to back, each on a configuration of its own.
void SetValueBesideInPlace(benchmark::State& state)
{
    TherapyConfiguration path(zelvo::config::TherapyConfigurationContext{2});
    TherapyConfiguration floor(zelvo::config::TherapyConfigurationContext{2});
    prepare(path, state);
    prepare(floor, state);
    benchsupport::besideFloor(
        state, [&path](std::size_t i) { setThroughChange(path, ipapValues[i & 1u]); },
        [&floor](std::size_t i) { setInPlace(floor, ipapValues[i & 1u]); });
}

} // namespace

BENCHMARK(SetValueInPlace)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(SetValueThroughChange)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(SetValueBesideInPlace)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
