/*
 * Pins the rule functions that correct one therapy parameter from another: therapy mode by product
 * type, hose system and patient type, alarm limit pairs, pressures per hose, patient-type limits,
 * switches and timing limits. Each function takes the value to correct and the value that bounds
 * it, and returns the corrected value. The tests cast raw codes into the enumerations, so no case
 * needs enumerator names. One test captures the log to check that an unhandled cause code writes a
 * FATAL line and returns NaN or the input unchanged.
 */
#include "TherapyConfiguration/TherapyRules.h"

#include "TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace zelvo::config::rules;

// Casts bare codes into the enumerations, including codes that no enumerator names.
zelvo::TherapyMode mode(int value) { return static_cast<zelvo::TherapyMode>(value); }
zelvo::HoseSystem hose(int value) { return static_cast<zelvo::HoseSystem>(value); }
zelvo::PatientType patient(int value) { return static_cast<zelvo::PatientType>(value); }

const float nan = std::numeric_limits<float>::quiet_NaN();

TEST(RuleFunctions, TherapyModeByProductType)
{
    struct Case { int requested; DeviceProductType type; int expected; };
    // Read as {requested, product type, result}: mode 15 survives only on types 0 and 3, and mode
    // 1 becomes 6 on type 1 alone.
    const Case cases[] = {
        {5, 3, 6}, {5, 2, 5}, {15, 1, 6}, {15, 2, 6}, {15, 3, 15}, {15, 0, 15},
        {1, 1, 6}, {1, 2, 1}, {1, 3, 1}, {6, 3, 6}, {5, 11, 5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zelvo::code(therapyModeByProductType(mode(c.requested), c.type)), c.expected)
            << "mode " << c.requested << " type " << c.type;
    }
}

TEST(RuleFunctions, TherapyModeByHoseSystemAndPatientType)
{
    // expected[hose][mode]
    const int expected[3][16] = {
        {0, 1, 2, 3, 4, 5, 6, 7, 8, 3, 3, 11, 12, 13, 14, 15},
        {0, 1, 6, 6, 8, 6, 6, 7, 8, 9, 10, 11, 12, 13, 14, 6},
        {0, 1, 6, 6, 8, 6, 6, 7, 8, 9, 10, 11, 12, 13, 14, 6},
    };
    // Hose 0 changes only modes 9 and 10, both to 3. Hoses 1 and 2 share one row, turning 2, 3, 5,
    // 6 and 15 into 6 and 4 into 8.
    for (int h = 0; h < 3; ++h) {
        for (int m = 0; m < 16; ++m) {
            EXPECT_EQ(zelvo::code(therapyModeByHoseSystem(mode(m), hose(h))), expected[h][m]) << h << "/" << m;
        }
    }
    for (int m = 0; m < 16; ++m) {
        // Patient type 1 turns modes 5 and 15 into 6; type 0 leaves every mode as it is.
        const int adult = (m == 5 || m == 15) ? 6 : m;
        EXPECT_EQ(zelvo::code(therapyModeByPatientType(mode(m), patient(1))), adult);
        EXPECT_EQ(zelvo::code(therapyModeByPatientType(mode(m), patient(0))), m);
    }
    // Only product type 3 forces patient type 0.
    EXPECT_EQ(zelvo::code(patientTypeByProductType(patient(1), 3)), 0);
    EXPECT_EQ(zelvo::code(patientTypeByProductType(patient(1), 2)), 1);
    EXPECT_EQ(zelvo::code(patientTypeByProductType(patient(0), 3)), 0);
}

TEST(RuleFunctions, UnhandledCauseValuesWriteFatalLines)
{
    // The capture gathers the lines written while it lives; the four calls below must give exactly
    // four lines, in call order.
    testsupport::LogCapture capture;
    // Hose code 3 has no row, so the mode comes back unchanged; the patient codes 2, -1 and 7
    // below give NaN.
    EXPECT_EQ(zelvo::code(therapyModeByHoseSystem(mode(9), hose(3))), 9);
    EXPECT_TRUE(std::isnan(volumeAlarmByPatientType(100.0f, patient(2))));
    EXPECT_TRUE(std::isnan(frequencyByPatientType(10.0f, patient(-1))));
    EXPECT_TRUE(std::isnan(targetVolumeByPatientType(500.0f, patient(7))));
    ASSERT_EQ(capture.all().size(), 4u);
    // Each rule's fixed line number; the function field is the export's
    // within one, which is all a host sees.
    const char* lines[] = {":120|", ":339|", ":446|", ":914|"};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& line = capture.all()[i];
        EXPECT_EQ(testsupport::LogCapture::level(line), "FATAL");
        // The FATAL lines carry no message text, only their location.
        EXPECT_EQ(testsupport::LogCapture::message(line), "");
        EXPECT_NE(line.find("ZelvoTherapyConfigurationState.cpp:"), std::string::npos) << line;
        EXPECT_NE(line.find(lines[i]), std::string::npos) << line;
    }
}

TEST(RuleFunctions, AlarmLimitPairLetsSwitchedOffLimitsThrough)
{
    EXPECT_EQ(alarmLimitPair(10.0f, 15.0f), 15.0f);  // raised to the lower limit
    EXPECT_EQ(alarmLimitPair(20.0f, 15.0f), 20.0f);
    EXPECT_EQ(alarmLimitPair(-1.0f, 15.0f), -1.0f);  // upper limit off stays off
    EXPECT_EQ(alarmLimitPair(0.0f, -1.0f), 0.0f);    // lower limit off
    // A NaN lower limit leaves the upper one as it is, but a NaN upper limit stays NaN.
    EXPECT_EQ(alarmLimitPair(5.0f, nan), 5.0f);
    EXPECT_TRUE(std::isnan(alarmLimitPair(nan, 5.0f)));
    // The low pressure limit is capped to the high one unless the high one is switched off with
    // -1.
    EXPECT_EQ(pressureLowByPressureHigh(30.0f, 20.0f), 20.0f);
    EXPECT_EQ(pressureLowByPressureHigh(30.0f, -1.0f), 30.0f);
}

TEST(RuleFunctions, AlarmLimitsByModeHoseAndPatient)
{
    // Mode 2 caps the apnea limit at 60; modes 13 and 14 keep it, and -1 (off) passes.
    EXPECT_EQ(apneaByTherapyMode(90.0f, mode(2)), 60.0f);
    EXPECT_EQ(apneaByTherapyMode(90.0f, mode(13)), 90.0f);
    EXPECT_EQ(apneaByTherapyMode(90.0f, mode(14)), 90.0f);
    EXPECT_EQ(apneaByTherapyMode(-1.0f, mode(2)), -1.0f);
    EXPECT_EQ(frequencyAlarmByPatientType(70.0f, patient(0)), 60.0f);
    EXPECT_EQ(frequencyAlarmByPatientType(70.0f, patient(1)), 70.0f);
    EXPECT_EQ(pressureHighByHoseSystem(60.0f, hose(0)), 55.0f);
    EXPECT_EQ(pressureHighByHoseSystem(60.0f, hose(1)), 60.0f);
    EXPECT_EQ(pressureLowByHoseSystem(55.0f, hose(0)), 50.0f);
    // Patient type 0 raises the volume alarm to 90 unless it is off; type 1 caps it at 400.
    EXPECT_EQ(volumeAlarmByPatientType(50.0f, patient(0)), 90.0f);
    EXPECT_EQ(volumeAlarmByPatientType(-1.0f, patient(0)), -1.0f);
    EXPECT_EQ(volumeAlarmByPatientType(500.0f, patient(1)), 400.0f);
}

TEST(RuleFunctions, PatientTypeLimits)
{
    // Patient type 0 sets a floor of 5 on frequency; type 1 sets a ceiling of 60.
    EXPECT_EQ(frequencyByPatientType(2.0f, patient(0)), 5.0f);
    EXPECT_EQ(frequencyByPatientType(70.0f, patient(1)), 60.0f);
    EXPECT_EQ(targetVolumeByPatientType(50.0f, patient(0)), 100.0f);
    EXPECT_EQ(targetVolumeByPatientType(500.0f, patient(1)), 400.0f);
    EXPECT_EQ(inspirationTimeByPatientType(0.3f, patient(0)), 0.5f);
    EXPECT_EQ(inspirationTimeByPatientType(0.0f, patient(0)), 0.0f);  // timed inspiration off
    EXPECT_EQ(inspirationTimeByPatientType(0.3f, patient(1)), 0.3f);
    EXPECT_EQ(targetFlowByPatientType(30.0f, patient(1)), 25.0f);
    EXPECT_EQ(targetFlowByPatientType(30.0f, patient(0)), 30.0f);
}

TEST(RuleFunctions, PressuresByHoseSystem)
{
    // Hose 0 caps IPAP at 50 and lifts EPAP to 4; other hoses leave both.
    EXPECT_EQ(ipapByHoseSystem(55.0f, hose(0)), 50.0f);
    EXPECT_EQ(ipapByHoseSystem(55.0f, hose(2)), 55.0f);
    EXPECT_EQ(epapByHoseSystem(0.0f, hose(0)), 4.0f);
    EXPECT_EQ(epapByHoseSystem(0.0f, hose(1)), 0.0f);
    EXPECT_EQ(epapByIpapOnHose0(12.0f, 10.0f), 10.0f);
    // hose 1 or 2: epap at most ipap - 4, off below an ipap of 6
    EXPECT_EQ(epapByIpapOnHose1Or2(8.0f, 5.8f), 0.0f);
    EXPECT_EQ(epapByIpapOnHose1Or2(8.0f, nan), 0.0f);
    EXPECT_EQ(epapByIpapOnHose1Or2(6.0f, 10.0f), 6.0f);
    // The capped value lands slightly above 6, so an exact comparison with 6.0 would fail.
    EXPECT_NEAR(epapByIpapOnHose1Or2(8.0f, 10.0f), 6.000001f, 1e-7f);
    EXPECT_EQ(psByHoseSystem(50.0f, hose(0)), 46.0f);
    EXPECT_EQ(psByEpapOnHose0(40.0f, 10.0f), 40.0f);
    EXPECT_EQ(psByEpapOnHose0(45.0f, 10.0f), 40.0f);
    EXPECT_EQ(psByEpapOnHose1Or2(55.0f, 10.0f), 50.0f);
    EXPECT_EQ(pinspByEpapMax(40.0f, 20.0f), 30.0f);
    EXPECT_EQ(atMost(5.0f, 4.0f), 4.0f);
    EXPECT_EQ(atLeast(3.0f, 4.0f), 4.0f);
    // A NaN limit is ignored by atMost and atLeast, and the value passes unchanged.
    EXPECT_EQ(atMost(5.0f, nan), 5.0f);
    EXPECT_EQ(atLeast(3.0f, nan), 3.0f);
}

TEST(RuleFunctions, SwitchesAndTrigger)
{
    // With the automatic setting on, the minimum time is capped at 2 and the timed inspiration is
    // switched off.
    EXPECT_EQ(tiMinByAutoF(2.5f, true), 2.0f);
    EXPECT_EQ(tiMinByAutoF(2.5f, false), 2.5f);
    EXPECT_EQ(tiTimedByAutoF(1.5f, true), 0.0f);
    EXPECT_EQ(tiTimedByAutoF(1.5f, false), 1.5f);
    for (int m = 0; m < 16; ++m) {
        // Sensitivity 0 becomes 4 in modes 0, 13 and 14; a non-zero setting is never changed.
        const int expected = (m == 0 || m == 13 || m == 14) ? 4 : 0;
        EXPECT_EQ(zelvo::code(inspTriggerSensitivityByTherapyMode(static_cast<zelvo::TriggerSensitivityInsp>(0), mode(m))),
                  expected);
        EXPECT_EQ(zelvo::code(inspTriggerSensitivityByTherapyMode(static_cast<zelvo::TriggerSensitivityInsp>(2), mode(m))),
                  2);
    }
    // VTC turns off once pinsp reaches 30 with an EPAP maximum of 20; 29.8 keeps it on.
    EXPECT_FALSE(vtcByEpapMaxAndPinsp(true, 20.0f, 30.0f));
    EXPECT_TRUE(vtcByEpapMaxAndPinsp(true, 20.0f, 29.8f));
    EXPECT_FALSE(vtcByEpapMaxAndPinsp(false, 4.0f, 5.0f));  // never switches on
    EXPECT_FALSE(vtcByIpapOnHose0(true, 50.0f));
    EXPECT_TRUE(vtcByIpapOnHose0(true, 49.8f));
    EXPECT_FALSE(vtcByIpapOnHose1Or2(true, 60.0f));
    EXPECT_TRUE(vtcByIpapOnHose1Or2(true, 55.0f));
}

TEST(RuleFunctions, TimingLimits)
{
    // inspirationTimeLimit returns a double and is narrowed here for the float comparison;
    // frequencyLimit is compared directly.
    EXPECT_EQ(static_cast<float>(inspirationTimeLimit(30.0f)), 1.3333334f);
    EXPECT_EQ(frequencyLimit(1.5f), 26.666668f);
    // 2.0 at frequency 20 is not above the limit 2.0000000596
    EXPECT_GT(inspirationTimeLimit(20.0f), 2.0);
    EXPECT_LT(inspirationTimeLimit(20.0f), 2.0000001);
    // A lockout of 3 is cut to 4 minus 1.2, taken in double and then narrowed to float; a lockout
    // of 2 fits and is kept.
    EXPECT_EQ(lockoutByInspirationTime(3.0f, 1.2f, 4.0f), static_cast<float>(4.0 - static_cast<double>(1.2f)));
    EXPECT_EQ(lockoutByInspirationTime(2.0f, 1.2f, 4.0f), 2.0f);
}

TEST(RuleFunctions, DeviceRules)
{
    // The audio level is raised to at least the second argument.
    EXPECT_EQ(audioLevelByExpertLevel(1, 3), 3);
    EXPECT_EQ(audioLevelByExpertLevel(3, 3), 3);
    EXPECT_EQ(audioLevelByExpertLevel(4, 3), 4);
    // A secondary language equal to the primary is reset to code 0; a different one is kept.
    EXPECT_EQ(secondaryLanguageByPrimary(static_cast<Language>(5), static_cast<Language>(5)), static_cast<Language>(0));
    EXPECT_EQ(secondaryLanguageByPrimary(static_cast<Language>(5), static_cast<Language>(4)), static_cast<Language>(5));
    EXPECT_EQ(secondaryLanguageByPrimary(static_cast<Language>(0), static_cast<Language>(0)), static_cast<Language>(0));
}

} // namespace
