#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>

namespace benchsupport {

// Calls of the global operator new (single and array forms) since the
// program started. The benchmark binary replaces the allocator to count them.
std::size_t allocationCount();
// Bytes requested from the global operator new since the program started,
// and those not yet released.
std::size_t allocatedBytes();
std::size_t liveBytes();

// Reports the allocations made since `start` as a per-iteration average.
// Call once after the benchmark loop.
inline void reportAllocations(benchmark::State& state, std::size_t start)
{
    state.counters["allocs"] =
        benchmark::Counter(static_cast<double>(allocationCount() - start), benchmark::Counter::kAvgIterations);
}

} // namespace benchsupport
