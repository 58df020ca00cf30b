// What every export pays on entry and return for the host's floating-point
// settings, beside the precision guard alone and an empty call as floors.
#include "Utilities/ExtendedPrecision.h"
#include "Utilities/FloatingPointEnvironment.h"

#include <benchmark/benchmark.h>

namespace {

void emptyCall(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::ClobberMemory();
    }
}
BENCHMARK(emptyCall);

void precisionGuardAlone(benchmark::State& state)
{
    for (auto _ : state) {
        const utils::ExtendedPrecisionScope precision;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(precisionGuardAlone);

void maskedExceptionsAndPrecisionGuard(benchmark::State& state)
{
    for (auto _ : state) {
        const utils::MaskedFloatingPointScope floatingPoint;
        const utils::ExtendedPrecisionScope precision;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(maskedExceptionsAndPrecisionGuard);

} // namespace
