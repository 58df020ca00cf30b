/*
 * Measures time and heap allocations for three operations on the test model's store: recalculating
 * the active state, setting one parameter through its wrapper, and switching the active state.
 * Each benchmark builds the store from an in-place change entry, the rule function and a Context,
 * then reads the allocation counter just before the timed loop, so setup allocations are left out
 * of the report.
 */
#include "../Tests/TestModel.h"
#include "AllocationCounter.h"

#include <benchmark/benchmark.h>

namespace {

using testmodel::Context;
using testmodel::Mode;
using testmodel::Values;


// One full recalculation of the active state through the rule function.
void storeRecalculation(benchmark::State& state)
{
    config::ChangeEntry entry = testmodel::inPlaceEntry();
    testmodel::Store store(entry, testmodel::calculate, Context{3}, [] {}, [] {});
    // The active values are copied and then changed, so each recalculation works on non-default
    // input.
    Values values = store.active().values;
    values.mode = Mode::High;
    values.limit = 12.0f;
    values.pressure = 7.3f;
    values.label = "Night";
    const std::size_t start = benchsupport::allocationCount();
    for (auto _ : state) {
        store.updateStateFromValues(values);
        float pressure = store.active().values.pressure;
        // DoNotOptimize keeps the result read, so the update cannot be optimised away.
        benchmark::DoNotOptimize(pressure);
    }
    benchsupport::reportAllocations(state, start);
}
BENCHMARK(storeRecalculation);

// A parameter change as the exports make it: fit, constraint test, copy of
// the values and recalculation.
void parameterSetValue(benchmark::State& state)
{
    config::ChangeEntry entry = testmodel::inPlaceEntry();
    testmodel::Store store(entry, testmodel::calculate, Context{2}, [] {}, [] {});
    testmodel::Parameters<testmodel::Store> parameters(store);
    // limit and mode are set before the loop, so each setValue call in the loop changes pressure
    // alone.
    parameters.limit.setValue(20.0f);
    parameters.mode.setValue(Mode::Low);
    float request = 0.0f;
    const std::size_t start = benchsupport::allocationCount();
    for (auto _ : state) {
        // The request steps by 0.7 and wraps to 0 once it passes 19, e.g. 18.9 then 19.6 then 0,
        // so calls keep covering the same range.
        request = request > 19.0f ? 0.0f : request + 0.7f;
        benchmark::DoNotOptimize(parameters.pressure.setValue(request));
    }
    benchsupport::reportAllocations(state, start);
}
BENCHMARK(parameterSetValue);

// Switching programs recalculates the state that becomes active.
void switchState(benchmark::State& state)
{
    config::ChangeEntry entry = testmodel::inPlaceEntry();
    testmodel::Store store(entry, testmodel::calculate, Context{2}, [] {}, [] {});
    unsigned next = 0;
    const std::size_t start = benchsupport::allocationCount();
    for (auto _ : state) {
        // next cycles through 0, 1, 2 and 3, so each iteration switches to a different state from
        // the one before.
        next = (next + 1) % 4;
        store.setActiveState(next);
    }
    benchsupport::reportAllocations(state, start);
}
BENCHMARK(switchState);

} // namespace
