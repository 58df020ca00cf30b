/*
 * Converts DateTime, Period and Scope to and from nlohmann JSON, writing instants as calendar text
 * in the %FT%T form. Every formatting path first checks that the instant lies within the supported
 * calendar seconds, and throws ios_base::failure otherwise. DateTimesJson and TherapyPeriodsJson
 * run that check in their constructors. Out-of-range data therefore fails before a writer receives
 * anything, and write() then streams arrays through JsonWriter.
 */
#include "Statistic/StatisticJson.h"

#include "Time/Calendar.h"
#include "Time/Checked.h"
#include "Time/TimeText.h"
#include "Utilities/JsonUtilities.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

using nlohmann::json;

// A number or boolean wrapped to 32 bits without a range check.
std::uint32_t wrappedUnsigned32(const json& j)
{
    // true and false become 1 and 0; other values go through json_unsigned and are narrowed by the
    // cast.
    if (j.is_boolean()) {
        return j.get<bool>() ? 1U : 0U;
    }
    return static_cast<std::uint32_t>(utils::json_unsigned(j));
}

void requireCalendarText(const statistic::DateTime& value)
{
    if (value.count() < statistic::firstCalendarSecond() || value.count() > statistic::lastCalendarSecond()) {
        // Beyond the date library's years its arithmetic would overflow.
        throw std::ios_base::failure("Date/time " + std::to_string(value.count()) + "s cannot be formatted");
    }
}

} // namespace

namespace statistic {

void to_json(json& j, const DateTime& value)
{
    requireCalendarText(value);
    // Whole seconds as year-month-day, a T, then hours:minutes:seconds.
    j = rtc::toString<std::chrono::seconds>(value.timestamp(), "%FT%T");
}

// The date library's parser keeps a seconds field that GCC cannot prove set
// on every path once it is inlined here; it is set before it is read.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
void from_json(const json& j, DateTime& value)
{
    const std::string text = j.get<std::string>();
    std::istringstream stream(text);
    date::fields<std::chrono::seconds> fields;
    date::from_stream(stream, "%FT%T", fields);
    // Accepted only when the stream did not fail, the date is valid, and the time was read, is
    // non-negative and lies within 23:59:59. A second of 60 or an hour of 24 is refused.
    const bool parsed = !stream.fail() && fields.ymd.ok() && fields.has_tod && !fields.tod.is_negative() &&
                        fields.tod.hours().count() <= 23 && fields.tod.minutes().count() <= 59 &&
                        fields.tod.seconds().count() <= 59;
    if (!parsed) {
        throw std::runtime_error("Date/time cannot be parsed from " + text);
    }
    value = DateTime(fields.ymd, fields.tod);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

void to_json(json& j, const Period<DateTime>& value)
{
    j["begin"] = value.first;
    j["end"] = value.second;
}

void from_json(const json& j, Period<DateTime>& value)
{
    // Both ends are read before value is assigned, so a missing key leaves value unchanged.
    const DateTime first = j.at("begin").get<DateTime>();
    const DateTime second = j.at("end").get<DateTime>();
    value = Period<DateTime>{first, second};
}

void to_json(json& j, const Scope& value)
{
    j["session"] = value.session;
    // begin and end are nested as a period object, which from_json reads back the same way.
    j["period"] = Period<DateTime>{value.begin, value.end};
    j["version"] = value.version;
    // An absent program or mode writes no key, and from_json resets them when the key is missing.
    if (value.program) {
        j["program"] = *value.program;
    }
    if (value.mode) {
        j["mode"] = *value.mode;
    }
}

void writeDateTime(utils::JsonWriter& writer, const DateTime& value)
{
    requireCalendarText(value);
    // The years of the nanosecond clock have the text of fixed length, written
    // without a stream; the calendar's other years as to_json writes them.
    if (const auto wallClock = rtc::checkedCast<std::chrono::nanoseconds>(value.timestamp().time_since_epoch())) {
        rtc::writeTimeText(rtc::Timestamp(*wallClock), writer.plainValue(rtc::timeTextLength));
    } else {
        writer.value(rtc::toString<std::chrono::seconds>(value.timestamp(), "%FT%T"));
    }
}

DateTimesJson::DateTimesJson(std::vector<DateTime> instants) : instants_(std::move(instants))
{
    for (const DateTime& instant : instants_) {
        // Any out-of-range instant throws here, before write() has begun an array.
        requireCalendarText(instant);
    }
}

void DateTimesJson::write(utils::JsonWriter& writer) const
{
    writer.beginArray();
    for (const DateTime& instant : instants_) {
        writeDateTime(writer, instant);
    }
    writer.endArray();
}

TherapyPeriodsJson::TherapyPeriodsJson(std::vector<TherapyPeriod> periods) : periods_(std::move(periods))
{
    for (const TherapyPeriod& period : periods_) {
        // Only begin is formatted as a date, so only begin is checked.
        requireCalendarText(period.begin);
    }
}

void TherapyPeriodsJson::write(utils::JsonWriter& writer) const
{
    writer.beginArray();
    for (const TherapyPeriod& period : periods_) {
        writer.beginObject();
        writer.key("begin");
        writeDateTime(writer, period.begin);
        writer.key("duration");
        // The duration is written as its raw count.
        writer.value(period.duration.count());
        writer.key("program");
        writer.value(period.program);
        writer.endObject();
    }
    writer.endArray();
}

void from_json(const json& j, Scope& value)
{
    // session and program accept numbers or booleans, narrowed to 32 bits.
    value.session = wrappedUnsigned32(j.at("session"));
    const auto period = j.at("period").get<Period<DateTime>>();
    value.begin = period.first;
    value.end = period.second;
    // Fields are assigned in turn, so a later missing key leaves the earlier fields already
    // updated.
    value.version = j.at("version").get<Version>();
    const auto program = j.find("program");
    if (program != j.end()) {
        value.program = wrappedUnsigned32(*program);
    } else {
        value.program.reset();
    }
    const auto mode = j.find("mode");
    if (mode != j.end()) {
        value.mode = mode->get<std::string>();
    } else {
        value.mode.reset();
    }
}

} // namespace statistic
