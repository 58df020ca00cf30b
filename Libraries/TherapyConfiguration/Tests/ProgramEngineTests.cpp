/*
 * Checks the program engine, CalculateNewProgramConfigurationState, one table-driven case at a
 * time: each test edits the fixture's program values, sets the product type and compares the
 * returned values, available and enabled flags, indices and constraints with fixed expectations.
 * The fixture's run passes the same record as both current and requested values, and change passes
 * two different records, so a test can say which parameter counts as changed. Expected values that
 * land on a parameter's grid are written through grid, which snaps a number to the table row's
 * nearest value. Several tests expand the program half of ZELVO_THERAPY_PARAMETERS so that they
 * cover every program parameter by name.
 */
#include "EngineTestSupport.h"

#include "Configuration/UpdateParameterState.h"
#include "TestSupport/LogCapture.h"

#include <cmath>
#include <functional>
#include <map>
#include <vector>

namespace {

using namespace enginetest;

// Holds the specification table, the product type and a value record. Each TEST_F gets a fresh
// instance, so changes to type and values stay within one test.
class ProgramEngine : public testing::Test {
protected:
    // With current and requested the same record, the engine sees no parameter as changed. The
    // MinimumInspirationTime test shows the effect: the minimum gives way to the maximum.
    ProgramConfigurationState run(const ProgramParameterValues& requested) const
    {
        // A new context is built from the member type on every call, so a test can change type
        // between runs without rebuilding anything else.
        return CalculateNewProgramConfigurationState(requested, requested, table, TherapyConfigurationContext{type});
    }
    // Passing the earlier result as current and a copy with one field edited as requested marks
    // exactly that field as changed. Conflicting parameters then give way to it.
    ProgramConfigurationState change(const ProgramParameterValues& current, const ProgramParameterValues& requested) const
    {
        return CalculateNewProgramConfigurationState(current, requested, table, TherapyConfigurationContext{type});
    }
    // Grid value of a float parameter nearest to a number.
    static float grid(const TherapyParameterSpecification::Row<float>& row, float value)
    {
        // find returns the nearest grid entry's index and at reads it back. For example,
        // grid(table.Cpap, 5.05f) in the RequestedValues test gives the same value the engine
        // stores for cpap 5.05. That lets EXPECT_EQ compare floats exactly.
        return row.range.at(row.range.find(value).index);
    }

    // Must be declared before values: members are initialised in declaration order, and
    // programDefaults reads table.
    TherapyParameterSpecification table;
    DeviceProductType type = 2;
    // Defaults for product type 2, matching type's initial value. Tests that switch to type 0
    // reload values with programDefaults(table, 0) where the defaults matter.
    ProgramParameterValues values = programDefaults(table, 2);
};

// ---- therapy mode and patient type -------------------------------------------------

TEST_F(ProgramEngine, TherapyModeAgainstProductTypeHoseAndPatient)
{
    // requested is the mode code asked for and expected is the code the engine keeps. constraints
    // is the number of constraints reported on therapyMode.
    struct Case { DeviceProductType type; int hose; int patient; int requested; int expected; std::size_t constraints; };
    // In this table, hose 0 cases report 3 constraints and hose 1 or 2 cases report 2. Rows whose
    // expected code equals the requested code are kept modes; the others are replaced modes.
    const Case cases[] = {
        {3, 0, 0, 5, 6, 3},  {2, 0, 0, 15, 6, 3}, {1, 0, 0, 15, 6, 3}, {1, 1, 0, 1, 6, 2},
        {3, 0, 0, 15, 15, 3}, {0, 0, 0, 9, 3, 3}, {0, 0, 0, 10, 3, 3}, {0, 1, 0, 2, 6, 2},
        {0, 2, 0, 3, 6, 2},  {0, 1, 0, 5, 6, 2},  {0, 2, 0, 15, 6, 2}, {0, 1, 0, 4, 8, 2},
        {0, 0, 1, 5, 6, 3},  {0, 0, 1, 15, 6, 3}, {0, 1, 1, 9, 9, 2},  {0, 0, 0, 5, 5, 3},
    };
    for (const auto& c : cases) {
        type = c.type;
        values.hoseSystem = hose(c.hose);
        values.patientType = patient(c.patient);
        values.therapyMode = mode(c.requested);
        // run is called before SCOPED_TRACE. The trace still labels every failure below it,
        // because it only needs to be in scope when an expectation fails.
        const auto state = run(values);
        SCOPED_TRACE(testing::Message() << "type " << c.type << " hose " << c.hose << " patient " << c.patient
                                        << " mode " << c.requested);
        EXPECT_EQ(zelvo::code(state.values.therapyMode), c.expected);
        // The index of an enum parameter equals its code in every case here, so the index and the
        // value are checked to agree.
        EXPECT_EQ(state.properties.therapyMode.index, static_cast<unsigned>(c.expected));
        EXPECT_EQ(state.properties.therapyMode.constraints.size(), c.constraints);
    }
}

// Mode 6 is requested as a mode that stays valid, so the state describes which other codes are
// rejected under type 1 and hose 1.
TEST_F(ProgramEngine, ModesExcludedUnderProductType1AndHose1)
{
    type = 1;
    values.hoseSystem = hose(1);
    values.therapyMode = mode(6);
    const auto state = run(values);
    std::vector<int> excluded;
    // Covers every code 0 to 15. A code counts as excluded when at least one constraint rejects
    // it.
    for (int m = 0; m < 16; ++m) {
        if (!rejectingCauses(state.properties.therapyMode, mode(m)).empty()) {
            excluded.push_back(m);
        }
    }
    EXPECT_EQ(excluded, (std::vector<int>{1, 2, 3, 4, 5, 15}));
    // Mode 15 is rejected by two parameters at once, and both show up as causes.
    EXPECT_EQ(rejectingCauses(state.properties.therapyMode, mode(15)),
              (std::set<std::string>{"DeviceProductType", "HoseSystem"}));
}

// Under type 3 the patient type is forced to code 0 and disabled, yet stays available. Under type
// 2 the same request keeps code 1.
TEST_F(ProgramEngine, PatientTypeUnderProductType3)
{
    values.patientType = patient(1);
    type = 3;
    auto state = run(values);
    EXPECT_EQ(zelvo::code(state.values.patientType), 0);
    EXPECT_FALSE(state.properties.patientType.enabled);
    EXPECT_TRUE(state.properties.patientType.available);
    // The rejection of code 1 is traced to DeviceProductType, not to the patient value itself.
    EXPECT_EQ(rejectingCauses(state.properties.patientType, patient(1)), std::set<std::string>{"DeviceProductType"});
    type = 2;
    state = run(values);
    EXPECT_EQ(zelvo::code(state.values.patientType), 1);
    EXPECT_TRUE(state.properties.patientType.enabled);
}

// ---- availability ------------------------------------------------------------------

using ModeSet = std::set<int>;

// Inclusive at both ends, so modeRange(2, 4) is {2, 3, 4}. If first is greater than last, the set
// is empty.
ModeSet modeRange(int first, int last)
{
    ModeSet set;
    for (int m = first; m <= last; ++m) {
        set.insert(m);
    }
    return set;
}

// Takes the left set by value so it can add to and return the copy; neither argument is changed.
// The result is the union of both sets.
ModeSet operator+(ModeSet a, const ModeSet& b)
{
    a.insert(b.begin(), b.end());
    return a;
}

// Available flags of every program parameter, by name.
std::map<std::string, bool> availability(const ProgramParameterProperties& p)
{
    std::map<std::string, bool> result;
// The second argument of ZELVO_THERAPY_PARAMETERS is expanded for program parameters, as the
// fixture's device defaults test uses the first for device parameters. Each map key is the member
// name as written in the list.
#define ZELVO_TEST_AVAILABLE(id, Name, Type) result[#id] = p.id.available;
    ZELVO_THERAPY_PARAMETERS(ZELVO_PARAMETER_IGNORE, ZELVO_TEST_AVAILABLE)
#undef ZELVO_TEST_AVAILABLE
    return result;
}

TEST_F(ProgramEngine, AvailabilityPerTherapyModeWithEverySwitchOff)
{
    // Mode sets per parameter: a parameter must be available exactly in the listed modes. none
    // marks parameters that stay unavailable with every switch off.
    const ModeSet all = modeRange(0, 15);
    const ModeSet none;
    const ModeSet ventilated = modeRange(2, 12) + ModeSet{15};
    const std::map<std::string, ModeSet> expected{
        {"alarmLimitApnea", {2, 3, 5, 6, 7, 9, 11, 12, 13, 14, 15}},
        {"alarmLimitCO2High", all}, {"alarmLimitCO2Low", all}, {"alarmLimitFiO2High", all}, {"alarmLimitFiO2Low", all},
        {"alarmLimitFrequencyHigh", {2, 3, 5, 6, 7, 9, 11, 12, 15}},
        {"alarmLimitFrequencyLow", {2, 3, 5, 6, 7, 9, 11, 12, 15}},
        {"alarmLimitLeakageHigh", {0, 2, 3, 4, 5, 6, 7, 8, 15}},
        {"alarmLimitMinuteVolumeHigh", ventilated}, {"alarmLimitMinuteVolumeLow", ventilated},
        {"alarmLimitPressureHigh", ventilated}, {"alarmLimitPressureLow", ventilated},
        {"alarmLimitPulseHigh", all}, {"alarmLimitPulseLow", all}, {"alarmLimitSpO2High", all}, {"alarmLimitSpO2Low", all},
        {"alarmLimitVolumeHigh", ventilated}, {"alarmLimitVolumeLow", ventilated},
        {"alarmLimitVolumeLowMpvvEnabled", {14}}, {"autoF", {5, 15}}, {"cpap", {0}}, {"displayBrightness", all},
        {"epap", ModeSet{2, 3, 4} + modeRange(6, 12)}, {"epapMax", {5, 15}}, {"epapMin", {5, 15}},
        {"expRamp", modeRange(2, 8) + ModeSet{15}}, {"expTriggerSensitivity", {2, 3, 5, 6, 11, 12, 15}},
        {"frequency", modeRange(3, 10) + ModeSet{15}}, {"frequencySimv", {11, 12}}, {"hoseSystem", all},
        {"inspRamp", modeRange(2, 8) + modeRange(11, 15)},
        {"inspTriggerLockoutTime", ModeSet{3, 5, 6, 7, 9} + modeRange(11, 15)},
        {"inspTriggerSensitivity", ModeSet{2, 3, 5, 6, 7, 9} + modeRange(11, 15)},
        {"ipap", {2, 3, 4, 6, 7, 8, 11, 13, 14}}, {"ipapMaxVtc", none}, {"patientType", all}, {"pinsp", {5, 15}},
        {"pinspMaxVtc", none}, {"programEnabled", all}, {"programName", all}, {"ps", {11, 12}}, {"rateVtc", none},
        {"softStartDeltaPinspSoft", none}, {"softStartEnabled", {2, 3, 5, 6, 7, 15}}, {"softStartEpap", none},
        {"softStartEpapMin", none}, {"softStartTime", none}, {"softStartTimeMax", none},
        {"softStopEnabled", {2, 3, 5, 6, 7, 15}}, {"softStopTime", none}, {"softStopTimeMax", none},
        {"targetFlowHft", {1}}, {"targetVolume", {9, 10, 12, 14}}, {"targetVolumeVtc", none}, {"therapyMode", all},
        {"ti", ModeSet{4} + modeRange(7, 13)}, {"tiMax", {2, 3, 5, 6, 11, 12, 15}}, {"tiMin", {2, 3, 5, 6, 11, 12, 15}},
        {"tiTimed", {3, 5, 6, 15}}, {"vtcEnabled", modeRange(2, 8) + ModeSet{15}},
    };
    // Ties the table to the parameter list's size. The loop below reads expected.at(name), which
    // throws for any name missing from the table.
    ASSERT_EQ(expected.size(), 60u);

    // Type 0 with every switch off and patient 0, so dependants of autoF, vtcEnabled, soft start
    // and soft stop are all unavailable. The table then reflects the therapy mode alone.
    type = 0;
    values.autoF = false;
    values.vtcEnabled = false;
    values.softStartEnabled = false;
    values.softStopEnabled = false;
    values.patientType = patient(0);
    for (int m = 0; m < 16; ++m) {
        // Hose 0 keeps every mode but 9 and 10, which need hose 1.
        values.hoseSystem = hose(m == 9 || m == 10 ? 1 : 0);
        values.therapyMode = mode(m);
        const auto state = run(values);
        // Stops at the first mode the engine replaces, since the availability table would then be
        // checked against the wrong mode.
        ASSERT_EQ(zelvo::code(state.values.therapyMode), m);
        for (const auto& [name, available] : availability(state.properties)) {
            // A parameter must be available exactly when m is in its expected set: count is 1 for
            // members and 0 otherwise.
            EXPECT_EQ(available, expected.at(name).count(m) == 1) << name << " in mode " << m;
        }
    }
}

TEST_F(ProgramEngine, AvailabilityThatDependsOnHoseAndSwitches)
{
    type = 0;
    values.therapyMode = mode(0);
    values.hoseSystem = hose(1);
    auto state = run(values);
    // With hose 1 in mode 0, all three trigger parameters are available even though the table
    // above lists none of them for mode 0 under hose 0.
    EXPECT_TRUE(state.properties.expTriggerSensitivity.available);
    EXPECT_TRUE(state.properties.inspTriggerLockoutTime.available);
    EXPECT_TRUE(state.properties.inspTriggerSensitivity.available);
    // No frequency in mode 0: the lockout time carries nothing.
    EXPECT_TRUE(state.properties.inspTriggerLockoutTime.constraints.empty());

    // Hose 1 or 2: no ramp, soft start or soft stop in any mode.
    values.softStartEnabled = true;
    // Both switches are turned on so that their dependants would show up if the hose allowed them.
    values.softStopEnabled = true;
    for (const int h : {1, 2}) {
        values.hoseSystem = hose(h);
        // Modes 6 to 8 offer expRamp and soft start under hose 0 according to the table above, so
        // any missing flag here comes from the hose.
        for (const int m : {6, 7, 8}) {
            values.therapyMode = mode(m);
            state = run(values);
            EXPECT_FALSE(state.properties.expRamp.available);
            EXPECT_FALSE(state.properties.softStartEnabled.available);
            EXPECT_FALSE(state.properties.softStartEpap.available);
            EXPECT_FALSE(state.properties.softStopTime.available);
        }
    }

    // Soft start and stop dependants follow their switches.
    values.hoseSystem = hose(0);
    values.therapyMode = mode(2);
    state = run(values);
    // Mode 2 under hose 0 with both switches on from above, so every dependant of soft start and
    // soft stop must be available.
    for (const bool available : {state.properties.softStartDeltaPinspSoft.available, state.properties.softStartEpap.available,
                                 state.properties.softStartEpapMin.available, state.properties.softStartTime.available,
                                 state.properties.softStartTimeMax.available, state.properties.softStopTime.available,
                                 state.properties.softStopTimeMax.available}) {
        EXPECT_TRUE(available);
    }

    // autoF: off in mode 3 where it is unavailable, on in mode 15.
    values.autoF = true;
    values.therapyMode = mode(3);
    state = run(values);
    EXPECT_TRUE(state.properties.frequency.available);
    // In mode 3, autoF is unavailable and has no effect: frequency stays and tiTimed stays
    // enabled.
    EXPECT_TRUE(state.properties.tiTimed.available && state.properties.tiTimed.enabled);
    values.therapyMode = mode(15);
    state = run(values);
    EXPECT_FALSE(state.properties.frequency.available);
    EXPECT_TRUE(state.properties.tiTimed.available);
    // In mode 15 with autoF on, frequency disappears and tiTimed stays available but is disabled.
    EXPECT_FALSE(state.properties.tiTimed.enabled);

    // Mode 5 sets a pressure range and autoF, mode 6 fixed pressures.
    values.therapyMode = mode(5);
    const auto mode5 = availability(run(values).properties);
    values.therapyMode = mode(6);
    const auto mode6 = availability(run(values).properties);
    // Each listed flag is the mode-5 availability, and mode 6 must show the opposite for every one
    // of these six names.
    const std::map<std::string, bool> inMode5{{"autoF", true}, {"epapMax", true}, {"epapMin", true},
                                              {"pinsp", true}, {"epap", false},   {"ipap", false}};
    for (const auto& [name, available] : inMode5) {
        EXPECT_EQ(mode5.at(name), available) << name;
        EXPECT_EQ(mode6.at(name), !available) << name;
    }
}

TEST_F(ProgramEngine, VolumeTargetedControl)
{
    // Switched on, it offers its rate and target volume, and the pressure
    // ceiling of the mode: ipapMaxVtc with fixed pressures, pinspMaxVtc in
    // modes 5 and 15. An ipap at the ceiling of hose 0, or epapMax + pinsp at
    // or above 50, switch it off and exclude it.
    struct Case {
        int mode;
        float ipap;
        float pinsp;
        bool on;
        bool ipapCeiling;
        bool pinspCeiling;
        std::set<std::string> excludedBy;
    };
    const Case cases[] = {
        {6, 20.0f, 20.0f, true, true, false, {}},
        {6, 50.0f, 20.0f, false, false, false, {"Ipap"}},
        {5, 20.0f, 20.0f, true, false, true, {}},
        {5, 20.0f, 30.0f, false, false, false, {"EpapMax", "Pinsp"}},
    };
    // Type 0 with its own defaults and hose 0. epapMax 20 sets up the pinsp sum: 20 + 20 = 40
    // stays below 50, while 20 + 30 = 50 reaches it.
    type = 0;
    values = programDefaults(table, 0);
    values.hoseSystem = hose(0);
    values.patientType = patient(0);
    values.vtcEnabled = true;
    values.epapMax = 20.0f;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " ipap " << c.ipap << " pinsp " << c.pinsp);
        values.therapyMode = mode(c.mode);
        values.ipap = c.ipap;
        values.pinsp = c.pinsp;
        const auto state = run(values);
        // When the ceiling is reached, the request to switch it on is dropped in the value, in
        // enabled, and in the dependants' availability.
        EXPECT_EQ(state.values.vtcEnabled, c.on);
        EXPECT_EQ(state.properties.vtcEnabled.enabled, c.on);
        // Empty causes mean true is not rejected. The expected set names the parameters that
        // reject it.
        EXPECT_EQ(rejectingCauses(state.properties.vtcEnabled, true), c.excludedBy);
        EXPECT_EQ(state.properties.rateVtc.available, c.on);
        EXPECT_EQ(state.properties.targetVolumeVtc.available, c.on);
        EXPECT_EQ(state.properties.ipapMaxVtc.available, c.ipapCeiling);
        EXPECT_EQ(state.properties.pinspMaxVtc.available, c.pinspCeiling);
    }
}

// ---- alarm limits ------------------------------------------------------------------

TEST_F(ProgramEngine, AlarmLimitPairs)
{
    using Member = float ProgramParameterValues::*;
    using Props = ::config::ParameterProperties<float> ProgramParameterProperties::*;
    // Member pointers let one loop check every low/high pair. highBelow is a high limit lower than
    // lowValue, and cause is the name expected to reject it.
    struct Pair { Member low; Member high; Props highProperties; const char* cause; float lowValue; float highBelow; };
    const Pair pairs[] = {
        {&ProgramParameterValues::alarmLimitCO2Low, &ProgramParameterValues::alarmLimitCO2High,
         &ProgramParameterProperties::alarmLimitCO2High, "AlarmLimitCO2Low", 10.0f, 5.0f},
        {&ProgramParameterValues::alarmLimitFiO2Low, &ProgramParameterValues::alarmLimitFiO2High,
         &ProgramParameterProperties::alarmLimitFiO2High, "AlarmLimitFiO2Low", 40.0f, 30.0f},
        {&ProgramParameterValues::alarmLimitPulseLow, &ProgramParameterValues::alarmLimitPulseHigh,
         &ProgramParameterProperties::alarmLimitPulseHigh, "AlarmLimitPulseLow", 120.0f, 100.0f},
        {&ProgramParameterValues::alarmLimitSpO2Low, &ProgramParameterValues::alarmLimitSpO2High,
         &ProgramParameterProperties::alarmLimitSpO2High, "AlarmLimitSpO2Low", 94.0f, 92.0f},
        {&ProgramParameterValues::alarmLimitMinuteVolumeLow, &ProgramParameterValues::alarmLimitMinuteVolumeHigh,
         &ProgramParameterProperties::alarmLimitMinuteVolumeHigh, "AlarmLimitMinuteVolumeLow", 8.0f, 6.0f},
        {&ProgramParameterValues::alarmLimitFrequencyLow, &ProgramParameterValues::alarmLimitFrequencyHigh,
         &ProgramParameterProperties::alarmLimitFrequencyHigh, "AlarmLimitFrequencyLow", 20.0f, 15.0f},
        {&ProgramParameterValues::alarmLimitVolumeLow, &ProgramParameterValues::alarmLimitVolumeHigh,
         &ProgramParameterProperties::alarmLimitVolumeHigh, "AlarmLimitVolumeLow", 300.0f, 200.0f},
    };
    // Mode 6 is one where each of these pairs is available in the availability table above.
    values.therapyMode = mode(6);
    for (const auto& pair : pairs) {
        SCOPED_TRACE(pair.cause);
        auto requested = values;
        requested.*pair.low = pair.lowValue;
        requested.*pair.high = pair.highBelow;
        auto state = run(requested);
        EXPECT_EQ(state.values.*pair.high, pair.lowValue);  // raised to the lower limit
        EXPECT_EQ(rejectingCauses(state.properties.*pair.highProperties, pair.highBelow), std::set<std::string>{pair.cause});
        // -1 is never rejected, so switching a high limit off stays possible whatever the low
        // limit is.
        EXPECT_TRUE(rejectingCauses(state.properties.*pair.highProperties, -1.0f).empty());

        // Here the low limit is still set at lowValue, and -1 is kept anyway.
        requested.*pair.high = -1.0f;  // an upper limit that is off stays off
        state = run(requested);
        EXPECT_EQ(state.values.*pair.high, -1.0f);

        requested.*pair.low = -1.0f;  // a lower limit that is off lets every upper limit through
        requested.*pair.high = pair.highBelow;
        state = run(requested);
        EXPECT_EQ(state.values.*pair.high, pair.highBelow);
    }
}

TEST_F(ProgramEngine, AlarmLimitsByModeAndPatient)
{
    using Member = float ProgramParameterValues::*;
    // Caps depend on mode and patient: apnea 90 becomes 60 in modes 1 and 2 but stays 90 in 13 and
    // 14.
    const Member apnea = &ProgramParameterValues::alarmLimitApnea;
    const Member frequencyHigh = &ProgramParameterValues::alarmLimitFrequencyHigh;
    // limit selects the field, which is the same field set on the request and read from the
    // result.
    struct Case { int mode; int patient; Member limit; float requested; float expected; };
    // The volume rows show limits raised and lowered: volumeLow 50 becomes 90, and volumeHigh 500
    // becomes 400 for patient 1. frequencyHigh 70 is capped to 60 for patient 0 only.
    const Case cases[] = {
        {2, 0, apnea, 90.0f, 60.0f},
        {13, 0, apnea, 90.0f, 90.0f},
        {14, 0, apnea, 90.0f, 90.0f},
        {1, 0, apnea, 90.0f, 60.0f},  // limited also where it is not offered
        {2, 0, apnea, -1.0f, -1.0f},  // off stays off
        {6, 0, &ProgramParameterValues::alarmLimitVolumeLow, 50.0f, 90.0f},
        {6, 0, &ProgramParameterValues::alarmLimitVolumeLow, -1.0f, -1.0f},
        {6, 1, &ProgramParameterValues::alarmLimitVolumeHigh, 500.0f, 400.0f},
        {6, 0, frequencyHigh, 70.0f, 60.0f},
        {6, 1, frequencyHigh, 70.0f, 70.0f},
    };
    values.hoseSystem = hose(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " patient " << c.patient << " requested " << c.requested);
        auto requested = values;
        requested.therapyMode = mode(c.mode);
        requested.patientType = patient(c.patient);
        requested.*c.limit = c.requested;
        // requested starts from the fixture values each time, so only the mode, patient and one
        // limit differ between cases.
        EXPECT_EQ(run(requested).values.*c.limit, c.expected);
    }
}

TEST_F(ProgramEngine, PressureAlarmLimits)
{
    // Worked case, hose 0 with ipap 20: high 60 is capped to 55 and low 58 is lowered to 50. These
    // are the hose 0 ceilings this test shows.
    values.therapyMode = mode(6);
    values.hoseSystem = hose(0);
    values.ipap = 20.0f;
    values.alarmLimitPressureHigh = 60.0f;
    values.alarmLimitPressureLow = 58.0f;
    auto state = run(values);
    EXPECT_EQ(state.values.alarmLimitPressureHigh, 55.0f);
    EXPECT_EQ(state.values.alarmLimitPressureLow, 50.0f);
    const auto& high = state.properties.alarmLimitPressureHigh;
    // The high limit carries three constraints; the third is the link to the low limit.
    ASSERT_EQ(high.constraints.size(), 3u);
    EXPECT_EQ(high.constraints[2].parameters, std::set<std::string>{"AlarmLimitPressureLow"});
    EXPECT_EQ(state.properties.alarmLimitPressureLow.constraints.size(), 2u);

    // The high limit is raised to ipap, giving 20. The low limit is then capped by that upper
    // limit, giving 20 as well.
    values.alarmLimitPressureHigh = 15.0f;  // below ipap
    values.alarmLimitPressureLow = 30.0f;   // above the upper limit
    state = run(values);
    EXPECT_EQ(state.values.alarmLimitPressureHigh, 20.0f);
    EXPECT_EQ(state.values.alarmLimitPressureLow, 20.0f);

    // Without ipap (mode 5) no "Ipap" constraint; hose 1 lifts the hose ceilings.
    values.therapyMode = mode(5);
    values.alarmLimitPressureHigh = 60.0f;
    values.alarmLimitPressureLow = -1.0f;
    state = run(values);
    EXPECT_EQ(state.properties.alarmLimitPressureHigh.constraints.size(), 2u);
    EXPECT_EQ(state.values.alarmLimitPressureHigh, 55.0f);
    values.therapyMode = mode(6);
    values.hoseSystem = hose(1);
    values.ipap = 20.0f;
    state = run(values);
    // Hose 1 with mode 6 keeps the requested 60.
    EXPECT_EQ(state.values.alarmLimitPressureHigh, 60.0f);
}

// ---- pressures ---------------------------------------------------------------------

TEST_F(ProgramEngine, EpapFromIpapForEachHoseSystem)
{
    // Each case is checked on the epap grid. In mode 6 epap is capped by ipap: under hose 0, 12
    // with ipap 10 becomes 10 and 0 is raised to 4. Under hoses 1 and 2, 8 with ipap 10 becomes 6,
    // and 4 with ipap 5.8 becomes 0.
    values.therapyMode = mode(6);
    struct Case { int hose; float ipap; float epap; float expected; };
    const Case cases[] = {
        {0, 10.0f, 12.0f, 10.0f}, {0, 10.0f, 0.0f, 4.0f},  {0, 10.0f, 8.0f, 8.0f},
        {1, 5.8f, 4.0f, 0.0f},    {1, 10.0f, 8.0f, 6.0f},  {1, 10.0f, 5.0f, 5.0f}, {1, 20.0f, 0.0f, 0.0f},
        {2, 5.8f, 4.0f, 0.0f},    {2, 10.0f, 8.0f, 6.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "hose " << c.hose << " ipap " << c.ipap << " epap " << c.epap);
        values.hoseSystem = hose(c.hose);
        values.ipap = c.ipap;
        values.epap = c.epap;
        const auto state = run(values);
        EXPECT_EQ(state.values.epap, grid(table.Epap, c.expected));
        // The final epap must not be excluded by its own two constraints, so the result is
        // consistent with what the properties report.
        EXPECT_FALSE(::config::isExcluded(state.properties.epap.constraints, state.values.epap));
        EXPECT_EQ(state.properties.epap.constraints.size(), 2u);
    }
    // ipap itself under hose 0.
    values.hoseSystem = hose(0);
    values.ipap = 55.0f;
    // Under hose 0, ipap 55 is capped to 50.
    EXPECT_EQ(run(values).values.ipap, 50.0f);
}

TEST_F(ProgramEngine, PressureSupportAndInspiratoryPressures)
{
    // Mode 11 offers ps, which is limited together with epap.
    values.therapyMode = mode(11);
    values.hoseSystem = hose(0);
    values.epap = 10.0f;
    values.ps = 45.0f;
    EXPECT_EQ(run(values).values.ps, 40.0f);  // 50 - epap
    values.hoseSystem = hose(1);
    // The existing note means ipap 20 keeps epap 8 unchanged. Otherwise a capped epap would change
    // the 60 - epap result.
    values.ipap = 20.0f;  // leaves room for epap 8
    values.ps = 60.0f;
    values.epap = 8.0f;
    auto state = run(values);
    EXPECT_EQ(state.values.ps, 52.0f);  // 60 - epap
    // 60 is rejected because of Epap, and the cause is epap alone.
    EXPECT_EQ(rejectingCauses(state.properties.ps, 60.0f), std::set<std::string>{"Epap"});

    // Type 0 with fresh defaults, since mode 5 is tested here with its epap range.
    type = 0;
    values = programDefaults(table, 0);
    values.hoseSystem = hose(0);
    values.therapyMode = mode(5);
    values.epapMax = 20.0f;
    values.epapMin = 15.0f;
    values.pinsp = 40.0f;
    state = run(values);
    // Worked case: 30 is 50 - epapMax 20, the same 50 - pressure pattern as ps above.
    EXPECT_EQ(state.values.pinsp, 30.0f);
    values.epapMax = 10.0f;
    state = run(values);
    // Lowering epapMax to 10 pulls epapMin from 15 down to 10.
    EXPECT_EQ(state.values.epapMin, 10.0f);
}

TEST_F(ProgramEngine, SoftStartPressuresAndTimes)
{
    // Mode 2 under hose 0 with soft start on, so all soft start dependants take part in the rules.
    type = 0;
    values.hoseSystem = hose(0);
    values.therapyMode = mode(2);
    values.softStartEnabled = true;
    values.epap = 6.0f;
    values.softStartEpapMin = 8.0f;
    values.softStartEpap = 5.0f;
    values.softStartTimeMax = 20.0f;
    values.softStartTime = 30.0f;
    // Worked case: epap 6 caps softStartEpapMin 8 to 6. softStartEpap 5 is then raised to that
    // minimum, and softStartTime 30 is capped at its maximum of 20.
    auto state = run(values);
    EXPECT_EQ(state.values.softStartEpapMin, 6.0f);  // at most epap
    EXPECT_EQ(state.values.softStartEpap, 6.0f);     // at least the minimum, at most epap
    EXPECT_EQ(state.values.softStartTime, 20.0f);
    EXPECT_EQ(state.properties.softStartEpapMin.constraints.size(), 1u);  // no epapMin in mode 2
    EXPECT_EQ(state.properties.softStartEpap.constraints.size(), 2u);
}

// ---- timing limits and lockout -----------------------------------------------------

TEST_F(ProgramEngine, InspirationTimeBeyondTheLimitLowersTheFrequencyInUse)
{
    // 26.5 is the largest grid value at or below F(1.5) = 26.67; frequencySimv
    // is the frequency in use only where frequency is not offered.
    using Member = float ProgramParameterValues::*;
    // inUse is the frequency that must give way and other is the one that must stay as it was in
    // current.
    struct Case { int mode; Member inUse; Member other; };
    const Case cases[] = {
        {7, &ProgramParameterValues::frequency, &ProgramParameterValues::frequencySimv},
        {11, &ProgramParameterValues::frequencySimv, &ProgramParameterValues::frequency},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        values.therapyMode = mode(c.mode);
        values.*c.inUse = 30.0f;
        values.ti = 1.0f;
        // current is passed through the engine once first, so that only the ti edit below differs
        // between current and requested.
        const auto current = run(values).values;
        auto requested = current;
        requested.ti = 1.5f;
        const auto state = change(current, requested);
        // The pairs checked here fit ti × frequency ≤ 40: 1.5 × 26.67 is about 40. Because ti is
        // the changed field, the frequency gives way.
        EXPECT_EQ(state.values.*c.inUse, 26.5f);
        EXPECT_EQ(state.values.ti, 1.5f);
        EXPECT_EQ(state.values.*c.other, current.*c.other);
    }
}

TEST_F(ProgramEngine, FrequencyBeyondTheLimitCutsTheInspirationTime)
{
    values.therapyMode = mode(7);
    values.frequency = 20.0f;
    values.ti = 1.5f;
    // Computed once so that current is already an engine result, then used as the base for two
    // requests.
    const auto current = run(values).values;
    ASSERT_EQ(current.ti, 1.5f);
    auto requested = current;
    requested.frequency = 30.0f;
    const auto state = change(current, requested);
    EXPECT_EQ(state.values.frequency, 30.0f);
    // Here frequency is the changed field and ti gives way. 40 / 30 = 1.333…, and the largest grid
    // value at or below it is taken.
    EXPECT_EQ(state.values.ti, *table.Ti.range.floor(1.3333334f));
    // Checks the grid result near 1.3 without relying on the grid's exact float.
    EXPECT_NEAR(state.values.ti, 1.3f, 1e-6f);

    // Exactly 2.0 at 20 per minute is within the limit.
    requested = current;
    requested.ti = 2.0f;
    // 2.0 × 20 = 40 sits on the limit, so neither value moves.
    const auto within = change(current, requested);
    EXPECT_EQ(within.values.ti, grid(table.Ti, 2.0f));
    EXPECT_EQ(within.values.frequency, 20.0f);
}

TEST_F(ProgramEngine, MinimumInspirationTimeStaysAtOrBelowTheMaximum)
{
    values.therapyMode = mode(2);  // no frequency parameter
    values.hoseSystem = hose(0);
    values.tiMin = 1.0f;
    values.tiMax = 1.7f;
    const auto current = run(values).values;
    auto requested = current;
    requested.tiMin = 2.0f;
    // Raising tiMin past tiMax pushes tiMax up to the same grid value.
    auto state = change(current, requested);
    EXPECT_EQ(state.values.tiMin, grid(table.TiMin, 2.0f));
    EXPECT_EQ(state.values.tiMax, grid(table.TiMax, 2.0f));

    requested = current;
    requested.tiMax = 0.8f;
    // Lowering tiMax below tiMin pulls tiMin down with it, so the changed field always wins.
    state = change(current, requested);
    EXPECT_EQ(state.values.tiMax, grid(table.TiMax, 0.8f));
    EXPECT_EQ(state.values.tiMin, grid(table.TiMin, 0.8f));

    // Recomputed from its own values (current and requested the same record),
    // neither counts as changed: the minimum gives way.
    requested = current;
    requested.tiMin = 2.0f;
    state = run(requested);
    EXPECT_EQ(state.values.tiMax, current.tiMax);
    // Both end at the current tiMax, 1.7, since the minimum gave way.
    EXPECT_EQ(state.values.tiMin, current.tiMax);
}

TEST_F(ProgramEngine, LockoutTimeWithinTheBreathPeriod)
{
    // Worked case: frequency 15 gives a breath period of 60 / 15 = 4 s. Minus ti 1.2 that is 2.8,
    // so a lockout of 3.5 is fitted to 2.8.
    values.therapyMode = mode(7);
    values.frequency = 15.0f;
    values.ti = 1.2f;
    values.inspTriggerLockoutTime = 3.5f;
    auto state = run(values);
    const auto& lockout = state.properties.inspTriggerLockoutTime;
    ASSERT_EQ(lockout.constraints.size(), 1u);
    EXPECT_EQ(lockout.constraints[0].parameters, (std::set<std::string>{"Frequency", "Ti"}));
    EXPECT_EQ(state.values.inspTriggerLockoutTime, grid(table.InspTriggerLockoutTime, 2.8f));
    EXPECT_FALSE(::config::isExcluded(lockout.constraints, state.values.inspTriggerLockoutTime));
    // The next grid step above the bound is excluded, which shows the bound is 2.8 itself.
    EXPECT_TRUE(::config::isExcluded(lockout.constraints, grid(table.InspTriggerLockoutTime, 2.9f)));

    // Modes 11 and 12: both times, the frequency is frequencySimv, the lower limit decides.
    values.therapyMode = mode(11);
    values.frequencySimv = 15.0f;
    values.tiMax = 2.0f;
    values.tiMin = 0.5f;
    values.inspTriggerLockoutTime = 3.5f;
    state = run(values);
    const auto& both = state.properties.inspTriggerLockoutTime;
    ASSERT_EQ(both.constraints.size(), 2u);
    EXPECT_EQ(both.constraints[0].parameters, (std::set<std::string>{"FrequencySimv", "Ti"}));
    EXPECT_EQ(both.constraints[1].parameters, (std::set<std::string>{"FrequencySimv", "TiMax"}));
    // With both constraints, the lower bound wins: 4 - tiMax 2.0 = 2.0 is below 4 - ti.
    EXPECT_EQ(state.values.inspTriggerLockoutTime, grid(table.InspTriggerLockoutTime, 2.0f));

    // Available without a frequency (mode 13): no constraint, no refit beyond the range.
    values.therapyMode = mode(13);
    state = run(values);
    EXPECT_TRUE(state.properties.inspTriggerLockoutTime.available);
    EXPECT_TRUE(state.properties.inspTriggerLockoutTime.constraints.empty());
    EXPECT_EQ(state.values.inspTriggerLockoutTime, grid(table.InspTriggerLockoutTime, 3.5f));
}

// ---- triggers, switches, names -----------------------------------------------------

TEST_F(ProgramEngine, TriggerSensitivityAndAutoF)
{
    values.inspTriggerSensitivity = static_cast<zelvo::TriggerSensitivityInsp>(0);
    values.hoseSystem = hose(1);
    // Trigger code 0 under hose 1 is raised to 4 in modes 0, 13 and 14 and kept in modes 6 and 7.
    for (const auto& [m, expected] : std::map<int, int>{{0, 4}, {13, 4}, {14, 4}, {6, 0}, {7, 0}}) {
        values.therapyMode = mode(m);
        EXPECT_EQ(zelvo::code(run(values).values.inspTriggerSensitivity), expected) << m;
    }

    // Mode 15 under type 0, where autoF is available, so switching it shows its effect on the
    // inspiration times.
    type = 0;
    values.hoseSystem = hose(0);
    values.therapyMode = mode(15);
    values.autoF = true;
    values.tiMin = 2.5f;
    values.tiMax = 3.0f;
    values.tiTimed = 1.5f;
    auto state = run(values);
    // With autoF on, tiMin 2.5 is capped at 2.0 and tiTimed is set to 0. Switching autoF off keeps
    // both grid values.
    EXPECT_EQ(state.values.tiMin, 2.0f);
    EXPECT_EQ(state.values.tiTimed, 0.0f);
    values.autoF = false;
    state = run(values);
    EXPECT_EQ(state.values.tiMin, grid(table.TiMin, 2.5f));
    EXPECT_EQ(state.values.tiTimed, grid(table.TiTimed, 1.5f));

    // Under patient 0, tiTimed and tiMin of 0.3 are raised: tiMin to 0.5.
    values.patientType = patient(0);
    values.tiTimed = 0.3f;
    values.tiMin = 0.3f;
    state = run(values);
    EXPECT_EQ(state.values.tiMin, 0.5f);
    values.tiTimed = 0.0f;
    // A tiTimed of 0 is kept under patient 0.
    EXPECT_EQ(run(values).values.tiTimed, 0.0f);
}

TEST_F(ProgramEngine, ProgramNameIsCleanedInEveryMode)
{
    // Mode 1 offers few parameters, yet the name is still cut to its first 8 characters.
    values.programName = "Hello World";
    values.therapyMode = mode(1);
    auto state = run(values);
    EXPECT_EQ(state.values.programName, "Hello Wo");
    EXPECT_EQ(state.properties.programName.index, 0u);
    // A name with a hyphen is rejected by the name parameter itself, while letters alone pass.
    EXPECT_EQ(rejectingCauses(state.properties.programName, std::string("AB-CD")), std::set<std::string>{"ProgramName"});
    EXPECT_TRUE(rejectingCauses(state.properties.programName, std::string("ABCD")).empty());
}

TEST_F(ProgramEngine, RequestedValuesThatNoRuleTouchesAreFitted)
{
    values.displayBrightness = 47;
    values.expRamp = static_cast<zelvo::ExpRamp>(9);
    values.cpap = 5.05f;
    const auto state = run(values);
    // Each request is snapped to its row. Brightness 47 becomes 50 at index 4, and expRamp code 9
    // falls back to code 0.
    EXPECT_EQ(state.values.displayBrightness, 50);
    EXPECT_EQ(state.properties.displayBrightness.index, 4u);
    EXPECT_EQ(zelvo::code(state.values.expRamp), 0);
    EXPECT_EQ(state.properties.expRamp.index, 0u);
    EXPECT_EQ(state.values.cpap, grid(table.Cpap, 5.0f));
    // cpap carries no constraint, so only its range shaped the value.
    EXPECT_TRUE(state.properties.cpap.constraints.empty());
}

// The value a request gets from fitting to its range alone, before any rule.
template <typename T>
T fitted(const TherapyParameterSpecification::Row<T>& row, const T& requested)
{
    // The value starts default-constructed with empty properties, so only the row and the request
    // decide the result.
    T value{};
    ::config::ParameterProperties<T> properties;
    ::config::updateParameterState(value, properties, row, requested);
    // Serves as the reference that the engine's result for rule-free parameters must equal.
    return value;
}

TEST_F(ProgramEngine, UnavailableAndUntouchedParametersKeepTheirFittedValue)
{
    // Parameters no rule limits: fitted only, never constrained.
    const std::set<std::string> untouched{
        "alarmLimitCO2Low", "alarmLimitFiO2Low", "alarmLimitLeakageHigh", "alarmLimitMinuteVolumeLow",
        "alarmLimitPulseLow", "alarmLimitSpO2Low", "alarmLimitVolumeLowMpvvEnabled", "autoF", "cpap",
        "displayBrightness", "epapMax", "expRamp", "expTriggerSensitivity", "hoseSystem", "inspRamp",
        "programEnabled", "rateVtc", "softStartDeltaPinspSoft", "softStartEnabled", "softStartTimeMax",
        "softStopEnabled", "softStopTimeMax"};
    // Requests that the rules would change wherever they apply.
    values.alarmLimitApnea = 1800.0f;
    // Each value here breaks a rule where that rule applies, so any rule reaching an unavailable
    // parameter would change its value away from the fitted one.
    values.alarmLimitVolumeLow = 50.0f;
    values.alarmLimitVolumeHigh = 20.0f;
    values.alarmLimitFrequencyLow = 70.0f;
    values.alarmLimitFrequencyHigh = 65.0f;
    values.alarmLimitPressureHigh = 64.0f;
    values.alarmLimitPressureLow = 59.0f;
    values.alarmLimitMinuteVolumeLow = 30.0f;
    values.alarmLimitMinuteVolumeHigh = 10.0f;
    values.ipap = 55.3f;
    values.ipapMaxVtc = 4.0f;
    values.epap = 0.0f;
    values.epapMin = 19.0f;
    values.epapMax = 8.0f;
    values.ps = 58.0f;
    values.pinsp = 45.0f;
    values.pinspMaxVtc = 1.0f;
    values.frequency = 79.3f;
    values.frequencySimv = 79.3f;
    values.ti = 3.9f;
    values.tiMax = 3.9f;
    values.tiMin = 3.95f;
    values.tiTimed = 3.9f;
    values.inspTriggerLockoutTime = 4.9f;
    values.inspTriggerSensitivity = static_cast<zelvo::TriggerSensitivityInsp>(0);
    values.targetVolume = 3000.0f;
    values.targetVolumeVtc = 20.0f;
    values.targetFlowHft = 60.0f;
    values.vtcEnabled = true;
    values.softStartEnabled = true;
    values.softStartEpapMin = 25.0f;
    values.softStartEpap = 4.0f;
    values.softStartTimeMax = 5.0f;
    values.softStartTime = 45.0f;
    values.softStopEnabled = true;
    values.softStopTimeMax = 5.0f;
    values.softStopTime = 45.0f;
    values.cpap = 7.07f;

    testsupport::LogCapture capture;
    // 2 types × 4 hoses × 3 patients × 16 modes gives 384 runs. Hose 7 and patient -4 are outside
    // their ranges.
    for (const DeviceProductType t : {0u, 3u}) {
        type = t;
        // Codes outside the ranges are fitted before any rule captures them.
        for (const int h : {0, 1, 2, 7}) {
            for (const int pt : {0, 1, -4}) {
                for (int m = 0; m < 16; ++m) {
                    values.hoseSystem = hose(h);
                    values.patientType = patient(pt);
                    values.therapyMode = mode(m);
                    // Keeps frequency available in mode 15, so frequency is checked there as a
                    // constrained parameter rather than skipped.
                    values.autoF = m != 15;  // mode 15 with autoF off keeps the frequency available
                    const auto state = run(values);
                    SCOPED_TRACE(testing::Message() << "type " << t << " hose " << h << " patient " << pt << " mode " << m);
// alarmLimitApnea is left out because it is limited even where it is not offered, as the mode 1
// case in AlarmLimitsByModeAndPatient shows.
#define ZELVO_TEST_FREE(id, Name, Type)                                                                  \
    if (untouched.count(#id) == 1 || (!state.properties.id.available && std::string(#id) != "alarmLimitApnea")) { \
        EXPECT_TRUE(state.properties.id.constraints.empty()) << #id;                                    \
        EXPECT_EQ(state.values.id, fitted(table.Name, values.id)) << #id;                                \
        EXPECT_EQ(state.properties.id.index, table.Name.range.find(state.values.id).index) << #id;       \
    }
                    // Expanded for every program parameter. Each one is checked when it is in the
                    // untouched set or unavailable in the current combination.
                    ZELVO_THERAPY_PARAMETERS(ZELVO_PARAMETER_IGNORE, ZELVO_TEST_FREE)
#undef ZELVO_TEST_FREE
                }
            }
        }
    }
    // None of the 384 runs may write a log line.
    EXPECT_TRUE(capture.all().empty());
}

TEST_F(ProgramEngine, AvailabilityFollowsTheReplacedMode)
{
    // Every requested mode here is one the engine replaces, as the first therapy mode test shows
    // for the same type, hose and patient.
    struct Case { DeviceProductType type; int hose; int patient; int requested; };
    const Case cases[] = {
        {3, 0, 0, 5}, {1, 0, 0, 15}, {1, 0, 0, 1}, {0, 0, 0, 9}, {0, 0, 0, 10}, {0, 1, 0, 2}, {0, 2, 0, 4}, {0, 0, 1, 15},
    };
    // All switches that add dependants are turned on, so availability differences would show up.
    values.vtcEnabled = true;
    values.softStartEnabled = true;
    values.softStopEnabled = true;
    values.autoF = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " hose " << c.hose << " mode " << c.requested);
        type = c.type;
        values.hoseSystem = hose(c.hose);
        values.patientType = patient(c.patient);
        values.therapyMode = mode(c.requested);
        const auto replaced = run(values);
        // Guards the precondition: if the mode were kept, the comparison below would test nothing.
        ASSERT_NE(zelvo::code(replaced.values.therapyMode), c.requested);
        values.therapyMode = replaced.values.therapyMode;
        const auto direct = run(values);
        // Requesting the replaced mode directly must give the same availability as reaching it by
        // replacement. Both states must also pass expectSameStates.
        EXPECT_EQ(availability(replaced.properties), availability(direct.properties));
        expectSameStates(replaced, direct);
    }
}

TEST_F(ProgramEngine, EqualArgumentsGiveEqualStates)
{
    testsupport::LogCapture capture;
    // 3 types × 16 modes × 3 hoses gives 144 combinations, each computed twice from the same
    // arguments.
    for (DeviceProductType t : {0u, 2u, 3u}) {
        for (int m = 0; m < 16; ++m) {
            for (int h = 0; h < 3; ++h) {
                type = t;
                // Reloaded for each combination, so one run's edits cannot leak into the next.
                values = programDefaults(table, t, 1);
                values.therapyMode = mode(m);
                values.hoseSystem = hose(h);
                values.vtcEnabled = true;
                values.softStartEnabled = true;
                values.softStopEnabled = true;
                // Includes a hyphen and a trailing space, so the name cleaning path takes part in
                // every run.
                values.programName = "A-1 ";
                SCOPED_TRACE(testing::Message() << t << "/" << m << "/" << h);
                const auto a = run(values);
                const auto b = run(values);
                expectSameStates(a, b);
            }
        }
    }
    EXPECT_TRUE(capture.all().empty());  // the engine never reaches an unhandled cause value
}

} // namespace
