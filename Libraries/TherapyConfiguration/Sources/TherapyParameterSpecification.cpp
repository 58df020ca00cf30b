/*
 * Builds the table of every therapy parameter's row: its name, a number, its default, the range of
 * allowed values and pairs that show a value as off or auto. The constructor expands the parameter
 * list so that each member is set by the row function named by its id. Small helpers build the
 * sub-ranges a range is made of: float grids, single points, integer spans and one-value
 * enumeration codes. Where a default is written as OrbelUs(a).other(b), both of a and b lie on the
 * row's range.
 */
#include "TherapyConfiguration/TherapyParameterSpecification.h"

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace zelvo {
namespace config {

namespace {

using ::config::SpecialValue;
// Shorter name for the specification's row type, used by every row function below.
template <typename T>
using Row = TherapyParameterSpecification::Row<T>;
template <typename T>
using Default = ::config::ParameterDefault<T, TherapyConfigurationContext>;
using Grid = range::LinearRange<float>;

constexpr SpecialValue off = SpecialValue::Off;
constexpr SpecialValue automatic = SpecialValue::Auto;

// A float grid from min to max by the given step width, as Grid::fromInterval builds it.
Grid interval(float min, float max, float step)
{
    return Grid::fromInterval(min, max, step);
}

// A grid whose two ends are the same value with zero steps, so it holds that value alone; used for
// off and auto points kept apart from the main grids.
Grid single(float value)
{
    return Grid(value, value, 0);
}

// Unlike interval, the third argument counts steps between the ends rather than giving their
// width: ints(1, 4, 3) spans 1 to 4 in three steps, and ints(-1, -1, 0) is just -1.
range::LinearRange<int> ints(int min, int max, std::size_t steps)
{
    return range::LinearRange<int>(min, max, steps);
}

// Every code of an enumeration is a one-value sub-range of its own, in the
// order given.
template <typename E>
range::Range<E> codes(std::initializer_list<std::int32_t> list)
{
    // Duplicates are neither removed nor reordered, and the codes are cast without any check
    // against the enumeration.
    std::vector<range::LinearRange<E>> subRanges;
    subRanges.reserve(list.size());
    for (const auto value : list) {
        subRanges.emplace_back(static_cast<E>(value));
    }
    return range::Range<E>(std::move(subRanges));
}

// Every code from 0 through last, one sub-range each: codesUpTo<E>(4) gives the five codes 0 to 4;
// every call here passes a last of 0 or more.
template <typename E>
range::Range<E> codesUpTo(std::int32_t last)
{
    std::vector<range::LinearRange<E>> subRanges;
    subRanges.reserve(static_cast<std::size_t>(last) + 1);
    for (std::int32_t value = 0; value <= last; ++value) {
        subRanges.emplace_back(static_cast<E>(value));
    }
    return range::Range<E>(std::move(subRanges));
}

// An unchecked cast of a number to the enumeration, used for defaults and special values.
template <typename E>
constexpr E code(std::int32_t value)
{
    return static_cast<E>(value);
}

// Both flag values, false first.
range::Range<bool> flags()
{
    return {false, true};
}

// Grids shared by several rows.
range::Range<float> inspirationTimes()
{
    // A 0.05 grid up to 0.75, then a 0.1 grid from 0.8 to 4.0; shared by ti, tiMax and tiMin, and
    // copied by tiTimed.
    return {interval(0.2f, 0.75f, 0.05f), interval(0.8f, 4.0f, 0.1f)};
}

range::Range<float> volumes(float first)
{
    // A 5 grid from first to 95, then a 10 grid from 100 to 3000; only the target volume rows call
    // it, with 30, while the volume alarm limits spell out the same grids from 10.
    return {interval(first, 95.0f, 5.0f), interval(100.0f, 3000.0f, 10.0f)};
}

// One function per row, named by the parameter id; the name comes from the
// parameter list.
namespace rows {

// Device parameters.
Row<int> activeProgram(std::string name) { return {std::move(name), 0, 1, {ints(1, 4, 3)}, {}}; }
// The flag's false value is the one shown as off.
Row<bool> alarmVentilationSwitchedOffEnabled(std::string name) { return {std::move(name), 0, true, flags(), {{false, off}}}; }
Row<int> audioLevelAlarm(std::string name) { return {std::move(name), 0, 2, {ints(1, 4, 3)}, {}}; }
Row<int> audioLevelAlarmExpert(std::string name) { return {std::move(name), 0, 2, {ints(1, 4, 3)}, {}}; }
Row<bool> autoLockExpertAccess(std::string name) { return {std::move(name), 0, true, flags(), {}}; }
Row<bool> autoLockTouch(std::string name) { return {std::move(name), 0, false, flags(), {}}; }
Row<bool> bluetoothEnabled(std::string name) { return {std::move(name), 0, false, flags(), {}}; }
Row<zelvo::DisplayOrientationControl> displayOrientationControl(std::string name)
{
    using E = zelvo::DisplayOrientationControl;
    return {std::move(name), 0, code<E>(0), codes<E>({0, 1, 2}), {}};
}
Row<zelvo::BackgroundPicture> guiBackgroundPicture(std::string name)
{
    using E = zelvo::BackgroundPicture;
    // Code 0 is both the default and the value shown as off.
    return {std::move(name), 0, code<E>(0), codesUpTo<E>(4), {{code<E>(0), off}}};
}
Row<DateFormat> guiDateFormat(std::string name)
{
    // Both defaults passed through OrbelUs and other are codes within the range {0, 1}.
    return {std::move(name), 0, OrbelUs<DateFormat>(code<DateFormat>(1)).other(code<DateFormat>(0)),
            codes<DateFormat>({0, 1}), {}};
}
Row<Language> guiLanguagePrimary(std::string name)
{
    return {std::move(name), 0, code<Language>(0), codesUpTo<Language>(26), {}};
}
Row<Language> guiLanguageSecondary(std::string name)
{
    return {std::move(name), 0, code<Language>(0), codesUpTo<Language>(26), {{code<Language>(0), off}}};
}
Row<TimeFormat> guiTimeFormat(std::string name)
{
    return {std::move(name), 0, OrbelUs<TimeFormat>(code<TimeFormat>(1)).other(code<TimeFormat>(0)),
            codes<TimeFormat>({0, 1}), {}};
}
Row<zelvo::StatusControl> o2CellControl(std::string name)
{
    using E = zelvo::StatusControl;
    // The range holds only codes 1 and 2, so code 0 is never allowed; the default 1 is shown as
    // off.
    return {std::move(name), 0, code<E>(1), codes<E>({1, 2}), {{code<E>(1), off}}};
}
Row<bool> offlineMode(std::string name) { return {std::move(name), 0, false, flags(), {}}; }
Row<PressureUnit> pressureUnit(std::string name)
{
    // The codes keep the order given, 2, 1, 0, which is not ascending.
    return {std::move(name), 0, OrbelUs<PressureUnit>(code<PressureUnit>(2)).other(code<PressureUnit>(1)),
            codes<PressureUnit>({2, 1, 0}), {}};
}
Row<int> reminderFilterChangeInterval(std::string name)
{
    // Months 1 to 26 in steps of one, plus -1 as a sub-range of its own; the default -1 is shown
    // as off, so the reminder starts switched off.
    return {std::move(name), 21, -1, {ints(1, 26, 25), ints(-1, -1, 0)}, {{-1, off}}};
}
Row<int> reminderMaintenanceInterval(std::string name)
{
    // The same shape as the filter reminder, with 1 to 48.
    return {std::move(name), 22, -1, {ints(1, 48, 47), ints(-1, -1, 0)}, {{-1, off}}};
}
Row<zelvo::SystemInterfaceClient> systemInterfaceClient(std::string name)
{
    using E = zelvo::SystemInterfaceClient;
    // The codes are listed as 1 then 0, and 1 is the default.
    return {std::move(name), 0, code<E>(1), codes<E>({1, 0}), {}};
}

// Program parameters. A switched-off alarm limit (-1) is the last index of an
// upper limit and of the apnea limit, the first index of a lower limit.
Row<float> alarmLimitApnea(std::string name)
{
    // The two grids leave a gap: 5 to 60 by 5, then 90 to 1800 by 30, so a value between 60 and 90
    // is not on the range.
    return {std::move(name), 6, -1.0f, {interval(5.0f, 60.0f, 5.0f), interval(90.0f, 1800.0f, 30.0f), single(-1.0f)}, {{-1.0f, off}}};
}
Row<float> alarmLimitCO2High(std::string name)
{
    // High and low CO2 limits share the 0 to 20 grid, with the -1 point at opposite ends.
    return {std::move(name), 14, -1.0f, {interval(0.0f, 20.0f, 1.0f), single(-1.0f)}, {{-1.0f, off}}};
}
Row<float> alarmLimitCO2Low(std::string name)
{
    return {std::move(name), 14, -1.0f, {single(-1.0f), interval(0.0f, 20.0f, 1.0f)}, {{-1.0f, off}}};
}
Row<float> alarmLimitFiO2High(std::string name)
{
    return {std::move(name), 14, -1.0f, {interval(21.0f, 100.0f, 1.0f), single(-1.0f)}, {{-1.0f, off}}};
}
Row<float> alarmLimitFiO2Low(std::string name)
{
    return {std::move(name), 14, -1.0f, {single(-1.0f), interval(21.0f, 100.0f, 1.0f)}, {{-1.0f, off}}};
}
Row<float> alarmLimitFrequencyHigh(std::string name)
{
    return {std::move(name), 4, -1.0f, {interval(1.0f, 80.0f, 0.5f), single(-1.0f)}, {{-1.0f, off}}};
}
Row<float> alarmLimitFrequencyLow(std::string name)
{
    return {std::move(name), 4, -1.0f, {single(-1.0f), interval(1.0f, 80.0f, 0.5f)}, {{-1.0f, off}}};
}
Row<float> alarmLimitLeakageHigh(std::string name)
{
    return {std::move(name), 5, -1.0f, {interval(20.0f, 200.0f, 10.0f), single(-1.0f)}, {{-1.0f, off}}};
}
Row<float> alarmLimitMinuteVolumeHigh(std::string name)
{
    return {std::move(name), 5, -1.0f, {interval(0.1f, 40.0f, 0.1f), single(-1.0f)}, {{-1.0f, off}}};
}
Row<float> alarmLimitMinuteVolumeLow(std::string name)
{
    return {std::move(name), 5, -1.0f, {single(-1.0f), interval(0.1f, 40.0f, 0.1f)}, {{-1.0f, off}}};
}
Row<float> alarmLimitPressureHigh(std::string name)
{
    // The high pressure limit reaches 65, while the low one stops at 60.
    return {std::move(name), 1, -1.0f, {interval(6.0f, 65.0f, 0.2f), single(-1.0f)}, {{-1.0f, off}}};
}
Row<float> alarmLimitPressureLow(std::string name)
{
    return {std::move(name), 1, -1.0f, {single(-1.0f), interval(6.0f, 60.0f, 0.2f)}, {{-1.0f, off}}};
}
Row<float> alarmLimitPulseHigh(std::string name)
{
    // Unlike most pairs, the high and low pulse limits use different spans: 80 to 250 for the high
    // one, 30 to 150 for the low one.
    return {std::move(name), 15, -1.0f, {interval(80.0f, 250.0f, 1.0f), single(-1.0f)}, {{-1.0f, off}}};
}
Row<float> alarmLimitPulseLow(std::string name)
{
    return {std::move(name), 15, -1.0f, {single(-1.0f), interval(30.0f, 150.0f, 1.0f)}, {{-1.0f, off}}};
}
Row<float> alarmLimitSpO2High(std::string name)
{
    // The high SpO2 limit spans 90 to 100, while the low one spans 50 to 95.
    return {std::move(name), 14, -1.0f, {interval(90.0f, 100.0f, 1.0f), single(-1.0f)}, {{-1.0f, off}}};
}
Row<float> alarmLimitSpO2Low(std::string name)
{
    return {std::move(name), 14, -1.0f, {single(-1.0f), interval(50.0f, 95.0f, 1.0f)}, {{-1.0f, off}}};
}
Row<float> alarmLimitVolumeHigh(std::string name)
{
    // The same grids that volumes(10) would give, with the -1 point after them; the low limit
    // below puts it first.
    return {std::move(name), 3, -1.0f, {interval(10.0f, 95.0f, 5.0f), interval(100.0f, 3000.0f, 10.0f), single(-1.0f)},
            {{-1.0f, off}}};
}
Row<float> alarmLimitVolumeLow(std::string name)
{
    return {std::move(name), 3, -1.0f, {single(-1.0f), interval(10.0f, 95.0f, 5.0f), interval(100.0f, 3000.0f, 10.0f)},
            {{-1.0f, off}}};
}
// A false flag is shown as off.
Row<bool> alarmLimitVolumeLowMpvvEnabled(std::string name) { return {std::move(name), 0, false, flags(), {{false, off}}}; }
Row<bool> autoF(std::string name) { return {std::move(name), 0, true, flags(), {}}; }
Row<float> cpap(std::string name) { return {std::move(name), 1, 4.0f, {interval(4.0f, 20.0f, 0.2f)}, {}}; }
// Ten to 100 in nine steps, so steps of 10.
Row<int> displayBrightness(std::string name) { return {std::move(name), 14, 50, {ints(10, 100, 9)}, {}}; }
Row<float> epap(std::string name)
{
    // Zero is a separate point shown as off, below a grid that starts at 2; the default 4 lies on
    // that grid.
    return {std::move(name), 1, 4.0f, {single(0.0f), interval(2.0f, 25.0f, 0.2f)}, {{0.0f, off}}};
}
Row<float> epapMax(std::string name)
{
    return {std::move(name), 1, OrbelUs<float>(10.0f).other(4.0f), {interval(4.0f, 20.0f, 0.2f)}, {}};
}
Row<float> epapMin(std::string name)
{
    return {std::move(name), 1, OrbelUs<float>(5.0f).other(4.0f), {interval(4.0f, 20.0f, 0.2f)}, {}};
}
Row<zelvo::ExpRamp> expRamp(std::string name)
{
    using E = zelvo::ExpRamp;
    return {std::move(name), 0, OrbelUs<E>(code<E>(3)).other(code<E>(1)), codesUpTo<E>(3), {}};
}
Row<float> expTriggerSensitivity(std::string name)
{
    return {std::move(name), 14, OrbelUs<float>(50.0f).other(75.0f), {interval(5.0f, 95.0f, 5.0f)}, {}};
}
Row<float> frequency(std::string name) { return {std::move(name), 4, 14.0f, {interval(2.0f, 80.0f, 0.5f)}, {}}; }
Row<float> frequencySimv(std::string name) { return {std::move(name), 4, 14.0f, {interval(1.0f, 80.0f, 0.5f)}, {}}; }
Row<zelvo::HoseSystem> hoseSystem(std::string name)
{
    using E = zelvo::HoseSystem;
    return {std::move(name), 0, OrbelUs<E>(code<E>(0)).other(code<E>(1)), codesUpTo<E>(2), {}};
}
Row<zelvo::InspRamp> inspRamp(std::string name)
{
    using E = zelvo::InspRamp;
    return {std::move(name), 0, OrbelUs<E>(code<E>(0)).other(code<E>(1)), codesUpTo<E>(3), {}};
}
Row<float> inspTriggerLockoutTime(std::string name)
{
    // Zero is shown as off, followed by the inspiration time grids, except that the coarse grid
    // runs to 5.0 rather than 4.0.
    return {std::move(name), 6, OrbelUs<float>(0.5f).other(0.7f),
            {single(0.0f), interval(0.2f, 0.75f, 0.05f), interval(0.8f, 5.0f, 0.1f)}, {{0.0f, off}}};
}
Row<zelvo::TriggerSensitivityInsp> inspTriggerSensitivity(std::string name)
{
    using E = zelvo::TriggerSensitivityInsp;
    // Code 0 is shown as automatic and lies on the range 0 to 10.
    return {std::move(name), 0, OrbelUs<E>(code<E>(0)).other(code<E>(4)), codesUpTo<E>(10), {{code<E>(0), automatic}}};
}
Row<float> ipap(std::string name) { return {std::move(name), 1, 10.0f, {interval(4.0f, 60.0f, 0.2f)}, {}}; }
Row<float> ipapMaxVtc(std::string name) { return {std::move(name), 1, 15.0f, {interval(4.0f, 60.0f, 0.2f)}, {}}; }
Row<zelvo::PatientType> patientType(std::string name)
{
    using E = zelvo::PatientType;
    return {std::move(name), 0, code<E>(0), codes<E>({0, 1}), {}};
}
Row<float> pinsp(std::string name)
{
    return {std::move(name), 1, OrbelUs<float>(5.0f).other(6.0f), {interval(0.0f, 46.0f, 0.2f)}, {}};
}
Row<float> pinspMaxVtc(std::string name)
{
    return {std::move(name), 1, OrbelUs<float>(20.0f).other(11.0f), {interval(0.0f, 46.0f, 0.2f)}, {}};
}
Row<bool> programEnabled(std::string name)
{
    // The default is a function rather than a value, so each program's default comes from
    // programEnabled below with that program's index.
    return {std::move(name), 0, &TherapyParameterSpecification::programEnabled, flags(), {}};
}
Row<std::string> programName(std::string name)
{
    // Both the default and the only allowed value are an empty string.
    return {std::move(name), 0, std::string(), {std::string()}, {}};
}
Row<float> ps(std::string name) { return {std::move(name), 1, 8.0f, {interval(4.0f, 60.0f, 0.2f)}, {}}; }
Row<zelvo::RateVtc> rateVtc(std::string name)
{
    using E = zelvo::RateVtc;
    return {std::move(name), 0, OrbelUs<E>(code<E>(2)).other(code<E>(0)), codesUpTo<E>(2), {}};
}
Row<bool> softStartDeltaPinspSoft(std::string name) { return {std::move(name), 0, false, flags(), {}}; }
Row<bool> softStartEnabled(std::string name) { return {std::move(name), 0, false, flags(), {}}; }
Row<float> softStartEpap(std::string name) { return {std::move(name), 1, 4.0f, {interval(4.0f, 25.0f, 0.2f)}, {}}; }
Row<float> softStartEpapMin(std::string name) { return {std::move(name), 1, 4.0f, {interval(4.0f, 25.0f, 0.2f)}, {}}; }
Row<float> softStartTime(std::string name)
{
    // Zero is shown as off ahead of the 5 to 45 grid; the maximum row below has no zero point.
    return {std::move(name), 16, 0.0f, {single(0.0f), interval(5.0f, 45.0f, 5.0f)}, {{0.0f, off}}};
}
Row<float> softStartTimeMax(std::string name) { return {std::move(name), 16, 30.0f, {interval(5.0f, 45.0f, 5.0f)}, {}}; }
Row<bool> softStopEnabled(std::string name) { return {std::move(name), 0, false, flags(), {}}; }
Row<float> softStopTime(std::string name)
{
    // The same shape as softStartTime.
    return {std::move(name), 16, 0.0f, {single(0.0f), interval(5.0f, 45.0f, 5.0f)}, {{0.0f, off}}};
}
Row<float> softStopTimeMax(std::string name) { return {std::move(name), 16, 30.0f, {interval(5.0f, 45.0f, 5.0f)}, {}}; }
Row<float> targetFlowHft(std::string name) { return {std::move(name), 5, 25.0f, {interval(5.0f, 60.0f, 1.0f)}, {}}; }
Row<float> targetVolume(std::string name) { return {std::move(name), 3, 500.0f, volumes(30.0f), {}}; }
Row<float> targetVolumeVtc(std::string name) { return {std::move(name), 3, 500.0f, volumes(30.0f), {}}; }
Row<zelvo::TherapyMode> therapyMode(std::string name)
{
    using E = zelvo::TherapyMode;
    // Codes 0 to 15 are all allowed.
    return {std::move(name), 0, OrbelUs<E>(code<E>(15)).other(code<E>(6)), codesUpTo<E>(15), {}};
}
Row<float> ti(std::string name) { return {std::move(name), 6, 1.2f, inspirationTimes(), {}}; }
Row<float> tiMax(std::string name) { return {std::move(name), 6, OrbelUs<float>(2.0f).other(1.7f), inspirationTimes(), {}}; }
Row<float> tiMin(std::string name) { return {std::move(name), 6, OrbelUs<float>(0.7f).other(0.5f), inspirationTimes(), {}}; }
Row<float> tiTimed(std::string name)
{
    // Copies the shared inspiration grid and puts a zero point first, which is the default and is
    // shown as automatic.
    range::Range<float> grid = inspirationTimes();
    grid.ranges.insert(grid.ranges.begin(), single(0.0f));
    return {std::move(name), 6, 0.0f, std::move(grid), {{0.0f, automatic}}};
}
// A default of true through OrbelUs, with false as the other value.
Row<bool> vtcEnabled(std::string name) { return {std::move(name), 0, OrbelUs<bool>(true).other(false), flags(), {}}; }

} // namespace rows

} // namespace

TherapyParameterSpecification::TherapyParameterSpecification()
{
// Every parameter of both kinds is expanded, and each member is assigned the row function of its
// id, which gets the member's name as its text.
#define ZELVO_BUILD_ROW(id, Name, Type) Name = rows::id(#Name);
    ZELVO_THERAPY_PARAMETERS(ZELVO_BUILD_ROW, ZELVO_BUILD_ROW)
#undef ZELVO_BUILD_ROW
}

// The context is not read: only the program at index 0 defaults to enabled, and every other index
// defaults to disabled.
bool TherapyParameterSpecification::programEnabled(const TherapyConfigurationContext&, const unsigned& stateIndex)
{
    return stateIndex == 0;
}

} // namespace config
} // namespace zelvo
