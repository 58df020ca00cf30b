/*
 * Tests a four-state configuration store of the test model: which operations run the rule function
 * and the owner's begin and end callbacks, how many times, and what stays unchanged when one of
 * them throws. A Harness wraps the model's rule and both callbacks with counters and throw
 * switches. The Store fixture builds its store over the harness, and that construction already ran
 * the rule once for state 0. Further tests cover context and active-state changes, external
 * constraints, assignment between stores, the entry a store keeps, nested changes from inside the
 * end callback, and the way back that undoes changes.
 */
#include "TestModel.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

using testmodel::Context;
using testmodel::Mode;
using testmodel::Properties;
using testmodel::Values;

// Wraps the model's rule and the owner's callbacks with counters and
// switches to make them throw.
struct Harness {
    // Counts since the last reset(); the throw switches below are not touched by reset().
    int calculations = 0;
    int begins = 0;
    int ends = 0;
    bool ruleThrows = false;
    bool beginThrows = false;
    bool endThrows = false;
    // Runs after ends is counted and only if endThrows did not throw first, so a hook sees the new
    // state already in place.
    std::function<void()> onEndHook;

    testmodel::Store::Calculate rule()
    {
        // Captures this, so the harness must outlive every store holding this function; a store
        // assigned from another also takes over the other's rule, and its runs are then counted in
        // the other harness.
        return [this](const Values& current, const Values& requested, const testmodel::Specification& table,
                      const Context& context) {
            ++calculations;
            // Throws before delegating to the model, so the store receives no computed state at
            // all.
            if (ruleThrows) {
                throw std::runtime_error("rule");
            }
            return testmodel::calculate(current, requested, table, context);
        };
    }
    std::function<void()> begin()
    {
        return [this] {
            // Throws before counting, so a refused begin leaves begins unchanged;
            // ThrowingCallbacks relies on this when it expects zero begins.
            if (beginThrows) {
                throw std::runtime_error("begin");
            }
            ++begins;
        };
    }
    std::function<void()> end()
    {
        return [this] {
            // Counted before the throw, unlike begin, so a throwing end is still seen in ends.
            ++ends;
            if (endThrows) {
                throw std::logic_error("end");
            }
            if (onEndHook) {
                onEndHook();
            }
        };
    }
    void reset() { calculations = begins = ends = 0; }
};

class Store : public ::testing::Test {
protected:
    Harness harness;
    config::ChangeEntry entry = testmodel::inPlaceEntry();
    // Built after harness and entry because members initialise in declaration order, and the store
    // takes the harness's functions and the entry; Context{2} is product 2.
    testmodel::Store store{entry, harness.rule(), Context{2}, harness.begin(), harness.end()};

    // line is passed as __LINE__ so that a failing expectation names the call site; the counters
    // are zeroed afterwards, so each check covers only the steps since the previous check.
    void expectCounts(int calculations, int begins, int ends, int line)
    {
        EXPECT_EQ(harness.calculations, calculations) << "line " << line;
        EXPECT_EQ(harness.begins, begins) << "line " << line;
        EXPECT_EQ(harness.ends, ends) << "line " << line;
        harness.reset();
    }
};

TEST_F(Store, ConstructionCalculatesStateZeroWithoutCallbacks)
{
    // One rule run from the constructor, but neither callback: construction is not reported to the
    // owner as a change.
    expectCounts(1, 0, 0, __LINE__);
    EXPECT_EQ(store.activeIndex(), 0u);
    // The rule ran for state 0 only: it alone carries the rule's constraint.
    EXPECT_EQ(store.state(0).properties.pressure.constraints.size(), 1u);
    EXPECT_FALSE(store.state(0).properties.pressure.available);
    // States 1 to 3 were never calculated, so they hold fresh property records and zero values.
    for (unsigned i = 1; i < 4; ++i) {
        EXPECT_TRUE(store.state(i).properties.pressure.constraints.empty());
        EXPECT_TRUE(store.state(i).properties.pressure.available);
        EXPECT_EQ(store.state(i).values.level, 0);
        EXPECT_TRUE(store.state(i).values.label.empty());
    }
    const auto all = store.allParameterValues();
    EXPECT_EQ(all.size(), 4u);
    // One Values per state, even for states the rule has not yet reached.
    EXPECT_EQ(all[3].mode, Mode::Off);
}

TEST_F(Store, CallbackCountsOfEachOperation)
{
    // Drops the constructor's rule run so that the first check counts only this update.
    harness.reset();
    Values same = store.active().values;
    // Unchanged values still recalculate, inside one begin/end pair.
    store.updateStateFromValues(same);
    expectCounts(1, 1, 1, __LINE__);

    // An equal context is ignored; a different one recalculates the active state once.
    store.setContext(Context{2});
    expectCounts(0, 0, 0, __LINE__);
    store.setContext(Context{3});
    expectCounts(1, 1, 1, __LINE__);

    store.setActiveState(0);
    expectCounts(0, 0, 0, __LINE__);
    store.setActiveState(2);
    expectCounts(1, 1, 1, __LINE__);
    EXPECT_EQ(store.activeIndex(), 2u);

    // Indices past state 3, up to UINT_MAX, are ignored without a rule run or callback, and the
    // active index stays at 2.
    for (unsigned outside : {4u, 1000u, UINT_MAX}) {
        store.setActiveState(outside);
        expectCounts(0, 0, 0, __LINE__);
        EXPECT_EQ(store.activeIndex(), 2u);
    }

    const testmodel::Store& self = store;
    // Self-assignment does nothing, with no rule run and no callbacks.
    store = self;
    expectCounts(0, 0, 0, __LINE__);
}

TEST_F(Store, ContextChangeRecalculatesOnlyTheActiveState)
{
    Values values = store.active().values;
    values.mode = Mode::High;
    store.updateStateFromValues(values);
    Values second = store.state(1).values;
    second.mode = Mode::High;
    store.writeValues(1, second);
    // Only active state 0 is recalculated for context 3; state 1, written directly, keeps High and
    // no constraints until it is activated, when the rule turns it into Low and adds a mode
    // constraint.
    store.setContext(Context{3});
    EXPECT_EQ(store.state(0).values.mode, Mode::Low);
    EXPECT_EQ(store.state(1).values.mode, Mode::High);
    EXPECT_TRUE(store.state(1).properties.mode.constraints.empty());
    store.setActiveState(1);
    EXPECT_EQ(store.state(1).values.mode, Mode::Low);
    EXPECT_EQ(store.state(1).properties.mode.constraints.size(), 1u);
}

TEST_F(Store, DirectlyWrittenStateKeepsItsPropertiesUntilActive)
{
    Values written = store.state(2).values;
    written.mode = Mode::Off;
    written.level = 8;
    // writeValues stores the values as given without running the rule, so state 2 keeps its fresh
    // properties and level 8 until activation recalculates it to level 0 with pressure
    // unavailable.
    store.writeValues(2, written);
    EXPECT_TRUE(store.state(2).properties.pressure.available);
    EXPECT_EQ(store.state(2).values.level, 8);
    store.setActiveState(2);
    EXPECT_FALSE(store.state(2).properties.pressure.available);
    EXPECT_EQ(store.state(2).values.level, 0);
}

TEST_F(Store, ExternalConstraint)
{
    Values values = store.active().values;
    values.level = 8;
    values.mode = Mode::Low;
    store.updateStateFromValues(values);
    harness.reset();

    // Accepts the value: only appended, no change.
    store.addExternalConstraint(&Values::level, &Properties::level,
                                config::Constraint<int>("Outside", [](const int& x) { return x; }));
    // A constraint that accepts the current value is only appended to the active state: no write,
    // no rule run, no callback.
    expectCounts(0, 0, 0, __LINE__);
    ASSERT_EQ(store.active().properties.level.constraints.size(), 1u);
    // External constraints last only until the next recalculation, which rebuilds the properties
    // from the rule and drops them.
    store.updateStateFromValues(store.active().values);
    EXPECT_TRUE(store.active().properties.level.constraints.empty());
    harness.reset();

    // Changes the value: written, recalculated once, then appended.
    store.addExternalConstraint(&Values::level, &Properties::level,
                                config::Constraint<int>("Outside", [](const int& x) { return x > 5 ? 5 : x; }));
    // The cap turns 8 into 5, so the value is written and recalculated once in one begin/end pair,
    // and only then is the constraint appended, which is why it survives that recalculation.
    expectCounts(1, 1, 1, __LINE__);
    EXPECT_EQ(store.active().values.level, 5);
    ASSERT_EQ(store.active().properties.level.constraints.size(), 1u);
    EXPECT_EQ(*store.active().properties.level.constraints.front().parameters.begin(), "Outside");
}

TEST_F(Store, AssignmentKeepsOwnCallbacksAndActiveIndex)
{
    Harness otherHarness;
    testmodel::Store other(entry, otherHarness.rule(), Context{3}, otherHarness.begin(), otherHarness.end());
    Values values = other.active().values;
    values.mode = Mode::High;
    values.level = 8;
    other.updateStateFromValues(values);
    other.setActiveState(3);
    otherHarness.reset();

    store.setActiveState(0);
    harness.reset();
    // Assignment copies the other's states, context and rule, but keeps this store's callbacks and
    // active index 0; the copied rule recalculates state 0 once under this store's begin/end pair.
    store = other;
    EXPECT_EQ(harness.begins, 1);
    EXPECT_EQ(harness.ends, 1);
    EXPECT_EQ(otherHarness.begins + otherHarness.ends, 0);
    // The copied rule function is the other's: it counts there.
    EXPECT_EQ(otherHarness.calculations, 1);
    EXPECT_EQ(store.activeIndex(), 0u);
    EXPECT_EQ(store.context().product, 3u);
    // State 0 comes across as the other's rule left it under context 3: Low with level 8.
    EXPECT_EQ(store.active().values.mode, Mode::Low);
    EXPECT_EQ(store.active().values.level, 8);
}

// A store's entry is its owner's for good: after an assignment the setters
// of its parameters run as changes of its own owner, and a failure inside
// that owner's open change is noted there, never with the other owner.
TEST(StoreEntry, AnAssignedStoreKeepsItsOwnersEntry)
{
    struct Owner {
        int changes = 0;
        // The entry receives this as its owner pointer and casts it back in the callback to count
        // the change before running it.
        config::ChangeEntry entry{this, [](void* owner, const config::ChangeEntry::Call& call) {
                                      ++static_cast<Owner*>(owner)->changes;
                                      return call();
                                  }};
    };
    Owner own;
    Owner other;
    // Null callbacks are allowed; only the rule is required.
    testmodel::Store store(own.entry, testmodel::calculate, Context{2}, nullptr, nullptr);
    const testmodel::Store source(other.entry, testmodel::calculate, Context{3}, nullptr, nullptr);
    // The parameters are bound to store before the assignment and must still reach store's own
    // entry afterwards.
    testmodel::Parameters<testmodel::Store> parameters(store);
    store = source;

    EXPECT_TRUE(parameters.limit.setValue(12.0f));
    EXPECT_EQ(own.changes, 1);
    EXPECT_EQ(other.changes, 0);

    own.entry.open();
    EXPECT_THROW(parameters.pressure.setValue(std::numeric_limits<float>::quiet_NaN()), config::NotANumber);
    EXPECT_TRUE(own.entry.failure());
    EXPECT_FALSE(other.entry.failure());
    own.entry.close();
    // Still only the single setValue from above: the NaN attempt inside the open change added no
    // change to either entry.
    EXPECT_EQ(own.changes + other.changes, 1);
}

TEST_F(Store, NestedChangesFromInsideTheEndCallback)
{
    std::string trace;
    int depth = 0;
    bool adjusted = false;
    testmodel::Store nested(
        entry, testmodel::calculate, Context{2},
        [&] {
            ++depth;
            trace += "B" + std::to_string(depth);
        },
        [&] {
            trace += "E" + std::to_string(depth);
            // Only on the first outermost end: the state switch and the value-changing constraint
            // each start a nested change from inside the end callback, so B2E2 appears twice and
            // depth is back at 1 after each.
            if (depth == 1 && !adjusted) {
                adjusted = true;
                nested.setActiveState(2);
                nested.addExternalConstraint(&Values::limit, &Properties::limit,
                                             config::Constraint<float>("Outer", [](const float& x) { return x + 1.0f; }));
            }
            --depth;
        });
    Values values = nested.active().values;
    values.mode = Mode::Low;
    values.level = 3;
    nested.updateStateFromValues(values);
    // B1E1 is the update itself; each B2E2 is one nested change run while the outer end callback
    // is still active.
    EXPECT_EQ(trace, "B1E1B2E2B2E2");
    EXPECT_EQ(depth, 0);
    EXPECT_EQ(nested.activeIndex(), 2u);
    EXPECT_EQ(nested.state(0).values.level, 3);
    EXPECT_EQ(nested.active().values.limit, 1.0f);
    // Outer changed the limit, so the value was written and recalculated and the constraint
    // appended afterwards, leaving exactly one constraint.
    EXPECT_EQ(nested.active().properties.limit.constraints.size(), 1u);
}

// Each change computes its state before it opens: a throwing rule function
// leaves the store as it was and calls no callback.
TEST_F(Store, ThrowingRuleFunction)
{
    Values values = store.active().values;
    values.level = 8;
    harness.ruleThrows = true;
    harness.reset();
    // Used to show that the failed context change left state 0's rule-made constraints untouched.
    const auto constraintsBefore = store.state(0).properties.pressure.constraints.size();

    EXPECT_THROW(store.updateStateFromValues(values), std::runtime_error);
    // The rule ran and threw, but no begin or end followed and level stays 0.
    expectCounts(1, 0, 0, __LINE__);
    EXPECT_EQ(store.active().values.level, 0);

    EXPECT_THROW(store.setContext(Context{3}), std::runtime_error);
    expectCounts(1, 0, 0, __LINE__);
    EXPECT_EQ(store.context().product, 2u);
    EXPECT_EQ(store.state(0).properties.pressure.constraints.size(), constraintsBefore);

    EXPECT_THROW(store.setActiveState(1), std::runtime_error);
    expectCounts(1, 0, 0, __LINE__);
    EXPECT_EQ(store.activeIndex(), 0u);

    Harness otherHarness;
    testmodel::Store other(entry, otherHarness.rule(), Context{3}, otherHarness.begin(), otherHarness.end());
    otherHarness.ruleThrows = true;
    // The assignment recalculates with the copied rule, which throws; the rule run is counted in
    // otherHarness, so this harness sees 0, and the context stays 2.
    EXPECT_THROW(store = other, std::runtime_error);
    expectCounts(0, 0, 0, __LINE__);
    EXPECT_EQ(store.context().product, 2u);

    // A value the constraint changes: neither the value nor the constraint
    // is put in place.
    EXPECT_THROW(store.addExternalConstraint(&Values::level, &Properties::level,
                                             config::Constraint<int>("X", [](const int&) { return 5; })),
                 std::runtime_error);
    // The constraint changes level to 5, so a recalculation is needed; its rule throws before the
    // value or the constraint is put in place.
    expectCounts(1, 0, 0, __LINE__);
    EXPECT_EQ(store.active().values.level, 0);
    EXPECT_TRUE(store.active().properties.level.constraints.empty());
}

TEST_F(Store, ThrowingCallbacks)
{
    Values values = store.active().values;
    values.mode = Mode::Low;
    values.level = 8;
    harness.reset();
    harness.beginThrows = true;
    EXPECT_THROW(store.updateStateFromValues(values), std::runtime_error);
    EXPECT_THROW(store.setActiveState(1), std::runtime_error);
    // Both rule runs happened, but begin threw before counting and before either new state or
    // index was placed.
    expectCounts(2, 0, 0, __LINE__);
    EXPECT_EQ(store.active().values.level, 0);
    EXPECT_EQ(store.activeIndex(), 0u);
    harness.beginThrows = false;

    // A throwing end callback reaches the caller after the new state is in
    // place: the owner puts back what it must.
    harness.endThrows = true;
    // The end callback runs after the state is installed, so level 8 stays even though the call
    // throws.
    EXPECT_THROW(store.updateStateFromValues(values), std::logic_error);
    EXPECT_EQ(store.active().values.level, 8);
}

// Under an open way back, every kind of change is undone by restoreWayBack
// and kept by dropWayBack; a state replaced twice comes back as it was
// before the first time.
TEST_F(Store, TheWayBackPutsBackWhatTheChangesReplaced)
{
    store.setActiveState(1);
    Values written = store.state(3).values;
    written.label = "written";
    // A copy of all four states, compared after the restore.
    const auto before = store.states();
    const auto activeBefore = store.activeIndex();

    const auto changeEverything = [&] {
        Values values = store.active().values;
        values.mode = Mode::Low;
        values.level = 8;
        store.updateStateFromValues(values);
        values.level = 10;
        store.updateStateFromValues(values);
        store.setContext(Context{3});
        store.writeValues(3, written);
        // Equal values are no change, so they add nothing to the way back.
        store.writeValues(0, store.state(0).values); // equal: no change
        // Direct edits through editable are part of what the way back records too.
        store.editable(0).properties.level.enabled = false;
        store.editable(0).properties.level.constraints.emplace_back("Edited", [](const int& v) { return v; });
        // A written state replaced later: the values from before the write
        // are what comes back.
        store.setActiveState(3);
        // State 3 was written, then recalculated on activation, then left; the restore must bring
        // back its values from before the write.
        store.setActiveState(2);
        store.addExternalConstraint(&Values::level, &Properties::level,
                                    config::Constraint<int>("Outside", [](const int& v) { return v; }));
    };
    const auto expectAsBefore = [&](int line) {
        EXPECT_EQ(store.activeIndex(), activeBefore) << "line " << line;
        EXPECT_EQ(store.context().product, 2u) << "line " << line;
        for (unsigned i = 0; i < 4; ++i) {
            EXPECT_TRUE(store.state(i).values == before[i].values) << "state " << i << ", line " << line;
            EXPECT_EQ(store.state(i).properties.level.enabled, before[i].properties.level.enabled) << "line " << line;
            EXPECT_EQ(store.state(i).properties.level.constraints.size(), before[i].properties.level.constraints.size())
                << "state " << i << ", line " << line;
        }
    };

    store.openWayBack();
    changeEverything();
    EXPECT_EQ(store.state(3).values.label, "written");
    // Undoes every change since openWayBack in one step and closes the way back.
    store.restoreWayBack();
    expectAsBefore(__LINE__);
    EXPECT_FALSE(store.wayBackOpen());

    store.openWayBack();
    changeEverything();
    // Keeps every change and closes the way back with nothing recorded.
    store.dropWayBack();
    EXPECT_EQ(store.activeIndex(), 2u);
    EXPECT_EQ(store.context().product, 3u);
    EXPECT_EQ(store.state(1).values.level, 10);
    EXPECT_EQ(store.state(3).values.label, "written");
    EXPECT_FALSE(store.state(0).properties.level.enabled);
    EXPECT_EQ(store.active().properties.level.constraints.size(), 1u);
    // Nothing is kept once dropped: a restore now changes nothing.
    store.restoreWayBack();
    EXPECT_EQ(store.activeIndex(), 2u);
    EXPECT_EQ(store.state(3).values.label, "written");
}

// The way back of an assignment: the other's content comes in whole and
// goes again whole, the own rule function included.
TEST_F(Store, TheWayBackUndoesAnAssignment)
{
    // Built with the plain model rule, so its runs reach no harness.
    testmodel::Store other(entry, testmodel::calculate, Context{3}, nullptr, nullptr);
    Values values = other.active().values;
    values.mode = Mode::Low;
    values.level = 8;
    other.updateStateFromValues(values);
    const Values before = store.active().values;

    store.openWayBack();
    store = other;
    EXPECT_EQ(store.active().values.level, 8);
    // The restore also brings back this store's own rule, so the next activation is counted by
    // harness once more.
    store.restoreWayBack();
    EXPECT_TRUE(store.active().values == before);
    EXPECT_EQ(store.context().product, 2u);
    harness.reset();
    store.setActiveState(1);
    EXPECT_EQ(harness.calculations, 1);
}

// A store needs its rule; its owner's callbacks are optional.
TEST(StoreFunctions, EmptyRuleThrowsAndEmptyCallbacksAreSkipped)
{
    config::ChangeEntry entry = testmodel::inPlaceEntry();
    // Construction runs the rule for state 0, so an empty rule throws std::bad_function_call right
    // there.
    EXPECT_THROW(testmodel::Store(entry, testmodel::Store::Calculate(), Context{}, [] {}, [] {}),
                 std::bad_function_call);
    // Null callbacks are skipped during later changes.
    testmodel::Store alone(entry, testmodel::calculate, Context{}, nullptr, nullptr);
    Values values = alone.active().values;
    values.mode = Mode::Low;
    values.level = 8;
    alone.updateStateFromValues(values);
    alone.setActiveState(2);
    EXPECT_EQ(alone.state(0).values.level, 8);
    EXPECT_EQ(alone.activeIndex(), 2u);
}

TEST(StoreFunctions, DestructionCallsNoCallback)
{
    int calls = 0;
    config::ChangeEntry entry = testmodel::inPlaceEntry();
    {
        // The activation inside the block calls both callbacks; calls is zeroed so only
        // destruction is measured.
        testmodel::Store store(entry, testmodel::calculate, Context{}, [&] { ++calls; }, [&] { ++calls; });
        store.setActiveState(1);
        calls = 0;
    }
    EXPECT_EQ(calls, 0);
}

} // namespace
