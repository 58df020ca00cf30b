/*
 * Checks how CalculateNewDeviceConfigurationState fits device values to the parameter table for a
 * product type: alarm levels raised to the expert level, a secondary language equal to the primary
 * dropped, values held to their ranges, and Bluetooth availability by product type and offline
 * mode. The fixture starts each test from the table's device defaults for product type 2. run
 * passes the same values as both value arguments, and the last test checks that a different first
 * argument gives the same state. Constraint lists are read through rejectingCauses, which names
 * the parameters behind each constraint that refuses a value.
 */
#include "EngineTestSupport.h"

namespace {

using namespace enginetest;

class DeviceEngine : public testing::Test {
protected:
    // Passes the values in both value slots; type defaults to 2, the product type the fixture's
    // defaults were taken for.
    DeviceConfigurationState run(const DeviceParameterValues& requested, DeviceProductType type = 2) const
    {
        return CalculateNewDeviceConfigurationState(requested, requested, table, TherapyConfigurationContext{type});
    }

    TherapyParameterSpecification table;
    // Members are initialised in declaration order, so table already exists when its defaults are
    // taken here.
    DeviceParameterValues values = deviceDefaults(table, 2);
};

TEST_F(DeviceEngine, AlarmIsNeverQuieterThanTheExpertLevel)
{
    values.audioLevelAlarm = 1;
    values.audioLevelAlarmExpert = 3;
    const auto state = run(values);
    EXPECT_EQ(state.values.audioLevelAlarm, 3);
    // Index is the value's position in the parameter's list; here level 3 sits at index 2.
    EXPECT_EQ(state.properties.audioLevelAlarm.index, 2u);
    const auto& properties = state.properties.audioLevelAlarm;
    for (int level = 1; level <= 4; ++level) {
        const auto causes = rejectingCauses(properties, level);
        // Levels below the expert level are refused by a constraint naming only
        // AudioLevelAlarmExpert; the expert level and above pass.
        if (level < 3) {
            EXPECT_EQ(causes, std::set<std::string>{"AudioLevelAlarmExpert"}) << level;
        } else {
            EXPECT_TRUE(causes.empty()) << level;
        }
    }
    EXPECT_TRUE(state.properties.audioLevelAlarmExpert.constraints.empty());
}

TEST_F(DeviceEngine, BluetoothAvailability)
{
    struct Case { DeviceProductType type; bool offline; bool available; };
    // Types 2 and 0 offer Bluetooth only while online, type 3 not at all, and type 12 not when
    // offline.
    const Case cases[] = {{2, false, true}, {2, true, false}, {3, false, false}, {3, true, false}, {0, false, true}, {12, true, false}};
    values.bluetoothEnabled = true;
    for (const auto& c : cases) {
        values.offlineMode = c.offline;
        const auto state = run(values, c.type);
        EXPECT_EQ(state.properties.bluetoothEnabled.available, c.available) << c.type << " " << c.offline;
        EXPECT_TRUE(state.values.bluetoothEnabled);  // becoming unavailable keeps the value
        // Availability and enabled are separate: an unavailable Bluetooth is still enabled.
        EXPECT_TRUE(state.properties.bluetoothEnabled.enabled);
    }
}

TEST_F(DeviceEngine, SecondaryLanguageEqualToPrimaryMeansNone)
{
    values.guiLanguagePrimary = static_cast<Language>(5);
    values.guiLanguageSecondary = static_cast<Language>(5);
    auto state = run(values);
    // A secondary equal to the primary is replaced by code 0, and a constraint naming
    // GuiLanguagePrimary then refuses 5.
    EXPECT_EQ(state.values.guiLanguageSecondary, static_cast<Language>(0));
    const auto& properties = state.properties.guiLanguageSecondary;
    EXPECT_EQ(rejectingCauses(properties, static_cast<Language>(5)), std::set<std::string>{"GuiLanguagePrimary"});
    EXPECT_TRUE(rejectingCauses(properties, static_cast<Language>(0)).empty());
    EXPECT_TRUE(rejectingCauses(properties, static_cast<Language>(7)).empty());

    // Both 0: nothing excluded.
    values.guiLanguagePrimary = static_cast<Language>(0);
    values.guiLanguageSecondary = static_cast<Language>(0);
    state = run(values);
    // Code 0 is never refused here, even when the primary is also 0.
    EXPECT_TRUE(rejectingCauses(state.properties.guiLanguageSecondary, static_cast<Language>(0)).empty());
}

TEST_F(DeviceEngine, RequestedValuesAreFittedToTheirRanges)
{
    values.activeProgram = 7;
    values.o2CellControl = static_cast<zelvo::StatusControl>(5);
    values.pressureUnit = static_cast<PressureUnit>(-3);
    values.reminderFilterChangeInterval = 40;
    // Traced below: activeProgram 7 becomes 4 at index 3 and 0 becomes 1 at index 0; o2CellControl
    // 5 becomes 1, pressureUnit -3 becomes code 2 and the filter interval 40 becomes 26.
    auto state = run(values);
    EXPECT_EQ(state.values.activeProgram, 4);
    EXPECT_EQ(state.properties.activeProgram.index, 3u);
    EXPECT_EQ(state.values.o2CellControl, static_cast<zelvo::StatusControl>(1));
    EXPECT_EQ(state.properties.o2CellControl.index, 0u);
    EXPECT_EQ(state.values.pressureUnit, static_cast<PressureUnit>(2));  // first code of the list
    EXPECT_EQ(state.values.reminderFilterChangeInterval, 26);

    values.activeProgram = 0;
    state = run(values);
    EXPECT_EQ(state.values.activeProgram, 1);
    EXPECT_EQ(state.properties.activeProgram.index, 0u);
}

TEST_F(DeviceEngine, EqualArgumentsGiveEqualStatesWhateverTheCurrentValues)
{
    values.audioLevelAlarm = 1;
    values.audioLevelAlarmExpert = 4;
    values.guiLanguagePrimary = static_cast<Language>(3);
    values.guiLanguageSecondary = static_cast<Language>(3);
    DeviceParameterValues other;
    other.activeProgram = 3;
    const TherapyConfigurationContext context{2};
    const auto a = CalculateNewDeviceConfigurationState(values, values, table, context);
    // b differs only in its first argument, a default record with program 3 active.
    const auto b = CalculateNewDeviceConfigurationState(other, values, table, context);
    expectSameStates(a, b);
    // The expert level 4 lifts the alarm from 1 to 4 in b as well.
    EXPECT_EQ(b.values.audioLevelAlarm, 4);
    // Every device parameter is enabled, all but bluetooth available.
    EXPECT_TRUE(a.properties.activeProgram.enabled && a.properties.activeProgram.available);
    EXPECT_TRUE(a.properties.activeProgram.constraints.empty());
}

} // namespace
