/*
 * Measures three costs with the benchmark library: recomputing a program's configuration state for
 * three therapy modes, recomputing the device's configuration state, and constructing the
 * parameter specification. Each builds its inputs once outside the timed loop and reports the
 * allocations counted from just before it.
 */
#include "TherapyConfiguration/ZelvoTherapyConfigurationState.h"

#include "AllocationCounter.h"

#include <benchmark/benchmark.h>

namespace {

using namespace zelvo::config;

// Fills each program parameter with its specification default for the context, leaving all other
// fields as the values type constructs them.
ProgramParameterValues defaults(const TherapyParameterSpecification& s, const TherapyConfigurationContext& context)
{
    ProgramParameterValues values;
#define ZELVO_BENCH_DEFAULT(id, Name, Type) values.id = s.Name.defaultValue(context, 0);
    ZELVO_THERAPY_PARAMETERS(ZELVO_PARAMETER_IGNORE, ZELVO_BENCH_DEFAULT)
#undef ZELVO_BENCH_DEFAULT
    return values;
}

// One recomputation of a program state, as every program change runs it.
void programStateRecomputation(benchmark::State& state)
{
    const TherapyParameterSpecification specification;
    const TherapyConfigurationContext context{2};
    ProgramParameterValues values = defaults(specification, context);
    // Arguments 6, 11 and 15 are cast straight to therapy modes.
    values.therapyMode = static_cast<zelvo::TherapyMode>(state.range(0));
    values.hoseSystem = static_cast<zelvo::HoseSystem>(0);
    values.vtcEnabled = true;
    values.softStartEnabled = true;
    values.programName = "Night 1";
    const std::size_t start = benchsupport::allocationCount();
    for (auto _ : state) {
        // The same values are passed as both of the first two arguments.
        auto result = CalculateNewProgramConfigurationState(values, values, specification, context);
        benchmark::DoNotOptimize(result);
    }
    benchsupport::reportAllocations(state, start);
}
BENCHMARK(programStateRecomputation)->Arg(6)->Arg(11)->Arg(15);

void deviceStateRecomputation(benchmark::State& state)
{
    const TherapyParameterSpecification specification;
    const TherapyConfigurationContext context{2};
    // The device values are left as constructed.
    const DeviceParameterValues values;
    const std::size_t start = benchsupport::allocationCount();
    for (auto _ : state) {
        auto result = CalculateNewDeviceConfigurationState(values, values, specification, context);
        benchmark::DoNotOptimize(result);
    }
    benchsupport::reportAllocations(state, start);
}
BENCHMARK(deviceStateRecomputation);

void specificationConstruction(benchmark::State& state)
{
    const std::size_t start = benchsupport::allocationCount();
    for (auto _ : state) {
        // Measures what each recomputation benchmark above pays once, outside its loop.
        TherapyParameterSpecification specification;
        benchmark::DoNotOptimize(specification);
    }
    benchsupport::reportAllocations(state, start);
}
BENCHMARK(specificationConstruction);

} // namespace
