/*
 * Computes catalogue values: a fixed table maps each numeric value id to a value type, a unit and
 * a function that turns ValueInputs into an Answer. ValueInputs binds a selection to one program's
 * view, a compliance duration id, a threshold and stored totals. Each row's function reads that
 * view's whole-period sums, its per-day sums or its histograms. A Checked lookup that fails passes
 * its missing() reason out unchanged, while a row returns an empty answer when its divisor (days
 * or measured time) is zero. valueCatalogue hands out the whole table and findValue picks one row
 * by id.
 */
#include "Statistic/Catalogue.h"

#include "Statistic/Samples.h"
#include "Utilities/numeric_cast.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace statistic {

namespace {

using std::chrono::seconds;
using H = Histograms;
using Q = Quantities;

// Whole minutes, rounded toward minus infinity, clamped to 32 bits with an
// ERROR line.
template <typename Duration>
double minutes(const Duration& duration)
{
    // The floor happens before the cast, so 119 s gives 1 minute and is returned as 1.0.
    return NUMERIC_CAST(std::uint32_t, date::floor<std::chrono::minutes>(duration).count());
}

// Minutes of a duration the statistic may lack: then 0.
double minutesOf(const Sums& sums, Durations id)
{
    const std::optional<seconds> found = sums.findDuration(id);
    return found ? minutes(*found) : 0.0;
}

std::uint32_t dayCount(const ProgramView& view)
{
    // A view holds at most maxDays days.
    return static_cast<std::uint32_t>(view.dayCount());
}

// Days whose duration `id` is at least `minimum`; a day without it has 0 s.
std::int32_t daysWithAtLeast(const ProgramView& view, Durations id, const seconds& minimum)
{
    // Each day of the view counts once, and a day that lacks the duration is compared as 0 s. With
    // a 60 s minimum, a day holding 59 s is not counted.
    std::int32_t count = 0;
    for (std::size_t d = 0; d < view.dayCount(); ++d) {
        count += view.day(d).findDuration(id).value_or(seconds(0)) >= minimum ? 1 : 0;
    }
    return count;
}

// The duration counted is the compliance id chosen by the caller, not a fixed one.
std::int32_t daysForAvgUsage(const ValueInputs& in, const seconds& minimum)
{
    return daysWithAtLeast(in.view, in.compliance, minimum);
}

// These days divide the per-day rows 511 to 516, and row 224 turns their count into a percentage
// of the view's days.
std::int32_t daysWithVomraUsage(const ValueInputs& in)
{
    return daysWithAtLeast(in.view, Durations::spO2SampleDuration, seconds(60));
}

// Whole percent, halves away from zero.
template <typename Part, typename Whole>
Answer percentOf(const Part& part, const Whole& whole)
{
    // A part or whole that findPortion cannot divide gives its missing reason instead of a number.
    const Checked<float> portion = findPortion(part, whole);
    if (!portion.ok()) {
        return portion.missing();
    }
    // A portion of 0.125 becomes 12.5 and rounds to 13.
    return static_cast<double>(std::round(*portion * 100.0f));
}

// One decimal, halves away from zero.
double oneDecimal(float value) { return std::round(static_cast<double>(value) * 10.0) / 10.0; }

double nearestWhole(float value) { return static_cast<double>(std::round(value)); }

const Sums& whole(const ValueInputs& in) { return in.view.whole(); }

// The rank goes to findPercentile unchanged: most rows pass the threshold, rows 604 to 607 pass
// 100 or 0, and row 703 passes 0.
Checked<float> percentile(const ValueInputs& in, Histograms id, std::uint32_t rank)
{
    const Checked<HistogramCounts> histogram = in.view.findHistogram(id);
    if (!histogram.ok()) {
        return histogram.missing();
    }
    return histogram->findPercentile(rank);
}

// The template argument picks the rounding, and a missing value keeps its reason.
template <double (*Round)(float)>
Answer rounded(const Checked<float>& value)
{
    if (!value.ok()) {
        return value.missing();
    }
    return Round(*value);
}

template <Histograms Id>
Answer oneDecimalPercentile(const ValueInputs& in)
{
    return rounded<&oneDecimal>(percentile(in, Id, in.threshold));
}

template <Histograms Id>
Answer wholePercentile(const ValueInputs& in)
{
    return rounded<&nearestWhole>(percentile(in, Id, in.threshold));
}

template <Histograms Id, std::uint32_t Rank>
Answer oneDecimalEnd(const ValueInputs& in)
{
    return rounded<&oneDecimal>(percentile(in, Id, Rank));
}

float threshold(const ValueInputs& in) { return static_cast<float>(in.threshold); }

// The member pointer selects countBelow or countAbove, and the threshold is compared as a float.
template <Histograms Id, std::uint32_t (HistogramCounts::*Count)(float) const>
Checked<std::uint32_t> samplesBeyond(const ValueInputs& in)
{
    const Checked<HistogramCounts> histogram = in.view.findHistogram(Id);
    if (!histogram.ok()) {
        return histogram.missing();
    }
    return ((*histogram).*Count)(threshold(in));
}

Checked<std::uint32_t> spO2Below(const ValueInputs& in)
{
    return samplesBeyond<H::spO2, &HistogramCounts::countBelow>(in);
}
Checked<std::uint32_t> pulseAbove(const ValueInputs& in)
{
    return samplesBeyond<H::pulse, &HistogramCounts::countAbove>(in);
}
Checked<std::uint32_t> pulseBelow(const ValueInputs& in)
{
    return samplesBeyond<H::pulse, &HistogramCounts::countBelow>(in);
}

// Share of the SpO2-measured time in which the samples passed: nothing
// without measured time.
template <Checked<std::uint32_t> (*Passed)(const ValueInputs&)>
Answer percentOfSpO2Time(const ValueInputs& in)
{
    // Measured time is looked up first, so a statistic lacking both reports the measured duration
    // as missing. A zero measured time gives an empty answer rather than a division.
    const Checked<seconds> measured = whole(in).duration(Durations::spO2SampleDuration);
    if (!measured.ok()) {
        return measured.missing();
    }
    if (*measured <= seconds(0)) {
        return std::nullopt;
    }
    const Checked<std::uint32_t> passed = Passed(in);
    if (!passed.ok()) {
        return passed.missing();
    }
    // Each passed sample counts as one second: 90 samples over 600 s measured gives 15%.
    return percentOf(seconds(*passed), *measured);
}

// Minutes per SpO2-measured day of the seconds that total() reads; nothing
// without such a day (then total() is not asked).
template <Checked<seconds> (*Total)(const ValueInputs&)>
Answer minutesPerVomraDay(const ValueInputs& in)
{
    // The days are counted before Total is called, so a view without such days never asks for the
    // total.
    const std::int32_t days = daysWithVomraUsage(in);
    if (days <= 0) {
        return std::nullopt;
    }
    const Checked<seconds> total = Total(in);
    if (!total.ok()) {
        return total.missing();
    }
    // The division of seconds by a day count truncates: 7201 s over 3 days gives 2400 s, which is
    // 40 minutes.
    return minutes(*total / days);
}

// One sample a second.
template <Checked<std::uint32_t> (*Count)(const ValueInputs&)>
Checked<seconds> samplesOf(const ValueInputs& in)
{
    const Checked<std::uint32_t> count = Count(in);
    if (!count.ok()) {
        return count.missing();
    }
    return seconds(*count);
}

Checked<seconds> spO2Seconds(const ValueInputs& in) { return whole(in).duration(Durations::spO2SampleDuration); }

// A share of two values of the whole period. The whole is looked up first:
// where both are missing, the answer has always named the whole.
template <typename Value, typename Read>
Answer percentOfWhole(Read read)
{
    // read(false) reads the base and read(true) reads the part, so a lambda passed here has to
    // keep that meaning of its flag.
    const Checked<Value> base = read(false);
    if (!base.ok()) {
        return base.missing();
    }
    const Checked<Value> part = read(true);
    if (!part.ok()) {
        return part.missing();
    }
    return percentOf(*part, *base);
}

template <Quantities Part, Quantities Base>
Answer quantityPercent(const ValueInputs& in)
{
    const Sums& s = whole(in);
    return percentOfWhole<std::uint32_t>([&s](bool part) { return s.quantity(part ? Part : Base); });
}

// The percentile at the threshold rank of one sample per day; a day that
// lacks what sample() reads, or that sample() declines, gives none.
template <typename T, typename Sample>
Checked<T> perDayPercentile(const ValueInputs& in, Sample sample)
{
    // Every day is visited. A missing lookup ends the whole percentile with its reason, while a
    // day that sample() declines is only left out of the values.
    std::vector<T> values;
    values.reserve(in.view.dayCount());
    for (std::size_t d = 0; d < in.view.dayCount(); ++d) {
        const Checked<std::optional<T>> value = sample(in.view.day(d));
        if (!value.ok()) {
            return value.missing();
        }
        if (*value) {
            values.push_back(**value);
        }
    }
    // The count must fit the 32-bit argument of findPercentileRanks.
    if (values.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw std::overflow_error("Too many days for a percentile");
    }
    const Checked<PercentileRanks> ranks = findPercentileRanks(static_cast<std::uint32_t>(values.size()), in.threshold);
    if (!ranks.ok()) {
        return ranks.missing();
    }
    const PercentileRanks& at = *ranks;
    // nth_element puts the low-rank value in place. When the high rank differs, the second
    // selection searches only the elements after it, which are already no smaller, so the low
    // value stays where it is. percentileMidpoint then combines the two.
    std::nth_element(values.begin(), values.begin() + at.low, values.end());
    const T low = values[at.low];
    if (at.high != at.low) {
        std::nth_element(values.begin() + at.low + 1, values.begin() + at.high, values.end());
    }
    return percentileMidpoint(low, values[at.high]);
}

template <Checked<std::optional<seconds>> (*Daily)(const Sums& day)>
Answer dailyMinutesPercentile(const ValueInputs& in)
{
    const Checked<seconds> value = perDayPercentile<seconds>(in, Daily);
    if (!value.ok()) {
        return value.missing();
    }
    return minutes(*value);
}

template <Checked<std::optional<float>> (*Daily)(const Sums& day)>
Answer dailyPercentPercentile(const ValueInputs& in)
{
    return rounded<&nearestWhole>(perDayPercentile<float>(in, Daily));
}

// A day without the share duration gives an empty optional and is skipped, not reported as
// missing.
Checked<std::optional<seconds>> dailyShare(const Sums& day) { return day.findDuration(Durations::shareDuration); }

// The pulse count is read only when the day holds a pulse histogram. Otherwise the day is
// declined.
std::optional<std::uint32_t> dailyPulseAbove90(const Sums& day)
{
    return day.hasHistogram(slot::pulse) ? std::optional<std::uint32_t>(day.pulseAbove90) : std::nullopt;
}

std::optional<std::uint32_t> dailyPulseBelow40(const Sums& day)
{
    return day.hasHistogram(slot::pulse) ? std::optional<std::uint32_t>(day.pulseBelow40) : std::nullopt;
}

template <std::optional<std::uint32_t> (*Count)(const Sums& day)>
Checked<std::optional<seconds>> dailyPulseSeconds(const Sums& day)
{
    // A count becomes seconds at one sample a second, so 120 samples give 120 s.
    const std::optional<std::uint32_t> count = Count(day);
    return count ? std::optional<seconds>(seconds(*count)) : std::nullopt;
}

// 100 times the portion, or why there is none.
template <typename Part, typename Whole>
Checked<std::optional<float>> dailyPercent(const Part& part, const Whole& whole)
{
    const Checked<float> portion = findPortion(part, whole);
    if (!portion.ok()) {
        return portion.missing();
    }
    return std::optional<float>(100.0f * *portion);
}

Checked<std::optional<float>> dailySharePercent(const Sums& day)
{
    // A day with no net usage, zero net usage or no share duration is skipped. Otherwise 1800 s of
    // share over 3600 s of net usage gives 50.
    const std::optional<seconds> net = day.findDuration(Durations::netUsageDuration);
    if (!net || *net <= seconds(0)) {
        return std::optional<float>();
    }
    const std::optional<seconds> share = day.findDuration(Durations::shareDuration);
    if (!share) {
        return std::optional<float>();
    }
    return dailyPercent(*share, *net);
}

template <std::optional<std::uint32_t> (*Count)(const Sums& day)>
Checked<std::optional<float>> dailyPulsePercentOfSpO2Time(const Sums& day)
{
    // Days without positive SpO2-measured time are skipped, so the percentage never divides by
    // zero seconds.
    const std::optional<seconds> measured = day.findDuration(Durations::spO2SampleDuration);
    if (!measured || *measured <= seconds(0)) {
        return std::optional<float>();
    }
    const std::optional<std::uint32_t> count = Count(day);
    if (!count) {
        return std::optional<float>();
    }
    return dailyPercent(seconds(*count), *measured);
}

template <Quantities Part, Quantities Base>
Checked<std::optional<float>> dailyQuantityPercent(const Sums& day)
{
    // Both quantities are looked up, and a day missing either one is skipped.
    const std::optional<std::uint32_t> part = day.findQuantity(Part);
    const std::optional<std::uint32_t> base = day.findQuantity(Base);
    if (!part || !base) {
        return std::optional<float>();
    }
    return dailyPercent(*part, *base);
}

// ---- the rows that do not fit one line ----

Answer averageMinutesPerDay(const ValueInputs& in)
{
    // Every day of the view divides the total, and a missing compliance duration counts as 0
    // minutes. For example, 9000 s over 5 days gives 1800 s, which is 30 minutes.
    const std::uint32_t days = dayCount(in.view);
    if (days == 0) {
        return std::nullopt;
    }
    const std::optional<seconds> used = whole(in).findDuration(in.compliance);
    return used ? minutes(*used / days) : 0.0;
}

Answer averageMinutesPerUsageDay(const ValueInputs& in)
{
    // Only days with at least a minute of compliance divide the total, and unlike
    // averageMinutesPerDay a missing compliance total is passed out as missing.
    const std::int32_t days = daysForAvgUsage(in, seconds(60));
    if (days <= 0) {
        return std::nullopt;
    }
    const Checked<seconds> used = whole(in).duration(in.compliance);
    if (!used.ok()) {
        return used.missing();
    }
    return minutes(*used / days);
}

Answer recordingMinutesPerDay(const ValueInputs& in)
{
    // Reads the recording's view of all programs, not the program view held in the inputs.
    const ProgramView& recording = in.selection.recording().all();
    const std::uint32_t days = dayCount(recording);
    if (days == 0) {
        return std::nullopt;
    }
    const std::optional<seconds> used = recording.whole().findDuration(in.compliance);
    return used ? minutes(*used / days) : 0.0;
}

Answer shareOfNetUsage(const ValueInputs& in)
{
    const Sums& s = whole(in);
    return percentOfWhole<seconds>(
        [&s](bool part) { return s.duration(part ? Durations::shareDuration : Durations::netUsageDuration); });
}

// The program's share of the compliance time of all programs.
Answer shareOfAllPrograms(const ValueInputs& in)
{
    // The divisor is the compliance time of all programs in the selection. A zero total gives an
    // empty answer, and a program lacking the duration gets 0%.
    const Checked<seconds> all = in.selection.selected().all().whole().duration(in.compliance);
    if (!all.ok()) {
        return all.missing();
    }
    if (*all <= seconds(0)) {
        return std::nullopt;
    }
    const std::optional<seconds> own = whole(in).findDuration(in.compliance);
    return own ? percentOf(*own, *all) : Answer(0.0);
}

template <typename Count>
Answer countAnswer(Count count)
{
    // Converts the signed day counts to the 32-bit unsigned answer type.
    return NUMERIC_CAST(std::uint32_t, count);
}

constexpr ValueType real = ValueType::real;
constexpr ValueType count = ValueType::count;
using U = Unit;

// Each row holds an id, a value type, a unit and the function computing it. findValue returns the
// first row whose id matches.
const std::array<CatalogueRow, catalogueSize> catalogue{{
    // Use of the therapy.
    {100, count, U::minutesPerDay, &averageMinutesPerDay},
    {101, count, U::minutesPerDay, &averageMinutesPerUsageDay},
    {106, count, U::minutesPerDay, &recordingMinutesPerDay},
    {110, count, U::minutes, [](const ValueInputs& in) -> Answer { return minutesOf(whole(in), in.compliance); }},
    {114, count, U::minutes,
     [](const ValueInputs& in) -> Answer { return minutes(in.stored.therapyTime()); }},
    {115, count, U::minutes,
     [](const ValueInputs& in) -> Answer { return minutes(in.stored.recorded()); }},
    {204, real, U::percent,
     [](const ValueInputs& in) -> Answer {
         // The threshold is read here as minutes of use per day, whereas the histogram rows read
         // it as a percentile rank or as a sample limit.
         return percentOf(static_cast<std::uint32_t>(daysForAvgUsage(in, std::chrono::minutes(in.threshold))),
                          dayCount(in.view));
     }},
    {205, real, U::percent,
     [](const ValueInputs& in) -> Answer {
         return percentOf(static_cast<std::uint32_t>(daysForAvgUsage(in, seconds(60))), dayCount(in.view));
     }},
    {215, real, U::percent, &shareOfNetUsage},
    // SpO2 and pulse against the threshold.
    {221, real, U::percent, &percentOfSpO2Time<&spO2Below>},
    {222, real, U::percent, &percentOfSpO2Time<&pulseAbove>},
    {223, real, U::percent, &percentOfSpO2Time<&pulseBelow>},
    {224, real, U::percent,
     [](const ValueInputs& in) -> Answer {
         return percentOf(static_cast<std::uint32_t>(daysWithVomraUsage(in)), dayCount(in.view));
     }},
    // Shares of the counted quantities.
    {233, real, U::percent, &quantityPercent<Q::partCountA, Q::baseCount>},
    {234, real, U::percent, &quantityPercent<Q::partCountB, Q::baseCount>},
    {235, real, U::percent, &quantityPercent<Q::partCountC, Q::baseCount>},
    {236, real, U::percent, &quantityPercent<Q::secondPartCount, Q::secondBaseCount>},
    {237, real, U::percent, &shareOfAllPrograms},
    {238, real, U::percent, &quantityPercent<Q::partCountD, Q::baseCount>},
    // Percentiles of the histograms at the threshold rank.
    {303, real, U::pressure, &oneDecimalPercentile<H::pressureSetpointInsp>},
    {304, real, U::pressure, &oneDecimalPercentile<H::pressureSetpointExp>},
    {327, real, U::flow, &oneDecimalPercentile<H::flowLeakage>},
    {329, count, U::minutesPerDay, &dailyMinutesPercentile<&dailyShare>},
    {330, real, U::percent, &dailyPercentPercentile<&dailySharePercent>},
    {331, real, U::frequency, &oneDecimalPercentile<H::frequency>},
    {342, real, U::percent, &oneDecimalPercentile<H::ti2T>},
    {343, real, U::volume, &oneDecimalPercentile<H::volumeTidal>},
    {344, real, U::flow, &oneDecimalPercentile<H::minuteVolume>},
    {356, real, U::percent, &wholePercentile<H::spO2>},
    {357, real, U::pulse, &oneDecimalPercentile<H::pulse>},
    {359, count, U::minutesPerDay, &dailyMinutesPercentile<&dailyPulseSeconds<&dailyPulseAbove90>>},
    {360, real, U::percent, &dailyPercentPercentile<&dailyPulsePercentOfSpO2Time<&dailyPulseAbove90>>},
    {361, count, U::minutesPerDay, &dailyMinutesPercentile<&dailyPulseSeconds<&dailyPulseBelow40>>},
    {362, real, U::percent, &dailyPercentPercentile<&dailyPulsePercentOfSpO2Time<&dailyPulseBelow40>>},
    {366, real, U::time, &oneDecimalPercentile<H::ti>},
    {367, real, U::time, &oneDecimalPercentile<H::te>},
    {372, real, U::percent, &dailyPercentPercentile<&dailyQuantityPercent<Q::partCountB, Q::baseCount>>},
    {373, real, U::percent, &dailyPercentPercentile<&dailyQuantityPercent<Q::partCountA, Q::baseCount>>},
    {374, real, U::percent, &dailyPercentPercentile<&dailyQuantityPercent<Q::partCountC, Q::baseCount>>},
    {375, real, U::percent,
     &dailyPercentPercentile<&dailyQuantityPercent<Q::secondPartCount, Q::secondBaseCount>>},
    {381, real, U::percent, &wholePercentile<H::fiO2>},
    {382, real, U::percent, &wholePercentile<H::etCO2>},
    {383, real, U::percent, &dailyPercentPercentile<&dailyQuantityPercent<Q::partCountD, Q::baseCount>>},
    {384, real, U::flow, &oneDecimalPercentile<H::minuteVolumeInsp>},
    {385, real, U::flow, &oneDecimalPercentile<H::minuteVolumeExp>},
    {386, real, U::volume, &oneDecimalPercentile<H::volumeTidalInsp>},
    {387, real, U::volume, &oneDecimalPercentile<H::volumeTidalExp>},
    // Day counts.
    {400, count, U::days,
     [](const ValueInputs& in) { return countAnswer(daysForAvgUsage(in, std::chrono::minutes(in.threshold))); }},
    {401, count, U::days, [](const ValueInputs& in) { return countAnswer(daysForAvgUsage(in, seconds(60))); }},
    {403, count, U::days,
     [](const ValueInputs& in) -> Answer { return dayCount(in.selection.recording().all()); }},
    {405, count, U::days, [](const ValueInputs& in) { return countAnswer(daysWithVomraUsage(in)); }},
    // Minutes.
    {504, count, U::minutes, [](const ValueInputs& in) -> Answer { return minutesOf(whole(in), in.compliance); }},
    {506, count, U::minutes,
     [](const ValueInputs& in) -> Answer {
         return minutesOf(in.selection.recording().all().whole(), in.compliance);
     }},
    {510, count, U::minutes,
     [](const ValueInputs& in) -> Answer { return minutesOf(whole(in), Durations::spO2SampleDuration); }},
    {511, count, U::minutesPerDay, &minutesPerVomraDay<&samplesOf<&spO2Below>>},
    {512, count, U::minutesPerDay, &minutesPerVomraDay<&samplesOf<&pulseAbove>>},
    {513, count, U::minutesPerDay, &minutesPerVomraDay<&samplesOf<&pulseBelow>>},
    {516, count, U::minutesPerDay, &minutesPerVomraDay<&spO2Seconds>},
    // Ends of the pressure histograms.
    {604, real, U::pressure, &oneDecimalEnd<H::pressureSetpointExp, 100>},
    {605, real, U::pressure, &oneDecimalEnd<H::pressureSetpointExp, 0>},
    {606, real, U::pressure, &oneDecimalEnd<H::pressureSetpointInsp, 100>},
    {607, real, U::pressure, &oneDecimalEnd<H::pressureSetpointInsp, 0>},
    {703, real, U::percent,
     [](const ValueInputs& in) -> Answer { return rounded<&nearestWhole>(percentile(in, H::spO2, 0)); }},
}};

} // namespace

// The view is the selected data narrowed to the one program. The other members keep the arguments
// as passed.
ValueInputs::ValueInputs(const Selection& selection_, std::uint32_t program, Durations compliance_,
                         std::uint32_t threshold_, const StoredTotals& stored_)
    : selection(selection_)
    , view(selection_.selected().programSelection(program))
    , compliance(compliance_)
    , threshold(threshold_)
    , stored(stored_)
{
}

const std::array<CatalogueRow, catalogueSize>& valueCatalogue()
{
    return catalogue;
}

// Linear search of the table, returning nullptr for an id no row holds.
const CatalogueRow* findValue(std::int32_t id)
{
    const auto found =
        std::find_if(catalogue.begin(), catalogue.end(), [id](const CatalogueRow& row) { return row.id == id; });
    return found == catalogue.end() ? nullptr : &*found;
}

} // namespace statistic
