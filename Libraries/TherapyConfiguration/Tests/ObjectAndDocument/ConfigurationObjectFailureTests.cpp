// Allocation failures injected at steps spread over an operation: wherever it
// fails, the configuration leaves its change transactions closed and keeps
// applying its cross-store rules afterwards.
#include "TherapyConfiguration/ZelvoTherapyConfiguration.h"
#include "TherapyConfiguration/ZelvoTherapyConfigurationJson.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

namespace {

// Allocations left before the next one fails; negative: never fail.
long allocationsBeforeFailure = -1;
long allocationCount = 0;

} // namespace

void* operator new(std::size_t size)
{
    ++allocationCount;
    if (allocationsBeforeFailure == 0) {
        allocationsBeforeFailure = -1;
        throw std::bad_alloc();
    }
    if (allocationsBeforeFailure > 0) {
        --allocationsBeforeFailure;
    }
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}

// The replacement pairs malloc with free; the compiler cannot see that.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* memory) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}
#pragma GCC diagnostic pop

using zelvo::config::TherapyConfiguration;
using zelvo::config::TherapyConfigurationContext;
using zelvo::config::TherapyConfigurationValues;

namespace {

// Whether the outermost end still runs its rules: the FiO2 limits follow the
// O2 cell control within the change.
bool rulesStillApply(TherapyConfiguration& configuration)
{
    const auto on = static_cast<zelvo::StatusControl>(2);
    const auto off = static_cast<zelvo::StatusControl>(1);
    const bool wasOn = zelvo::code(configuration.o2CellControl().value()) == 2;
    configuration.o2CellControl().setValue(wasOn ? off : on);
    const bool follows = configuration.alarmLimitFiO2High().isEnabled() == !wasOn;
    configuration.o2CellControl().setValue(wasOn ? on : off);
    return follows && configuration.alarmLimitFiO2High().isEnabled() == wasOn;
}

struct Operation {
    const char* name;
    std::function<void(TherapyConfiguration&)> run;
};

} // namespace

TEST(ConfigurationObjectFailure, EveryFailedOperationClosesItsTransactions)
{
    TherapyConfiguration reference(TherapyConfigurationContext{});
    reference.viewProgram(1);
    reference.programEnabled().setValue(true);
    reference.viewActiveProgram();
    TherapyConfigurationValues values;
    zelvo::config::from_json(zelvo::config::serialize(reference), values);
    values.programs[2].programName = "Loaded";

    const std::vector<Operation> operations = {
        {"setValue", [](TherapyConfiguration& c) { c.audioLevelAlarm().setValue(3); }},
        {"activeProgram",
         [](TherapyConfiguration& c) {
             c.viewProgram(1);
             c.programEnabled().setValue(true);
             c.viewActiveProgram();
             c.activeProgram().setValue(2);
         }},
        {"viewProgram", [](TherapyConfiguration& c) { c.viewProgram(2); }},
        {"setDeviceProductType", [](TherapyConfiguration& c) { c.setDeviceProductType(3); }},
        {"copyProgram", [](TherapyConfiguration& c) { c.copyProgram(0, 2); }},
        {"assignment", [&reference](TherapyConfiguration& c) { c = reference; }},
        // The record of a document, applied; a failure inside the JSON
        // library itself cannot be injected, as its destructors allocate.
        {"setTherapyConfigurationValues", [&values](TherapyConfiguration& c) { c.setTherapyConfigurationValues(values); }},
    };
    for (const auto& operation : operations) {
        SCOPED_TRACE(operation.name);
        long allocations = 0;
        {
            TherapyConfiguration configuration(TherapyConfigurationContext{});
            const long before = allocationCount;
            operation.run(configuration);
            allocations = allocationCount - before;
        }
        ASSERT_GT(allocations, 0);
        // The first steps one by one, then spread over the whole operation.
        const long stride = allocations / 150 + 1;
        for (long failAt = 0; failAt < allocations; failAt += failAt < 40 ? 1 : stride) {
            TherapyConfiguration configuration(TherapyConfigurationContext{});
            bool failed = false;
            allocationsBeforeFailure = failAt;
            try {
                operation.run(configuration);
            } catch (const std::bad_alloc&) {
                failed = true;
            }
            allocationsBeforeFailure = -1;
            EXPECT_TRUE(failed) << "failing allocation " << failAt;
            ASSERT_EQ(0u, configuration.openChangeTransactions()) << "failing allocation " << failAt;
            ASSERT_TRUE(rulesStillApply(configuration)) << "failing allocation " << failAt;
        }
    }
}
