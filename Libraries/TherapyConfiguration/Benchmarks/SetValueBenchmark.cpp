#include "TherapyConfiguration/ZelvoTherapyConfiguration.h"

#include "AllocationCounter.h"
#include "BesideFloor.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>

// Kept out of line, so that an instruction count (callgrind's inclusive
// cost) can be read per call of each refusal and failure below.
#if defined(_MSC_VER)
#define KEPT_OUT_OF_LINE __declspec(noinline)
#else
#define KEPT_OUT_OF_LINE __attribute__((noinline))
#endif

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
// The device parameter with rules across the stores: O2 cell control 2
// enables the FiO2 alarm limits of every program, 1 disables them.
constexpr zelvo::StatusControl o2CellControlValues[] = {zelvo::StatusControl{1}, zelvo::StatusControl{2}};

// The floors: the parameter's setValue called outside any change, which
// makes it a change of its own, as whole as the paths below.
void setInPlace(TherapyConfiguration& configuration, std::size_t i)
{
    benchmark::DoNotOptimize(configuration.ipap().setValue(ipapValues[i & 1u]));
}

void setO2CellControlInPlace(TherapyConfiguration& configuration, std::size_t i)
{
    benchmark::DoNotOptimize(configuration.o2CellControl().setValue(o2CellControlValues[i & 1u]));
}

// A device parameter that no rule joins to another.
void setOfflineModeInPlace(TherapyConfiguration& configuration, std::size_t i)
{
    benchmark::DoNotOptimize(configuration.offlineMode().setValue((i & 1u) != 0));
}

// The paths: the same through change(), whose work is an entry too: one
// more than config_setValue's, which calls the setter outside any change
// as the floors do.
void setThroughChange(TherapyConfiguration& configuration, std::size_t i)
{
    const float value = ipapValues[i & 1u];
    benchmark::DoNotOptimize(
        configuration.change([value](TherapyConfiguration& c) { return c.ipap().setValue(value); }));
}

void setO2CellControlThroughChange(TherapyConfiguration& configuration, std::size_t i)
{
    const zelvo::StatusControl value = o2CellControlValues[i & 1u];
    benchmark::DoNotOptimize(
        configuration.change([value](TherapyConfiguration& c) { return c.o2CellControl().setValue(value); }));
}

void setOfflineModeThroughChange(TherapyConfiguration& configuration, std::size_t i)
{
    const bool value = (i & 1u) != 0;
    benchmark::DoNotOptimize(
        configuration.change([value](TherapyConfiguration& c) { return c.offlineMode().setValue(value); }));
}

// A NaN for IPAP, refused by a throw that config_setValue catches in its
// frame: outside any change (a change of its own), and unwinding through
// change() and its way back.
KEPT_OUT_OF_LINE void refuseNaNInPlace(TherapyConfiguration& configuration, std::size_t)
{
    try {
        configuration.ipap().setValue(std::numeric_limits<float>::quiet_NaN());
    } catch (const std::exception& error) {
        benchmark::DoNotOptimize(error.what());
    }
}

KEPT_OUT_OF_LINE void refuseNaNThroughChange(TherapyConfiguration& configuration, std::size_t)
{
    try {
        configuration.change(
            [](TherapyConfiguration& c) { return c.ipap().setValue(std::numeric_limits<float>::quiet_NaN()); });
    } catch (const std::exception& error) {
        benchmark::DoNotOptimize(error.what());
    }
}

// The floor of a refusal: the same NaN refusal thrown by the work itself
// and unwinding through change() and its way back, reached without any
// parameter operation, so noted by the change's own entry alone.
KEPT_OUT_OF_LINE void refuseNaNInWork(TherapyConfiguration& configuration, std::size_t)
{
    static const std::string name = configuration.ipap().name();
    try {
        configuration.change([](TherapyConfiguration&) -> bool { throw ::config::NotANumber(name); });
    } catch (const std::exception& error) {
        benchmark::DoNotOptimize(error.what());
    }
}

// A set of IPAP whose allocation number failAt fails: through change(),
// and outside any change (a change of its own).
std::size_t failAt = 0;

KEPT_OUT_OF_LINE void failThroughChange(TherapyConfiguration& configuration, std::size_t i)
{
    const float value = ipapValues[i & 1u];
    testsupport::failAllocationAfter(failAt);
    try {
        configuration.change([value](TherapyConfiguration& c) { return c.ipap().setValue(value); });
    } catch (const std::bad_alloc& error) {
        benchmark::DoNotOptimize(error.what());
    }
    testsupport::cancelAllocationFailure();
}

KEPT_OUT_OF_LINE void failInPlace(TherapyConfiguration& configuration, std::size_t i)
{
    testsupport::failAllocationAfter(failAt);
    try {
        configuration.ipap().setValue(ipapValues[i & 1u]);
    } catch (const std::bad_alloc& error) {
        benchmark::DoNotOptimize(error.what());
    }
    testsupport::cancelAllocationFailure();
}

// One set, alternating between two values so that every iteration changes
// the configuration.
template <void (*Set)(TherapyConfiguration&, std::size_t)>
void setOne(benchmark::State& state)
{
    TherapyConfiguration configuration(zelvo::config::TherapyConfigurationContext{2});
    prepare(configuration, state);
    std::size_t i = 0;
    const std::size_t start = benchsupport::allocationCount();
    for (auto _ : state) {
        Set(configuration, i++);
    }
    benchsupport::reportAllocations(state, start);
}

void SetValueInPlace(benchmark::State& state)
{
    setOne<setInPlace>(state);
}

void SetValueThroughChange(benchmark::State& state)
{
    setOne<setThroughChange>(state);
}

// Path and floor back to back, each on a configuration of its own.
template <void (*Path)(TherapyConfiguration&, std::size_t), void (*Floor)(TherapyConfiguration&, std::size_t)>
void besideInPlace(benchmark::State& state)
{
    TherapyConfiguration path(zelvo::config::TherapyConfigurationContext{2});
    TherapyConfiguration floor(zelvo::config::TherapyConfigurationContext{2});
    prepare(path, state);
    prepare(floor, state);
    benchsupport::besideFloor(
        state, [&path](std::size_t i) { Path(path, i); }, [&floor](std::size_t i) { Floor(floor, i); });
}

void SetValueBesideInPlace(benchmark::State& state)
{
    besideInPlace<setThroughChange, setInPlace>(state);
}

void SetO2CellControlBesideInPlace(benchmark::State& state)
{
    besideInPlace<setO2CellControlThroughChange, setO2CellControlInPlace>(state);
}

void SetOfflineModeBesideInPlace(benchmark::State& state)
{
    besideInPlace<setOfflineModeThroughChange, setOfflineModeInPlace>(state);
}

void RefusedNaNBesideInPlace(benchmark::State& state)
{
    besideInPlace<refuseNaNThroughChange, refuseNaNInPlace>(state);
}

void RefusedNaNBesideFloor(benchmark::State& state)
{
    besideInPlace<refuseNaNThroughChange, refuseNaNInWork>(state);
}

// Argument 0: the set's first allocation fails, before anything changed;
// 1: the one halfway through the set, inside the cross-store rules.
void FailedAllocationBesideInPlace(benchmark::State& state)
{
    TherapyConfiguration counted(zelvo::config::TherapyConfigurationContext{2});
    const std::size_t start = benchsupport::allocationCount();
    counted.ipap().setValue(ipapValues[0]);
    const std::size_t allocations = benchsupport::allocationCount() - start;
    failAt = state.range(0) == 0 ? 0 : allocations / 2;
    besideInPlace<failThroughChange, failInPlace>(state);
}

// The bytes of a store's slots for its way back: a whole state and the values
// alone, for each of its states.
template <typename Store>
constexpr std::size_t wayBackSlotBytes()
{
    return Store::stateCount *
           (sizeof(std::optional<typename Store::StateType>) + sizeof(std::optional<typename Store::Values>));
}

// What one configuration, the bulk of a handle, holds: the object itself
// ("object_bytes", of which "way_back_slot_bytes" the stores' slots for the
// way back) and the memory it takes on construction ("heap_bytes").
void ConfigurationSize(benchmark::State& state)
{
    const zelvo::config::TherapyConfigurationContext context{2};
    std::size_t heap = 0;
    for (auto _ : state) {
        const std::size_t before = benchsupport::liveBytes();
        auto configuration = std::make_unique<TherapyConfiguration>(context);
        heap = benchsupport::liveBytes() - before - sizeof(TherapyConfiguration);
        benchmark::DoNotOptimize(configuration.get());
    }
    state.counters["object_bytes"] = static_cast<double>(sizeof(TherapyConfiguration));
    state.counters["heap_bytes"] = static_cast<double>(heap);
    state.counters["way_back_slot_bytes"] =
        static_cast<double>(wayBackSlotBytes<zelvo::config::DeviceConfigurationStore>() +
                            wayBackSlotBytes<zelvo::config::ProgramConfigurationStore>());
}

} // namespace

BENCHMARK(SetValueInPlace)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(SetValueThroughChange)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(SetValueBesideInPlace)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(SetO2CellControlBesideInPlace)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(SetOfflineModeBesideInPlace)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(RefusedNaNBesideInPlace)->Arg(0)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(RefusedNaNBesideFloor)->Arg(0)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(FailedAllocationBesideInPlace)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(ConfigurationSize)->Unit(benchmark::kMicrosecond);
