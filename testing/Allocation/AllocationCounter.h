#pragma once

#include "AllocationProbe.h"

#include <benchmark/benchmark.h>

#include <cstddef>

namespace benchsupport {

// Calls of the global operator new since the program started; every
// benchmark binary links the allocation probe.
inline std::size_t allocationCount()
{
    return testsupport::allocationCount();
}

// Reports the allocations made since `start` as a per-iteration average.
// Call once after the benchmark loop.
inline void reportAllocations(benchmark::State& state, std::size_t start)
{
    state.counters["allocs"] =
        benchmark::Counter(static_cast<double>(allocationCount() - start), benchmark::Counter::kAvgIterations);
}

} // namespace benchsupport
