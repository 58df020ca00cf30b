/*
 * Tests the parameter view over a test-model store: reads of each value kind, following the active
 * state, defaults, special values, value states with their constraining causes, and the outcomes
 * of setValue and setIndex together with their begin/end counts. The fixture's SetUp writes a
 * known state 0 through updateStateFromValues and then zeroes the counters. Cases that change the
 * store call SetUp again before each step. Pressure is limited by the Limit parameter set to 15,
 * which is why values above 15 come out as constrained.
 */
#include "TestModel.h"
#include "TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>

namespace {

using config::SpecialValue;
using config::ValueState;
using testmodel::Context;
using testmodel::Mode;
using testmodel::Properties;
using testmodel::Values;

const float nan = std::numeric_limits<float>::quiet_NaN();
const float inf = std::numeric_limits<float>::infinity();

class Parameter : public ::testing::Test {
protected:
    int begins = 0;
    int ends = 0;
    config::ChangeEntry entry = testmodel::inPlaceEntry();
    // Declared before p, so the store exists when the parameters bind to it.
    testmodel::Store store{entry, testmodel::calculate, Context{2}, [this] { ++begins; }, [this] { ++ends; }};
    testmodel::Parameters<testmodel::Store> p{store};

    void SetUp() override
    {
        Values values{};
        values.limit = 15.0f;
        values.pressure = 5.0f;
        values.level = 5;
        values.mode = Mode::Low;
        values.enabled = true;
        values.label = "Night";
        store.updateStateFromValues(values);
        begins = ends = 0;
    }

    // Index of a pressure value: -1 first, then 0 to 20 in steps of 0.5.
    static unsigned pressureIndex(float value) { return static_cast<unsigned>(value * 2.0f) + 1; }

    // Counts begins and ends separately, so an unpaired callback would show.
    void expectChanges(int count, int line)
    {
        EXPECT_EQ(begins, count) << "line " << line;
        EXPECT_EQ(ends, count) << "line " << line;
        begins = ends = 0;
    }
};

TEST_F(Parameter, ReadsOfEveryKind)
{
    const config::IParameter<float>& pressure = p.pressure;
    EXPECT_EQ(pressure.name(), "Pressure");
    EXPECT_EQ(pressure.unit(), 1);
    EXPECT_EQ(pressure.value(), 5.0f);
    EXPECT_EQ(pressure.index(), pressureIndex(5.0f));
    // 42 indices: -1 at index 0, then 41 grid points from 0 to 20; 5.0 is index 5 * 2 + 1 = 11.
    EXPECT_EQ(pressure.indexCount(), 42u);
    EXPECT_EQ(pressure.valueOfIndex(0), -1.0f);
    EXPECT_EQ(pressure.valueOfIndex(41), 20.0f);

    EXPECT_EQ(p.level.value(), 5);
    // Level 5 is index 2 of 5 values.
    EXPECT_EQ(p.level.index(), 2u);
    EXPECT_EQ(p.level.indexCount(), 5u);
    EXPECT_EQ(p.level.unit(), 14);

    EXPECT_EQ(p.mode.value(), Mode::Low);
    EXPECT_EQ(p.mode.index(), 1u);
    // Index 0 of the mode range is High, which is why Low is at index 1.
    EXPECT_EQ(p.mode.valueOfIndex(0), Mode::High);

    EXPECT_TRUE(p.enabled.value());
    EXPECT_EQ(p.enabled.index(), 1u);
    // locked has a single value, which is why setting true is refused further down.
    EXPECT_EQ(p.locked.indexCount(), 1u);

    // The stored text, not the range's value at its index.
    const config::IParameter<std::string>& label = p.label;
    EXPECT_EQ(label.value(), "Night");
    EXPECT_EQ(label.index(), 0u);
    // Text keeps its own value while its index stays 0, so the range value at that index differs
    // from it.
    EXPECT_EQ(label.valueOfIndex(label.index()), "Program");
    const data::IDiscreteDataSignal<std::string>& signal = p.label;
    EXPECT_EQ(signal.value(), "Night");

    const config::IParameterBase& base = p.label;
    EXPECT_TRUE(base.isProgramParameter());
    // Parameters of a one-state store are never program parameters.
    testmodel::SingleStore device(entry, testmodel::calculate, Context{2}, [] {}, [] {});
    testmodel::Parameters<testmodel::SingleStore> deviceParameters(device);
    EXPECT_FALSE(deviceParameters.label.isProgramParameter());
    EXPECT_FALSE(deviceParameters.pressure.isProgramParameter());
}

TEST_F(Parameter, FollowsTheActiveState)
{
    // State 1 holds its own values, so the same parameter objects now read level 0, Mode Off and
    // pressure unavailable.
    store.setActiveState(1);
    EXPECT_EQ(p.level.value(), 0);
    EXPECT_EQ(p.mode.value(), Mode::Off);
    EXPECT_FALSE(p.pressure.isAvailable());
    store.setActiveState(0);
    EXPECT_EQ(p.level.value(), 5);
    EXPECT_TRUE(p.pressure.isAvailable());
}

TEST_F(Parameter, DefaultIndexAndDefaultValue)
{
    EXPECT_EQ(p.pressure.defaultIndex(), pressureIndex(5.0f));
    EXPECT_EQ(p.pressure.defaultValue(), 5.0f);
    EXPECT_EQ(p.mode.defaultIndex(), 1u);
    EXPECT_EQ(p.enabled.defaultIndex(), 1u);
    store.setActiveState(1);
    // The default of enabled depends on the state index: index 1 in state 0, index 0 in state 1.
    EXPECT_EQ(p.enabled.defaultIndex(), 0u); // a default per program
    store.setContext(Context{3});
    // The pressure default depends on the product: 5.0 under context 2, 8.0 under context 3.
    EXPECT_EQ(p.pressure.defaultValue(), 8.0f);

    // Defaults that are not values of the range.
    const config::ParameterStaticProperties<Mode, Context> oddMode{"Odd", 0, Mode::Boost, {Mode::High, Mode::Low}, {}};
    const config::Parameter<Mode, testmodel::Store> mode(store, &Values::mode, &Properties::mode, &oddMode);
    // Boost is not in {High, Low}, so the default falls back to index 0 and its value High.
    EXPECT_EQ(mode.defaultIndex(), 0u);
    EXPECT_EQ(mode.defaultValue(), Mode::High);
    const config::ParameterStaticProperties<float, Context> oddFloat{
        "Odd", 0, 5.3f, {range::LinearRange<float>::fromInterval(0.0f, 20.0f, 0.5f)}, {}};
    const config::Parameter<float, testmodel::Store> pressure(store, &Values::pressure, &Properties::pressure,
                                                             &oddFloat);
    // 5.3 lies between 5.0 and 5.5 and goes to 5.5, index 11.
    EXPECT_EQ(pressure.defaultIndex(), 11u);
    EXPECT_EQ(pressure.defaultValue(), 5.5f);
    const config::ParameterStaticProperties<std::string, Context> oddText{"Odd", 0, "x", {std::string("y")}, {}};
    const config::Parameter<std::string, testmodel::Store> text(store, &Values::label, &Properties::label, &oddText);
    // A text default not in the range still reports index 0.
    EXPECT_EQ(text.defaultIndex(), 0u);
}

TEST_F(Parameter, SpecialValues)
{
    EXPECT_EQ(p.pressure.specialValues().size(), 1u);
    // -1 is listed as Off; 5.0 and NaN are listed as nothing.
    EXPECT_EQ(p.pressure.specialValueFromValue(-1.0f), SpecialValue::Off);
    EXPECT_EQ(p.pressure.specialValueFromValue(5.0f), SpecialValue::None);
    EXPECT_EQ(p.pressure.specialValueFromValue(nan), SpecialValue::None);
    EXPECT_EQ(p.mode.specialValueFromValue(Mode::Off), SpecialValue::Off);

    EXPECT_TRUE(p.pressure.is(SpecialValue::None));
    EXPECT_FALSE(p.pressure.is(SpecialValue::Off));
    EXPECT_FALSE(p.pressure.is(static_cast<SpecialValue>(1)));
    ASSERT_TRUE(p.pressure.setValue(-1.0f));
    EXPECT_TRUE(p.pressure.is(SpecialValue::Off));

    // Mode Off makes the pressure unavailable: is() is false for every code.
    ASSERT_TRUE(p.mode.setValue(Mode::Off));
    EXPECT_TRUE(p.mode.is(SpecialValue::Off));
    for (auto code : {SpecialValue::None, SpecialValue::Off, SpecialValue::Auto}) {
        EXPECT_FALSE(p.pressure.is(code));
    }
}

TEST_F(Parameter, StateOfIndexAndConstrainingParameters)
{
    const config::IParameterBase& pressure = p.pressure;
    // 15 is within Limit 15; 15.5 is rejected by Limit's constraint; 42 is one past the last
    // index.
    EXPECT_EQ(pressure.stateOfIndex(pressureIndex(15.0f)), ValueState::Selectable);
    EXPECT_EQ(pressure.stateOfIndex(pressureIndex(15.5f)), ValueState::Constrained);
    EXPECT_EQ(pressure.stateOfIndex(42), ValueState::OutOfRange);
    EXPECT_EQ(pressure.stateOfIndex(UINT_MAX), ValueState::OutOfRange);
    EXPECT_TRUE(pressure.constrainingParameters(pressureIndex(15.0f)).empty());
    EXPECT_EQ(pressure.constrainingParameters(pressureIndex(15.5f)), std::set<std::string>{"Limit"});

    // Two rejecting constraints naming the same cause list it once.
    store.addExternalConstraint(&Values::pressure, &Properties::pressure,
                                config::Constraint<float>(std::set<std::string>{"Limit", "Mode"},
                                                          [](const float& x) { return x > 12.0f ? 12.0f : x; }));
    // 16 is rejected by both constraints and 13 only by the new cap at 12, yet the union names
    // each cause once.
    EXPECT_EQ(pressure.constrainingParameters(pressureIndex(16.0f)), (std::set<std::string>{"Limit", "Mode"}));
    EXPECT_EQ(pressure.constrainingParameters(pressureIndex(13.0f)), (std::set<std::string>{"Limit", "Mode"}));
    EXPECT_EQ(pressure.stateOfIndex(pressureIndex(13.0f)), ValueState::Constrained);

    // Past the end: one FATAL line per constraint, NaN is rejected by all.
    {
        testsupport::LogCapture capture;
        // Index 42 has no value, so each of the two constraints is evaluated on NaN, rejects it
        // and logs one FATAL line.
        EXPECT_EQ(pressure.constrainingParameters(42), (std::set<std::string>{"Limit", "Mode"}));
        EXPECT_EQ(capture.all().size(), 2u);
        capture.clear();
        // Level has no constraints, so nothing is evaluated and nothing is logged.
        EXPECT_TRUE(p.level.constrainingParameters(99).empty());
        EXPECT_TRUE(capture.all().empty());
    }

    // Unavailable: every index, also past the end; the causes stay listed.
    ASSERT_TRUE(p.mode.setValue(Mode::Off));
    EXPECT_FALSE(pressure.isAvailable());
    EXPECT_EQ(pressure.stateOfIndex(0), ValueState::Unavailable);
    EXPECT_EQ(pressure.stateOfIndex(1000), ValueState::Unavailable);
    // The recalculation for Mode Off dropped the external constraint, so only Limit is left as a
    // cause.
    EXPECT_EQ(pressure.constrainingParameters(pressureIndex(16.0f)), std::set<std::string>{"Limit"});

    // Empty range: every index is out of range.
    const config::ParameterStaticProperties<int, Context> empty{"Empty", 0, 0, {}, {}};
    const config::Parameter<int, testmodel::Store> none(store, &Values::level, &Properties::level, &empty);
    EXPECT_EQ(none.stateOfIndex(0), ValueState::OutOfRange);
}

TEST_F(Parameter, EnabledNeedsAvailable)
{
    EXPECT_TRUE(p.level.isEnabled());
    ASSERT_TRUE(p.enabled.setValue(false));
    EXPECT_TRUE(p.level.isAvailable());
    // Enabled false disables level while level stays available.
    EXPECT_FALSE(p.level.isEnabled());
    ASSERT_TRUE(p.mode.setValue(Mode::Off));
    EXPECT_TRUE(store.active().properties.pressure.enabled);
    // The pressure's own enabled flag stays true, but isEnabled needs availability as well.
    EXPECT_FALSE(p.pressure.isEnabled());
}

TEST_F(Parameter, SetValueOfEveryKind)
{
    struct Case {
        const char* what;
        std::function<bool()> change;
        bool answer;
        int recalculations;
        std::function<bool()> holds;
    };
    // Each case gives the expected answer, the number of begin/end pairs and a check of the final
    // value.
    const std::vector<Case> cases{
        {"float fitted between grid points", [&] { return p.pressure.setValue(7.3f); }, true, 1,
         [&] { return p.pressure.value() == 7.5f; }},
        {"float beyond the end fitted to it", [&] { return p.limit.setValue(100.0f); }, true, 1,
         [&] { return p.limit.value() == 20.0f; }},
        {"float -infinity fitted to the first value", [&] { return p.pressure.setValue(-inf); }, true, 1,
         [&] { return p.pressure.value() == -1.0f && p.pressure.index() == 0; }},
        {"float +infinity fitted to the last value", [&] { return p.limit.setValue(inf); }, true, 1,
         [&] { return p.limit.value() == 20.0f; }},
        {"float refused by a constraint", [&] { return p.pressure.setValue(16.0f); }, false, 0,
         [&] { return p.pressure.value() == 5.0f; }},
        {"int off the grid", [&] { return p.level.setValue(4); }, false, 0, [&] { return p.level.value() == 5; }},
        {"int below the range", [&] { return p.level.setValue(-3); }, false, 0, [&] { return p.level.value() == 5; }},
        {"int on the grid", [&] { return p.level.setValue(8); }, true, 1, [&] { return p.level.value() == 8; }},
        {"enum not in the range", [&] { return p.mode.setValue(Mode::Boost); }, false, 0,
         [&] { return p.mode.value() == Mode::Low; }},
        {"enum in the range", [&] { return p.mode.setValue(Mode::High); }, true, 1,
         [&] { return p.mode.value() == Mode::High; }},
        {"bool not in the range", [&] { return p.locked.setValue(true); }, false, 0, [&] { return !p.locked.value(); }},
        {"bool in the range", [&] { return p.enabled.setValue(false); }, true, 1, [&] { return !p.enabled.value(); }},
        {"text not tested against the range", [&] { return p.label.setValue("Zz 9"); }, true, 1,
         [&] { return p.label.value() == "Zz 9"; }},
        {"text a constraint would change", [&] { return p.label.setValue("Much too long"); }, false, 0,
         [&] { return p.label.value() == "Night"; }},
        {"the current value recalculates all the same", [&] { return p.level.setValue(5); }, true, 1,
         [&] { return p.level.value() == 5; }},
        {"last index", [&] { return p.level.setIndex(4); }, true, 1, [&] { return p.level.value() == 10; }},
        {"index on a constrained value", [&] { return p.pressure.setIndex(41); }, false, 0,
         [&] { return p.pressure.value() == 5.0f; }},
    };
    for (const auto& c : cases) {
        // Restores the fixture state before each case, so the cases do not affect each other.
        SetUp();
        EXPECT_EQ(c.change(), c.answer) << c.what;
        EXPECT_EQ(begins, c.recalculations) << c.what;
        EXPECT_EQ(ends, c.recalculations) << c.what;
        EXPECT_TRUE(c.holds()) << c.what;
    }
}

TEST_F(Parameter, NaNIsRefusedBeforeAnythingChanges)
{
    const Values before = store.active().values;
    // Both signs of NaN throw before any change begins.
    for (const float request : {nan, -nan}) {
        EXPECT_THROW(p.pressure.setValue(request), config::NotANumber);
        expectChanges(0, __LINE__);
    }
    config::IParameter<float>& limit = p.limit;
    try {
        limit.setValue(nan);
        ADD_FAILURE() << "a NaN was taken";
    } catch (const std::invalid_argument& error) {
        // The message names the parameter and states that nothing changed.
        EXPECT_STREQ(error.what(), "Limit: NaN is not a value, nothing changed");
    }
    expectChanges(0, __LINE__);
    EXPECT_EQ(store.active().values.pressure, before.pressure);
    EXPECT_EQ(store.active().values.limit, before.limit);
    EXPECT_EQ(p.pressure.index(), pressureIndex(5.0f));
}

TEST_F(Parameter, RefusedByTheProductTypeConstraint)
{
    store.setContext(Context{3});
    begins = ends = 0;
    // Under product 3, High at index 0 is rejected by a constraint naming DeviceProductType, so
    // setting it is refused without a change.
    EXPECT_EQ(p.mode.stateOfIndex(0), ValueState::Constrained);
    EXPECT_EQ(p.mode.constrainingParameters(0), std::set<std::string>{"DeviceProductType"});
    EXPECT_FALSE(p.mode.setValue(Mode::High));
    expectChanges(0, __LINE__);
}

TEST_F(Parameter, UnavailableParameterTakesNewValues)
{
    // Unavailability does not block a write; the value is still stored.
    ASSERT_TRUE(p.mode.setValue(Mode::Off));
    EXPECT_FALSE(p.pressure.isAvailable());
    EXPECT_TRUE(p.pressure.setValue(7.0f));
    EXPECT_EQ(p.pressure.value(), 7.0f);
}

TEST_F(Parameter, RecalculationThatKeepsAnotherValueAnswersFalse)
{
    ASSERT_TRUE(p.mode.setValue(Mode::Off));
    ASSERT_TRUE(p.label.setValue("Kept"));
    begins = ends = 0;
    // The change runs once, but the rule for Mode Off keeps level at 0, so the answer is false
    // while the label written earlier stays.
    EXPECT_FALSE(p.level.setValue(8));
    expectChanges(1, __LINE__);
    EXPECT_EQ(p.level.value(), 0);
    EXPECT_EQ(p.label.value(), "Kept");
}

TEST_F(Parameter, SetIndexPastTheEnd)
{
    testsupport::LogCapture capture;
    config::IParameter<int>& level = p.level;
    config::IParameterBase& base = level;
    // Index 5 equals the size 5, so a FATAL line is logged and nothing changes; UINT_MAX is
    // printed as its full value.
    EXPECT_FALSE(base.setIndex(5));
    EXPECT_TRUE(capture.contains("FATAL", "Index out of range: 5 (size is 5)"));
    EXPECT_FALSE(base.setIndex(UINT_MAX));
    EXPECT_TRUE(capture.contains("FATAL", "Index out of range: 4294967295 (size is 5)"));
    expectChanges(0, __LINE__);
    EXPECT_EQ(level.value(), 5);
    EXPECT_TRUE(base.setIndex(3));
    EXPECT_EQ(level.value(), 8);
}

TEST_F(Parameter, ThrowingConstraintChangesNothing)
{
    // Added directly to the active properties; because the constraints run before anything is
    // written, the throw leaves level 5 and opens no change.
    store.editable(store.activeIndex()).properties.level.constraints.emplace_back(
        "Broken", [](const int&) -> int { throw std::runtime_error("constraint"); });
    EXPECT_THROW(p.level.setValue(8), std::runtime_error);
    expectChanges(0, __LINE__);
    EXPECT_EQ(p.level.value(), 5);
}

} // namespace
