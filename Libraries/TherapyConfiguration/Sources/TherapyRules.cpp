/*
 * A set of stateless rules, each taking a candidate value and one cause (product type, hose
 * system, patient type, therapy mode or another parameter) and returning that value kept, clamped
 * or replaced. Enum arguments are compared by their integer code() and rebuilt through withCode,
 * so the codes here are bare numbers. Numeric clamps go through lowerTo and raiseTo, which compare
 * in double. A NaN value or limit therefore leaves the value as it is. A switch that meets a cause
 * code it does not handle logs a fixed line through logUnhandledCause and returns NaN, or the
 * value itself for the hose rule.
 */
#include "TherapyConfiguration/TherapyRules.h"

#include "UnhandledCause.h"

#include <cstdint>
#include <limits>

namespace zelvo {
namespace config {
namespace rules {

namespace {

// Single-precision 2/3, the share of the breath period an inspiration may take.
constexpr float twoThirds = 0.6666667f;
// Lets the epap grid point at ipap - 4 pass although its computed value may lie
// a rounding step above that difference.
constexpr float epapMargin = 0.000001f;

// min(v, k) and max(v, k): k only when the comparison holds, so a NaN on
// either side gives v.
float lowerTo(float v, double k)
{
    // Example: lowerTo(70.0f, 60.0) gives 60.0f. lowerTo(50.0f, 60.0) keeps 50.0f. The limit is
    // cast back to float only when it is the one returned.
    return static_cast<double>(v) > k ? static_cast<float>(k) : v;
}

float raiseTo(float v, double k)
{
    return k > static_cast<double>(v) ? static_cast<float>(k) : v;
}

// Casts a raw code to the enum with no range check. Only the literal codes written in these rules
// reach it.
template <typename E>
E withCode(std::int32_t value)
{
    return static_cast<E>(value);
}

// The result of a patient-type switch whose patient code is not 0 or 1.
float quietNaN()
{
    return std::numeric_limits<float>::quiet_NaN();
}

} // namespace

// Only patient code 1 under product type 3 is replaced, by code 0. Every other pair passes
// through.
zelvo::PatientType patientTypeByProductType(zelvo::PatientType v, DeviceProductType productType)
{
    return code(v) == 1 && productType == 3 ? withCode<zelvo::PatientType>(0) : v;
}

zelvo::TherapyMode therapyModeByProductType(zelvo::TherapyMode v, DeviceProductType productType)
{
    // Three pairs of mode code and product type fall back to mode code 6: 5 with product 3, 15
    // with product 1 or 2, and 1 with product 1.
    const auto mode = code(v);
    if ((mode == 5 && productType == 3) || (mode == 15 && (productType == 1 || productType == 2)) ||
        (mode == 1 && productType == 1)) {
        return withCode<zelvo::TherapyMode>(6);
    }
    return v;
}

// Hose code 0 turns modes 9 and 10 into 3. Hose codes 1 and 2 turn modes 2, 3, 5 and 15 into 6,
// and mode 4 into 8.
zelvo::TherapyMode therapyModeByHoseSystem(zelvo::TherapyMode v, zelvo::HoseSystem hose)
{
    const auto mode = code(v);
    switch (code(hose)) {
    case 0:
        return mode == 9 || mode == 10 ? withCode<zelvo::TherapyMode>(3) : v;
    case 1:
    case 2:
        if (mode == 2 || mode == 3 || mode == 5 || mode == 15) {
            return withCode<zelvo::TherapyMode>(6);
        }
        return mode == 4 ? withCode<zelvo::TherapyMode>(8) : v;
    default:
        // Unreachable from the engine, which fits the hose system first; keep
        // the mode so that the range fit decides.
        logUnhandledCause(120);
        return v;
    }
}

zelvo::TherapyMode therapyModeByPatientType(zelvo::TherapyMode v, zelvo::PatientType patient)
{
    const auto mode = code(v);
    return code(patient) == 1 && (mode == 5 || mode == 15) ? withCode<zelvo::TherapyMode>(6) : v;
}

// A negative value is returned as it is, for example -1 stays -1. Otherwise it is raised to
// lowerLimit, for example v 3 with limit 5 gives 5.
float alarmLimitPair(float v, float lowerLimit)
{
    return v < 0.0f ? v : raiseTo(v, lowerLimit);
}

float apneaByTherapyMode(float v, zelvo::TherapyMode mode)
{
    // Mode codes 13 and 14 are exempt. Every other mode caps the value at 60.
    return code(mode) == 13 || code(mode) == 14 ? v : lowerTo(v, 60.0);
}

float frequencyAlarmByPatientType(float v, zelvo::PatientType patient)
{
    return code(patient) == 0 ? lowerTo(v, 60.0) : v;
}

float pressureHighByHoseSystem(float v, zelvo::HoseSystem hose)
{
    return code(hose) == 0 ? lowerTo(v, 55.0) : v;
}

float pressureLowByHoseSystem(float v, zelvo::HoseSystem hose)
{
    return code(hose) == 0 ? lowerTo(v, 50.0) : v;
}

float pressureLowByPressureHigh(float v, float upperLimit)
{
    // A negative upperLimit places no cap. Otherwise, for example, v 40 under an upper limit of 30
    // gives 30.
    return upperLimit < 0.0f ? v : lowerTo(v, upperLimit);
}

float volumeAlarmByPatientType(float v, zelvo::PatientType patient)
{
    // Patient 0 raises non-negative values to at least 90 and keeps negatives. Patient 1 caps at
    // 400; a negative is already below that cap.
    switch (code(patient)) {
    case 0:
        return v < 0.0f ? v : raiseTo(v, 90.0);
    case 1:
        return lowerTo(v, 400.0);
    default:
        logUnhandledCause(339);
        return quietNaN();
    }
}

float frequencyByPatientType(float v, zelvo::PatientType patient)
{
    switch (code(patient)) {
    case 0:
        return raiseTo(v, 5.0);
    case 1:
        return lowerTo(v, 60.0);
    default:
        logUnhandledCause(446);
        return quietNaN();
    }
}

float targetVolumeByPatientType(float v, zelvo::PatientType patient)
{
    switch (code(patient)) {
    case 0:
        return raiseTo(v, 100.0);
    case 1:
        return lowerTo(v, 400.0);
    default:
        logUnhandledCause(914);
        return quietNaN();
    }
}

float inspirationTimeByPatientType(float v, zelvo::PatientType patient)
{
    // Only a positive time under patient 0 is raised to 0.5, so 0.2 becomes 0.5, while 0 or a
    // negative value stays.
    return code(patient) == 0 && v > 0.0f ? raiseTo(v, 0.5) : v;
}

float targetFlowByPatientType(float v, zelvo::PatientType patient)
{
    return code(patient) == 1 ? lowerTo(v, 25.0) : v;
}

float ipapByHoseSystem(float v, zelvo::HoseSystem hose)
{
    return code(hose) == 0 ? lowerTo(v, 50.0) : v;
}

float epapByHoseSystem(float v, zelvo::HoseSystem hose)
{
    return code(hose) == 0 ? raiseTo(v, 4.0) : v;
}

float epapByIpapOnHose0(float v, float ipap)
{
    return lowerTo(v, ipap);
}

float epapByIpapOnHose1Or2(float v, float ipap)
{
    // An ipap below 6, or NaN, leaves no room for an expiratory pressure.
    if (!(ipap >= 6.0f)) {
        return 0.0f;
    }
    // Example: ipap 10 gives a cap of 6.000001. An epap of 6 stays 6 and 7 is lowered to the cap.
    // An ipap of 5.9 gives 0.
    return lowerTo(v, (static_cast<double>(ipap) - 4.0) + static_cast<double>(epapMargin));
}

float psByHoseSystem(float v, zelvo::HoseSystem hose)
{
    return code(hose) == 0 ? lowerTo(v, 46.0) : v;
}

float psByEpapOnHose0(float v, float epap)
{
    // The cap shrinks as epap grows: epap 5 allows at most 45.
    return lowerTo(v, 50.0 - static_cast<double>(epap));
}

float psByEpapOnHose1Or2(float v, float epap)
{
    return lowerTo(v, 60.0 - static_cast<double>(epap));
}

float pinspByEpapMax(float v, float epapMax)
{
    return lowerTo(v, 50.0 - static_cast<double>(epapMax));
}

float atMost(float v, float limit)
{
    return lowerTo(v, limit);
}

float atLeast(float v, float limit)
{
    return raiseTo(v, limit);
}

float tiMinByAutoF(float v, bool autoF)
{
    return autoF ? lowerTo(v, 2.0) : v;
}

float tiTimedByAutoF(float v, bool autoF)
{
    // With autoF on, the timed inspiration time is forced to 0 whatever was set.
    return autoF ? 0.0f : v;
}

zelvo::TriggerSensitivityInsp inspTriggerSensitivityByTherapyMode(zelvo::TriggerSensitivityInsp v, zelvo::TherapyMode mode)
{
    const auto m = code(mode);
    // Only trigger code 0 is replaced, by code 4, and only under mode codes 0, 13 or 14.
    return code(v) == 0 && (m == 0 || m == 13 || m == 14) ? withCode<zelvo::TriggerSensitivityInsp>(4) : v;
}

bool vtcByEpapMaxAndPinsp(bool v, float epapMax, float pinsp)
{
    // The sum is taken in double. For example, epapMax 10 and pinsp 40 reach 50, so the result is
    // false whatever v was.
    return static_cast<double>(epapMax) + static_cast<double>(pinsp) >= 50.0 ? false : v;
}

bool vtcByIpapOnHose0(bool v, float ipap)
{
    return ipap >= 50.0f ? false : v;
}

bool vtcByIpapOnHose1Or2(bool v, float ipap)
{
    return ipap >= 60.0f ? false : v;
}

float lockoutByInspirationTime(float v, float inspirationTime, float breathPeriod)
{
    // Example: breath period 4 and inspiration time 1.5 cap the lockout at 2.5.
    return lowerTo(v, static_cast<double>(breathPeriod) - static_cast<double>(inspirationTime));
}

double inspirationTimeLimit(float frequency)
{
    // Example: frequency 20 gives a period of 3 s, times 0.6666667, which is about 2.0 s.
    return (60.0 / static_cast<double>(frequency)) * static_cast<double>(twoThirds);
}

float frequencyLimit(float inspirationTime)
{
    // The inverse of inspirationTimeLimit, returned as float. For example, an inspiration time of
    // 2 gives 60 / 2 × 0.6666667, which is about 20.
    return static_cast<float>((60.0 / static_cast<double>(inspirationTime)) * static_cast<double>(twoThirds));
}

int audioLevelByExpertLevel(int v, int expertLevel)
{
    // The larger of the two values. An equal expert level is returned as it is.
    return expertLevel >= v ? expertLevel : v;
}

Language secondaryLanguageByPrimary(Language v, Language primary)
{
    // A secondary language equal to the primary is replaced by Language code 0. Any other value
    // stays.
    return v == primary ? static_cast<Language>(0) : v;
}

} // namespace rules
} // namespace config
} // namespace zelvo
