#pragma once

#include "TherapyConfiguration/DeviceProductType.h"
#include "TherapyConfiguration/ValueEnumerations.h"
#include "TherapyConfiguration/ZelvoEnumerations.h"

namespace zelvo {
namespace config {
namespace rules {

// The constrain functions of the rules between parameters. Each maps a value v
// of the limited parameter to the value the rule allows in its place, given the
// values of its causes captured when the state was computed. They are pure.
// Float limits are formed in double precision; a NaN on either side of a
// comparison leaves v unchanged. An alarm limit below 0 is switched off.

// Product type, hose system and patient type.
zelvo::PatientType patientTypeByProductType(zelvo::PatientType v, DeviceProductType productType);
zelvo::TherapyMode therapyModeByProductType(zelvo::TherapyMode v, DeviceProductType productType);
// Logs a FATAL line for a hose system other than 0, 1 and 2 and keeps v.
zelvo::TherapyMode therapyModeByHoseSystem(zelvo::TherapyMode v, zelvo::HoseSystem hose);
zelvo::TherapyMode therapyModeByPatientType(zelvo::TherapyMode v, zelvo::PatientType patient);

// Alarm limits.
float alarmLimitPair(float v, float lowerLimit);
float apneaByTherapyMode(float v, zelvo::TherapyMode mode);
float frequencyAlarmByPatientType(float v, zelvo::PatientType patient);
float pressureHighByHoseSystem(float v, zelvo::HoseSystem hose);
float pressureLowByHoseSystem(float v, zelvo::HoseSystem hose);
float pressureLowByPressureHigh(float v, float upperLimit);
// Logs a FATAL line and gives NaN for a patient type other than 0 and 1.
float volumeAlarmByPatientType(float v, zelvo::PatientType patient);

// Limits that depend on the patient type.
// Log a FATAL line and give NaN for a patient type other than 0 and 1.
float frequencyByPatientType(float v, zelvo::PatientType patient);
float targetVolumeByPatientType(float v, zelvo::PatientType patient);
float inspirationTimeByPatientType(float v, zelvo::PatientType patient);
float targetFlowByPatientType(float v, zelvo::PatientType patient);

// Pressures.
float ipapByHoseSystem(float v, zelvo::HoseSystem hose);
float epapByHoseSystem(float v, zelvo::HoseSystem hose);
float epapByIpapOnHose0(float v, float ipap);
float epapByIpapOnHose1Or2(float v, float ipap);
float psByHoseSystem(float v, zelvo::HoseSystem hose);
float psByEpapOnHose0(float v, float epap);
float psByEpapOnHose1Or2(float v, float epap);
float pinspByEpapMax(float v, float epapMax);
// min(v, c) and max(v, c) with the NaN rule above.
float atMost(float v, float limit);
float atLeast(float v, float limit);

// Times, switches and the trigger.
float tiMinByAutoF(float v, bool autoF);
float tiTimedByAutoF(float v, bool autoF);
zelvo::TriggerSensitivityInsp inspTriggerSensitivityByTherapyMode(zelvo::TriggerSensitivityInsp v, zelvo::TherapyMode mode);
bool vtcByEpapMaxAndPinsp(bool v, float epapMax, float pinsp);
bool vtcByIpapOnHose0(bool v, float ipap);
bool vtcByIpapOnHose1Or2(bool v, float ipap);
// Lockout after a breath: at most the breath period less the inspiration time.
float lockoutByInspirationTime(float v, float inspirationTime, float breathPeriod);

// Timing limits. An inspiration time may take at most two thirds of the
// breath period 60 / f.
double inspirationTimeLimit(float frequency);
float frequencyLimit(float inspirationTime);

// Device parameters.
int audioLevelByExpertLevel(int v, int expertLevel);
Language secondaryLanguageByPrimary(Language v, Language primary);

} // namespace rules
} // namespace config
} // namespace zelvo
