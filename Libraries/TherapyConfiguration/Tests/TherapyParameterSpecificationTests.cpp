/*
 * Checks the therapy parameter specification against a hand-written table of expected rows. The
 * X-macro ZELVO_THERAPY_PARAMETERS runs once over every parameter member of a
 * TherapyParameterSpecification. For each one, checkRow compares the name, the unit, the grid size
 * and its two ends, the default under several product types and the special values with the table
 * row of the same name. Further tests check defaults that depend on the context or the program
 * argument, interior grid points found by search, and that two separately built specifications
 * agree.
 */
#include "TherapyConfiguration/TherapyParameterSpecification.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using namespace zelvo::config;
using ::config::SpecialValue;

// One expected row of the parameter table: index count, first and last
// value, default index under product type 2 and 3, special values.
struct Expected {
    const char* name;
    Unit unit;
    // Number of grid values; checkRow asserts it before using indexCount - 1 as the last index.
    unsigned indexCount;
    double first;
    // Grids need not ascend: PressureUnit runs from 2 down to 0 and the alarm limits end in -1.
    double last;
    // checkRow compares this index for each listed product type other than 3, which uses
    // defaultIndexType3 instead.
    unsigned defaultIndex;
    unsigned defaultIndexType3;
    // Pairs of a grid value, converted by fromNumber, and an integer cast to SpecialValue; an
    // empty list expects an empty map.
    std::vector<std::pair<double, int>> specialValues;
};

// Looked up by name, so order does not matter; the first test requires 79 distinct names.
const std::vector<Expected> expectedRows{
    {"ActiveProgram", 0, 4, 1, 4, 0, 0, {}},
    {"AlarmVentilationSwitchedOffEnabled", 0, 2, 0, 1, 1, 1, {{0, 2}}},
    {"AudioLevelAlarm", 0, 4, 1, 4, 1, 1, {}},
    {"AudioLevelAlarmExpert", 0, 4, 1, 4, 1, 1, {}},
    {"AutoLockExpertAccess", 0, 2, 0, 1, 1, 1, {}},
    {"AutoLockTouch", 0, 2, 0, 1, 0, 0, {}},
    {"BluetoothEnabled", 0, 2, 0, 1, 0, 0, {}},
    {"DisplayOrientationControl", 0, 3, 0, 2, 0, 0, {}},
    {"GuiBackgroundPicture", 0, 5, 0, 4, 0, 0, {{0, 2}}},
    {"GuiDateFormat", 0, 2, 0, 1, 0, 1, {}},
    {"GuiLanguagePrimary", 0, 27, 0, 26, 0, 0, {}},
    {"GuiLanguageSecondary", 0, 27, 0, 26, 0, 0, {{0, 2}}},
    {"GuiTimeFormat", 0, 2, 0, 1, 0, 1, {}},
    {"O2CellControl", 0, 2, 1, 2, 0, 0, {{1, 2}}},
    {"OfflineMode", 0, 2, 0, 1, 0, 0, {}},
    {"PressureUnit", 0, 3, 2, 0, 1, 0, {}},
    {"ReminderFilterChangeInterval", 21, 27, 1, -1, 26, 26, {{-1, 2}}},
    {"ReminderMaintenanceInterval", 22, 49, 1, -1, 48, 48, {{-1, 2}}},
    {"SystemInterfaceClient", 0, 2, 1, 0, 0, 0, {}},
    {"AlarmLimitApnea", 6, 71, 5, -1, 70, 70, {{-1, 2}}},
    {"AlarmLimitCO2High", 14, 22, 0, -1, 21, 21, {{-1, 2}}},
    {"AlarmLimitCO2Low", 14, 22, -1, 20, 0, 0, {{-1, 2}}},
    {"AlarmLimitFiO2High", 14, 81, 21, -1, 80, 80, {{-1, 2}}},
    {"AlarmLimitFiO2Low", 14, 81, -1, 100, 0, 0, {{-1, 2}}},
    {"AlarmLimitFrequencyHigh", 4, 160, 1, -1, 159, 159, {{-1, 2}}},
    {"AlarmLimitFrequencyLow", 4, 160, -1, 80, 0, 0, {{-1, 2}}},
    {"AlarmLimitLeakageHigh", 5, 20, 20, -1, 19, 19, {{-1, 2}}},
    {"AlarmLimitMinuteVolumeHigh", 5, 401, 0.1, -1, 400, 400, {{-1, 2}}},
    {"AlarmLimitMinuteVolumeLow", 5, 401, -1, 40, 0, 0, {{-1, 2}}},
    {"AlarmLimitPressureHigh", 1, 297, 6, -1, 296, 296, {{-1, 2}}},
    {"AlarmLimitPressureLow", 1, 272, -1, 60, 0, 0, {{-1, 2}}},
    {"AlarmLimitPulseHigh", 15, 172, 80, -1, 171, 171, {{-1, 2}}},
    {"AlarmLimitPulseLow", 15, 122, -1, 150, 0, 0, {{-1, 2}}},
    {"AlarmLimitSpO2High", 14, 12, 90, -1, 11, 11, {{-1, 2}}},
    {"AlarmLimitSpO2Low", 14, 47, -1, 95, 0, 0, {{-1, 2}}},
    {"AlarmLimitVolumeHigh", 3, 310, 10, -1, 309, 309, {{-1, 2}}},
    {"AlarmLimitVolumeLow", 3, 310, -1, 3000, 0, 0, {{-1, 2}}},
    {"AlarmLimitVolumeLowMpvvEnabled", 0, 2, 0, 1, 0, 0, {{0, 2}}},
    {"AutoF", 0, 2, 0, 1, 1, 1, {}},
    {"Cpap", 1, 81, 4, 20, 0, 0, {}},
    {"DisplayBrightness", 14, 10, 10, 100, 4, 4, {}},
    {"Epap", 1, 117, 0, 25, 11, 11, {{0, 2}}},
    {"EpapMax", 1, 81, 4, 20, 0, 30, {}},
    {"EpapMin", 1, 81, 4, 20, 0, 5, {}},
    {"ExpRamp", 0, 4, 0, 3, 1, 3, {}},
    {"ExpTriggerSensitivity", 14, 19, 5, 95, 14, 9, {}},
    {"Frequency", 4, 157, 2, 80, 24, 24, {}},
    {"FrequencySimv", 4, 159, 1, 80, 26, 26, {}},
    {"HoseSystem", 0, 3, 0, 2, 1, 0, {}},
    {"InspRamp", 0, 4, 0, 3, 1, 0, {}},
    {"InspTriggerLockoutTime", 6, 56, 0, 5, 11, 7, {{0, 2}}},
    {"InspTriggerSensitivity", 0, 11, 0, 10, 4, 0, {{0, 3}}},
    {"Ipap", 1, 281, 4, 60, 30, 30, {}},
    {"IpapMaxVtc", 1, 281, 4, 60, 55, 55, {}},
    {"PatientType", 0, 2, 0, 1, 0, 0, {}},
    {"Pinsp", 1, 231, 0, 46, 30, 25, {}},
    {"PinspMaxVtc", 1, 231, 0, 46, 55, 100, {}},
    {"ProgramName", 0, 1, 0, 0, 0, 0, {}},
    {"ProgramEnabled", 0, 2, 0, 1, 1, 1, {}},
    {"Ps", 1, 281, 4, 60, 20, 20, {}},
    {"RateVtc", 0, 3, 0, 2, 0, 2, {}},
    {"SoftStartDeltaPinspSoft", 0, 2, 0, 1, 0, 0, {}},
    {"SoftStartEnabled", 0, 2, 0, 1, 0, 0, {}},
    {"SoftStartEpap", 1, 106, 4, 25, 0, 0, {}},
    {"SoftStartEpapMin", 1, 106, 4, 25, 0, 0, {}},
    {"SoftStartTime", 16, 10, 0, 45, 0, 0, {{0, 2}}},
    {"SoftStartTimeMax", 16, 9, 5, 45, 5, 5, {}},
    {"SoftStopEnabled", 0, 2, 0, 1, 0, 0, {}},
    {"SoftStopTime", 16, 10, 0, 45, 0, 0, {{0, 2}}},
    {"SoftStopTimeMax", 16, 9, 5, 45, 5, 5, {}},
    {"TargetFlowHft", 5, 56, 5, 60, 20, 20, {}},
    {"TargetVolume", 3, 305, 30, 3000, 54, 54, {}},
    {"TargetVolumeVtc", 3, 305, 30, 3000, 54, 54, {}},
    {"TherapyMode", 0, 16, 0, 15, 6, 15, {}},
    {"Ti", 6, 45, 0.2, 4, 16, 16, {}},
    {"TiMax", 6, 45, 0.2, 4, 21, 24, {}},
    {"TiMin", 6, 45, 0.2, 4, 6, 10, {}},
    {"TiTimed", 6, 46, 0, 4, 0, 0, {{0, 3}}},
    {"VtcEnabled", 0, 2, 0, 1, 0, 1, {}},
};

// Turns a table number into the row's value type so that both ends, defaults and special-value
// keys compare with operator==.
template <typename T>
T fromNumber(double number)
{
    // Any number gives an empty string, so the ProgramName row's ends 0 and 0 both compare as "".
    if constexpr (std::is_same_v<T, std::string>) {
        return std::string();
    } else if constexpr (std::is_same_v<T, bool>) {
        // Any non-zero number is true, so 0 and 1 become false and true.
        return number != 0.0;
    } else if constexpr (std::is_enum_v<T>) {
        // Goes through a 32-bit integer, so -1 stays -1 and 2 becomes the enumerator with value 2.
        return static_cast<T>(static_cast<std::int32_t>(number));
    } else {
        // For float rows, 0.1 becomes the nearest float, which the grid's first value must equal
        // exactly.
        return static_cast<T>(number);
    }
}

// memberName is the stringified member name from the macro, so the row's own name must match both
// the table and the member it lives in.
template <typename T>
void checkRow(const TherapyParameterSpecification::Row<T>& row, const char* memberName, const Expected& expected)
{
    // Tags every failure below with the row's name.
    SCOPED_TRACE(expected.name);
    EXPECT_EQ(row.name, expected.name);
    EXPECT_EQ(row.name, memberName);
    EXPECT_EQ(row.unit, expected.unit);
    // ASSERT returns from checkRow on a size mismatch, so at() is never called with an index taken
    // from a wrong count.
    ASSERT_EQ(row.range.size(), expected.indexCount);
    // The ends of every grid are exact single-precision constants.
    EXPECT_EQ(row.range.at(0), fromNumber<T>(expected.first));
    EXPECT_EQ(row.range.at(expected.indexCount - 1), fromNumber<T>(expected.last));

    // Includes types with no special handling, so a default that depends on the product type shows
    // up as an index mismatch.
    for (const DeviceProductType type : {0u, 1u, 2u, 11u, 12u, 4u, 3u}) {
        const TherapyConfigurationContext context{type};
        // The second argument is the program state; ProgramEnabled's default depends on it, and 0
        // is the state under which every table default holds.
        const T value = row.defaultValue(context, 0);
        const auto found = row.range.find(value);
        // A default must be an exact grid value, not merely one near it.
        EXPECT_TRUE(found.found) << "default is a value of the range, type " << type;
        EXPECT_EQ(found.index, type == 3 ? expected.defaultIndexType3 : expected.defaultIndex) << "type " << type;
    }

    std::map<T, SpecialValue> special;
    for (const auto& entry : expected.specialValues) {
        // Keys are converted like the grid ends, so a -1 key matches the -1 at the end of a float
        // grid.
        special.emplace(fromNumber<T>(entry.first), static_cast<SpecialValue>(entry.second));
    }
    // Compares whole maps, so an extra or a missing special value fails just as a wrong one does.
    EXPECT_EQ(row.specialValues, special);
}

TEST(TherapyParameterSpecification, EveryRowMatchesTheExpectedTable)
{
    std::map<std::string, const Expected*> byName;
    for (const auto& expected : expectedRows) {
        // A duplicate name fails here, because emplace keeps the first entry.
        EXPECT_TRUE(byName.emplace(expected.name, &expected).second) << expected.name;
    }
    // Stops before the member loop if the table has the wrong number of rows.
    ASSERT_EQ(byName.size(), 79u);

    const TherapyParameterSpecification specification;
    std::set<std::string> visited;
// The ASSERT inside the macro ends the whole test when a declared parameter has no table row.
#define CHECK_ROW(id, Name, Type)                                                   \
    {                                                                               \
        const auto it = byName.find(#Name);                                         \
        ASSERT_NE(it, byName.end()) << #Name;                                       \
        checkRow<Type>(specification.Name, #Name, *it->second);                     \
        visited.insert(#Name);                                                      \
    }
    // The same macro fills both slots of the list, so both kinds of entry it names are checked.
    ZELVO_THERAPY_PARAMETERS(CHECK_ROW, CHECK_ROW)
#undef CHECK_ROW
    EXPECT_EQ(visited.size(), 79u);
}

// States exact values for the defaults that differ by context, which the first test sees only as
// indices.
TEST(TherapyParameterSpecification, DefaultsThatDependOnProductTypeOrProgram)
{
    const TherapyParameterSpecification s;
    const TherapyConfigurationContext type2{2};
    const TherapyConfigurationContext type3{3};
    EXPECT_EQ(s.GuiDateFormat.defaultValue(type3, 0), static_cast<DateFormat>(1));
    EXPECT_EQ(s.GuiTimeFormat.defaultValue(type3, 0), static_cast<TimeFormat>(1));
    EXPECT_EQ(s.PressureUnit.defaultValue(type3, 0), static_cast<PressureUnit>(2));
    EXPECT_EQ(s.PressureUnit.defaultValue(type2, 0), static_cast<PressureUnit>(1));
    // Type 99 appears nowhere in the table and gets the same PressureUnit as type 2.
    EXPECT_EQ(s.PressureUnit.defaultValue(TherapyConfigurationContext{99}, 0), static_cast<PressureUnit>(1));
    EXPECT_EQ(s.TherapyMode.defaultValue(type3, 0), static_cast<zelvo::TherapyMode>(15));
    EXPECT_EQ(s.TherapyMode.defaultValue(type2, 0), static_cast<zelvo::TherapyMode>(6));
    EXPECT_EQ(s.TiMax.defaultValue(type3, 0), 2.0f);
    // 2.0 and 1.7 are TiMax's grid points 24 and 21, the table's default indices for type 3 and
    // type 2.
    EXPECT_EQ(s.TiMax.defaultValue(type2, 0), 1.7f);
    EXPECT_TRUE(s.VtcEnabled.defaultValue(type3, 0));
    EXPECT_FALSE(s.VtcEnabled.defaultValue(type2, 0));
    // ProgramEnabled is on by default only in state 0, under both product types.
    for (unsigned state = 0; state < 4; ++state) {
        for (const auto& context : {type2, type3}) {
            EXPECT_EQ(s.ProgramEnabled.defaultValue(context, state), state == 0);
        }
    }
    EXPECT_EQ(s.ProgramName.defaultValue(type2, 1), "");
}

TEST(TherapyParameterSpecification, GridsAndTheirSwitchedOffValues)
{
    const TherapyParameterSpecification s;
    // Pairs a grid with a value and the index at which find must locate it.
    struct Point { const range::Range<float>* range; float value; unsigned index; };
    // Interior grid points are computed, so they are located by search.
    const Point points[] = {
        {&s.AlarmLimitApnea.range, 60.0f, 11}, {&s.AlarmLimitApnea.range, 90.0f, 12},
        {&s.AlarmLimitApnea.range, 1800.0f, 69}, {&s.AlarmLimitApnea.range, -1.0f, 70},
        {&s.AlarmLimitCO2Low.range, 0.0f, 1}, {&s.AlarmLimitCO2High.range, 20.0f, 20},
        {&s.AlarmLimitVolumeHigh.range, 95.0f, 17}, {&s.AlarmLimitVolumeHigh.range, 100.0f, 18},
        {&s.AlarmLimitVolumeHigh.range, 3000.0f, 308}, {&s.AlarmLimitVolumeLow.range, 10.0f, 1},
        {&s.AlarmLimitVolumeLow.range, 95.0f, 18}, {&s.AlarmLimitVolumeLow.range, 100.0f, 19},
        {&s.AlarmLimitMinuteVolumeHigh.range, 0.2f, 1}, {&s.AlarmLimitMinuteVolumeHigh.range, 40.0f, 399},
        {&s.AlarmLimitPressureHigh.range, 65.0f, 295}, {&s.AlarmLimitPressureLow.range, 6.0f, 1},
        {&s.Epap.range, 2.0f, 1}, {&s.Epap.range, 4.0f, 11},
        {&s.Ti.range, 0.75f, 11}, {&s.Ti.range, 0.8f, 12}, {&s.Ti.range, 1.2f, 16},
        {&s.TiMax.range, 2.0f, 24}, {&s.TiMax.range, 1.7f, 21}, {&s.TiMin.range, 0.7f, 10}, {&s.TiMin.range, 0.5f, 6},
        {&s.TiTimed.range, 0.2f, 1}, {&s.InspTriggerLockoutTime.range, 0.2f, 1},
        {&s.InspTriggerLockoutTime.range, 0.5f, 7}, {&s.InspTriggerLockoutTime.range, 0.7f, 11},
        {&s.InspTriggerLockoutTime.range, 0.75f, 12}, {&s.InspTriggerLockoutTime.range, 0.8f, 13},
        {&s.TargetVolume.range, 95.0f, 13}, {&s.TargetVolume.range, 100.0f, 14}, {&s.TargetVolumeVtc.range, 500.0f, 54},
        {&s.Frequency.range, 14.0f, 24}, {&s.FrequencySimv.range, 14.0f, 26},
        {&s.SoftStartTimeMax.range, 30.0f, 5}, {&s.SoftStopTime.range, 5.0f, 1},
    };
    // For each point, find must return the stated index, and at() must give back the value within
    // 1e-5, since interior points are computed rather than stored.
    for (const auto& point : points) {
        const auto found = point.range->find(point.value);
        // The Ti points fit a step of 0.05 up to 0.8 (0.2 + 11 × 0.05 = 0.75 at index 11) and 0.1
        // after it (1.2 is four steps past 0.8).
        EXPECT_EQ(found.index, point.index) << point.value;
        EXPECT_NEAR(point.range->at(point.index), point.value, 1e-5f) << point.value;
    }
    EXPECT_EQ(s.ReminderFilterChangeInterval.range.at(25), 26);
    // The switched-off value -1 sits directly after the largest interval, at the grid's last
    // index, and is also this row's special-value key.
    EXPECT_EQ(s.ReminderFilterChangeInterval.range.at(26), -1);
    EXPECT_EQ(s.ReminderMaintenanceInterval.range.at(47), 48);
    // Index 4 is the table's default index for DisplayBrightness under every type.
    EXPECT_EQ(s.DisplayBrightness.range.at(4), 50);
    EXPECT_EQ(s.O2CellControl.range.at(1), static_cast<zelvo::StatusControl>(2));
    // O2CellControl's grid holds only 1 and 2, so value 0 is not found.
    EXPECT_FALSE(s.O2CellControl.range.find(static_cast<zelvo::StatusControl>(0)).found);
    // SystemInterfaceClient's grid runs from 1 down to 0.
    EXPECT_EQ(s.SystemInterfaceClient.range.at(1), static_cast<zelvo::SystemInterfaceClient>(0));
    EXPECT_EQ(s.PressureUnit.range.at(1), static_cast<PressureUnit>(1));
    // PressureUnit's grid is 2, 1, 0, so value 0 lies at index 2.
    EXPECT_EQ(s.PressureUnit.range.find(static_cast<PressureUnit>(0)).index, 2u);
}

// Compares names, grid sizes and special values of every member; grid values and defaults are not
// compared here.
TEST(TherapyParameterSpecification, TwoCopiesAreEqual)
{
    const TherapyParameterSpecification a;
    const TherapyParameterSpecification b;
#define SAME_ROW(id, Name, Type)                                  \
    EXPECT_EQ(a.Name.name, b.Name.name);                          \
    EXPECT_EQ(a.Name.range.size(), b.Name.range.size());          \
    EXPECT_EQ(a.Name.specialValues, b.Name.specialValues);
    ZELVO_THERAPY_PARAMETERS(SAME_ROW, SAME_ROW)
#undef SAME_ROW
}

} // namespace
