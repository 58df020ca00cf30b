#include "TherapyConfiguration/ZelvoTherapyConfigurationState.h"

#include "Configuration/Constraint.h"
#include "Configuration/UpdateParameterState.h"
#include "TherapyConfiguration/ProgramName.h"
#include "TherapyConfiguration/TherapyRules.h"
#include "UnhandledCause.h"
#include "Utilities/Logger.h"

#include <cstdint>
#include <initializer_list>
#include <set>
#include <string>
#include <utility>

namespace zelvo {
namespace config {

void rules::logUnhandledCause(const char* signature, unsigned int line)
{
    WYST_LOG_AS("FATAL", signature, line);
}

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

// The cause of a rule, named by the table row of the parameter behind it: the
// shared set when it holds just the row's name, else a set of its own (a
// parameter table whose names were changed after it was built).
template <typename T>
CauseNames causeOf(const CauseNames& shared, const Row<T>& row)
{
    if (shared.size() == 1 && *shared.begin() == row.name) {
        return shared;
    }
    return CauseNames(row.name);
}

CauseNames causesOf(const CauseNames& shared, const std::string& first, const std::string& second)
{
    if (first != second && shared.size() == 2 && shared.count(first) == 1 && shared.count(second) == 1) {
        return shared;
    }
    return CauseNames(std::set<std::string>{first, second});
}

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

constexpr std::uint32_t ventilatedModes = modeRange(2, 12) | modes({15});
constexpr std::uint32_t softStartAndStopModes = modes({2, 3, 5, 6, 7, 15});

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

// Phase 1 of both engines: every requested value fitted to its range, before
// any rule.
#define ZELVO_FIT_REQUESTED(id, Name, Type) \
    ::config::updateParameterState(state.values.id, state.properties.id, s.Name, requested.id);

void fitRequested(DeviceConfigurationState& state, const DeviceParameterValues& requested,
                  const TherapyParameterSpecification& s)
{
    ZELVO_THERAPY_PARAMETERS(ZELVO_FIT_REQUESTED, ZELVO_PARAMETER_IGNORE)
}

void fitRequested(ProgramConfigurationState& state, const ProgramParameterValues& requested,
                  const TherapyParameterSpecification& s)
{
    ZELVO_THERAPY_PARAMETERS(ZELVO_PARAMETER_IGNORE, ZELVO_FIT_REQUESTED)
}

#undef ZELVO_FIT_REQUESTED

// ---- device rules --------------------------------------------------------------------

// What the device rules work on: the new state, its fitted values already in
// place, the parameter table and the product type.
struct DeviceRules {
    DeviceParameterValues& v;
    DeviceParameterProperties& p;
    const TherapyParameterSpecification& s;
    const DeviceProductType productType;
    const SharedCauses& causes;

    // The alarm is never quieter than the level the expert set.
    void keepAlarmAtExpertLevel()
    {
        p.audioLevelAlarm.constraints.emplace_back(
            causeOf(causes.AudioLevelAlarmExpert, s.AudioLevelAlarmExpert),
            [expertLevel = v.audioLevelAlarmExpert](const int& level) {
                return rules::audioLevelByExpertLevel(level, expertLevel);
            });
        reapply(v.audioLevelAlarm, p.audioLevelAlarm, s.AudioLevelAlarm);
    }

    void offerBluetooth() { p.bluetoothEnabled.available = productType != 3 && !v.offlineMode; }

    // A secondary language equal to the primary one means none.
    void clearSecondaryLanguageEqualToPrimary()
    {
        p.guiLanguageSecondary.constraints.emplace_back(
            causeOf(causes.GuiLanguagePrimary, s.GuiLanguagePrimary),
            [primary = v.guiLanguagePrimary](const Language& language) {
                return rules::secondaryLanguageByPrimary(language, primary);
            });
        reapply(v.guiLanguageSecondary, p.guiLanguageSecondary, s.GuiLanguageSecondary);
    }
};

// ---- program rules -------------------------------------------------------------------

// What the program rules work on: the new state, its fitted values already in
// place, the values of the state it replaces, the parameter table and the
// product type. Each step sets availability and enabled flags, appends its
// constraints and re-applies the values it limits; a constraint captures its
// causes' values as the earlier steps left them, so the order of the steps is
// the order in which causes become final.
struct ProgramRules {
    ProgramParameterValues& v;
    ProgramParameterProperties& p;
    const ProgramParameterValues& current;
    const TherapyParameterSpecification& s;
    const DeviceProductType productType;
    const SharedCauses& causes;

    // Phase 1 fixes the hose system; no rule changes it.
    std::int32_t hose() const { return code(v.hoseSystem); }
    bool hose1Or2() const { return hose() == 1 || hose() == 2; }
    // Final from limitTherapyMode on.
    std::int32_t mode() const { return code(v.therapyMode); }
    // Final from offerModeSwitches and limitVolumeTargetedControl on.
    bool autoFOn() const { return isOn(v.autoF, p.autoF); }
    bool vtcOn() const { return isOn(v.vtcEnabled, p.vtcEnabled); }

    // The frequency the inspiration times are measured against: frequency,
    // else frequencySimv, else none. Final from limitFrequencies on.
    struct Frequency {
        float* value;
        const Row<float>* row;
    };
    Frequency frequencyInUse()
    {
        if (p.frequency.available) {
            return {&v.frequency, &s.Frequency};
        }
        if (p.frequencySimv.available) {
            return {&v.frequencySimv, &s.FrequencySimv};
        }
        return {nullptr, nullptr};
    }

    void limitPatientType()
    {
        p.patientType.enabled = productType != 3;
        p.patientType.constraints.emplace_back(causes.DeviceProductType,
                                               [type = productType](const zelvo::PatientType& value) {
                                                   return rules::patientTypeByProductType(value, type);
                                               });
        reapply(v.patientType, p.patientType, s.PatientType);
    }

    // A list that takes several constraints gets room for all of them first,
    // so that it is allocated once.
    void limitTherapyMode()
    {
        p.therapyMode.constraints.reserve(3);
        p.therapyMode.constraints.emplace_back(causes.DeviceProductType,
                                               [type = productType](const zelvo::TherapyMode& value) {
                                                   return rules::therapyModeByProductType(value, type);
                                               });
        p.therapyMode.constraints.emplace_back(causeOf(causes.HoseSystem, s.HoseSystem),
                                               [hoseSystem = v.hoseSystem](const zelvo::TherapyMode& value) {
                                                   return rules::therapyModeByHoseSystem(value, hoseSystem);
                                               });
        if (hose() == 0) {
            p.therapyMode.constraints.emplace_back(causeOf(causes.PatientType, s.PatientType),
                                                   [patientType = v.patientType](const zelvo::TherapyMode& value) {
                                                       return rules::therapyModeByPatientType(value, patientType);
                                                   });
        }
        reapply(v.therapyMode, p.therapyMode, s.TherapyMode);
    }

    // Limited in every mode, also where it is not offered.
    void limitApneaAlarm()
    {
        p.alarmLimitApnea.available = inModes(mode(), modes({2, 3, 5, 6, 7, 9, 11, 12, 13, 14, 15}));
        p.alarmLimitApnea.constraints.emplace_back(causeOf(causes.TherapyMode, s.TherapyMode),
                                                   [therapyMode = v.therapyMode](const float& value) {
                                                       return rules::apneaByTherapyMode(value, therapyMode);
                                                   });
        reapply(v.alarmLimitApnea, p.alarmLimitApnea, s.AlarmLimitApnea);
    }

    // Upper alarm limits at or above the lower ones, in every mode.
    void pairCO2AndFiO2Alarms()
    {
        p.alarmLimitCO2High.constraints.push_back(
            limitPairConstraint(causeOf(causes.AlarmLimitCO2Low, s.AlarmLimitCO2Low), v.alarmLimitCO2Low));
        reapply(v.alarmLimitCO2High, p.alarmLimitCO2High, s.AlarmLimitCO2High);
        p.alarmLimitFiO2High.constraints.push_back(
            limitPairConstraint(causeOf(causes.AlarmLimitFiO2Low, s.AlarmLimitFiO2Low), v.alarmLimitFiO2Low));
        reapply(v.alarmLimitFiO2High, p.alarmLimitFiO2High, s.AlarmLimitFiO2High);
    }

    void limitFrequencyAlarms()
    {
        p.alarmLimitFrequencyLow.available = inModes(mode(), modes({2, 3, 5, 6, 7, 9, 11, 12, 15}));
        p.alarmLimitFrequencyHigh.available = p.alarmLimitFrequencyLow.available;
        if (!p.alarmLimitFrequencyLow.available) {
            return;
        }
        const Constraint<float> byPatient(causeOf(causes.PatientType, s.PatientType),
                                          [patientType = v.patientType](const float& value) {
                                              return rules::frequencyAlarmByPatientType(value, patientType);
                                          });
        p.alarmLimitFrequencyHigh.constraints.reserve(2);
        p.alarmLimitFrequencyLow.constraints.push_back(byPatient);
        reapply(v.alarmLimitFrequencyLow, p.alarmLimitFrequencyLow, s.AlarmLimitFrequencyLow);
        p.alarmLimitFrequencyHigh.constraints.push_back(byPatient);
        p.alarmLimitFrequencyHigh.constraints.push_back(limitPairConstraint(
            causeOf(causes.AlarmLimitFrequencyLow, s.AlarmLimitFrequencyLow), v.alarmLimitFrequencyLow));
        reapply(v.alarmLimitFrequencyHigh, p.alarmLimitFrequencyHigh, s.AlarmLimitFrequencyHigh);
    }

    void offerLeakageAlarm()
    {
        p.alarmLimitLeakageHigh.available = inModes(mode(), modes({0, 2, 3, 4, 5, 6, 7, 8, 15}));
    }

    void pairMinuteVolumeAlarms()
    {
        p.alarmLimitMinuteVolumeLow.available = inModes(mode(), ventilatedModes);
        p.alarmLimitMinuteVolumeHigh.available = p.alarmLimitMinuteVolumeLow.available;
        if (p.alarmLimitMinuteVolumeHigh.available) {
            p.alarmLimitMinuteVolumeHigh.constraints.push_back(limitPairConstraint(
                causeOf(causes.AlarmLimitMinuteVolumeLow, s.AlarmLimitMinuteVolumeLow), v.alarmLimitMinuteVolumeLow));
            reapply(v.alarmLimitMinuteVolumeHigh, p.alarmLimitMinuteVolumeHigh, s.AlarmLimitMinuteVolumeHigh);
        }
    }

    // The hose's ceiling of ipap, which ipapMaxVtc shares.
    Constraint<float> ipapByHose() const
    {
        return {causeOf(causes.HoseSystem, s.HoseSystem),
                [hoseSystem = v.hoseSystem](const float& value) { return rules::ipapByHoseSystem(value, hoseSystem); }};
    }

    void limitIpap()
    {
        p.ipap.available = inModes(mode(), modes({2, 3, 4, 6, 7, 8, 11, 13, 14}));
        if (p.ipap.available) {
            p.ipap.constraints.push_back(ipapByHose());
            reapply(v.ipap, p.ipap, s.Ipap);
        }
    }

    // The upper limit is refitted before the lower one captures it; its last
    // constraint only takes part in acceptance.
    void limitPressureAlarms()
    {
        p.alarmLimitPressureHigh.available = inModes(mode(), ventilatedModes);
        p.alarmLimitPressureLow.available = p.alarmLimitPressureHigh.available;
        if (!p.alarmLimitPressureHigh.available) {
            return;
        }
        p.alarmLimitPressureHigh.constraints.reserve(3);
        p.alarmLimitPressureLow.constraints.reserve(2);
        p.alarmLimitPressureHigh.constraints.emplace_back(causeOf(causes.HoseSystem, s.HoseSystem),
                                                          [hoseSystem = v.hoseSystem](const float& value) {
                                                              return rules::pressureHighByHoseSystem(value, hoseSystem);
                                                          });
        if (p.ipap.available) {
            p.alarmLimitPressureHigh.constraints.push_back(limitPairConstraint(causeOf(causes.Ipap, s.Ipap), v.ipap));
        }
        reapply(v.alarmLimitPressureHigh, p.alarmLimitPressureHigh, s.AlarmLimitPressureHigh);
        p.alarmLimitPressureLow.constraints.emplace_back(causeOf(causes.HoseSystem, s.HoseSystem),
                                                         [hoseSystem = v.hoseSystem](const float& value) {
                                                             return rules::pressureLowByHoseSystem(value, hoseSystem);
                                                         });
        p.alarmLimitPressureLow.constraints.emplace_back(
            causeOf(causes.AlarmLimitPressureHigh, s.AlarmLimitPressureHigh),
            [upper = v.alarmLimitPressureHigh](const float& value) {
                return rules::pressureLowByPressureHigh(value, upper);
            });
        reapply(v.alarmLimitPressureLow, p.alarmLimitPressureLow, s.AlarmLimitPressureLow);
        p.alarmLimitPressureHigh.constraints.push_back(limitPairConstraint(
            causeOf(causes.AlarmLimitPressureLow, s.AlarmLimitPressureLow), v.alarmLimitPressureLow));
    }

    void pairPulseAndSpO2Alarms()
    {
        p.alarmLimitPulseHigh.constraints.push_back(
            limitPairConstraint(causeOf(causes.AlarmLimitPulseLow, s.AlarmLimitPulseLow), v.alarmLimitPulseLow));
        reapply(v.alarmLimitPulseHigh, p.alarmLimitPulseHigh, s.AlarmLimitPulseHigh);
        p.alarmLimitSpO2High.constraints.push_back(
            limitPairConstraint(causeOf(causes.AlarmLimitSpO2Low, s.AlarmLimitSpO2Low), v.alarmLimitSpO2Low));
        reapply(v.alarmLimitSpO2High, p.alarmLimitSpO2High, s.AlarmLimitSpO2High);
    }

    void limitVolumeAlarms()
    {
        p.alarmLimitVolumeLow.available = inModes(mode(), ventilatedModes);
        p.alarmLimitVolumeHigh.available = p.alarmLimitVolumeLow.available;
        if (!p.alarmLimitVolumeLow.available) {
            return;
        }
        const Constraint<float> byPatient(causeOf(causes.PatientType, s.PatientType),
                                          [patientType = v.patientType](const float& value) {
                                              return rules::volumeAlarmByPatientType(value, patientType);
                                          });
        p.alarmLimitVolumeHigh.constraints.reserve(2);
        p.alarmLimitVolumeLow.constraints.push_back(byPatient);
        reapply(v.alarmLimitVolumeLow, p.alarmLimitVolumeLow, s.AlarmLimitVolumeLow);
        p.alarmLimitVolumeHigh.constraints.push_back(byPatient);
        p.alarmLimitVolumeHigh.constraints.push_back(
            limitPairConstraint(causeOf(causes.AlarmLimitVolumeLow, s.AlarmLimitVolumeLow), v.alarmLimitVolumeLow));
        reapply(v.alarmLimitVolumeHigh, p.alarmLimitVolumeHigh, s.AlarmLimitVolumeHigh);
    }

    void offerModeSwitches()
    {
        p.alarmLimitVolumeLowMpvvEnabled.available = mode() == 14;
        p.autoF.available = mode() == 5 || mode() == 15;
        p.cpap.available = mode() == 0;
    }

    void limitEpap()
    {
        p.epap.available = inModes(mode(), modes({2, 3, 4}) | modeRange(6, 12));
        if (!p.epap.available) {
            return;
        }
        p.epap.constraints.reserve(2);
        p.epap.constraints.emplace_back(causeOf(causes.HoseSystem, s.HoseSystem),
                                        [hoseSystem = v.hoseSystem](const float& value) {
                                            return rules::epapByHoseSystem(value, hoseSystem);
                                        });
        if (p.ipap.available && hose() == 0) {
            p.epap.constraints.emplace_back(causeOf(causes.Ipap, s.Ipap), [ipap = v.ipap](const float& value) {
                return rules::epapByIpapOnHose0(value, ipap);
            });
        } else if (p.ipap.available && hose1Or2()) {
            p.epap.constraints.emplace_back(causeOf(causes.Ipap, s.Ipap), [ipap = v.ipap](const float& value) {
                return rules::epapByIpapOnHose1Or2(value, ipap);
            });
        }
        reapply(v.epap, p.epap, s.Epap);
    }

    void limitEpapMin()
    {
        p.epapMax.available = mode() == 5 || mode() == 15;
        p.epapMin.available = p.epapMax.available;
        if (p.epapMin.available) {
            p.epapMin.constraints.push_back(atMostConstraint(causeOf(causes.EpapMax, s.EpapMax), v.epapMax));
            reapply(v.epapMin, p.epapMin, s.EpapMin);
        }
    }

    void offerExpirationSettings()
    {
        p.expRamp.available = hose() == 0 && inModes(mode(), modeRange(2, 8) | modes({15}));
        p.expTriggerSensitivity.available =
            inModes(mode(), modes({2, 3, 5, 6, 11, 12, 15})) || (mode() == 0 && hose1Or2());
    }

    void limitFrequencies()
    {
        p.frequency.available = inModes(mode(), modeRange(3, 10) | modes({15})) && !autoFOn();
        p.frequencySimv.available = mode() == 11 || mode() == 12;
        if (!p.frequency.available && !p.frequencySimv.available) {
            return;
        }
        const Constraint<float> byPatient(causeOf(causes.PatientType, s.PatientType),
                                          [patientType = v.patientType](const float& value) {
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

    // ti, the tiMin..tiMax pair and tiTimed share one patient-type rule.
    void limitInspirationTimes()
    {
        const Constraint<float> byPatient(causeOf(causes.PatientType, s.PatientType),
                                          [patientType = v.patientType](const float& value) {
                                              return rules::inspirationTimeByPatientType(value, patientType);
                                          });
        p.ti.available = inModes(mode(), modes({4}) | modeRange(7, 13));
        if (p.ti.available) {
            p.ti.constraints.push_back(byPatient);
            reapply(v.ti, p.ti, s.Ti);
        }
        p.tiMax.available = inModes(mode(), modes({2, 3, 5, 6, 11, 12, 15}));
        p.tiMin.available = p.tiMax.available;
        if (p.tiMax.available) {
            p.tiMax.constraints.push_back(byPatient);
            reapply(v.tiMax, p.tiMax, s.TiMax);
            p.tiMin.constraints.reserve(2);
            p.tiMin.constraints.push_back(byPatient);
            if (p.autoF.available) {
                p.tiMin.constraints.emplace_back(causeOf(causes.AutoF, s.AutoF), [autoF = v.autoF](const float& value) {
                    return rules::tiMinByAutoF(value, autoF);
                });
            }
            reapply(v.tiMin, p.tiMin, s.TiMin);
            keepTiMinAtOrBelowTiMax();
        }
        p.tiTimed.available = inModes(mode(), modes({3, 5, 6, 15}));
        p.tiTimed.enabled = !autoFOn();
        if (p.tiTimed.available) {
            p.tiTimed.constraints.reserve(2);
            p.tiTimed.constraints.push_back(byPatient);
            if (p.autoF.available) {
                p.tiTimed.constraints.emplace_back(causeOf(causes.AutoF, s.AutoF), [autoF = v.autoF](const float& value) {
                    return rules::tiTimedByAutoF(value, autoF);
                });
            }
            reapply(v.tiTimed, p.tiTimed, s.TiTimed);
        }
    }

    // The one of the pair that the change did not touch gives way.
    void keepTiMinAtOrBelowTiMax()
    {
        if (v.tiMin > v.tiMax) {
            if (v.tiMin == current.tiMin) {
                v.tiMin = nearest(s.TiMin.range, v.tiMax);
            } else {
                v.tiMax = nearest(s.TiMax.range, v.tiMin);
            }
        }
    }

    // Keeps the inspiration times within two thirds of the breath period of the
    // frequency in use. An inspiration time the change set beyond the limit
    // lowers the frequency; one the change did not touch is cut to the
    // frequency. The values are written directly, without re-applying them.
    void applyTimingLimits()
    {
        const Frequency frequency = frequencyInUse();
        if (frequency.value == nullptr) {
            return;
        }
        struct Time {
            float ProgramParameterValues::*member;
            const ParameterProperties<float>& properties;
            const Row<float>& row;
        };
        const Time times[] = {
            {&ProgramParameterValues::ti, p.ti, s.Ti},
            {&ProgramParameterValues::tiMax, p.tiMax, s.TiMax},
            {&ProgramParameterValues::tiTimed, p.tiTimed, s.TiTimed},
        };
        float& f = *frequency.value;
        for (const auto& time : times) {
            const float t = v.*time.member;
            const bool changed = !(t == current.*time.member);
            if (time.properties.available && changed && static_cast<double>(t) > rules::inspirationTimeLimit(f)) {
                lowerToGrid(f, frequency.row->range, rules::frequencyLimit(t));
            }
        }
        for (const auto& time : times) {
            float& t = v.*time.member;
            const double limit = rules::inspirationTimeLimit(f);
            if (time.properties.available && static_cast<double>(t) > limit) {
                lowerToGrid(t, time.row.range, static_cast<float>(limit));
                if (time.member == &ProgramParameterValues::tiMax && p.tiMin.available && v.tiMin > v.tiMax) {
                    v.tiMin = nearest(s.TiMin.range, v.tiMax);
                }
            }
        }
    }

    void offerInspirationRamp() { p.inspRamp.available = inModes(mode(), modeRange(2, 8) | modeRange(11, 15)); }

    // The trigger lockout fits in the breath period left after inspiration.
    void limitTriggerLockout()
    {
        p.inspTriggerLockoutTime.available =
            inModes(mode(), modes({3, 5, 6, 7, 9}) | modeRange(11, 15)) || (mode() == 0 && hose1Or2());
        const Frequency frequency = frequencyInUse();
        if (!p.inspTriggerLockoutTime.available || frequency.value == nullptr) {
            return;
        }
        const float breathPeriod = static_cast<float>(60.0 / static_cast<double>(*frequency.value));
        const std::string& frequencyName = frequency.row->name;
        const bool simv = frequency.row == &s.FrequencySimv;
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

    void limitTriggerSensitivity()
    {
        p.inspTriggerSensitivity.available =
            inModes(mode(), modes({2, 3, 5, 6, 7, 9}) | modeRange(11, 15)) || (mode() == 0 && hose1Or2());
        if (p.inspTriggerSensitivity.available) {
            p.inspTriggerSensitivity.constraints.emplace_back(
                causeOf(causes.TherapyMode, s.TherapyMode),
                [therapyMode = v.therapyMode](const zelvo::TriggerSensitivityInsp& value) {
                    return rules::inspTriggerSensitivityByTherapyMode(value, therapyMode);
                });
            reapply(v.inspTriggerSensitivity, p.inspTriggerSensitivity, s.InspTriggerSensitivity);
        }
    }

    // Volume-targeted control and, outside modes 5 and 15, its pressure ceiling.
    void limitVolumeTargetedControl()
    {
        p.vtcEnabled.available = inModes(mode(), modeRange(2, 8) | modes({15}));
        if (p.vtcEnabled.available) {
            p.vtcEnabled.constraints.reserve(2);
            if (mode() == 5 || mode() == 15) {
                p.vtcEnabled.constraints.emplace_back(causesOf(causes.EpapMaxAndPinsp, s.EpapMax.name, s.Pinsp.name),
                                                      [epapMax = v.epapMax, pinsp = v.pinsp](const bool& value) {
                                                          return rules::vtcByEpapMaxAndPinsp(value, epapMax, pinsp);
                                                      });
            }
            if (p.ipap.available && hose() == 0) {
                p.vtcEnabled.constraints.emplace_back(causeOf(causes.Ipap, s.Ipap), [ipap = v.ipap](const bool& value) {
                    return rules::vtcByIpapOnHose0(value, ipap);
                });
            } else if (p.ipap.available && hose1Or2()) {
                p.vtcEnabled.constraints.emplace_back(causeOf(causes.Ipap, s.Ipap), [ipap = v.ipap](const bool& value) {
                    return rules::vtcByIpapOnHose1Or2(value, ipap);
                });
            }
            reapply(v.vtcEnabled, p.vtcEnabled, s.VtcEnabled);
            p.vtcEnabled.enabled = !::config::isExcluded(p.vtcEnabled.constraints, true);
        }
        p.ipapMaxVtc.available = mode() != 5 && mode() != 15 && vtcOn();
        if (p.ipapMaxVtc.available) {
            p.ipapMaxVtc.constraints.reserve(2);
            p.ipapMaxVtc.constraints.push_back(ipapByHose());
            p.ipapMaxVtc.constraints.push_back(atLeastConstraint(causeOf(causes.Ipap, s.Ipap), v.ipap));
            reapply(v.ipapMaxVtc, p.ipapMaxVtc, s.IpapMaxVtc);
        }
    }

    // Inspiratory pressures below the ceiling that epapMax leaves.
    void limitInspiratoryPressures()
    {
        p.pinsp.available = mode() == 5 || mode() == 15;
        p.pinspMaxVtc.available = p.pinsp.available && vtcOn();
        if (!p.pinsp.available) {
            return;
        }
        const Constraint<float> byEpapMax(causeOf(causes.EpapMax, s.EpapMax), [epapMax = v.epapMax](const float& value) {
            return rules::pinspByEpapMax(value, epapMax);
        });
        p.pinsp.constraints.push_back(byEpapMax);
        reapply(v.pinsp, p.pinsp, s.Pinsp);
        if (p.pinspMaxVtc.available) {
            p.pinspMaxVtc.constraints.reserve(2);
            p.pinspMaxVtc.constraints.push_back(byEpapMax);
            p.pinspMaxVtc.constraints.push_back(atLeastConstraint(causeOf(causes.Pinsp, s.Pinsp), v.pinsp));
            reapply(v.pinspMaxVtc, p.pinspMaxVtc, s.PinspMaxVtc);
        }
    }

    // In every mode.
    void cleanName()
    {
        p.programName.constraints.emplace_back(causeOf(causes.ProgramName, s.ProgramName),
                                               [](const std::string& name) { return cleanProgramName(name); });
        reapply(v.programName, p.programName, s.ProgramName);
    }

    void limitPressureSupport()
    {
        p.ps.available = mode() == 11 || mode() == 12;
        if (!p.ps.available) {
            return;
        }
        p.ps.constraints.reserve(2);
        p.ps.constraints.emplace_back(causeOf(causes.HoseSystem, s.HoseSystem),
                                      [hoseSystem = v.hoseSystem](const float& value) {
                                          return rules::psByHoseSystem(value, hoseSystem);
                                      });
        if (hose() == 0) {
            p.ps.constraints.emplace_back(causeOf(causes.Epap, s.Epap), [epap = v.epap](const float& value) {
                return rules::psByEpapOnHose0(value, epap);
            });
        } else if (hose1Or2()) {
            p.ps.constraints.emplace_back(causeOf(causes.Epap, s.Epap), [epap = v.epap](const float& value) {
                return rules::psByEpapOnHose1Or2(value, epap);
            });
        }
        reapply(v.ps, p.ps, s.Ps);
    }

    void offerVtcRate() { p.rateVtc.available = vtcOn(); }

    // The soft-start pressures stay at or below epap and epapMin where those
    // are offered, the starting one at or below the final one.
    void limitSoftStart()
    {
        p.softStartEnabled.available = hose() == 0 && inModes(mode(), softStartAndStopModes);
        const bool on = isOn(v.softStartEnabled, p.softStartEnabled);
        p.softStartDeltaPinspSoft.available = on;
        p.softStartEpapMin.available = on;
        p.softStartEpap.available = on;
        p.softStartTime.available = on;
        p.softStartTimeMax.available = on;
        if (!on) {
            return;
        }
        p.softStartEpapMin.constraints.reserve(2);
        p.softStartEpap.constraints.reserve(3);
        addEpapCeilings(p.softStartEpapMin);
        reapply(v.softStartEpapMin, p.softStartEpapMin, s.SoftStartEpapMin);
        p.softStartEpap.constraints.push_back(
            atLeastConstraint(causeOf(causes.SoftStartEpapMin, s.SoftStartEpapMin), v.softStartEpapMin));
        addEpapCeilings(p.softStartEpap);
        reapply(v.softStartEpap, p.softStartEpap, s.SoftStartEpap);
        p.softStartTime.constraints.push_back(
            atMostConstraint(causeOf(causes.SoftStartTimeMax, s.SoftStartTimeMax), v.softStartTimeMax));
        reapply(v.softStartTime, p.softStartTime, s.SoftStartTime);
    }

    void addEpapCeilings(ParameterProperties<float>& properties) const
    {
        if (p.epap.available) {
            properties.constraints.push_back(atMostConstraint(causeOf(causes.Epap, s.Epap), v.epap));
        }
        if (p.epapMin.available) {
            properties.constraints.push_back(atMostConstraint(causeOf(causes.EpapMin, s.EpapMin), v.epapMin));
        }
    }

    void limitSoftStop()
    {
        p.softStopEnabled.available = hose() == 0 && inModes(mode(), softStartAndStopModes);
        const bool on = isOn(v.softStopEnabled, p.softStopEnabled);
        p.softStopTime.available = on;
        p.softStopTimeMax.available = on;
        if (on) {
            p.softStopTime.constraints.push_back(
                atMostConstraint(causeOf(causes.SoftStopTimeMax, s.SoftStopTimeMax), v.softStopTimeMax));
            reapply(v.softStopTime, p.softStopTime, s.SoftStopTime);
        }
    }

    void limitTargetFlow()
    {
        p.targetFlowHft.available = mode() == 1;
        if (p.targetFlowHft.available) {
            p.targetFlowHft.constraints.emplace_back(causeOf(causes.PatientType, s.PatientType),
                                                     [patientType = v.patientType](const float& value) {
                                                         return rules::targetFlowByPatientType(value, patientType);
                                                     });
            reapply(v.targetFlowHft, p.targetFlowHft, s.TargetFlowHft);
        }
    }

    void limitTargetVolumes()
    {
        p.targetVolume.available = inModes(mode(), modes({9, 10, 12, 14}));
        p.targetVolumeVtc.available = vtcOn();
        if (!p.targetVolume.available && !p.targetVolumeVtc.available) {
            return;
        }
        const Constraint<float> byPatient(causeOf(causes.PatientType, s.PatientType),
                                          [patientType = v.patientType](const float& value) {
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
};

} // namespace

DeviceConfigurationState CalculateNewDeviceConfigurationState(const DeviceParameterValues& /*current*/,
                                                              const DeviceParameterValues& requested,
                                                              const TherapyParameterSpecification& specification,
                                                              const TherapyConfigurationContext& context)
{
    DeviceConfigurationState state;
    fitRequested(state, requested, specification);
    DeviceRules rules{state.values, state.properties, specification, context.deviceProductType, sharedCauses()};
    rules.keepAlarmAtExpertLevel();
    rules.offerBluetooth();
    rules.clearSecondaryLanguageEqualToPrimary();
    return state;
}

ProgramConfigurationState CalculateNewProgramConfigurationState(const ProgramParameterValues& current,
                                                                const ProgramParameterValues& requested,
                                                                const TherapyParameterSpecification& specification,
                                                                const TherapyConfigurationContext& context)
{
    ProgramConfigurationState state;
    fitRequested(state, requested, specification);
    // The rules, in an order where every cause is final before it is captured.
    ProgramRules rules{state.values, state.properties, current, specification, context.deviceProductType,
                       sharedCauses()};
    rules.limitPatientType();
    rules.limitTherapyMode();
    rules.limitApneaAlarm();
    rules.pairCO2AndFiO2Alarms();
    rules.limitFrequencyAlarms();
    rules.offerLeakageAlarm();
    rules.pairMinuteVolumeAlarms();
    rules.limitIpap();
    rules.limitPressureAlarms();
    rules.pairPulseAndSpO2Alarms();
    rules.limitVolumeAlarms();
    rules.offerModeSwitches();
    rules.limitEpap();
    rules.limitEpapMin();
    rules.offerExpirationSettings();
    rules.limitFrequencies();
    rules.limitInspirationTimes();
    rules.applyTimingLimits();
    rules.offerInspirationRamp();
    rules.limitTriggerLockout();
    rules.limitTriggerSensitivity();
    rules.limitVolumeTargetedControl();
    rules.limitInspiratoryPressures();
    rules.cleanName();
    rules.limitPressureSupport();
    rules.offerVtcRate();
    rules.limitSoftStart();
    rules.limitSoftStop();
    rules.limitTargetFlow();
    rules.limitTargetVolumes();
    return state;
}

} // namespace config
} // namespace zelvo
