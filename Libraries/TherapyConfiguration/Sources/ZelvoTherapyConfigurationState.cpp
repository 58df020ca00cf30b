#include "TherapyConfiguration/ZelvoTherapyConfigurationState.h"

#include "Configuration/Constraint.h"
#include "Configuration/UpdateParameterState.h"
#include "TherapyConfiguration/ProgramName.h"
#include "TherapyConfiguration/TherapyRules.h"
#include "Utilities/Logger.h"

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <set>
#include <string>
#include <utility>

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
    return static_cast<double>(v) > k ? static_cast<float>(k) : v;
}

float raiseTo(float v, double k)
{
    return k > static_cast<double>(v) ? static_cast<float>(k) : v;
}

template <typename E>
E withCode(std::int32_t value)
{
    return static_cast<E>(value);
}

float quietNaN()
{
    return std::numeric_limits<float>::quiet_NaN();
}

} // namespace

zelvo::PatientType patientTypeByProductType(zelvo::PatientType v, DeviceProductType productType)
{
    return code(v) == 1 && productType == 3 ? withCode<zelvo::PatientType>(0) : v;
}

zelvo::TherapyMode therapyModeByProductType(zelvo::TherapyMode v, DeviceProductType productType)
{
    const auto mode = code(v);
    if ((mode == 5 && productType == 3) || (mode == 15 && (productType == 1 || productType == 2)) ||
        (mode == 1 && productType == 1)) {
        return withCode<zelvo::TherapyMode>(6);
    }
    return v;
}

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
        WYST_LOG_AT("FATAL", 120);
        return v;
    }
}

zelvo::TherapyMode therapyModeByPatientType(zelvo::TherapyMode v, zelvo::PatientType patient)
{
    const auto mode = code(v);
    return code(patient) == 1 && (mode == 5 || mode == 15) ? withCode<zelvo::TherapyMode>(6) : v;
}

float alarmLimitPair(float v, float lowerLimit)
{
    return v < 0.0f ? v : raiseTo(v, lowerLimit);
}

float apneaByTherapyMode(float v, zelvo::TherapyMode mode)
{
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
    return upperLimit < 0.0f ? v : lowerTo(v, upperLimit);
}

float volumeAlarmByPatientType(float v, zelvo::PatientType patient)
{
    switch (code(patient)) {
    case 0:
        return v < 0.0f ? v : raiseTo(v, 90.0);
    case 1:
        return lowerTo(v, 400.0);
    default:
        WYST_LOG_AT("FATAL", 339);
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
        WYST_LOG_AT("FATAL", 446);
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
        WYST_LOG_AT("FATAL", 914);
        return quietNaN();
    }
}

float inspirationTimeByPatientType(float v, zelvo::PatientType patient)
{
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
    return lowerTo(v, (static_cast<double>(ipap) - 4.0) + static_cast<double>(epapMargin));
}

float psByHoseSystem(float v, zelvo::HoseSystem hose)
{
    return code(hose) == 0 ? lowerTo(v, 46.0) : v;
}

float psByEpapOnHose0(float v, float epap)
{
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
    return autoF ? 0.0f : v;
}

zelvo::TriggerSensitivityInsp inspTriggerSensitivityByTherapyMode(zelvo::TriggerSensitivityInsp v, zelvo::TherapyMode mode)
{
    const auto m = code(mode);
    return code(v) == 0 && (m == 0 || m == 13 || m == 14) ? withCode<zelvo::TriggerSensitivityInsp>(4) : v;
}

bool vtcByEpapMaxAndPinsp(bool v, float epapMax, float pinsp)
{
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
    return lowerTo(v, static_cast<double>(breathPeriod) - static_cast<double>(inspirationTime));
}

double inspirationTimeLimit(float frequency)
{
    return (60.0 / static_cast<double>(frequency)) * static_cast<double>(twoThirds);
}

float frequencyLimit(float inspirationTime)
{
    return static_cast<float>((60.0 / static_cast<double>(inspirationTime)) * static_cast<double>(twoThirds));
}

int audioLevelByExpertLevel(int v, int expertLevel)
{
    return expertLevel >= v ? expertLevel : v;
}

Language secondaryLanguageByPrimary(Language v, Language primary)
{
    return v == primary ? static_cast<Language>(0) : v;
}

} // namespace rules

namespace {

using ::config::CauseNames;
using ::config::Constraint;
using ::config::ParameterProperties;
template <typename T>
using Row = TherapyParameterSpecification::Row<T>;

// The cause names the rules attach, built once and shared by the constraints
// of every state, so that a recomputation allocates no name sets.
struct SharedCauses {
#define ZELVO_SHARED_CAUSE(id, Name, Type) const CauseNames Name = CauseNames::shared({#Name});
    ZELVO_THERAPY_PARAMETERS(ZELVO_SHARED_CAUSE, ZELVO_SHARED_CAUSE)
#undef ZELVO_SHARED_CAUSE
    // The two rules that come from the product type, not from a parameter.
    const CauseNames DeviceProductType = CauseNames::shared({"DeviceProductType"});
    // The lockout and vtc rules name two causes each.
    const CauseNames TiAndFrequency = CauseNames::shared({"Ti", "Frequency"});
    const CauseNames TiAndFrequencySimv = CauseNames::shared({"Ti", "FrequencySimv"});
    const CauseNames TiMaxAndFrequency = CauseNames::shared({"TiMax", "Frequency"});
    const CauseNames TiMaxAndFrequencySimv = CauseNames::shared({"TiMax", "FrequencySimv"});
    const CauseNames EpapMaxAndPinsp = CauseNames::shared({"EpapMax", "Pinsp"});
};

const SharedCauses& sharedCauses()
{
    static const SharedCauses causes;
    return causes;
}

// The shared set when it holds just the row's name, else a set of its own
// (a parameter table whose names were changed after it was built).
CauseNames causeOf(const CauseNames& shared, const std::string& name)
{
    if (shared.size() == 1 && *shared.begin() == name) {
        return shared;
    }
    return CauseNames(name);
}

CauseNames causesOf(const CauseNames& shared, const std::string& first, const std::string& second)
{
    if (first != second && shared.size() == 2 && shared.count(first) == 1 && shared.count(second) == 1) {
        return shared;
    }
    return CauseNames(std::set<std::string>{first, second});
}

// The cause of a rule, named by the parameter table row of the parameter behind it.
#define ZELVO_CAUSE(Name) causeOf(causes.Name, s.Name.name)

// Passes a parameter's present value through its constraints again and fits it to its range.
template <typename T>
void reapply(T& value, ParameterProperties<T>& properties, const Row<T>& row)
{
    ::config::updateParameterState(value, properties, row, value);
}

// Therapy modes as a bit set, for the availability conditions.
constexpr std::uint32_t modes(std::initializer_list<int> list)
{
    std::uint32_t mask = 0;
    for (const int m : list) {
        mask |= 1u << m;
    }
    return mask;
}

constexpr std::uint32_t modeRange(int first, int last)
{
    std::uint32_t mask = 0;
    for (int m = first; m <= last; ++m) {
        mask |= 1u << m;
    }
    return mask;
}

bool inModes(std::int32_t mode, std::uint32_t mask)
{
    return mode >= 0 && mode < 32 && ((mask >> mode) & 1u) != 0;
}

// A bool parameter that is available and true.
bool isOn(bool value, const ParameterProperties<bool>& properties)
{
    return properties.available && value;
}

// Largest value of a grid at or below a limit; keeps the value when the grid
// holds none (the parameter table's grids always do).
void lowerToGrid(float& value, const range::IRange<float>& grid, float limit)
{
    if (const auto lowered = grid.floor(limit)) {
        value = *lowered;
    }
}

// The grid value nearest to a target.
float nearest(const range::Range<float>& grid, float target)
{
    return grid.at(grid.find(target).index);
}

Constraint<float> limitPairConstraint(CauseNames cause, float lowerLimit)
{
    return {std::move(cause), [lowerLimit](const float& v) { return rules::alarmLimitPair(v, lowerLimit); }};
}

Constraint<float> atMostConstraint(CauseNames cause, float limit)
{
    return {std::move(cause), [limit](const float& v) { return rules::atMost(v, limit); }};
}

Constraint<float> atLeastConstraint(CauseNames cause, float limit)
{
    return {std::move(cause), [limit](const float& v) { return rules::atLeast(v, limit); }};
}

// Keeps the inspiration times within two thirds of the breath period of the
// frequency. An inspiration time the change set beyond the limit lowers the
// frequency; one the change did not touch is cut to the frequency.
void applyTimingLimits(ProgramParameterValues& v, const ProgramParameterProperties& p,
                       const ProgramParameterValues& current, const TherapyParameterSpecification& specification,
                       float& frequency, const Row<float>& frequencyRow)
{
    struct Time {
        float ProgramParameterValues::*member;
        const ParameterProperties<float>& properties;
        const Row<float>& row;
    };
    const Time times[] = {
        {&ProgramParameterValues::ti, p.ti, specification.Ti},
        {&ProgramParameterValues::tiMax, p.tiMax, specification.TiMax},
        {&ProgramParameterValues::tiTimed, p.tiTimed, specification.TiTimed},
    };
    for (const auto& time : times) {
        const float t = v.*time.member;
        const bool changed = !(t == current.*time.member);
        if (time.properties.available && changed && static_cast<double>(t) > rules::inspirationTimeLimit(frequency)) {
            lowerToGrid(frequency, frequencyRow.range, rules::frequencyLimit(t));
        }
    }
    for (const auto& time : times) {
        float& t = v.*time.member;
        const double limit = rules::inspirationTimeLimit(frequency);
        if (time.properties.available && static_cast<double>(t) > limit) {
            lowerToGrid(t, time.row.range, static_cast<float>(limit));
            if (time.member == &ProgramParameterValues::tiMax && p.tiMin.available && v.tiMin > v.tiMax) {
                v.tiMin = nearest(specification.TiMin.range, v.tiMax);
            }
        }
    }
}

} // namespace

DeviceConfigurationState CalculateNewDeviceConfigurationState(const DeviceParameterValues& /*current*/,
                                                              const DeviceParameterValues& requested,
                                                              const TherapyParameterSpecification& specification,
                                                              const TherapyConfigurationContext& context)
{
    DeviceConfigurationState state;
    auto& v = state.values;
    auto& p = state.properties;

#define ZELVO_FIT_REQUESTED(id, Name, Type) ::config::updateParameterState(v.id, p.id, specification.Name, requested.id);
    ZELVO_THERAPY_PARAMETERS(ZELVO_FIT_REQUESTED, ZELVO_PARAMETER_IGNORE)
#undef ZELVO_FIT_REQUESTED

    // The alarm is never quieter than the level the expert set.
    p.audioLevelAlarm.constraints.emplace_back(
        causeOf(sharedCauses().AudioLevelAlarmExpert, specification.AudioLevelAlarmExpert.name),
        [expertLevel = v.audioLevelAlarmExpert](const int& level) { return rules::audioLevelByExpertLevel(level, expertLevel); });
    reapply(v.audioLevelAlarm, p.audioLevelAlarm, specification.AudioLevelAlarm);

    p.bluetoothEnabled.available = context.deviceProductType != 3 && !v.offlineMode;

    // A secondary language equal to the primary one means none.
    p.guiLanguageSecondary.constraints.emplace_back(
        causeOf(sharedCauses().GuiLanguagePrimary, specification.GuiLanguagePrimary.name),
        [primary = v.guiLanguagePrimary](const Language& language) { return rules::secondaryLanguageByPrimary(language, primary); });
    reapply(v.guiLanguageSecondary, p.guiLanguageSecondary, specification.GuiLanguageSecondary);

    return state;
}

ProgramConfigurationState CalculateNewProgramConfigurationState(const ProgramParameterValues& current,
                                                                const ProgramParameterValues& requested,
                                                                const TherapyParameterSpecification& specification,
                                                                const TherapyConfigurationContext& context)
{
    const auto& s = specification;
    const SharedCauses& causes = sharedCauses();
    ProgramConfigurationState state;
    auto& v = state.values;
    auto& p = state.properties;

    // Phase 1: every requested value fitted to its range.
#define ZELVO_FIT_REQUESTED(id, Name, Type) ::config::updateParameterState(v.id, p.id, s.Name, requested.id);
    ZELVO_THERAPY_PARAMETERS(ZELVO_PARAMETER_IGNORE, ZELVO_FIT_REQUESTED)
#undef ZELVO_FIT_REQUESTED

    // Phase 2: the rules, in an order where every cause is final before it is captured.
    const DeviceProductType productType = context.deviceProductType;
    const zelvo::HoseSystem hoseSystem = v.hoseSystem;
    const std::int32_t hose = code(hoseSystem);
    const bool hose1Or2 = hose == 1 || hose == 2;

    // 1: patient type
    p.patientType.enabled = productType != 3;
    p.patientType.constraints.emplace_back(causes.DeviceProductType, [productType](const zelvo::PatientType& value) {
        return rules::patientTypeByProductType(value, productType);
    });
    reapply(v.patientType, p.patientType, s.PatientType);
    const zelvo::PatientType patientType = v.patientType;

    // 2: therapy mode. A list that takes several constraints gets room for
    // all of them first, so that it is allocated once.
    p.therapyMode.constraints.reserve(3);
    p.therapyMode.constraints.emplace_back(causes.DeviceProductType, [productType](const zelvo::TherapyMode& value) {
        return rules::therapyModeByProductType(value, productType);
    });
    p.therapyMode.constraints.emplace_back(ZELVO_CAUSE(HoseSystem), [hoseSystem](const zelvo::TherapyMode& value) {
        return rules::therapyModeByHoseSystem(value, hoseSystem);
    });
    if (hose == 0) {
        p.therapyMode.constraints.emplace_back(ZELVO_CAUSE(PatientType), [patientType](const zelvo::TherapyMode& value) {
            return rules::therapyModeByPatientType(value, patientType);
        });
    }
    reapply(v.therapyMode, p.therapyMode, s.TherapyMode);
    const zelvo::TherapyMode therapyMode = v.therapyMode;
    const std::int32_t m = code(therapyMode);

    // 3: apnea limit, limited in every mode
    p.alarmLimitApnea.available = inModes(m, modes({2, 3, 5, 6, 7, 9, 11, 12, 13, 14, 15}));
    p.alarmLimitApnea.constraints.emplace_back(ZELVO_CAUSE(TherapyMode), [therapyMode](const float& value) {
        return rules::apneaByTherapyMode(value, therapyMode);
    });
    reapply(v.alarmLimitApnea, p.alarmLimitApnea, s.AlarmLimitApnea);

    // 4, 5: upper limits at or above the lower ones
    p.alarmLimitCO2High.constraints.push_back(limitPairConstraint(ZELVO_CAUSE(AlarmLimitCO2Low), v.alarmLimitCO2Low));
    reapply(v.alarmLimitCO2High, p.alarmLimitCO2High, s.AlarmLimitCO2High);
    p.alarmLimitFiO2High.constraints.push_back(limitPairConstraint(ZELVO_CAUSE(AlarmLimitFiO2Low), v.alarmLimitFiO2Low));
    reapply(v.alarmLimitFiO2High, p.alarmLimitFiO2High, s.AlarmLimitFiO2High);

    // 6: frequency alarm limits
    p.alarmLimitFrequencyLow.available = inModes(m, modes({2, 3, 5, 6, 7, 9, 11, 12, 15}));
    if (p.alarmLimitFrequencyLow.available) {
        const Constraint<float> byPatient(ZELVO_CAUSE(PatientType), [patientType](const float& value) {
            return rules::frequencyAlarmByPatientType(value, patientType);
        });
        p.alarmLimitFrequencyHigh.constraints.reserve(2);
        p.alarmLimitFrequencyLow.constraints.push_back(byPatient);
        reapply(v.alarmLimitFrequencyLow, p.alarmLimitFrequencyLow, s.AlarmLimitFrequencyLow);
        p.alarmLimitFrequencyHigh.available = true;
        p.alarmLimitFrequencyHigh.constraints.push_back(byPatient);
        p.alarmLimitFrequencyHigh.constraints.push_back(
            limitPairConstraint(ZELVO_CAUSE(AlarmLimitFrequencyLow), v.alarmLimitFrequencyLow));
        reapply(v.alarmLimitFrequencyHigh, p.alarmLimitFrequencyHigh, s.AlarmLimitFrequencyHigh);
    } else {
        p.alarmLimitFrequencyHigh.available = false;
    }

    // 7: leakage
    p.alarmLimitLeakageHigh.available = inModes(m, modes({0, 2, 3, 4, 5, 6, 7, 8, 15}));

    const std::uint32_t ventilatedModes = modeRange(2, 12) | modes({15});

    // 8: minute volume
    p.alarmLimitMinuteVolumeLow.available = inModes(m, ventilatedModes);
    p.alarmLimitMinuteVolumeHigh.available = p.alarmLimitMinuteVolumeLow.available;
    if (p.alarmLimitMinuteVolumeHigh.available) {
        p.alarmLimitMinuteVolumeHigh.constraints.push_back(
            limitPairConstraint(ZELVO_CAUSE(AlarmLimitMinuteVolumeLow), v.alarmLimitMinuteVolumeLow));
        reapply(v.alarmLimitMinuteVolumeHigh, p.alarmLimitMinuteVolumeHigh, s.AlarmLimitMinuteVolumeHigh);
    }

    // 9: ipap
    const auto ipapByHose = [&s, &causes, hoseSystem]() {
        return Constraint<float>(ZELVO_CAUSE(HoseSystem), [hoseSystem](const float& value) {
            return rules::ipapByHoseSystem(value, hoseSystem);
        });
    };
    p.ipap.available = inModes(m, modes({2, 3, 4, 6, 7, 8, 11, 13, 14}));
    if (p.ipap.available) {
        p.ipap.constraints.push_back(ipapByHose());
        reapply(v.ipap, p.ipap, s.Ipap);
    }

    // 10: pressure alarm limits; the upper one is refitted before the lower
    // one captures it, its last constraint only takes part in acceptance.
    p.alarmLimitPressureHigh.available = inModes(m, ventilatedModes);
    p.alarmLimitPressureLow.available = p.alarmLimitPressureHigh.available;
    if (p.alarmLimitPressureHigh.available) {
        p.alarmLimitPressureHigh.constraints.reserve(3);
        p.alarmLimitPressureLow.constraints.reserve(2);
        p.alarmLimitPressureHigh.constraints.emplace_back(ZELVO_CAUSE(HoseSystem), [hoseSystem](const float& value) {
            return rules::pressureHighByHoseSystem(value, hoseSystem);
        });
        if (p.ipap.available) {
            p.alarmLimitPressureHigh.constraints.push_back(limitPairConstraint(ZELVO_CAUSE(Ipap), v.ipap));
        }
        reapply(v.alarmLimitPressureHigh, p.alarmLimitPressureHigh, s.AlarmLimitPressureHigh);
        p.alarmLimitPressureLow.constraints.emplace_back(ZELVO_CAUSE(HoseSystem), [hoseSystem](const float& value) {
            return rules::pressureLowByHoseSystem(value, hoseSystem);
        });
        p.alarmLimitPressureLow.constraints.emplace_back(
            ZELVO_CAUSE(AlarmLimitPressureHigh), [upper = v.alarmLimitPressureHigh](const float& value) {
                return rules::pressureLowByPressureHigh(value, upper);
            });
        reapply(v.alarmLimitPressureLow, p.alarmLimitPressureLow, s.AlarmLimitPressureLow);
        p.alarmLimitPressureHigh.constraints.push_back(
            limitPairConstraint(ZELVO_CAUSE(AlarmLimitPressureLow), v.alarmLimitPressureLow));
    }

    // 11, 12
    p.alarmLimitPulseHigh.constraints.push_back(limitPairConstraint(ZELVO_CAUSE(AlarmLimitPulseLow), v.alarmLimitPulseLow));
    reapply(v.alarmLimitPulseHigh, p.alarmLimitPulseHigh, s.AlarmLimitPulseHigh);
    p.alarmLimitSpO2High.constraints.push_back(limitPairConstraint(ZELVO_CAUSE(AlarmLimitSpO2Low), v.alarmLimitSpO2Low));
    reapply(v.alarmLimitSpO2High, p.alarmLimitSpO2High, s.AlarmLimitSpO2High);

    // 13: volume alarm limits
    p.alarmLimitVolumeLow.available = inModes(m, ventilatedModes);
    if (p.alarmLimitVolumeLow.available) {
        const Constraint<float> byPatient(ZELVO_CAUSE(PatientType), [patientType](const float& value) {
            return rules::volumeAlarmByPatientType(value, patientType);
        });
        p.alarmLimitVolumeHigh.constraints.reserve(2);
        p.alarmLimitVolumeLow.constraints.push_back(byPatient);
        reapply(v.alarmLimitVolumeLow, p.alarmLimitVolumeLow, s.AlarmLimitVolumeLow);
        p.alarmLimitVolumeHigh.available = true;
        p.alarmLimitVolumeHigh.constraints.push_back(byPatient);
        p.alarmLimitVolumeHigh.constraints.push_back(limitPairConstraint(ZELVO_CAUSE(AlarmLimitVolumeLow), v.alarmLimitVolumeLow));
        reapply(v.alarmLimitVolumeHigh, p.alarmLimitVolumeHigh, s.AlarmLimitVolumeHigh);
    } else {
        p.alarmLimitVolumeHigh.available = false;
    }

    // 14
    p.alarmLimitVolumeLowMpvvEnabled.available = m == 14;
    p.autoF.available = m == 5 || m == 15;
    p.cpap.available = m == 0;
    const bool autoFOn = isOn(v.autoF, p.autoF);

    // 15: epap
    p.epap.available = inModes(m, modes({2, 3, 4}) | modeRange(6, 12));
    if (p.epap.available) {
        p.epap.constraints.reserve(2);
        p.epap.constraints.emplace_back(ZELVO_CAUSE(HoseSystem), [hoseSystem](const float& value) {
            return rules::epapByHoseSystem(value, hoseSystem);
        });
        if (p.ipap.available && hose == 0) {
            p.epap.constraints.emplace_back(ZELVO_CAUSE(Ipap), [ipap = v.ipap](const float& value) {
                return rules::epapByIpapOnHose0(value, ipap);
            });
        } else if (p.ipap.available && hose1Or2) {
            p.epap.constraints.emplace_back(ZELVO_CAUSE(Ipap), [ipap = v.ipap](const float& value) {
                return rules::epapByIpapOnHose1Or2(value, ipap);
            });
        }
        reapply(v.epap, p.epap, s.Epap);
    }

    // 16
    p.epapMax.available = m == 5 || m == 15;
    p.epapMin.available = p.epapMax.available;
    if (p.epapMin.available) {
        p.epapMin.constraints.push_back(atMostConstraint(ZELVO_CAUSE(EpapMax), v.epapMax));
        reapply(v.epapMin, p.epapMin, s.EpapMin);
    }

    // 17
    p.expRamp.available = hose == 0 && inModes(m, modeRange(2, 8) | modes({15}));
    p.expTriggerSensitivity.available = inModes(m, modes({2, 3, 5, 6, 11, 12, 15})) || (m == 0 && hose1Or2);

    // 18: frequencies
    p.frequency.available = inModes(m, modeRange(3, 10) | modes({15})) && !autoFOn;
    p.frequencySimv.available = m == 11 || m == 12;
    if (p.frequency.available || p.frequencySimv.available) {
        const Constraint<float> byPatient(ZELVO_CAUSE(PatientType), [patientType](const float& value) {
            return rules::frequencyByPatientType(value, patientType);
        });
        if (p.frequency.available) {
            p.frequency.constraints.push_back(byPatient);
            reapply(v.frequency, p.frequency, s.Frequency);
        }
        if (p.frequencySimv.available) {
            p.frequencySimv.constraints.push_back(byPatient);
            reapply(v.frequencySimv, p.frequencySimv, s.FrequencySimv);
        }
    }

    // 19, 20: inspiration times
    const Constraint<float> timeByPatient(ZELVO_CAUSE(PatientType), [patientType](const float& value) {
        return rules::inspirationTimeByPatientType(value, patientType);
    });
    p.ti.available = inModes(m, modes({4}) | modeRange(7, 13));
    if (p.ti.available) {
        p.ti.constraints.push_back(timeByPatient);
        reapply(v.ti, p.ti, s.Ti);
    }
    p.tiMax.available = inModes(m, modes({2, 3, 5, 6, 11, 12, 15}));
    p.tiMin.available = p.tiMax.available;
    if (p.tiMax.available) {
        p.tiMax.constraints.push_back(timeByPatient);
        reapply(v.tiMax, p.tiMax, s.TiMax);
        p.tiMin.constraints.reserve(2);
        p.tiMin.constraints.push_back(timeByPatient);
        if (p.autoF.available) {
            p.tiMin.constraints.emplace_back(ZELVO_CAUSE(AutoF), [autoF = v.autoF](const float& value) {
                return rules::tiMinByAutoF(value, autoF);
            });
        }
        reapply(v.tiMin, p.tiMin, s.TiMin);
        // The minimum stays at or below the maximum; the one the change did
        // not touch gives way.
        if (v.tiMin > v.tiMax) {
            if (v.tiMin == current.tiMin) {
                v.tiMin = nearest(s.TiMin.range, v.tiMax);
            } else {
                v.tiMax = nearest(s.TiMax.range, v.tiMin);
            }
        }
    }
    p.tiTimed.available = inModes(m, modes({3, 5, 6, 15}));
    p.tiTimed.enabled = !autoFOn;
    if (p.tiTimed.available) {
        p.tiTimed.constraints.reserve(2);
        p.tiTimed.constraints.push_back(timeByPatient);
        if (p.autoF.available) {
            p.tiTimed.constraints.emplace_back(ZELVO_CAUSE(AutoF), [autoF = v.autoF](const float& value) {
                return rules::tiTimedByAutoF(value, autoF);
            });
        }
        reapply(v.tiTimed, p.tiTimed, s.TiTimed);
    }

    // 21: timing limits against the frequency in use
    float* frequency = nullptr;
    const Row<float>* frequencyRow = nullptr;
    if (p.frequency.available) {
        frequency = &v.frequency;
        frequencyRow = &s.Frequency;
    } else if (p.frequencySimv.available) {
        frequency = &v.frequencySimv;
        frequencyRow = &s.FrequencySimv;
    }
    if (frequency != nullptr) {
        applyTimingLimits(v, p, current, s, *frequency, *frequencyRow);
    }

    // 22
    p.inspRamp.available = inModes(m, modeRange(2, 8) | modeRange(11, 15));

    // 23: trigger lockout within the breath period left after inspiration
    p.inspTriggerLockoutTime.available =
        inModes(m, modes({3, 5, 6, 7, 9}) | modeRange(11, 15)) || (m == 0 && hose1Or2);
    if (p.inspTriggerLockoutTime.available && frequency != nullptr) {
        const float breathPeriod = static_cast<float>(60.0 / static_cast<double>(*frequency));
        const std::string& frequencyName = frequencyRow->name;
        const bool simv = frequencyRow == &s.FrequencySimv;
        const CauseNames& tiCauses = simv ? causes.TiAndFrequencySimv : causes.TiAndFrequency;
        const CauseNames& tiMaxCauses = simv ? causes.TiMaxAndFrequencySimv : causes.TiMaxAndFrequency;
        p.inspTriggerLockoutTime.constraints.reserve(2);
        if (p.ti.available) {
            p.inspTriggerLockoutTime.constraints.emplace_back(
                causesOf(tiCauses, s.Ti.name, frequencyName), [ti = v.ti, breathPeriod](const float& value) {
                    return rules::lockoutByInspirationTime(value, ti, breathPeriod);
                });
        }
        if (p.tiMax.available) {
            p.inspTriggerLockoutTime.constraints.emplace_back(
                causesOf(tiMaxCauses, s.TiMax.name, frequencyName), [tiMax = v.tiMax, breathPeriod](const float& value) {
                    return rules::lockoutByInspirationTime(value, tiMax, breathPeriod);
                });
        }
        reapply(v.inspTriggerLockoutTime, p.inspTriggerLockoutTime, s.InspTriggerLockoutTime);
    }

    // 24
    p.inspTriggerSensitivity.available =
        inModes(m, modes({2, 3, 5, 6, 7, 9}) | modeRange(11, 15)) || (m == 0 && hose1Or2);
    if (p.inspTriggerSensitivity.available) {
        p.inspTriggerSensitivity.constraints.emplace_back(
            ZELVO_CAUSE(TherapyMode), [therapyMode](const zelvo::TriggerSensitivityInsp& value) {
                return rules::inspTriggerSensitivityByTherapyMode(value, therapyMode);
            });
        reapply(v.inspTriggerSensitivity, p.inspTriggerSensitivity, s.InspTriggerSensitivity);
    }

    // 25: volume-targeted control and its pressure ceiling
    p.vtcEnabled.available = inModes(m, modeRange(2, 8) | modes({15}));
    if (p.vtcEnabled.available) {
        p.vtcEnabled.constraints.reserve(2);
        if (m == 5 || m == 15) {
            p.vtcEnabled.constraints.emplace_back(
                causesOf(causes.EpapMaxAndPinsp, s.EpapMax.name, s.Pinsp.name),
                [epapMax = v.epapMax, pinsp = v.pinsp](const bool& value) {
                    return rules::vtcByEpapMaxAndPinsp(value, epapMax, pinsp);
                });
        }
        if (p.ipap.available && hose == 0) {
            p.vtcEnabled.constraints.emplace_back(ZELVO_CAUSE(Ipap), [ipap = v.ipap](const bool& value) {
                return rules::vtcByIpapOnHose0(value, ipap);
            });
        } else if (p.ipap.available && hose1Or2) {
            p.vtcEnabled.constraints.emplace_back(ZELVO_CAUSE(Ipap), [ipap = v.ipap](const bool& value) {
                return rules::vtcByIpapOnHose1Or2(value, ipap);
            });
        }
        reapply(v.vtcEnabled, p.vtcEnabled, s.VtcEnabled);
        p.vtcEnabled.enabled = !::config::isExcluded(p.vtcEnabled.constraints, true);
    }
    const bool vtcOn = isOn(v.vtcEnabled, p.vtcEnabled);
    p.ipapMaxVtc.available = m != 5 && m != 15 && vtcOn;
    if (p.ipapMaxVtc.available) {
        p.ipapMaxVtc.constraints.reserve(2);
        p.ipapMaxVtc.constraints.push_back(ipapByHose());
        p.ipapMaxVtc.constraints.push_back(atLeastConstraint(ZELVO_CAUSE(Ipap), v.ipap));
        reapply(v.ipapMaxVtc, p.ipapMaxVtc, s.IpapMaxVtc);
    }

    // 26: inspiratory pressures below the ceiling left by epapMax
    p.pinsp.available = m == 5 || m == 15;
    p.pinspMaxVtc.available = p.pinsp.available && vtcOn;
    if (p.pinsp.available) {
        const Constraint<float> byEpapMax(ZELVO_CAUSE(EpapMax), [epapMax = v.epapMax](const float& value) {
            return rules::pinspByEpapMax(value, epapMax);
        });
        p.pinsp.constraints.push_back(byEpapMax);
        reapply(v.pinsp, p.pinsp, s.Pinsp);
        if (p.pinspMaxVtc.available) {
            p.pinspMaxVtc.constraints.reserve(2);
            p.pinspMaxVtc.constraints.push_back(byEpapMax);
            p.pinspMaxVtc.constraints.push_back(atLeastConstraint(ZELVO_CAUSE(Pinsp), v.pinsp));
            reapply(v.pinspMaxVtc, p.pinspMaxVtc, s.PinspMaxVtc);
        }
    }

    // 27: program name, whatever the mode
    p.programName.constraints.emplace_back(ZELVO_CAUSE(ProgramName),
                                           [](const std::string& name) { return cleanProgramName(name); });
    reapply(v.programName, p.programName, s.ProgramName);

    // 28: pressure support
    p.ps.available = m == 11 || m == 12;
    if (p.ps.available) {
        p.ps.constraints.reserve(2);
        p.ps.constraints.emplace_back(ZELVO_CAUSE(HoseSystem), [hoseSystem](const float& value) {
            return rules::psByHoseSystem(value, hoseSystem);
        });
        if (hose == 0) {
            p.ps.constraints.emplace_back(ZELVO_CAUSE(Epap), [epap = v.epap](const float& value) {
                return rules::psByEpapOnHose0(value, epap);
            });
        } else if (hose1Or2) {
            p.ps.constraints.emplace_back(ZELVO_CAUSE(Epap), [epap = v.epap](const float& value) {
                return rules::psByEpapOnHose1Or2(value, epap);
            });
        }
        reapply(v.ps, p.ps, s.Ps);
    }

    // 29
    p.rateVtc.available = vtcOn;

    // 30 to 33: soft start and soft stop
    const std::uint32_t softModes = modes({2, 3, 5, 6, 7, 15});
    p.softStartEnabled.available = hose == 0 && inModes(m, softModes);
    const bool softStartOn = isOn(v.softStartEnabled, p.softStartEnabled);
    p.softStartDeltaPinspSoft.available = softStartOn;
    p.softStartEpapMin.available = softStartOn;
    p.softStartEpap.available = softStartOn;
    if (softStartOn) {
        const auto addEpapLimits = [&](ParameterProperties<float>& properties) {
            if (p.epap.available) {
                properties.constraints.push_back(atMostConstraint(ZELVO_CAUSE(Epap), v.epap));
            }
            if (p.epapMin.available) {
                properties.constraints.push_back(atMostConstraint(ZELVO_CAUSE(EpapMin), v.epapMin));
            }
        };
        p.softStartEpapMin.constraints.reserve(2);
        p.softStartEpap.constraints.reserve(3);
        addEpapLimits(p.softStartEpapMin);
        reapply(v.softStartEpapMin, p.softStartEpapMin, s.SoftStartEpapMin);
        p.softStartEpap.constraints.push_back(atLeastConstraint(ZELVO_CAUSE(SoftStartEpapMin), v.softStartEpapMin));
        addEpapLimits(p.softStartEpap);
        reapply(v.softStartEpap, p.softStartEpap, s.SoftStartEpap);
    }
    p.softStartTime.available = softStartOn;
    p.softStartTimeMax.available = softStartOn;
    if (softStartOn) {
        p.softStartTime.constraints.push_back(atMostConstraint(ZELVO_CAUSE(SoftStartTimeMax), v.softStartTimeMax));
        reapply(v.softStartTime, p.softStartTime, s.SoftStartTime);
    }
    p.softStopEnabled.available = hose == 0 && inModes(m, softModes);
    const bool softStopOn = isOn(v.softStopEnabled, p.softStopEnabled);
    p.softStopTime.available = softStopOn;
    p.softStopTimeMax.available = softStopOn;
    if (softStopOn) {
        p.softStopTime.constraints.push_back(atMostConstraint(ZELVO_CAUSE(SoftStopTimeMax), v.softStopTimeMax));
        reapply(v.softStopTime, p.softStopTime, s.SoftStopTime);
    }

    // 34
    p.targetFlowHft.available = m == 1;
    if (p.targetFlowHft.available) {
        p.targetFlowHft.constraints.emplace_back(ZELVO_CAUSE(PatientType), [patientType](const float& value) {
            return rules::targetFlowByPatientType(value, patientType);
        });
        reapply(v.targetFlowHft, p.targetFlowHft, s.TargetFlowHft);
    }

    // 35: target volumes
    p.targetVolume.available = inModes(m, modes({9, 10, 12, 14}));
    p.targetVolumeVtc.available = vtcOn;
    if (p.targetVolume.available || p.targetVolumeVtc.available) {
        const Constraint<float> byPatient(ZELVO_CAUSE(PatientType), [patientType](const float& value) {
            return rules::targetVolumeByPatientType(value, patientType);
        });
        if (p.targetVolume.available) {
            p.targetVolume.constraints.push_back(byPatient);
            reapply(v.targetVolume, p.targetVolume, s.TargetVolume);
        }
        if (p.targetVolumeVtc.available) {
            p.targetVolumeVtc.constraints.push_back(byPatient);
            reapply(v.targetVolumeVtc, p.targetVolumeVtc, s.TargetVolumeVtc);
        }
    }

    return state;
}

#undef ZELVO_CAUSE

} // namespace config
} // namespace zelvo
