/*
 * Works out the next device or program configuration from the requested values. Each entry point
 * starts from a default state and first fits every requested value to its table range. It then
 * runs a fixed list of rule steps through a helper struct that holds references into that new
 * state. A step sets a parameter's available and enabled flags, appends constraints that capture
 * the values of their causes at that moment, and passes the limited value through
 * updateParameterState again. Cause names come from one shared static set. applyTimingLimits alone
 * writes values directly and compares them with the state being replaced.
 */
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

// Passes the caller's line to the logging macro at the FATAL level.
void rules::logUnhandledCause(unsigned int line)
{
    WYST_LOG_AT("FATAL", line);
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
// Expands to one member per parameter, named after it and holding its name as the only cause.
#define ZELVO_SHARED_CAUSE(id, Name, Type) const CauseNames Name = CauseNames::shared({#Name});
    // Per fitRequested below, the first argument covers device parameters and the second covers
    // program parameters, so passing the same macro twice gives members for both groups.
    ZELVO_THERAPY_PARAMETERS(ZELVO_SHARED_CAUSE, ZELVO_SHARED_CAUSE)
#undef ZELVO_SHARED_CAUSE
    // The two rules that come from the product type, not from a parameter.
    const CauseNames DeviceProductType = CauseNames::shared({"DeviceProductType"});
    // The lockout and vtc rules name two causes each.
    const CauseNames TiAndFrequency = CauseNames::shared({"Ti", "Frequency"});
    // Each two-name set matches one that causesOf builds for the lockout and vtc constraints, so
    // causesOf can hand it back when the table names agree.
    const CauseNames TiAndFrequencySimv = CauseNames::shared({"Ti", "FrequencySimv"});
    const CauseNames TiMaxAndFrequency = CauseNames::shared({"TiMax", "Frequency"});
    const CauseNames TiMaxAndFrequencySimv = CauseNames::shared({"TiMax", "FrequencySimv"});
    const CauseNames EpapMaxAndPinsp = CauseNames::shared({"EpapMax", "Pinsp"});
};

// A function-local static: built on the first call and returned by reference on every later call.
const SharedCauses& sharedCauses()
{
    static const SharedCauses causes;
    return causes;
}

// The cause of a rule, named by the table row of the parameter behind it: the
// shared set when it holds just the row's name, else a set of its own (a
// parameter table whose names were changed after it was built).
CauseNames causeNamed(const CauseNames& shared, const std::string& name)
{
    // Example: shared {"Ipap"} with row name "Ipap" returns the shared set. A row renamed "IpapX"
    // gets a fresh CauseNames("IpapX").
    if (shared.size() == 1 && *shared.begin() == name) {
        return shared;
    }
    return CauseNames(name);
}

// Forwards the row's present name, so a renamed table row still yields a correct cause.
template <typename T>
CauseNames causeOf(const CauseNames& shared, const Row<T>& row)
{
    return causeNamed(shared, row.name);
}

CauseNames causesOf(const CauseNames& shared, const std::string& first, const std::string& second)
{
    // The names must differ, because {"Ti","Ti"} collapses to one element and could never equal a
    // two-name set. Example: shared {"Ti","Frequency"} with names "Ti" and "Frequency" returns the
    // shared set; "Ti" and "Freq2" build a new one.
    if (first != second && shared.size() == 2 && shared.count(first) == 1 && shared.count(second) == 1) {
        return shared;
    }
    return CauseNames(std::set<std::string>{first, second});
}

// A rule function as a constraint, its cause's value captured.
template <typename T, typename C>
Constraint<T> rule(CauseNames cause, T (*function)(T, C), C captured)
{
    // The lambda copies both the function pointer and the captured value. Later edits to the
    // state's values therefore never reach the constraint, which is why each step runs only after
    // its causes are final.
    return {std::move(cause), [function, captured](const T& value) { return function(value, captured); }};
}

template <typename T>
void append(ParameterProperties<T>& properties, Constraint<T> constraint)
{
    // Takes the constraint by value, so passing a named constraint such as byPatient appends a
    // copy and leaves the original usable.
    properties.constraints.push_back(std::move(constraint));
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
    // Sets bit m for each listed mode. Example: modes({2, 3}) is 4 | 8 = 12.
    std::uint32_t mask = 0;
    for (const int m : list) {
        mask |= 1u << m;
    }
    return mask;
}

// Inclusive on both ends. Example: modeRange(2, 4) is 4 | 8 | 16 = 28. With first > last the mask
// stays 0.
constexpr std::uint32_t modeRange(int first, int last)
{
    std::uint32_t mask = 0;
    for (int m = first; m <= last; ++m) {
        mask |= 1u << m;
    }
    return mask;
}

// Bits 2 through 12 and bit 15.
constexpr std::uint32_t ventilatedModes = modeRange(2, 12) | modes({15});
constexpr std::uint32_t softStartAndStopModes = modes({2, 3, 5, 6, 7, 15});

// A bool parameter that is available and true.
bool isOn(bool value, const ParameterProperties<bool>& properties)
{
    // An unavailable flag counts as off even when its stored value is true.
    return properties.available && value;
}

// Largest value of a grid at or below a limit; keeps the value when the grid
// holds none (the parameter table's grids always do).
void lowerToGrid(float& value, const range::IRange<float>& grid, float limit)
{
    // floor yields nothing when no grid value lies at or below the limit. Example: on grid 10, 12,
    // 14 with limit 13 the value becomes 12.
    if (const auto lowered = grid.floor(limit)) {
        value = *lowered;
    }
}

// The grid value nearest to a target.
float nearest(const range::Range<float>& grid, float target)
{
    // Looks up the index that find reports for the target and returns the grid value stored there.
    return grid.at(grid.find(target).index);
}

// Phase 1 of both engines: every requested value fitted to its range, before
// any rule.
#define ZELVO_FIT_REQUESTED(id, Name, Type) \
    ::config::updateParameterState(state.values.id, state.properties.id, s.Name, requested.id);

// Device parameters only: the second macro argument, for program parameters, is ignored. Each call
// writes the fitted request into the new state's value and properties.
void fitRequested(DeviceConfigurationState& state, const DeviceParameterValues& requested,
                  const TherapyParameterSpecification& s)
{
    ZELVO_THERAPY_PARAMETERS(ZELVO_FIT_REQUESTED, ZELVO_PARAMETER_IGNORE)
}

// The mirror of the device overload, expanding only the program parameters.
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
    // All references point into the state being built, so a DeviceRules must not outlive that
    // state.
    DeviceParameterValues& v;
    DeviceParameterProperties& p;
    const TherapyParameterSpecification& s;
    const DeviceProductType productType;
    const SharedCauses& causes;

    // The alarm is never quieter than the level the expert set.
    void keepAlarmAtExpertLevel()
    {
        // Captures the fitted expert level; the reapply right after makes the present alarm level
        // obey it at once.
        append(p.audioLevelAlarm, rule(causeOf(causes.AudioLevelAlarmExpert, s.AudioLevelAlarmExpert),
                                       rules::audioLevelByExpertLevel, v.audioLevelAlarmExpert));
        reapply(v.audioLevelAlarm, p.audioLevelAlarm, s.AudioLevelAlarm);
    }

    // Offered unless the product type is 3 or offline mode is set. Only availability changes; the
    // stored value is kept.
    void offerBluetooth() { p.bluetoothEnabled.available = productType != 3 && !v.offlineMode; }

    // A secondary language equal to the primary one means none.
    void clearSecondaryLanguageEqualToPrimary()
    {
        // Captures the fitted primary language, then re-fits the secondary one against it.
        append(p.guiLanguageSecondary, rule(causeOf(causes.GuiLanguagePrimary, s.GuiLanguagePrimary),
                                            rules::secondaryLanguageByPrimary, v.guiLanguagePrimary));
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
    // These references point into the state being built and are meant to live only for one call of
    // CalculateNewProgramConfigurationState.
    ProgramParameterValues& v;
    ProgramParameterProperties& p;
    // The previous values, read only to tell which inspiration times this change touched.
    const ProgramParameterValues& current;
    const TherapyParameterSpecification& s;
    const DeviceProductType productType;
    const SharedCauses& causes;
    // The therapy mode as a member of a mode set; set by limitTherapyMode.
    std::uint32_t modeBit = 0;

    // Phase 1 fixes the hose system; no rule changes it.
    std::int32_t hose() const { return code(v.hoseSystem); }
    // Any other hose code falls into neither the hose-0 branches nor the hose-1-or-2 branches
    // below.
    bool hose1Or2() const { return hose() == 1 || hose() == 2; }
    // Final from limitTherapyMode on.
    std::int32_t mode() const { return code(v.therapyMode); }
    // Example: mode 6 gives modeBit 64, and ventilatedModes contains bit 6, so
    // modeIn(ventilatedModes) is true.
    bool modeIn(std::uint32_t modeSet) const { return (modeSet & modeBit) != 0; }
    // Final from offerModeSwitches and limitVolumeTargetedControl on.
    bool autoFOn() const { return isOn(v.autoF, p.autoF); }
    bool vtcOn() const { return isOn(v.vtcEnabled, p.vtcEnabled); }

    // The frequency the inspiration times are measured against: frequency,
    // else frequencySimv, else none. Final from limitFrequencies on.
    struct Frequency {
        // Both pointers refer into v and s, and both are null when neither frequency is offered.
        float* value;
        const Row<float>* row;
    };
    Frequency frequencyInUse()
    {
        // The two availability sets set in limitFrequencies are disjoint (3..10 and 15 against 11
        // and 12), so at most one of these branches can match.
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
        // Only the enabled flag depends on the product type. The constraint is appended in every
        // case, so the value is limited even where it cannot be edited.
        p.patientType.enabled = productType != 3;
        append(p.patientType, rule(causes.DeviceProductType, rules::patientTypeByProductType, productType));
        reapply(v.patientType, p.patientType, s.PatientType);
    }

    // A list that takes several constraints gets room for all of them first,
    // so that it is allocated once.
    void limitTherapyMode()
    {
        // Three is the largest number of constraints appended below.
        p.therapyMode.constraints.reserve(3);
        append(p.therapyMode, rule(causes.DeviceProductType, rules::therapyModeByProductType, productType));
        append(p.therapyMode,
               rule(causeOf(causes.HoseSystem, s.HoseSystem), rules::therapyModeByHoseSystem, v.hoseSystem));
        // The patient-type rule applies only when the hose is 0.
        if (hose() == 0) {
            append(p.therapyMode,
                   rule(causeOf(causes.PatientType, s.PatientType), rules::therapyModeByPatientType, v.patientType));
        }
        reapply(v.therapyMode, p.therapyMode, s.TherapyMode);
        // Computed after the reapply so the bit reflects the final mode. Example: mode 5 gives 32.
        modeBit = mode() >= 0 && mode() < 32 ? 1u << mode() : 0u;
    }

    // Limited in every mode, also where it is not offered.
    void limitApneaAlarm()
    {
        // Available in every listed mode, but the constraint is appended whatever the result.
        p.alarmLimitApnea.available = modeIn(modes({2, 3, 5, 6, 7, 9, 11, 12, 13, 14, 15}));
        append(p.alarmLimitApnea,
               rule(causeOf(causes.TherapyMode, s.TherapyMode), rules::apneaByTherapyMode, v.therapyMode));
        reapply(v.alarmLimitApnea, p.alarmLimitApnea, s.AlarmLimitApnea);
    }

    // An upper alarm limit at or above the lower one.
    Constraint<float> atOrAboveLowerLimit(const CauseNames& shared, const Row<float>& lowerRow, float lower) const
    {
        // Captures the lower limit's value now, so the lower limit must already be final when this
        // is called.
        return rule(causeOf(shared, lowerRow), rules::alarmLimitPair, lower);
    }

    // In every mode.
    void pairCO2AndFiO2Alarms()
    {
        // Nothing in this file limits the low CO2, FiO2, pulse or SpO2 limits, so their fitted
        // values are already final here.
        append(p.alarmLimitCO2High, atOrAboveLowerLimit(causes.AlarmLimitCO2Low, s.AlarmLimitCO2Low, v.alarmLimitCO2Low));
        reapply(v.alarmLimitCO2High, p.alarmLimitCO2High, s.AlarmLimitCO2High);
        append(p.alarmLimitFiO2High, atOrAboveLowerLimit(causes.AlarmLimitFiO2Low, s.AlarmLimitFiO2Low, v.alarmLimitFiO2Low));
        reapply(v.alarmLimitFiO2High, p.alarmLimitFiO2High, s.AlarmLimitFiO2High);
    }

    void limitFrequencyAlarms()
    {
        // The high limit shares the low limit's availability. When neither is offered, neither
        // gets a constraint.
        p.alarmLimitFrequencyLow.available = modeIn(modes({2, 3, 5, 6, 7, 9, 11, 12, 15}));
        p.alarmLimitFrequencyHigh.available = p.alarmLimitFrequencyLow.available;
        if (!p.alarmLimitFrequencyLow.available) {
            return;
        }
        const auto byPatient =
            rule(causeOf(causes.PatientType, s.PatientType), rules::frequencyAlarmByPatientType, v.patientType);
        // The low limit is reapplied before the high limit's pairing captures it. Reversing these
        // steps would pair the high limit with an unlimited low value.
        p.alarmLimitFrequencyHigh.constraints.reserve(2);
        append(p.alarmLimitFrequencyLow, byPatient);
        reapply(v.alarmLimitFrequencyLow, p.alarmLimitFrequencyLow, s.AlarmLimitFrequencyLow);
        append(p.alarmLimitFrequencyHigh, byPatient);
        append(p.alarmLimitFrequencyHigh, atOrAboveLowerLimit(causes.AlarmLimitFrequencyLow, s.AlarmLimitFrequencyLow,
                                                              v.alarmLimitFrequencyLow));
        reapply(v.alarmLimitFrequencyHigh, p.alarmLimitFrequencyHigh, s.AlarmLimitFrequencyHigh);
    }

    // Availability only; no constraint is added.
    void offerLeakageAlarm() { p.alarmLimitLeakageHigh.available = modeIn(modes({0, 2, 3, 4, 5, 6, 7, 8, 15})); }

    void pairMinuteVolumeAlarms()
    {
        p.alarmLimitMinuteVolumeLow.available = modeIn(ventilatedModes);
        p.alarmLimitMinuteVolumeHigh.available = p.alarmLimitMinuteVolumeLow.available;
        // Only the high limit gets a constraint. The low limit keeps its fitted value.
        if (p.alarmLimitMinuteVolumeHigh.available) {
            append(p.alarmLimitMinuteVolumeHigh,
                   atOrAboveLowerLimit(causes.AlarmLimitMinuteVolumeLow, s.AlarmLimitMinuteVolumeLow,
                                       v.alarmLimitMinuteVolumeLow));
            reapply(v.alarmLimitMinuteVolumeHigh, p.alarmLimitMinuteVolumeHigh, s.AlarmLimitMinuteVolumeHigh);
        }
    }

    // The hose's ceiling of ipap, which ipapMaxVtc shares.
    Constraint<float> ipapByHose() const
    {
        // Built fresh on each call, so ipap and ipapMaxVtc each get their own copy.
        return rule(causeOf(causes.HoseSystem, s.HoseSystem), rules::ipapByHoseSystem, v.hoseSystem);
    }

    void limitIpap()
    {
        // ipap is limited only where it is offered, so later steps test p.ipap.available before
        // capturing it.
        p.ipap.available = modeIn(modes({2, 3, 4, 6, 7, 8, 11, 13, 14}));
        if (p.ipap.available) {
            append(p.ipap, ipapByHose());
            reapply(v.ipap, p.ipap, s.Ipap);
        }
    }

    // The upper limit is refitted before the lower one captures it; its last
    // constraint only takes part in acceptance.
    void limitPressureAlarms()
    {
        p.alarmLimitPressureHigh.available = modeIn(ventilatedModes);
        p.alarmLimitPressureLow.available = p.alarmLimitPressureHigh.available;
        if (!p.alarmLimitPressureHigh.available) {
            return;
        }
        // High takes up to three constraints: the hose rule, the ipap rule and the low pairing.
        // Low takes two.
        p.alarmLimitPressureHigh.constraints.reserve(3);
        p.alarmLimitPressureLow.constraints.reserve(2);
        append(p.alarmLimitPressureHigh,
               rule(causeOf(causes.HoseSystem, s.HoseSystem), rules::pressureHighByHoseSystem, v.hoseSystem));
        // The high limit must stay at or above ipap only where ipap is offered.
        if (p.ipap.available) {
            append(p.alarmLimitPressureHigh, atOrAboveLowerLimit(causes.Ipap, s.Ipap, v.ipap));
        }
        reapply(v.alarmLimitPressureHigh, p.alarmLimitPressureHigh, s.AlarmLimitPressureHigh);
        // The low limit captures the high limit only after the high limit has been reapplied just
        // above.
        append(p.alarmLimitPressureLow,
               rule(causeOf(causes.HoseSystem, s.HoseSystem), rules::pressureLowByHoseSystem, v.hoseSystem));
        append(p.alarmLimitPressureLow, rule(causeOf(causes.AlarmLimitPressureHigh, s.AlarmLimitPressureHigh),
                                             rules::pressureLowByPressureHigh, v.alarmLimitPressureHigh));
        reapply(v.alarmLimitPressureLow, p.alarmLimitPressureLow, s.AlarmLimitPressureLow);
        // Appended after the high value's last reapply, so it changes nothing in this computation.
        append(p.alarmLimitPressureHigh,
               atOrAboveLowerLimit(causes.AlarmLimitPressureLow, s.AlarmLimitPressureLow, v.alarmLimitPressureLow));
    }

    // In every mode.
    void pairPulseAndSpO2Alarms()
    {
        // Same pattern as pairCO2AndFiO2Alarms, with the lower values taken as already final.
        append(p.alarmLimitPulseHigh,
               atOrAboveLowerLimit(causes.AlarmLimitPulseLow, s.AlarmLimitPulseLow, v.alarmLimitPulseLow));
        reapply(v.alarmLimitPulseHigh, p.alarmLimitPulseHigh, s.AlarmLimitPulseHigh);
        append(p.alarmLimitSpO2High,
               atOrAboveLowerLimit(causes.AlarmLimitSpO2Low, s.AlarmLimitSpO2Low, v.alarmLimitSpO2Low));
        reapply(v.alarmLimitSpO2High, p.alarmLimitSpO2High, s.AlarmLimitSpO2High);
    }

    void limitVolumeAlarms()
    {
        p.alarmLimitVolumeLow.available = modeIn(ventilatedModes);
        p.alarmLimitVolumeHigh.available = p.alarmLimitVolumeLow.available;
        if (!p.alarmLimitVolumeLow.available) {
            return;
        }
        const auto byPatient =
            rule(causeOf(causes.PatientType, s.PatientType), rules::volumeAlarmByPatientType, v.patientType);
        // Same order as the frequency alarms: the low limit is reapplied before the high limit
        // captures it.
        p.alarmLimitVolumeHigh.constraints.reserve(2);
        append(p.alarmLimitVolumeLow, byPatient);
        reapply(v.alarmLimitVolumeLow, p.alarmLimitVolumeLow, s.AlarmLimitVolumeLow);
        append(p.alarmLimitVolumeHigh, byPatient);
        append(p.alarmLimitVolumeHigh,
               atOrAboveLowerLimit(causes.AlarmLimitVolumeLow, s.AlarmLimitVolumeLow, v.alarmLimitVolumeLow));
        reapply(v.alarmLimitVolumeHigh, p.alarmLimitVolumeHigh, s.AlarmLimitVolumeHigh);
    }

    void offerModeSwitches()
    {
        // Availability only. It must run before limitEpapMin, limitFrequencies and
        // limitInspirationTimes, which read p.autoF.available and autoFOn.
        p.alarmLimitVolumeLowMpvvEnabled.available = mode() == 14;
        p.autoF.available = mode() == 5 || mode() == 15;
        p.cpap.available = mode() == 0;
    }

    void limitEpap()
    {
        // Modes 2, 3 and 4, plus 6 through 12.
        p.epap.available = modeIn(modes({2, 3, 4}) | modeRange(6, 12));
        if (!p.epap.available) {
            return;
        }
        // Room for the hose rule plus at most one of the two ipap rules.
        p.epap.constraints.reserve(2);
        append(p.epap, rule(causeOf(causes.HoseSystem, s.HoseSystem), rules::epapByHoseSystem, v.hoseSystem));
        // Without ipap, or on a hose other than 0, 1 or 2, only the hose rule applies.
        if (p.ipap.available && hose() == 0) {
            append(p.epap, rule(causeOf(causes.Ipap, s.Ipap), rules::epapByIpapOnHose0, v.ipap));
        } else if (p.ipap.available && hose1Or2()) {
            append(p.epap, rule(causeOf(causes.Ipap, s.Ipap), rules::epapByIpapOnHose1Or2, v.ipap));
        }
        reapply(v.epap, p.epap, s.Epap);
    }

    void limitEpapMin()
    {
        // Offered in modes 5 and 15. Only epapMin is limited, to at most epapMax; epapMax itself
        // gets no rule here.
        p.epapMax.available = mode() == 5 || mode() == 15;
        p.epapMin.available = p.epapMax.available;
        if (p.epapMin.available) {
            append(p.epapMin, rule(causeOf(causes.EpapMax, s.EpapMax), rules::atMost, v.epapMax));
            reapply(v.epapMin, p.epapMin, s.EpapMin);
        }
    }

    void offerExpirationSettings()
    {
        // Needs hose 0 and a mode in 2..8 or 15.
        p.expRamp.available = hose() == 0 && modeIn(modeRange(2, 8) | modes({15}));
        // Mode 0 counts only with hose 1 or 2.
        p.expTriggerSensitivity.available = modeIn(modes({2, 3, 5, 6, 11, 12, 15})) || (mode() == 0 && hose1Or2());
    }

    void limitFrequencies()
    {
        // Hidden while autoF is on, so it must run after offerModeSwitches.
        p.frequency.available = modeIn(modeRange(3, 10) | modes({15})) && !autoFOn();
        p.frequencySimv.available = mode() == 11 || mode() == 12;
        if (!p.frequency.available && !p.frequencySimv.available) {
            return;
        }
        // Built only when at least one frequency is offered, then copied into each of them.
        const auto byPatient =
            rule(causeOf(causes.PatientType, s.PatientType), rules::frequencyByPatientType, v.patientType);
        if (p.frequency.available) {
            append(p.frequency, byPatient);
            reapply(v.frequency, p.frequency, s.Frequency);
        }
        if (p.frequencySimv.available) {
            append(p.frequencySimv, byPatient);
            reapply(v.frequencySimv, p.frequencySimv, s.FrequencySimv);
        }
    }

    // ti, the tiMin..tiMax pair and tiTimed share one patient-type rule.
    void limitInspirationTimes()
    {
        // Built before any availability check, then copied into ti, tiMax, tiMin and tiTimed as
        // each one turns out to be offered.
        const auto byPatient =
            rule(causeOf(causes.PatientType, s.PatientType), rules::inspirationTimeByPatientType, v.patientType);
        // Mode 4 and modes 7 through 13.
        p.ti.available = modeIn(modes({4}) | modeRange(7, 13));
        if (p.ti.available) {
            append(p.ti, byPatient);
            reapply(v.ti, p.ti, s.Ti);
        }
        p.tiMax.available = modeIn(modes({2, 3, 5, 6, 11, 12, 15}));
        p.tiMin.available = p.tiMax.available;
        if (p.tiMax.available) {
            append(p.tiMax, byPatient);
            reapply(v.tiMax, p.tiMax, s.TiMax);
            p.tiMin.constraints.reserve(2);
            append(p.tiMin, byPatient);
            // The autoF rule depends on autoF being offered (modes 5 and 15), not on it being on.
            // The rule receives autoF's value.
            if (p.autoF.available) {
                append(p.tiMin, rule(causeOf(causes.AutoF, s.AutoF), rules::tiMinByAutoF, v.autoF));
            }
            reapply(v.tiMin, p.tiMin, s.TiMin);
            // Neither constraint list relates tiMin to tiMax, so the pair is reconciled here,
            // after both have been reapplied.
            keepTiMinAtOrBelowTiMax();
        }
        p.tiTimed.available = modeIn(modes({3, 5, 6, 15}));
        // enabled and available are set independently: while autoF is on, tiTimed can still be
        // shown but not edited.
        p.tiTimed.enabled = !autoFOn();
        if (p.tiTimed.available) {
            p.tiTimed.constraints.reserve(2);
            append(p.tiTimed, byPatient);
            if (p.autoF.available) {
                append(p.tiTimed, rule(causeOf(causes.AutoF, s.AutoF), rules::tiTimedByAutoF, v.autoF));
            }
            reapply(v.tiTimed, p.tiTimed, s.TiTimed);
        }
    }

    // The one of the pair that the change did not touch gives way.
    void keepTiMinAtOrBelowTiMax()
    {
        // Example: before, tiMin 0.5 and tiMax 1.0. A request for tiMax 0.4 leaves tiMin
        // unchanged, so tiMin moves to the TiMin grid value nearest 0.4. If both changed, tiMin
        // differs from current, so tiMax gives way instead.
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
        // Final from limitFrequencies and limitInspirationTimes on, so this step must follow both.
        const Frequency frequency = frequencyInUse();
        if (frequency.value == nullptr) {
            return;
        }
        struct Time {
            // A member pointer lets one loop read the same field from both v and current.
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
        // First pass. Each offered, changed time that exceeds the limit lowers f. f is updated
        // inside the loop, so later times are checked against the already lowered frequency.
        for (const auto& time : times) {
            const float t = v.*time.member;
            // A time equal to its previous value counts as untouched and never moves the
            // frequency.
            const bool changed = !(t == current.*time.member);
            if (time.properties.available && changed && static_cast<double>(t) > rules::inspirationTimeLimit(f)) {
                lowerToGrid(f, frequency.row->range, rules::frequencyLimit(t));
            }
        }
        // Second pass, against the final f. Any offered time still over the limit is cut to the
        // largest grid value at or below it, whether or not the change touched it.
        for (const auto& time : times) {
            float& t = v.*time.member;
            const double limit = rules::inspirationTimeLimit(f);
            if (time.properties.available && static_cast<double>(t) > limit) {
                lowerToGrid(t, time.row.range, static_cast<float>(limit));
                // Only tiMax has a partner. Cutting it can leave tiMin above it, so tiMin is moved
                // to the TiMin grid value nearest the new tiMax.
                if (time.member == &ProgramParameterValues::tiMax && p.tiMin.available && v.tiMin > v.tiMax) {
                    v.tiMin = nearest(s.TiMin.range, v.tiMax);
                }
            }
        }
    }

    void offerInspirationRamp() { p.inspRamp.available = modeIn(modeRange(2, 8) | modeRange(11, 15)); }

    // The trigger lockout fits in the breath period left after inspiration.
    void limitTriggerLockout()
    {
        // Mode 0 counts only with hose 1 or 2.
        p.inspTriggerLockoutTime.available =
            modeIn(modes({3, 5, 6, 7, 9}) | modeRange(11, 15)) || (mode() == 0 && hose1Or2());
        const Frequency frequency = frequencyInUse();
        // Without an offered frequency there is no breath period, so no constraint is appended and
        // the value stays as fitted.
        if (!p.inspTriggerLockoutTime.available || frequency.value == nullptr) {
            return;
        }
        // Example: a frequency of 15 gives 60 / 15 = 4.0 seconds.
        const float breathPeriod = static_cast<float>(60.0 / static_cast<double>(*frequency.value));
        const std::string& frequencyName = frequency.row->name;
        // Tells the two frequencies apart by comparing row addresses, and picks the matching
        // shared cause pairs.
        const bool simv = frequency.row == &s.FrequencySimv;
        const CauseNames& tiCauses = simv ? causes.TiAndFrequencySimv : causes.TiAndFrequency;
        const CauseNames& tiMaxCauses = simv ? causes.TiMaxAndFrequencySimv : causes.TiMaxAndFrequency;
        p.inspTriggerLockoutTime.constraints.reserve(2);
        // The lambda copies ti and the breath period as they stand after applyTimingLimits.
        if (p.ti.available) {
            append(p.inspTriggerLockoutTime,
                   Constraint<float>(causesOf(tiCauses, s.Ti.name, frequencyName),
                                     [ti = v.ti, breathPeriod](const float& value) {
                                         return rules::lockoutByInspirationTime(value, ti, breathPeriod);
                                     }));
        }
        if (p.tiMax.available) {
            append(p.inspTriggerLockoutTime,
                   Constraint<float>(causesOf(tiMaxCauses, s.TiMax.name, frequencyName),
                                     [tiMax = v.tiMax, breathPeriod](const float& value) {
                                         return rules::lockoutByInspirationTime(value, tiMax, breathPeriod);
                                     }));
        }
        reapply(v.inspTriggerLockoutTime, p.inspTriggerLockoutTime, s.InspTriggerLockoutTime);
    }

    void limitTriggerSensitivity()
    {
        p.inspTriggerSensitivity.available =
            modeIn(modes({2, 3, 5, 6, 7, 9}) | modeRange(11, 15)) || (mode() == 0 && hose1Or2());
        if (p.inspTriggerSensitivity.available) {
            // Captures the final therapy mode, then reapplies the sensitivity against it.
            append(p.inspTriggerSensitivity, rule(causeOf(causes.TherapyMode, s.TherapyMode),
                                                  rules::inspTriggerSensitivityByTherapyMode, v.therapyMode));
            reapply(v.inspTriggerSensitivity, p.inspTriggerSensitivity, s.InspTriggerSensitivity);
        }
    }

    // Volume-targeted control and, outside modes 5 and 15, its pressure ceiling.
    void limitVolumeTargetedControl()
    {
        // Modes 2 through 8, and 15.
        p.vtcEnabled.available = modeIn(modeRange(2, 8) | modes({15}));
        if (p.vtcEnabled.available) {
            p.vtcEnabled.constraints.reserve(2);
            // The epapMax and pinsp rule applies only in modes 5 and 15. The other rules depend on
            // ipap and the hose, as in limitEpap.
            if (mode() == 5 || mode() == 15) {
                append(p.vtcEnabled, Constraint<bool>(causesOf(causes.EpapMaxAndPinsp, s.EpapMax.name, s.Pinsp.name),
                                                      [epapMax = v.epapMax, pinsp = v.pinsp](const bool& value) {
                                                          return rules::vtcByEpapMaxAndPinsp(value, epapMax, pinsp);
                                                      }));
            }
            if (p.ipap.available && hose() == 0) {
                append(p.vtcEnabled, rule(causeOf(causes.Ipap, s.Ipap), rules::vtcByIpapOnHose0, v.ipap));
            } else if (p.ipap.available && hose1Or2()) {
                append(p.vtcEnabled, rule(causeOf(causes.Ipap, s.Ipap), rules::vtcByIpapOnHose1Or2, v.ipap));
            }
            reapply(v.vtcEnabled, p.vtcEnabled, s.VtcEnabled);
            // The switch can still be edited unless isExcluded reports that the appended
            // constraints rule out true.
            p.vtcEnabled.enabled = !::config::isExcluded(p.vtcEnabled.constraints, true);
        }
        // Read after vtcEnabled has been reapplied, so vtcOn reflects its final value.
        p.ipapMaxVtc.available = mode() != 5 && mode() != 15 && vtcOn();
        if (p.ipapMaxVtc.available) {
            p.ipapMaxVtc.constraints.reserve(2);
            append(p.ipapMaxVtc, ipapByHose());
            // Kept at or above ipap, in addition to the hose ceiling it shares with ipap.
            append(p.ipapMaxVtc, rule(causeOf(causes.Ipap, s.Ipap), rules::atLeast, v.ipap));
            reapply(v.ipapMaxVtc, p.ipapMaxVtc, s.IpapMaxVtc);
        }
    }

    // Inspiratory pressures below the ceiling that epapMax leaves.
    void limitInspiratoryPressures()
    {
        // pinspMaxVtc also needs vtcOn, which is final from limitVolumeTargetedControl on.
        p.pinsp.available = mode() == 5 || mode() == 15;
        p.pinspMaxVtc.available = p.pinsp.available && vtcOn();
        if (!p.pinsp.available) {
            return;
        }
        // Shared by pinsp and pinspMaxVtc. pinsp is reapplied before pinspMaxVtc captures it.
        const auto byEpapMax = rule(causeOf(causes.EpapMax, s.EpapMax), rules::pinspByEpapMax, v.epapMax);
        append(p.pinsp, byEpapMax);
        reapply(v.pinsp, p.pinsp, s.Pinsp);
        if (p.pinspMaxVtc.available) {
            p.pinspMaxVtc.constraints.reserve(2);
            append(p.pinspMaxVtc, byEpapMax);
            append(p.pinspMaxVtc, rule(causeOf(causes.Pinsp, s.Pinsp), rules::atLeast, v.pinsp));
            reapply(v.pinspMaxVtc, p.pinspMaxVtc, s.PinspMaxVtc);
        }
    }

    // In every mode.
    void cleanName()
    {
        // The constraint ignores every cause value and cleans the name only through
        // cleanProgramName.
        append(p.programName, Constraint<std::string>(causeOf(causes.ProgramName, s.ProgramName),
                                                      [](const std::string& name) { return cleanProgramName(name); }));
        reapply(v.programName, p.programName, s.ProgramName);
    }

    void limitPressureSupport()
    {
        // Offered only in modes 11 and 12.
        p.ps.available = mode() == 11 || mode() == 12;
        if (!p.ps.available) {
            return;
        }
        p.ps.constraints.reserve(2);
        append(p.ps, rule(causeOf(causes.HoseSystem, s.HoseSystem), rules::psByHoseSystem, v.hoseSystem));
        if (hose() == 0) {
            // epap is final from limitEpap on. On a hose other than 0, 1 or 2, only the hose rule
            // applies.
            append(p.ps, rule(causeOf(causes.Epap, s.Epap), rules::psByEpapOnHose0, v.epap));
        } else if (hose1Or2()) {
            append(p.ps, rule(causeOf(causes.Epap, s.Epap), rules::psByEpapOnHose1Or2, v.epap));
        }
        reapply(v.ps, p.ps, s.Ps);
    }

    // Availability only, from the final vtc state.
    void offerVtcRate() { p.rateVtc.available = vtcOn(); }

    // The soft-start pressures stay at or below epap and epapMin where those
    // are offered, the starting one at or below the final one.
    void limitSoftStart()
    {
        // Needs hose 0 and one of the soft-start modes. The five dependent settings are offered
        // only while soft start is on.
        p.softStartEnabled.available = hose() == 0 && modeIn(softStartAndStopModes);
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
        // softStartEpapMin is reapplied before softStartEpap captures it as its floor.
        addEpapCeilings(p.softStartEpapMin);
        reapply(v.softStartEpapMin, p.softStartEpapMin, s.SoftStartEpapMin);
        append(p.softStartEpap,
               rule(causeOf(causes.SoftStartEpapMin, s.SoftStartEpapMin), rules::atLeast, v.softStartEpapMin));
        addEpapCeilings(p.softStartEpap);
        reapply(v.softStartEpap, p.softStartEpap, s.SoftStartEpap);
        // Only the time gets a rule. softStartDeltaPinspSoft and softStartTimeMax keep their
        // fitted values.
        append(p.softStartTime,
               rule(causeOf(causes.SoftStartTimeMax, s.SoftStartTimeMax), rules::atMost, v.softStartTimeMax));
        reapply(v.softStartTime, p.softStartTime, s.SoftStartTime);
    }

    // epap (modes 2, 3, 4 and 6..12) and epapMin (modes 5 and 15) are offered in disjoint modes,
    // so at most one ceiling is appended.
    void addEpapCeilings(ParameterProperties<float>& properties) const
    {
        if (p.epap.available) {
            append(properties, rule(causeOf(causes.Epap, s.Epap), rules::atMost, v.epap));
        }
        if (p.epapMin.available) {
            append(properties, rule(causeOf(causes.EpapMin, s.EpapMin), rules::atMost, v.epapMin));
        }
    }

    void limitSoftStop()
    {
        // Same gate as soft start. Only softStopTime is limited, to at most softStopTimeMax.
        p.softStopEnabled.available = hose() == 0 && modeIn(softStartAndStopModes);
        const bool on = isOn(v.softStopEnabled, p.softStopEnabled);
        p.softStopTime.available = on;
        p.softStopTimeMax.available = on;
        if (on) {
            append(p.softStopTime,
                   rule(causeOf(causes.SoftStopTimeMax, s.SoftStopTimeMax), rules::atMost, v.softStopTimeMax));
            reapply(v.softStopTime, p.softStopTime, s.SoftStopTime);
        }
    }

    void limitTargetFlow()
    {
        // Offered only in mode 1.
        p.targetFlowHft.available = mode() == 1;
        if (p.targetFlowHft.available) {
            append(p.targetFlowHft,
                   rule(causeOf(causes.PatientType, s.PatientType), rules::targetFlowByPatientType, v.patientType));
            reapply(v.targetFlowHft, p.targetFlowHft, s.TargetFlowHft);
        }
    }

    void limitTargetVolumes()
    {
        // targetVolume follows the mode, and targetVolumeVtc follows vtcOn. Each offered one gets
        // its own copy of the patient-type rule.
        p.targetVolume.available = modeIn(modes({9, 10, 12, 14}));
        p.targetVolumeVtc.available = vtcOn();
        if (!p.targetVolume.available && !p.targetVolumeVtc.available) {
            return;
        }
        const auto byPatient =
            rule(causeOf(causes.PatientType, s.PatientType), rules::targetVolumeByPatientType, v.patientType);
        if (p.targetVolume.available) {
            append(p.targetVolume, byPatient);
            reapply(v.targetVolume, p.targetVolume, s.TargetVolume);
        }
        if (p.targetVolumeVtc.available) {
            append(p.targetVolumeVtc, byPatient);
            reapply(v.targetVolumeVtc, p.targetVolumeVtc, s.TargetVolumeVtc);
        }
    }
};

} // namespace

// The previous device values are ignored: no device rule depends on what the change touched.
DeviceConfigurationState CalculateNewDeviceConfigurationState(const DeviceParameterValues& /*current*/,
                                                              const DeviceParameterValues& requested,
                                                              const TherapyParameterSpecification& specification,
                                                              const TherapyConfigurationContext& context)
{
    DeviceConfigurationState state;
    fitRequested(state, requested, specification);
    // productType is copied into the struct. The causes come from the single shared instance.
    DeviceRules rules{state.values, state.properties, specification, context.deviceProductType, sharedCauses()};
    rules.keepAlarmAtExpertLevel();
    rules.offerBluetooth();
    rules.clearSecondaryLanguageEqualToPrimary();
    return state;
}

// Unlike the device version, this one hands the previous values to the rules, for the
// inspiration-time steps.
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
    // Must come before every step that calls modeIn or mode, since it sets modeBit.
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
    // Settles autoF's availability before limitFrequencies and limitInspirationTimes read it.
    rules.offerModeSwitches();
    rules.limitEpap();
    rules.limitEpapMin();
    rules.offerExpirationSettings();
    rules.limitFrequencies();
    rules.limitInspirationTimes();
    // Runs after the frequencies and inspiration times are final, and before limitTriggerLockout
    // reads the frequency it may lower.
    rules.applyTimingLimits();
    rules.offerInspirationRamp();
    rules.limitTriggerLockout();
    rules.limitTriggerSensitivity();
    // Settles vtcOn before the steps that read it: inspiratory pressures, vtc rate and target
    // volumes.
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
