// Exported statistic functions: the recording period, the selection of the
// evaluated period with its ten views, the best window of compliant days,
// statistic values by id, usage days, therapy periods and the configuration
// at the end of the selection.
#include "CallerBuffer.h"
#include "DllHandleImpl.h"
#include "DllHistory.h"
#include "ExportFrame.h"
#include "StatisticConversion.h"
#include "WystDll.h"

#include "Statistic/Samples.h"
#include "Statistic/Statistic.h"
#include "Statistic/StatisticJson.h"
#include "Storage/ClockChanges.h"
#include "Storage/Statistics/CounterDao.h"
#include "Storage/Statistics/DataRecordingDao.h"
#include "Storage/TimestampOffsetDao.h"
#include "Time/Checked.h"
#include "Utilities/Logger.h"
#include "Utilities/numeric_cast.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

using Instant = statistic::DateTime;
using statistic::Durations;
using statistic::Filter;
using statistic::Histograms;
using statistic::Period;
using statistic::Quantities;
using statistic::Scope;
using statistic::Statistic;
using statistic::TimeOfDay;
using View = statistic::Statistic::View;
using std::chrono::seconds;

// Hosts know the log lines by these signatures. The names start the line of a
// caught exception.
constexpr auto recordingPeriodRow =
    WYST_EXPORT_ROW("statistic_recordingPeriod", "bool statistic_recordingPeriod(DllHandle, DateTime*, DateTime*)",
                    nullptr, "unknown exception");
constexpr auto selectPeriodRow =
    WYST_EXPORT_ROW("statistic_selectPeriod",
                    "void statistic_selectPeriod(DllHandle, const DateTime*, const DateTime*)", nullptr,
                    "unknown exception");
constexpr auto bestCompliancePeriodRow = WYST_EXPORT_ROW(
    "Best therapy compliance period",
    "size_t statistic_bestCompliancePeriod(DllHandle, size_t, ComplianceOption, uint32_t, DateTime*, DateTime*)",
    nullptr, "unknown exception");
constexpr auto valueRow = WYST_EXPORT_ROW(
    "statistic_value",
    "bool statistic_value(DllHandle, Statistics, ProgramSelection, ComplianceOption, uint32_t, ValueVariant*)",
    "invalid input", "unknown exception");
constexpr auto usageDaysRow = WYST_EXPORT_ROW(
    "statistic_usageDays",
    "size_t statistic_usageDays(DllHandle, Statistics, ProgramSelection, ComplianceOption, uint32_t, char*, size_t)",
    "invalid input", "unknown exception");
constexpr auto therapyPeriodsRow =
    WYST_EXPORT_ROW("Therapy usage periods", "size_t statistic_therapyPeriods(DllHandle, char*, size_t)", nullptr,
                    "unknown exception");

constexpr auto configRow =
    WYST_EXPORT_ROW("statistic_config", "size_t statistic_config(DllHandle, DeviceProductType, char*, size_t)", nullptr,
                    "unknown exception");

constexpr std::size_t firstSelectedView = 5;
constexpr unsigned programCount = 4;

// Instants come from the host and from stored data: arithmetic on them is
// checked rather than allowed to wrap.
[[noreturn]] void throwOverflow(std::int64_t a, std::int64_t b)
{
    throw std::overflow_error("Adding " + std::to_string(b) + " to " + std::to_string(a) + " would overflow");
}

Instant shifted(const Instant& instant, const seconds& amount)
{
    if (const auto moved = rtc::checkedAdd(instant.timestamp(), amount)) {
        return Instant(*moved);
    }
    throwOverflow(instant.count(), amount.count());
}

// The instant of that date at that time of day, which may lie beyond the day.
Instant atTimeOfDay(const date::year_month_day& day, const TimeOfDay& time)
{
    return shifted(Instant(day, TimeOfDay(seconds(0))), time.to_duration());
}

// Whole minutes, rounded toward minus infinity.
template <typename Duration>
std::int64_t minutesOf(const Duration& duration)
{
    return date::floor<std::chrono::minutes>(duration).count();
}

// ---- Selection ----

// Which scopes a selection counts, by the time of day of its end: a midnight
// end counts every scope, a noon end those of firmware that cuts days at noon,
// any other end none.
Filter<Scope> dayBoundaryFilter(const Instant& end)
{
    const seconds time = end.time().to_duration();
    if (time == std::chrono::hours(12)) {
        return [](const Scope& scope) { return scope.version >= Version{1, 5, 2}; };
    }
    if (time == seconds(0)) {
        return {};
    }
    return [](const Scope&) { return false; };
}

// The recording, later end first, moved outwards onto the selected times of
// day: its end forward onto the end's time, its begin back onto the begin's.
Period<Instant> alignedRecording(const Period<Instant>& recording, const Instant& begin, const Instant& end)
{
    Period<Instant> aligned{recording.second, recording.first};
    seconds forward = end.time() - aligned.first.time();
    if (forward < seconds(0)) {
        forward += date::days(1);
    }
    aligned.first = shifted(aligned.first, forward);
    seconds backward = begin.time() - aligned.second.time();
    if (backward > seconds(0)) {
        backward -= date::days(1);
    }
    aligned.second = shifted(aligned.second, backward);
    return aligned;
}

// The ten views of a selection, built aside so that a failure leaves the
// handle's views as they were.
StatisticViews selectedViews(const statistic::Records& records, const Period<Instant>& recording,
                             const Instant& begin, const Instant& end)
{
    const Filter<Scope> boundary = dayBoundaryFilter(end);
    StatisticViews views = emptyStatisticViews({});
    const auto evaluate = [&](std::size_t first, const Period<Instant>& period) {
        views[first].reset(period, boundary);
        views[first].view(records);
        for (unsigned program = 1; program <= programCount; ++program) {
            views[first + program].reset(period, boundary & statistic::filter::program(program));
            views[first + program].view(records);
        }
    };
    evaluate(firstSelectedView, Period<Instant>{end, begin});
    evaluate(0, alignedRecording(recording, begin, end));
    return views;
}

// The selected view of a program selection: 0 all programs, 1 to 4 one.
const View& selectedView(const StatisticViews& views, ProgramSelection program)
{
    if (program > programCount) {
        throw std::out_of_range("Program selection " + std::to_string(program) +
                                " is neither 0 (all programs) nor a program from 1 to 4");
    }
    return views[firstSelectedView + program];
}

std::uint32_t dayCount(const View& view)
{
    // A view holds at most the model's day limit, far below 2^32.
    return static_cast<std::uint32_t>(view.dailyStatistic().size());
}

// Days of the view whose duration `id` is at least `minimum`.
std::int32_t daysForAvgUsage(const View& view, Durations id, const seconds& minimum)
{
    const Filter<Statistic> atLeast = statistic::filter::duration(id, minimum, seconds::max());
    return static_cast<std::int32_t>(
        std::count_if(view.dailyStatistic().begin(), view.dailyStatistic().end(), atLeast));
}

std::int32_t daysWithVomraUsage(const View& view, const seconds& minimum)
{
    return daysForAvgUsage(view, Durations::spO2SampleDuration, minimum);
}

seconds minutesToSeconds(std::uint32_t minutes)
{
    return std::chrono::minutes(minutes);
}

// ---- Configuration at the end of the selection ----

rtc::Timestamp wallClockTime(const Instant& instant)
{
    if (const auto time = rtc::checkedCast<std::chrono::nanoseconds>(instant.timestamp())) {
        return *time;
    }
    throw std::overflow_error("The instant " + std::to_string(instant.count()) + " s lies outside the device's time");
}

// ---- Values by id ----

enum ValueType : std::int32_t { doubleType = VALUE_VARIANT_DOUBLE, unsignedType = VALUE_VARIANT_UINT };

struct ValueKind {
    Statistics id;
    ValueType type;
    Unit unit;
};

constexpr std::array<ValueKind, 63> valueKinds{{
    {100, unsignedType, 24}, {101, unsignedType, 24}, {106, unsignedType, 24}, {110, unsignedType, 16},
    {114, unsignedType, 16}, {115, unsignedType, 16}, {204, doubleType, 14},   {205, doubleType, 14},
    {215, doubleType, 14},   {221, doubleType, 14},   {222, doubleType, 14},   {223, doubleType, 14},
    {224, doubleType, 14},   {233, doubleType, 14},   {234, doubleType, 14},   {235, doubleType, 14},
    {236, doubleType, 14},   {237, doubleType, 14},   {238, doubleType, 14},   {303, doubleType, 1},
    {304, doubleType, 1},    {327, doubleType, 5},    {329, unsignedType, 24}, {330, doubleType, 14},
    {331, doubleType, 4},    {342, doubleType, 14},   {343, doubleType, 3},    {344, doubleType, 5},
    {356, doubleType, 14},   {357, doubleType, 15},   {359, unsignedType, 24}, {360, doubleType, 14},
    {361, unsignedType, 24}, {362, doubleType, 14},   {366, doubleType, 6},    {367, doubleType, 6},
    {372, doubleType, 14},   {373, doubleType, 14},   {374, doubleType, 14},   {375, doubleType, 14},
    {381, doubleType, 14},   {382, doubleType, 14},   {383, doubleType, 14},   {384, doubleType, 5},
    {385, doubleType, 5},    {386, doubleType, 3},    {387, doubleType, 3},    {400, unsignedType, 20},
    {401, unsignedType, 20}, {403, unsignedType, 20}, {405, unsignedType, 20}, {504, unsignedType, 16},
    {506, unsignedType, 16}, {510, unsignedType, 16}, {511, unsignedType, 24}, {512, unsignedType, 24},
    {513, unsignedType, 24}, {516, unsignedType, 24}, {604, doubleType, 1},    {605, doubleType, 1},
    {606, doubleType, 1},    {607, doubleType, 1},    {703, doubleType, 14},
}};

const ValueKind* findValueKind(Statistics id)
{
    const auto found =
        std::find_if(valueKinds.begin(), valueKinds.end(), [id](const ValueKind& kind) { return kind.id == id; });
    return found == valueKinds.end() ? nullptr : &*found;
}

// What one statistic_value call computes from.
struct ValueInputs {
    const DllHandleImpl& handle;
    const View& selected;        // the program selection's view
    const Statistic& statistic;  // its whole statistic
    Durations compliance;        // the duration that counts as use
    std::uint32_t threshold;
};

std::uint32_t unsignedMinutes(const seconds& duration)
{
    return NUMERIC_CAST(std::uint32_t, minutesOf(duration));
}

// Samples of histogram `id` whose value passes `test`; one sample per second
// where the sum meets a duration.
template <typename Test>
std::uint32_t countSamples(const Statistic& statistic, Histograms id, Test test)
{
    std::uint32_t sum = 0;
    for (const auto& [value, multiplicity] : statistic.histogram(id).samples()) {
        if (test(value)) {
            sum += multiplicity; // counted modulo 2^32, as the device does
        }
    }
    return sum;
}

// Sample tests against the threshold, compared as a float.
auto belowThreshold(const ValueInputs& in)
{
    return [limit = static_cast<float>(in.threshold)](float value) { return value < limit; };
}
auto aboveThreshold(const ValueInputs& in)
{
    return [limit = static_cast<float>(in.threshold)](float value) { return value > limit; };
}

float percentileOf(const Statistic& statistic, Histograms id, std::uint32_t rank)
{
    return statistic::calculatePercentile(statistic.histogram(id).samples(), rank);
}

// Whole percent, halves away from zero.
double percent(float portion) { return static_cast<double>(std::round(portion * 100.0f)); }

template <typename Part, typename Whole>
double percentOf(const Part& part, const Whole& whole)
{
    return percent(statistic::calculatePortion(part, whole));
}

// One decimal, halves away from zero.
double oneDecimal(float value) { return std::round(static_cast<double>(value) * 10.0) / 10.0; }

double nearestWhole(float value) { return static_cast<double>(std::round(value)); }

// One sample per day of the view from sample(day), which may decline a day;
// a day without the data that sample() reads is skipped.
template <typename T, typename Sample>
statistic::Samples<T> perDay(const View& view, Sample sample)
{
    statistic::Samples<T> samples;
    for (const Statistic& day : view.dailyStatistic()) {
        try {
            if (const std::optional<T> value = sample(day)) {
                samples.insert(1, *value);
            }
        } catch (const std::out_of_range&) {
            // The day lacks a duration, quantity or histogram.
        }
    }
    return samples;
}

std::optional<std::uint32_t> dailyMinutesPercentile(const ValueInputs& in,
                                                    seconds (*daily)(const Statistic& day))
{
    const auto samples =
        perDay<seconds>(in.selected, [daily](const Statistic& day) { return std::optional(daily(day)); });
    return unsignedMinutes(statistic::calculatePercentile(samples, in.threshold));
}

std::optional<double> dailyPercentPercentile(const ValueInputs& in, std::optional<float> (*daily)(const Statistic& day))
{
    const auto samples = perDay<float>(in.selected, daily);
    return nearestWhole(statistic::calculatePercentile(samples, in.threshold));
}

bool pulseAbove90(float value) { return value > 90.0f; }
bool pulseBelow40(float value) { return value < 40.0f; }

template <bool (*Test)(float)>
seconds pulseSeconds(const Statistic& day)
{
    return seconds(countSamples(day, Histograms::pulse, Test));
}

template <bool (*Test)(float)>
std::optional<float> pulsePercentOfSpO2Time(const Statistic& day)
{
    const seconds measured = day.duration(Durations::spO2SampleDuration);
    if (measured.count() <= 0) {
        return std::nullopt;
    }
    return 100.0f * statistic::calculatePortion(pulseSeconds<Test>(day), measured);
}

template <Quantities Part, Quantities Whole>
std::optional<float> dailyQuantityPercent(const Statistic& day)
{
    return 100.0f * statistic::calculatePortion(day.quantity(Part), day.quantity(Whole));
}

std::optional<float> dailySharePercent(const Statistic& day)
{
    const seconds net = day.duration(Durations::netUsageDuration);
    if (net.count() <= 0) {
        return std::nullopt;
    }
    return 100.0f * statistic::calculatePortion(day.duration(Durations::shareDuration), net);
}

seconds dailyShare(const Statistic& day) { return day.duration(Durations::shareDuration); }

// Minutes per SpO2-measured day of the seconds that total() reads; nothing
// without such a day (then total() is not asked).
template <typename Total>
std::optional<std::uint32_t> perVomraDay(const ValueInputs& in, Total total)
{
    const std::int32_t days = daysWithVomraUsage(in.selected, seconds(60));
    if (days <= 0) {
        return std::nullopt;
    }
    return unsignedMinutes(seconds(static_cast<std::int64_t>(total()) / days));
}

std::uint32_t counterMinutes(const DllHandleImpl& handle)
{
    const std::chrono::nanoseconds counted(Storage::CounterDao(handle.connection).get(statistic::therapyTimeCounter));
    return NUMERIC_CAST(std::uint32_t, minutesOf(counted));
}

std::uint32_t recordingMinutes(const DllHandleImpl& handle)
{
    std::chrono::nanoseconds total(0);
    for (const Storage::DataRecordingDto& recording : Storage::DataRecordingDao(handle.connection).queryAll()) {
        if (recording.end) {
            const auto length = rtc::checkedSubtract(*recording.end, recording.begin);
            if (!length) {
                throw std::overflow_error(
                    "Recording length " + std::to_string(recording.end->time_since_epoch().count()) + " - " +
                    std::to_string(recording.begin.time_since_epoch().count()) + " would overflow");
            }
            const auto sum = rtc::checkedAdd(total, *length);
            if (!sum) {
                throwOverflow(total.count(), length->count());
            }
            total = *sum;
        }
    }
    return NUMERIC_CAST(std::uint32_t, minutesOf(total));
}

std::optional<std::uint32_t> unsignedValue(Statistics id, const ValueInputs& in)
{
    const Statistic& s = in.statistic;
    const View& whole = in.handle.statisticViews[0];
    const auto minutesOfDuration = [](const Statistic& from, Durations duration) {
        const std::optional<seconds> found = from.findDuration(duration);
        return found ? unsignedMinutes(*found) : 0U;
    };
    const auto below = belowThreshold(in);
    const auto above = aboveThreshold(in);
    switch (id) {
    case 100: {
        const std::uint32_t days = dayCount(in.selected);
        if (days == 0) {
            return std::nullopt;
        }
        const std::optional<seconds> used = s.findDuration(in.compliance);
        return used ? unsignedMinutes(*used / days) : 0U;
    }
    case 101: {
        const std::int32_t days = daysForAvgUsage(in.selected, in.compliance, seconds(60));
        if (days <= 0) {
            return std::nullopt;
        }
        return unsignedMinutes(s.duration(in.compliance) / days);
    }
    case 106: {
        const std::uint32_t days = dayCount(whole);
        if (days == 0) {
            return std::nullopt;
        }
        const std::optional<seconds> used = whole.statistic().findDuration(in.compliance);
        return used ? unsignedMinutes(*used / days) : 0U;
    }
    case 110:
    case 504:
        return minutesOfDuration(s, in.compliance);
    case 114:
        return counterMinutes(in.handle);
    case 115:
        return recordingMinutes(in.handle);
    case 329:
        return dailyMinutesPercentile(in, &dailyShare);
    case 359:
        return dailyMinutesPercentile(in, &pulseSeconds<pulseAbove90>);
    case 361:
        return dailyMinutesPercentile(in, &pulseSeconds<pulseBelow40>);
    case 400:
        return NUMERIC_CAST(std::uint32_t, daysForAvgUsage(in.selected, in.compliance, minutesToSeconds(in.threshold)));
    case 401:
        return NUMERIC_CAST(std::uint32_t, daysForAvgUsage(in.selected, in.compliance, seconds(60)));
    case 403:
        return dayCount(whole);
    case 405:
        return NUMERIC_CAST(std::uint32_t, daysWithVomraUsage(in.selected, seconds(60)));
    case 506:
        return minutesOfDuration(whole.statistic(), in.compliance);
    case 510:
        return minutesOfDuration(s, Durations::spO2SampleDuration);
    case 511:
        return perVomraDay(in, [&] { return countSamples(s, Histograms::spO2, below); });
    case 512:
        return perVomraDay(in, [&] { return countSamples(s, Histograms::pulse, above); });
    case 513:
        return perVomraDay(in, [&] { return countSamples(s, Histograms::pulse, below); });
    case 516:
        return perVomraDay(in, [&s] { return s.duration(Durations::spO2SampleDuration).count(); });
    default:
        throw std::logic_error("Statistic " + std::to_string(id) + " has no unsigned value");
    }
}

std::optional<double> doubleValue(Statistics id, const ValueInputs& in)
{
    const Statistic& s = in.statistic;
    const std::uint32_t rank = in.threshold;
    const auto below = belowThreshold(in);
    const auto above = aboveThreshold(in);
    const auto quantityPercent = [&s](Quantities part, Quantities base) {
        return percentOf(s.quantity(part), s.quantity(base));
    };
    // Share of the SpO2-measured time in which histogram `id` passed the test.
    const auto percentOfSpO2Time = [&s](Histograms histogram, auto test) -> std::optional<double> {
        const seconds measured = s.duration(Durations::spO2SampleDuration);
        if (measured.count() <= 0) {
            return std::nullopt;
        }
        return percentOf(seconds(countSamples(s, histogram, test)), measured);
    };
    const auto r1 = [&s, rank](Histograms histogram) { return oneDecimal(percentileOf(s, histogram, rank)); };
    switch (id) {
    case 204:
        return percentOf(static_cast<std::uint32_t>(
                             daysForAvgUsage(in.selected, in.compliance, minutesToSeconds(in.threshold))),
                         dayCount(in.selected));
    case 205:
        return percentOf(static_cast<std::uint32_t>(daysForAvgUsage(in.selected, in.compliance, seconds(60))),
                         dayCount(in.selected));
    case 215:
        return percentOf(s.duration(Durations::shareDuration), s.duration(Durations::netUsageDuration));
    case 221:
        return percentOfSpO2Time(Histograms::spO2, below);
    case 222:
        return percentOfSpO2Time(Histograms::pulse, above);
    case 223:
        return percentOfSpO2Time(Histograms::pulse, below);
    case 224:
        return percentOf(static_cast<std::uint32_t>(daysWithVomraUsage(in.selected, seconds(60))),
                         dayCount(in.selected));
    case 233:
        return quantityPercent(Quantities::partCountA, Quantities::baseCount);
    case 234:
        return quantityPercent(Quantities::partCountB, Quantities::baseCount);
    case 235:
        return quantityPercent(Quantities::partCountC, Quantities::baseCount);
    case 236:
        return quantityPercent(Quantities::secondPartCount, Quantities::secondBaseCount);
    case 237: {
        // The program's share of the compliance time of all programs.
        const seconds all = in.handle.statisticViews[firstSelectedView].statistic().duration(in.compliance);
        if (all.count() <= 0) {
            return std::nullopt;
        }
        const std::optional<seconds> own = s.findDuration(in.compliance);
        return own ? percentOf(*own, all) : 0.0;
    }
    case 238:
        return quantityPercent(Quantities::partCountD, Quantities::baseCount);
    case 303:
        return r1(Histograms::pressureSetpointInsp);
    case 304:
        return r1(Histograms::pressureSetpointExp);
    case 327:
        return r1(Histograms::flowLeakage);
    case 330:
        return dailyPercentPercentile(in, &dailySharePercent);
    case 331:
        return r1(Histograms::frequency);
    case 342:
        return r1(Histograms::ti2T);
    case 343:
        return r1(Histograms::volumeTidal);
    case 344:
        return r1(Histograms::minuteVolume);
    case 356:
        return nearestWhole(percentileOf(s, Histograms::spO2, rank));
    case 357:
        return r1(Histograms::pulse);
    case 360:
        return dailyPercentPercentile(in, &pulsePercentOfSpO2Time<pulseAbove90>);
    case 362:
        return dailyPercentPercentile(in, &pulsePercentOfSpO2Time<pulseBelow40>);
    case 366:
        return r1(Histograms::ti);
    case 367:
        return r1(Histograms::te);
    case 372:
        return dailyPercentPercentile(in, &dailyQuantityPercent<Quantities::partCountB, Quantities::baseCount>);
    case 373:
        return dailyPercentPercentile(in, &dailyQuantityPercent<Quantities::partCountA, Quantities::baseCount>);
    case 374:
        return dailyPercentPercentile(in, &dailyQuantityPercent<Quantities::partCountC, Quantities::baseCount>);
    case 375:
        return dailyPercentPercentile(
            in, &dailyQuantityPercent<Quantities::secondPartCount, Quantities::secondBaseCount>);
    case 381:
        return nearestWhole(percentileOf(s, Histograms::fiO2, rank));
    case 382:
        return nearestWhole(percentileOf(s, Histograms::etCO2, rank));
    case 383:
        return dailyPercentPercentile(in, &dailyQuantityPercent<Quantities::partCountD, Quantities::baseCount>);
    case 384:
        return r1(Histograms::minuteVolumeInsp);
    case 385:
        return r1(Histograms::minuteVolumeExp);
    case 386:
        return r1(Histograms::volumeTidalInsp);
    case 387:
        return r1(Histograms::volumeTidalExp);
    case 604:
        return oneDecimal(percentileOf(s, Histograms::pressureSetpointExp, 100));
    case 605:
        return oneDecimal(percentileOf(s, Histograms::pressureSetpointExp, 0));
    case 606:
        return oneDecimal(percentileOf(s, Histograms::pressureSetpointInsp, 100));
    case 607:
        return oneDecimal(percentileOf(s, Histograms::pressureSetpointInsp, 0));
    case 703:
        return nearestWhole(percentileOf(s, Histograms::spO2, 0));
    default:
        throw std::logic_error("Statistic " + std::to_string(id) + " has no double value");
    }
}

} // namespace

extern "C" {

WYST_API bool WYST_CALL statistic_recordingPeriod(DllHandle handle, DateTime* begin, DateTime* end)
{
    return wyst::withHandle<bool>(recordingPeriodRow, handle, begin != nullptr && end != nullptr, false,
                                  [begin, end](DllHandleImpl& impl) {
                                      const Period<Instant>& recording = impl.recordingPeriod;
                                      if (recording.first == recording.second) {
                                          return false;
                                      }
                                      *begin = to_api(recording.first);
                                      *end = to_api(recording.second);
                                      return true;
                                  });
}

WYST_API void WYST_CALL statistic_selectPeriod(DllHandle handle, const DateTime* begin, const DateTime* end)
{
    wyst::withHandle(selectPeriodRow, handle, begin != nullptr && end != nullptr, [begin, end](DllHandleImpl& impl) {
        StatisticViews views =
            selectedViews(impl.recordings, impl.recordingPeriod, from_api(*begin), from_api(*end));
        impl.statisticViews.swap(views);
    });
}

WYST_API size_t WYST_CALL statistic_bestCompliancePeriod(DllHandle handle, size_t days, ComplianceOption option,
                                                         uint32_t minutes, DateTime* begin, DateTime* end)
{
    return wyst::withHandle<size_t>(
        bestCompliancePeriodRow, handle, begin != nullptr && end != nullptr, 0, [&](DllHandleImpl& impl) -> size_t {
            WYST_LOG_EXPORT("TRACE", bestCompliancePeriodRow) << "Find best therapy compliance period";
            if constexpr (sizeof(size_t) > sizeof(std::uint32_t)) {
                if (days > std::numeric_limits<std::uint32_t>::max()) {
                    throw std::out_of_range("Window of " + std::to_string(days) +
                                            " days is longer than 4294967295 days");
                }
            }
            const Filter<Statistic> compliant =
                statistic::filter::duration(from_api(option), minutesToSeconds(minutes), seconds::max());
            const auto [window, count] = impl.statisticViews[firstSelectedView].bestOfDays(
                static_cast<std::uint32_t>(days), compliant);
            *begin = to_api(window.second);
            *end = to_api(window.first);
            return count;
        });
}

WYST_API bool WYST_CALL statistic_value(DllHandle handle, Statistics id, ProgramSelection program,
                                        ComplianceOption option, uint32_t threshold, ValueVariant* value)
{
    return wyst::withHandle<bool>(valueRow, handle, value != nullptr, false, [&](DllHandleImpl& impl) {
        if (!impl.connection) {
            wyst::logInvalidInput(valueRow);
            return false;
        }
        WYST_LOG_EXPORT("TRACE", valueRow) << "Calculate statistic ID " << id << " for program " << program
                                           << " with threshold " << threshold;
        try {
            const View& selected = selectedView(impl.statisticViews, program);
            const ValueKind* kind = findValueKind(id);
            if (kind == nullptr) {
                return false;
            }
            value->type = kind->type;
            value->unit = kind->unit;
            const ValueInputs inputs{impl, selected, selected.statistic(), from_api(option), threshold};
            if (kind->type == doubleType) {
                const std::optional<double> result = doubleValue(id, inputs);
                if (result) {
                    value->doubleValue = *result;
                }
                return result.has_value();
            }
            const std::optional<std::uint32_t> result = unsignedValue(id, inputs);
            if (result) {
                value->uintValue = *result;
            }
            return result.has_value();
        } catch (const std::exception& error) {
            WYST_LOG_EXPORT("ERROR", valueRow) << "Statistic for ID " << id << " threw exception: " << error.what();
        }
        return false;
    });
}

WYST_API size_t WYST_CALL statistic_usageDays(DllHandle handle, Statistics id, ProgramSelection program,
                                              ComplianceOption, uint32_t threshold, char* buffer, size_t size)
{
    return wyst::withHandle<size_t>(
        usageDaysRow, handle, buffer != nullptr && size != 0, 0, [&](DllHandleImpl& impl) -> size_t {
            WYST_LOG_EXPORT("TRACE", usageDaysRow) << "Calculating statistic days using ID " << id << " for program "
                                                   << program << " with threshold " << threshold;
            try {
                nlohmann::json answer = nlohmann::json::array();
                const View& selected = selectedView(impl.statisticViews, program);
                if (id != 510) {
                    WYST_LOG_EXPORT("ERROR", usageDaysRow) << "Unsupported ID " << id;
                    return 0;
                }
                const Filter<Statistic> measured = statistic::filter::duration(
                    Durations::spO2SampleDuration, minutesToSeconds(threshold), seconds::max());
                for (const Statistic& day : selected.dailyStatistic()) {
                    if (measured(day)) {
                        answer.push_back(day.period().second);
                    }
                }
                return export_json_to_buffer(handle, answer, buffer, size);
            } catch (const std::exception& error) {
                WYST_LOG_EXPORT("ERROR", usageDaysRow)
                    << "Used statistic days for ID " << id << " threw exception: " << error.what();
            }
            return 0;
        });
}

WYST_API size_t WYST_CALL statistic_therapyPeriods(DllHandle handle, char* buffer, size_t size)
{
    return wyst::withHandle<size_t>(
        therapyPeriodsRow, handle, buffer != nullptr && size != 0, 0, [&](DllHandleImpl& impl) {
            WYST_LOG_EXPORT("TRACE", therapyPeriodsRow) << "List therapy usage periods";
            nlohmann::json answer = nlohmann::json::array();
            for (unsigned program = 1; program <= programCount; ++program) {
                for (const Statistic& day : impl.statisticViews[program].dailyStatistic()) {
                    const Period<Instant>& bounds = day.period();
                    const Instant lo = std::min(bounds.first, bounds.second);
                    const Instant hi = std::max(bounds.first, bounds.second);
                    for (const Period<TimeOfDay>& therapy : day.therapies()) {
                        // A therapy belongs to the day's earlier date unless
                        // that puts it outside the day.
                        const Instant early = atTimeOfDay(bounds.second.date(), therapy.first);
                        const Instant begin = lo <= early && early <= hi
                                                   ? early
                                                   : atTimeOfDay(bounds.first.date(), therapy.first);
                        const auto duration =
                            rtc::checkedSubtract(therapy.second.to_duration(), therapy.first.to_duration());
                        if (!duration) {
                            throw std::overflow_error("Therapy length would overflow");
                        }
                        answer.push_back({{"begin", begin}, {"duration", duration->count()}, {"program", program}});
                    }
                }
            }
            return export_json_to_buffer(handle, answer, buffer, size);
        });
}

WYST_API size_t WYST_CALL statistic_config(DllHandle handle, DeviceProductType productType, char* buffer, size_t size)
{
    return wyst::withHandle<size_t>(configRow, handle, true, 0, [&](DllHandleImpl& impl) -> size_t {
        std::optional<Storage::ClockChanges> clock;
        if (impl.connection) {
            Storage::TimestampOffsetDao dao(impl.connection);
            clock = Storage::ClockChanges::read(dao);
        }
        // A selection beyond device time fails also without a database.
        const Period<Instant>& selected = impl.statisticViews[firstSelectedView].period();
        const rtc::Timestamp first = wallClockTime(selected.first);
        const rtc::Timestamp second = wallClockTime(selected.second);
        const std::optional<TickCount> tick = clock ? clock->tickBeforeEnd(first, second) : std::nullopt;
        if (!tick) {
            return 0;
        }
        return configurationAt(configRow, handle, *tick, productType, buffer, size);
    });
}

} // extern "C"
