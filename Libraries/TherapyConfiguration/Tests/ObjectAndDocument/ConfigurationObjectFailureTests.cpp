// Allocation failures injected at steps spread over an operation: wherever it
// fails, the configuration leaves its cross-store rule scopes closed and keeps
// applying its cross-store rules afterwards.
#include "AllocationProbe.h"
#include "TherapyConfiguration/ZelvoTherapyConfiguration.h"
#include "TherapyConfiguration/ZelvoTherapyConfigurationJson.h"
#include "Utilities/JsonValue.h"

#include <gtest/gtest.h>

#if defined(__GLIBC__)
#include <pthread.h>
#endif

#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <new>
#include <string>
#include <vector>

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
    // Whether a failure leaves the configuration as it was: the operations
    // that apply a whole record, and a setter, a change of its own.
    bool whole = false;
};

} // namespace

TEST(ConfigurationObjectFailure, EveryFailedOperationClosesItsRuleScopes)
{
    TherapyConfiguration reference(TherapyConfigurationContext{});
    reference.viewProgram(1);
    reference.programEnabled().setValue(true);
    reference.viewActiveProgram();
    TherapyConfigurationValues values;
    zelvo::config::from_json(zelvo::config::serialize(reference), values);
    values.programs[2].programName = "Loaded";

    const std::vector<Operation> operations = {
        {"setValue", [](TherapyConfiguration& c) { c.audioLevelAlarm().setValue(3); }, true},
        {"activeProgram",
         [](TherapyConfiguration& c) {
             c.viewProgram(1);
             c.programEnabled().setValue(true);
             c.viewActiveProgram();
             c.activeProgram().setValue(2);
         }},
        {"viewProgram", [](TherapyConfiguration& c) { c.viewProgram(2); }},
        {"setDeviceProductType", [](TherapyConfiguration& c) { c.setDeviceProductType(3); }, true},
        {"copyProgram", [](TherapyConfiguration& c) { c.copyProgram(0, 2); }, true},
        {"assignment", [&reference](TherapyConfiguration& c) { c = reference; }},
        // The record of a document, applied.
        {"setTherapyConfigurationValues", [&values](TherapyConfiguration& c) { c.setTherapyConfigurationValues(values); },
         true},
    };
    for (const auto& operation : operations) {
        SCOPED_TRACE(operation.name);
        std::size_t allocations = 0;
        {
            TherapyConfiguration configuration(TherapyConfigurationContext{});
            const std::size_t before = testsupport::allocationCount();
            operation.run(configuration);
            allocations = testsupport::allocationCount() - before;
        }
        ASSERT_GT(allocations, 0u);
        // The first steps one by one, then spread over the whole operation.
        const std::size_t stride = allocations / 150 + 1;
        for (std::size_t failAt = 0; failAt < allocations; failAt += failAt < 40 ? 1 : stride) {
            TherapyConfiguration configuration(TherapyConfigurationContext{});
            bool failed = false;
            testsupport::failAllocationAfter(failAt);
            try {
                operation.run(configuration);
            } catch (const std::bad_alloc&) {
                failed = true;
            }
            testsupport::cancelAllocationFailure();
            EXPECT_TRUE(failed) << "failing allocation " << failAt;
            ASSERT_EQ(0u, configuration.openRuleScopes()) << "failing allocation " << failAt;
            if (operation.whole) {
                ASSERT_TRUE(configuration == TherapyConfiguration(TherapyConfigurationContext{}))
                    << "failing allocation " << failAt;
            }
            ASSERT_TRUE(rulesStillApply(configuration)) << "failing allocation " << failAt;
        }
    }
}

// A document read and loaded with an allocation failing at each step in turn:
// a load that fails leaves the configuration as it was, its view included,
// and one that gets through is whole. Reading the text is part of it: the
// read value goes without memory, so a shortage there unwinds too.
TEST(ConfigurationObjectFailure, AFailedLoadLeavesTheConfigurationAsItWas)
{
    TherapyConfiguration source(TherapyConfigurationContext{3});
    source.viewProgram(1);
    source.programEnabled().setValue(true);
    source.programName().setValue("Loaded");
    source.viewActiveProgram();
    source.activeProgram().setValue(2);
    const std::string current = zelvo::config::serialize(source).dump();
    // The older layout, whose load writes the whole document in a line.
    const utils::json older = {{"checksum", utils::json_sha256(zelvo::config::serialize(source)["data"]["content"])},
                               {"data", zelvo::config::serialize(source)["data"]["content"]}};

    for (const std::string& text : {current, older.dump()}) {
        const auto load = [&text](TherapyConfiguration& target) {
            const utils::JsonValue document = utils::JsonValue::parse(text);
            zelvo::config::loadAndUpgrade(target, document, true);
        };
        const auto prepared = [] {
            auto target = std::make_unique<TherapyConfiguration>(TherapyConfigurationContext{});
            target->audioLevelAlarm().setValue(3);
            target->viewProgram(2);
            return target;
        };
        const auto loaded = prepared();
        const std::size_t start = testsupport::allocationCount();
        load(*loaded);
        const std::size_t allocations = testsupport::allocationCount() - start;
        ASSERT_EQ(source.therapyConfigurationValues().programs[1].programName,
                  loaded->therapyConfigurationValues().programs[1].programName);
        for (std::size_t failAt = 0; failAt < allocations; ++failAt) {
            const auto target = prepared();
            const TherapyConfiguration before(*target);
            bool failed = false;
            testsupport::failAllocationAfter(failAt);
            try {
                load(*target);
            } catch (const std::bad_alloc&) {
                failed = true;
            }
            testsupport::cancelAllocationFailure();
            ASSERT_EQ(0u, target->openRuleScopes()) << "failing allocation " << failAt;
            if (failed) {
                ASSERT_TRUE(*target == before) << "failing allocation " << failAt;
                ASSERT_EQ(std::optional<unsigned>(2), target->viewedProgram()) << "failing allocation " << failAt;
            } else {
                // Only a log line was lost.
                ASSERT_TRUE(*target == *loaded) << "failing allocation " << failAt;
            }
        }
    }
}

namespace {

// All a host can read of the configuration: the view, and for every
// parameter in it its index, value index, flags and the state of each index.
std::string readBack(const TherapyConfiguration& configuration)
{
    std::string text = configuration.viewedProgram() ? std::to_string(*configuration.viewedProgram()) : "-";
#define ZELVO_READ_BACK(id, Name, Type)                                                                               \
    {                                                                                                                 \
        const auto& parameter = configuration.id();                                                                   \
        text += " " #id ":" + std::to_string(parameter.index()) + (parameter.isEnabled() ? "e" : "-") +              \
                (parameter.isAvailable() ? "a" : "-");                                                                \
        for (unsigned i = 0; i < parameter.indexCount() && i < 64; ++i) {                                             \
            text += std::to_string(static_cast<int>(parameter.stateOfIndex(i)));                                      \
        }                                                                                                             \
    }
    ZELVO_THERAPY_PARAMETERS(ZELVO_READ_BACK, ZELVO_READ_BACK)
#undef ZELVO_READ_BACK
    return text;
}

struct Change {
    const char* name;
    // Makes the configuration the change starts from.
    std::function<void(TherapyConfiguration&)> prepare;
    std::function<void(TherapyConfiguration&)> work;
};

std::unique_ptr<TherapyConfiguration> prepared(const Change& change)
{
    auto configuration = std::make_unique<TherapyConfiguration>(TherapyConfigurationContext{2});
    change.prepare(*configuration);
    return configuration;
}

void nothing(TherapyConfiguration&) {}

} // namespace

// A change run through change() with one allocation failing, or every one
// from it on, at each step in turn: it throws and leaves the configuration
// exactly as it was, all it reads back, its view and every state included,
// or it gets through and leaves what it leaves without a failure. The rules
// still apply afterwards. Each operation the exports call outside any change
// (a setter, the view, the product type) is a change of its own, whole in
// the same way.
TEST(ConfigurationObjectFailure, AChangeIsWholeOrLeavesTheConfigurationAsItWas)
{
    const auto oxygen = [](TherapyConfiguration& c) { c.o2CellControl().setValue(zelvo::StatusControl(2)); };
    // Programs 2 and 4 enabled, program 1 active.
    const auto twoAndFour = [](TherapyConfiguration& c) {
        for (const unsigned program : {1u, 3u}) {
            c.viewProgram(program);
            c.programEnabled().setValue(true);
        }
        c.viewActiveProgram();
    };
    const std::vector<Change> singles = {
        {"setValue ipap", nothing, [](TherapyConfiguration& c) { c.ipap().setValue(8.0f); }},
        {"setValue o2CellControl", nothing, oxygen},
        {"setIndex epap", nothing, [](TherapyConfiguration& c) { c.epap().setIndex(2); }},
        {"setIndex therapyMode", oxygen, [](TherapyConfiguration& c) { c.therapyMode().setIndex(0); }},
        {"setIndex activeProgram to program 2", twoAndFour,
         [](TherapyConfiguration& c) { c.activeProgram().setIndex(1); }},
        {"viewProgram", nothing, [](TherapyConfiguration& c) { c.viewProgram(2); }},
        {"viewActiveProgram", [](TherapyConfiguration& c) { c.viewProgram(2); },
         [](TherapyConfiguration& c) { c.viewActiveProgram(); }},
        {"setDeviceProductType", nothing, [](TherapyConfiguration& c) { c.setDeviceProductType(3); }},
    };
    std::vector<Change> changes = singles;
    const std::vector<Change> operations = {
        {"activeProgram",
         [](TherapyConfiguration& c) {
             c.viewProgram(1);
             c.programEnabled().setValue(true);
             c.viewActiveProgram();
         },
         [](TherapyConfiguration& c) { c.activeProgram().setValue(2); }},
        {"several in one", oxygen,
         [](TherapyConfiguration& c) {
             c.viewProgram(1);
             c.ipap().setValue(9.0f);
             c.o2CellControl().setValue(zelvo::StatusControl(1));
         }},
    };
    changes.insert(changes.end(), operations.begin(), operations.end());
    const auto sweep = [](const Change& change, const std::function<void(TherapyConfiguration&)>& run) {
        const auto unchanged = prepared(change);
        const std::string before = readBack(*unchanged);
        const auto after = prepared(change);
        const std::size_t start = testsupport::allocationCount();
        run(*after);
        const std::size_t allocations = testsupport::allocationCount() - start;
        const std::string changed = readBack(*after);
        ASSERT_NE(before, changed) << "the change changes nothing";
        for (const auto mode : {testsupport::FailureMode::once, testsupport::FailureMode::persistent}) {
            for (std::size_t failAt = 0; failAt < allocations; ++failAt) {
                const auto configuration = prepared(change);
                bool failed = false;
                testsupport::failAllocationAfter(failAt, mode);
                try {
                    run(*configuration);
                } catch (const std::bad_alloc&) {
                    failed = true;
                }
                testsupport::cancelAllocationFailure();
                ASSERT_EQ(0u, configuration->openRuleScopes()) << "failing allocation " << failAt;
                if (failed) {
                    ASSERT_EQ(before, readBack(*configuration)) << "failing allocation " << failAt;
                    ASSERT_TRUE(*configuration == *unchanged) << "failing allocation " << failAt;
                } else {
                    ASSERT_EQ(changed, readBack(*configuration)) << "failing allocation " << failAt;
                    ASSERT_TRUE(*configuration == *after) << "failing allocation " << failAt;
                }
                ASSERT_TRUE(rulesStillApply(*configuration)) << "failing allocation " << failAt;
            }
        }
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        sweep(change, [&change](TherapyConfiguration& c) { c.change(change.work); });
    }
    for (const Change& single : singles) {
        SCOPED_TRACE(std::string(single.name) + " outside any change");
        sweep(single, single.work);
    }
}

// A change inside a change has no way back of its own: what leaves its work
// fails the outer change, whether the outer work lets it through or catches
// it, and the configuration is as it was before the outer change.
TEST(ConfigurationObjectFailure, AChangeInsideAChangeThatFailsFailsTheOuterOne)
{
    struct Inner : std::runtime_error {
        Inner() : std::runtime_error("inner") {}
    };
    const TherapyConfiguration unchanged(TherapyConfigurationContext{2});
    const std::string before = readBack(unchanged);
    const auto innerFails = [](TherapyConfiguration& c) {
        c.ipap().setValue(9.0f);
        c.change([](TherapyConfiguration& inner) {
            inner.o2CellControl().setValue(zelvo::StatusControl(2));
            throw Inner();
        });
    };
    for (const bool outerCatches : {false, true}) {
        SCOPED_TRACE(outerCatches ? "the outer work catches it" : "the outer work lets it through");
        TherapyConfiguration configuration(TherapyConfigurationContext{2});
        EXPECT_THROW(configuration.change([&](TherapyConfiguration& c) {
            if (!outerCatches) {
                innerFails(c);
                return;
            }
            try {
                innerFails(c);
            } catch (const Inner&) {
            }
            c.viewProgram(2);
        }),
                     Inner);
        EXPECT_EQ(before, readBack(configuration));
        EXPECT_TRUE(configuration == unchanged);
        EXPECT_EQ(0u, configuration.openRuleScopes());
        // The next change is a change of its own again.
        EXPECT_TRUE(configuration.change([](TherapyConfiguration& c) { return c.ipap().setValue(9.0f); }));
        EXPECT_EQ(9.0f, configuration.ipap().value());
    }
}

namespace {

// Everything the configuration holds that a host or a later change sees:
// what it reads back, equality, and every value exactly, unfitted values of
// programs not in view included.
void expectAsBefore(const TherapyConfiguration& before, const TherapyConfiguration& after, const std::string& where)
{
    ASSERT_EQ(readBack(before), readBack(after)) << where;
    ASSERT_TRUE(after == before) << where;
    const TherapyConfigurationValues was = before.therapyConfigurationValues();
    const TherapyConfigurationValues is = after.therapyConfigurationValues();
    ASSERT_TRUE(is.device == was.device) << where;
    for (std::size_t i = 0; i < was.programs.size(); ++i) {
        ASSERT_TRUE(is.programs[i] == was.programs[i]) << where << ", program " << i;
    }
    ASSERT_EQ(was.deviceProductType, is.deviceProductType) << where;
    ASSERT_EQ(0u, after.openRuleScopes()) << where;
}

// A configuration whose programs out of view hold values a load wrote.
void loaded(TherapyConfiguration& c)
{
    TherapyConfigurationValues values = c.therapyConfigurationValues();
    values.programs[2].programName = "Loaded";
    values.programs[2].ipap = 12.0f;
    values.programs[2].programEnabled = true;
    c.setTherapyConfigurationValues(values);
}

template <typename Expected>
bool is(const std::exception_ptr& thrown)
{
    try {
        std::rethrow_exception(thrown);
    } catch (const Expected&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

// A failure is sticky: work that catches what a setter or an operation of
// the configuration throws still fails the change, at every point where that
// call can fail, and the configuration is then as before in full. One call
// of each way in: the setters and every changing operation.
TEST(ConfigurationObjectFailure, AFailureTheWorkCatchesFailsTheChange)
{
    const auto oxygen = [](TherapyConfiguration& c) { c.o2CellControl().setValue(zelvo::StatusControl(2)); };
    TherapyConfiguration other(TherapyConfigurationContext{3});
    other.ipap().setValue(12.0f);
    TherapyConfigurationValues record = TherapyConfiguration(TherapyConfigurationContext{2}).therapyConfigurationValues();
    record.programs[1].programName = "Record";
    record.device.o2CellControl = zelvo::StatusControl(2);
    const std::vector<Change> calls = {
        {"o2CellControl 2", nothing, oxygen},
        {"ipap 9", nothing, [](TherapyConfiguration& c) { c.ipap().setValue(9.0f); }},
        {"ipap 9 with the oxygen cell on", oxygen, [](TherapyConfiguration& c) { c.ipap().setValue(9.0f); }},
        {"setIndex epap", nothing, [](TherapyConfiguration& c) { c.epap().setIndex(2); }},
        {"viewProgram 2", nothing, [](TherapyConfiguration& c) { c.viewProgram(2); }},
        {"viewProgram 2 of a loaded configuration", loaded, [](TherapyConfiguration& c) { c.viewProgram(2); }},
        {"viewActiveProgram", [](TherapyConfiguration& c) { c.viewProgram(2); },
         [](TherapyConfiguration& c) { c.viewActiveProgram(); }},
        {"setDeviceProductType 3", nothing, [](TherapyConfiguration& c) { c.setDeviceProductType(3); }},
        {"copyProgram 2 to 0 of a loaded configuration", loaded,
         [](TherapyConfiguration& c) { c.copyProgram(2, 0); }},
        {"setTherapyConfigurationValues", nothing,
         [&record](TherapyConfiguration& c) { c.setTherapyConfigurationValues(record); }},
        {"reset of a loaded configuration", loaded, [](TherapyConfiguration& c) { c.reset(); }},
        {"assignment", nothing, [&other](TherapyConfiguration& c) { c = other; }},
    };
    for (const Change& call : calls) {
        SCOPED_TRACE(call.name);
        const auto catching = [&call](TherapyConfiguration& c) {
            try {
                call.work(c);
            } catch (const std::bad_alloc&) {
            }
        };
        const auto unchanged = prepared(call);
        const auto counted = prepared(call);
        const std::size_t start = testsupport::allocationCount();
        counted->change(catching);
        const std::size_t allocations = testsupport::allocationCount() - start;
        ASSERT_GT(allocations, 0u);
        for (const auto mode : {testsupport::FailureMode::once, testsupport::FailureMode::persistent}) {
            for (std::size_t failAt = 0; failAt < allocations; ++failAt) {
                const auto configuration = prepared(call);
                bool failed = false;
                testsupport::failAllocationAfter(failAt, mode);
                try {
                    configuration->change(catching);
                } catch (const std::bad_alloc&) {
                    failed = true;
                }
                testsupport::cancelAllocationFailure();
                const std::string where = "failing allocation " + std::to_string(failAt);
                ASSERT_TRUE(failed) << where;
                expectAsBefore(*unchanged, *configuration, where);
                ASSERT_TRUE(rulesStillApply(*configuration)) << where;
            }
        }
    }
}

// Not only a shortage: a refusal that throws (a NaN) fails the change too,
// caught or not, and what the work did before it goes back.
TEST(ConfigurationObjectFailure, ARefusalTheWorkCatchesFailsTheChange)
{
    const TherapyConfiguration unchanged(TherapyConfigurationContext{2});
    TherapyConfiguration configuration(TherapyConfigurationContext{2});
    EXPECT_THROW(configuration.change([](TherapyConfiguration& c) {
        c.o2CellControl().setValue(zelvo::StatusControl(2));
        try {
            c.ipap().setValue(std::numeric_limits<float>::quiet_NaN());
        } catch (const ::config::NotANumber&) {
        }
        return c.ipap().setValue(9.0f);
    }),
                 ::config::NotANumber);
    expectAsBefore(unchanged, configuration, "after the refusal");
    // The next change is whole again.
    EXPECT_TRUE(configuration.change([](TherapyConfiguration& c) { return c.ipap().setValue(9.0f); }));
    EXPECT_EQ(9.0f, configuration.ipap().value());
}

// A refusal whose own error cannot be made (no memory for its message)
// still fails the change: the shortage is what the change throws, the very
// exception the work caught, and the work's earlier write goes back
// although the work caught it.
TEST(ConfigurationObjectFailure, ARefusalWithoutMemoryForItsErrorFailsTheChange)
{
    std::exception_ptr caught;
    const auto work = [&caught](TherapyConfiguration& c) {
        c.ipap().setValue(9.0f);
        try {
            c.ipap().setValue(std::numeric_limits<float>::quiet_NaN());
        } catch (...) {
            caught = std::current_exception();
        }
    };
    const TherapyConfiguration unchanged(TherapyConfigurationContext{2});
    std::size_t allocations = 0;
    {
        TherapyConfiguration counted(TherapyConfigurationContext{2});
        const std::size_t start = testsupport::allocationCount();
        EXPECT_THROW(counted.change(work), ::config::NotANumber);
        allocations = testsupport::allocationCount() - start;
    }
    ASSERT_GT(allocations, 0u);
    for (const auto mode : {testsupport::FailureMode::once, testsupport::FailureMode::persistent}) {
        for (std::size_t failAt = 0; failAt < allocations; ++failAt) {
            TherapyConfiguration configuration(TherapyConfigurationContext{2});
            caught = nullptr;
            std::exception_ptr thrown;
            testsupport::failAllocationAfter(failAt, mode);
            try {
                configuration.change(work);
            } catch (...) {
                thrown = std::current_exception();
            }
            testsupport::cancelAllocationFailure();
            const std::string where = "failing allocation " + std::to_string(failAt);
            ASSERT_TRUE(thrown) << where;
            // Where the set before it failed, the work never got to the NaN.
            ASSERT_TRUE(!caught || caught == thrown) << where;
            expectAsBefore(unchanged, configuration, where);
        }
    }
}

// The first failure wins: a work that catches a refused NaN and then the
// error of a change it runs inside gets the NaN back, whether it catches the
// later error too or lets it through, and so does one that throws its own.
TEST(ConfigurationObjectFailure, AChangeThrowsItsFirstFailure)
{
    struct Inner : std::runtime_error {
        Inner() : std::runtime_error("inner") {}
    };
    const TherapyConfiguration unchanged(TherapyConfigurationContext{2});
    for (const bool catchesInner : {true, false}) {
        SCOPED_TRACE(catchesInner ? "the work catches both" : "the work lets the inner error through");
        TherapyConfiguration configuration(TherapyConfigurationContext{2});
        EXPECT_THROW(configuration.change([catchesInner](TherapyConfiguration& c) {
            try {
                c.ipap().setValue(std::numeric_limits<float>::quiet_NaN());
            } catch (const ::config::NotANumber&) {
            }
            const auto inner = [](TherapyConfiguration& d) {
                d.change([](TherapyConfiguration& e) {
                    e.ipap().setValue(9.0f);
                    throw Inner();
                });
            };
            if (!catchesInner) {
                inner(c);
            }
            try {
                inner(c);
            } catch (...) {
            }
            return c.epap().setValue(5.0f);
        }),
                     ::config::NotANumber);
        expectAsBefore(unchanged, configuration, "after the change");
    }
    // A work that catches a refused NaN and then throws its own exception:
    // the change throws the NaN, whether that is the change's own work or
    // the work of a change inside it.
    for (const bool nested : {false, true}) {
        SCOPED_TRACE(nested ? "in a change inside the change" : "in the change's own work");
        const auto ownAfterNaN = [](TherapyConfiguration& c) {
            c.ipap().setValue(9.0f);
            try {
                c.ipap().setValue(std::numeric_limits<float>::quiet_NaN());
            } catch (const ::config::NotANumber&) {
            }
            throw Inner();
        };
        TherapyConfiguration configuration(TherapyConfigurationContext{2});
        EXPECT_THROW(configuration.change([&](TherapyConfiguration& c) {
            if (nested) {
                c.change(ownAfterNaN);
            } else {
                ownAfterNaN(c);
            }
        }),
                     ::config::NotANumber);
        expectAsBefore(unchanged, configuration, "after the change");
    }
    // The other way round: the inner error first, caught, then a NaN the
    // work lets through, which goes on as that first error.
    TherapyConfiguration configuration(TherapyConfigurationContext{2});
    EXPECT_THROW(configuration.change([](TherapyConfiguration& c) {
        try {
            c.change([](TherapyConfiguration&) { throw Inner(); });
        } catch (const Inner&) {
        }
        return c.ipap().setValue(std::numeric_limits<float>::quiet_NaN());
    }),
                 Inner);
    expectAsBefore(unchanged, configuration, "after the change");
}

namespace {

// Where a failure happens, and where it is caught: the work of the change
// (depth 0), of a change inside it (1), or of a change inside that (2).
constexpr int nobody = -1;

enum class What { refusedNaN, refusedByAnswer, allocation, ownException, notAnException, nothing };

const char* nameOf(What what)
{
    switch (what) {
    case What::refusedNaN:
        return "a refused NaN";
    case What::refusedByAnswer:
        return "a value off the grid, refused by the answer";
    case What::allocation:
        return "a failed allocation";
    case What::ownException:
        return "the work's own exception";
    case What::notAnException:
        return "the work's own int, no std::exception";
    case What::nothing:
        break;
    }
    return "nothing";
}

struct Own : std::runtime_error {
    Own() : std::runtime_error("the work's own") {}
};

struct Nesting {
    int where;
    int catcher;
    What what;
    // What the catching work caught, and what its write after the catch
    // answered: a call after a caught failure still runs.
    std::exception_ptr caught;
    bool answeredAfterCatch = false;

    // The work at depth: a write of its own, then the failing call or a
    // change one deeper, caught here where this is the catcher, then one
    // more write.
    void work(TherapyConfiguration& c, int depth)
    {
        if (depth == 0) {
            c.o2CellControl().setValue(zelvo::StatusControl(2));
        } else if (depth == 1) {
            c.viewProgram(1);
        } else {
            c.offlineMode().setValue(true);
        }
        const auto next = [&] {
            if (depth == where) {
                fail(c);
            } else {
                c.change([&](TherapyConfiguration& deeper) { work(deeper, depth + 1); });
            }
        };
        if (depth == catcher) {
            try {
                next();
            } catch (...) {
                caught = std::current_exception();
            }
        } else {
            next();
        }
        const bool answered = c.epap().setValue(5.0f);
        if (depth == catcher) {
            answeredAfterCatch = answered;
        }
    }

    void fail(TherapyConfiguration& c) const
    {
        switch (what) {
        case What::refusedNaN:
            c.ipap().setValue(std::numeric_limits<float>::quiet_NaN());
            break;
        case What::refusedByAnswer:
            EXPECT_FALSE(c.audioLevelAlarm().setValue(99));
            break;
        case What::allocation:
            testsupport::failAllocationAfter(0);
            c.ipap().setValue(9.0f);
            break;
        case What::ownException:
            throw Own();
        case What::notAnException:
            throw 42;
        case What::nothing:
            break;
        }
    }

    // Runs the change; what it throws.
    std::exception_ptr run(TherapyConfiguration& c)
    {
        std::exception_ptr thrown;
        try {
            c.change([this](TherapyConfiguration& outer) { work(outer, 0); });
        } catch (...) {
            thrown = std::current_exception();
        }
        testsupport::cancelAllocationFailure();
        return thrown;
    }
};

} // namespace

// Wherever a failure happens (in the work of the change, of a change inside
// it, or of one inside that) and whoever catches it, the change fails whole:
// the configuration is exactly as before, the change throws that failure,
// and the work that caught it got that very exception, whatever its type,
// and its next call still ran and answered. A setter that refuses
// by its answer fails nothing, and neither does an exception a work throws
// and catches itself: then the change is what the same works make without
// the failing call.
TEST(ConfigurationObjectFailure, AFailureAtAnyDepthCaughtAnywhereFailsTheChangeWhole)
{
    const TherapyConfiguration unchanged(TherapyConfigurationContext{2});
    for (int where = 0; where <= 2; ++where) {
        for (const int catcher : {nobody, 1, 0}) {
            if (catcher > where) {
                continue;
            }
            TherapyConfiguration whole(TherapyConfigurationContext{2});
            Nesting plain{where, catcher, What::nothing, {}};
            ASSERT_FALSE(plain.run(whole));
            ASSERT_FALSE(whole == unchanged);
            for (const What what : {What::refusedNaN, What::refusedByAnswer, What::allocation, What::ownException,
                                    What::notAnException}) {
                const std::string row = std::string(nameOf(what)) + " in the work at depth " + std::to_string(where) +
                                        ", caught " +
                                        (catcher == nobody ? "by nobody" : "at depth " + std::to_string(catcher));
                SCOPED_TRACE(row);
                const bool own = what == What::ownException || what == What::notAnException;
                const bool fails = what == What::refusedNaN || what == What::allocation || (own && catcher != where);
                TherapyConfiguration configuration(TherapyConfigurationContext{2});
                Nesting nesting{where, catcher, what, {}};
                const std::exception_ptr thrown = nesting.run(configuration);
                if (!fails) {
                    EXPECT_FALSE(thrown);
                    expectAsBefore(whole, configuration, row);
                    continue;
                }
                ASSERT_TRUE(thrown);
                expectAsBefore(unchanged, configuration, row);
                EXPECT_TRUE(what != What::refusedNaN || is<::config::NotANumber>(thrown));
                EXPECT_TRUE(what != What::allocation || is<std::bad_alloc>(thrown));
                EXPECT_TRUE(what != What::ownException || is<Own>(thrown));
                EXPECT_TRUE(what != What::notAnException || is<int>(thrown));
                if (catcher != nobody) {
                    EXPECT_TRUE(nesting.caught == thrown);
                    EXPECT_TRUE(nesting.answeredAfterCatch);
                }
            }
        }
    }
}

// A change's failure ends with it: after a failed change, a call in place
// throws its own failure, a failure in place sticks to nothing, and the next
// change is a change of its own.
TEST(ConfigurationObjectFailure, AFailureEndsWithItsChange)
{
    TherapyConfiguration configuration(TherapyConfigurationContext{2});
    EXPECT_THROW(configuration.change([](TherapyConfiguration& c) {
        try {
            c.change([](TherapyConfiguration&) { throw Own(); });
        } catch (const Own&) {
        }
    }),
                 Own);
    EXPECT_THROW(configuration.ipap().setValue(std::numeric_limits<float>::quiet_NaN()), ::config::NotANumber);
    testsupport::failAllocationAfter(0);
    EXPECT_THROW(configuration.ipap().setValue(9.0f), std::bad_alloc);
    testsupport::cancelAllocationFailure();
    EXPECT_TRUE(configuration.change([](TherapyConfiguration& c) { return c.ipap().setValue(9.0f); }));
    EXPECT_EQ(9.0f, configuration.ipap().value());
}

// Values a change writes into a program out of view are kept apart from its
// state; viewing that program in the same change replaces the state, and a
// failure must then give back the values from before the write, not the
// written ones.
TEST(ConfigurationObjectFailure, AFailedChangeTakesBackValuesItWroteAndThenViewed)
{
    struct Failure : std::runtime_error {
        Failure() : std::runtime_error("after the view") {}
    };
    for (const bool fromLoaded : {false, true}) {
        SCOPED_TRACE(fromLoaded ? "a loaded configuration" : "a fresh configuration");
        TherapyConfiguration unchanged(TherapyConfigurationContext{2});
        TherapyConfiguration configuration(TherapyConfigurationContext{2});
        if (fromLoaded) {
            loaded(unchanged);
            loaded(configuration);
        }
        TherapyConfigurationValues values = configuration.therapyConfigurationValues();
        values.programs[2].programName = "Written";
        values.programs[2].ipap = 10.0f;
        EXPECT_THROW(configuration.change([&values](TherapyConfiguration& c) {
            c.setTherapyConfigurationValues(values);
            c.viewProgram(2);
            ASSERT_EQ("Written", c.programName().value());
            throw Failure();
        }),
                     Failure);
        expectAsBefore(unchanged, configuration, "after the failure");
    }
}

// The way back is what a change replaces, moved aside: a change allocates
// what the same work allocates in place, measured beside it, whatever
// programs were viewed before, in every build (the check of builds with
// assertions takes no memory); a change whose work does nothing, or changes
// nothing, allocates nothing.
TEST(ConfigurationObjectFailure, TheWayBackAllocatesNothing)
{
    const auto allocationsOf = [](TherapyConfiguration& c, const std::function<void(TherapyConfiguration&)>& work) {
        const std::size_t start = testsupport::allocationCount();
        work(c);
        return testsupport::allocationCount() - start;
    };
    const auto viewAll = [](TherapyConfiguration& c) {
        for (unsigned i = 0; i < 4; ++i) {
            c.viewProgram(i);
        }
        c.viewActiveProgram();
    };
    for (const bool viewed : {false, true}) {
        SCOPED_TRACE(viewed ? "every program viewed before" : "a fresh configuration");
        TherapyConfiguration inPlace(TherapyConfigurationContext{2});
        TherapyConfiguration throughChange(TherapyConfigurationContext{2});
        if (viewed) {
            viewAll(inPlace);
            viewAll(throughChange);
        }
        const std::size_t idle = allocationsOf(throughChange, [](TherapyConfiguration& c) {
            c.change([](TherapyConfiguration&) {});
        });
        EXPECT_EQ(0u, idle);
        for (const float value : {8.0f, 12.0f}) {
            const std::size_t plain = allocationsOf(inPlace, [value](TherapyConfiguration& c) { c.ipap().setValue(value); });
            const std::size_t changed = allocationsOf(throughChange, [value](TherapyConfiguration& c) {
                c.change([value](TherapyConfiguration& t) { t.ipap().setValue(value); });
            });
            EXPECT_EQ(plain, changed) << "ipap " << value;
        }
        const std::size_t nothing = allocationsOf(throughChange, [](TherapyConfiguration& c) {
            c.change([](TherapyConfiguration& t) {
                t.viewActiveProgram();
                t.ipap().setIndex(100000);
                t.setDeviceProductType(t.deviceProductType());
            });
        });
        EXPECT_EQ(0u, nothing);
    }
}

#if defined(__GLIBC__)
namespace {

// A thread cancelled in the work of a change, or of a change inside it at
// depth 1 or 2, after a failure that work caught or with none before.
struct Cancelled {
    TherapyConfiguration& configuration;
    int depth;
    bool failedBefore;
    bool reached = false;

    void work(TherapyConfiguration& c, int at)
    {
        c.ipap().setValue(8.0f + static_cast<float>(at));
        if (at < depth) {
            c.change([this, at](TherapyConfiguration& deeper) { work(deeper, at + 1); });
            return;
        }
        if (failedBefore) {
            try {
                c.epap().setValue(std::numeric_limits<float>::quiet_NaN());
            } catch (const ::config::NotANumber&) {
            }
        }
        reached = true;
        pthread_cancel(pthread_self());
        pthread_testcancel();
    }

    static void* run(void* self)
    {
        auto& cancelled = *static_cast<Cancelled*>(self);
        cancelled.configuration.change([&cancelled](TherapyConfiguration& c) { cancelled.work(c, 0); });
        return nullptr;
    }
};

} // namespace

// A cancelled thread's unwinding is no failure a change can note: it goes
// through every entry at every depth as it is, and the change is put back.
TEST(ConfigurationObjectFailure, ACancelledThreadUnwindsThroughEveryEntry)
{
    const TherapyConfiguration unchanged(TherapyConfigurationContext{2});
    for (int depth = 0; depth <= 2; ++depth) {
        for (const bool failedBefore : {false, true}) {
            const std::string row = "cancelled at depth " + std::to_string(depth) +
                                    (failedBefore ? " after a caught failure" : "");
            SCOPED_TRACE(row);
            TherapyConfiguration configuration(TherapyConfigurationContext{2});
            Cancelled cancelled{configuration, depth, failedBefore};
            pthread_t thread;
            ASSERT_EQ(0, pthread_create(&thread, nullptr, &Cancelled::run, &cancelled));
            void* result = nullptr;
            ASSERT_EQ(0, pthread_join(thread, &result));
            EXPECT_TRUE(cancelled.reached);
            EXPECT_EQ(PTHREAD_CANCELED, result);
            expectAsBefore(unchanged, configuration, row);
            EXPECT_TRUE(configuration.change([](TherapyConfiguration& c) { return c.ipap().setValue(9.0f); }));
        }
    }
}
#endif
