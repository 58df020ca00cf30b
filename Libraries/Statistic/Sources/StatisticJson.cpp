#include "Statistic/StatisticJson.h"

#include "Time/Calendar.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

using nlohmann::json;

[[noreturn]] void throwNotANumber(const json& j)
{
    throw json::type_error::create(302, "type must be number, but is " + std::string(j.type_name()), &j);
}

// A fraction truncated toward zero; anything a 64-bit unsigned number cannot
// hold becomes the largest one (callers refuse it as out of range). Negative
// values keep two's-complement wrapping, as integers do.
std::uint64_t truncatedUnsigned(double value)
{
    const double whole = std::trunc(value);
    if (whole >= 0.0 && whole < 18446744073709551616.0) {
        return static_cast<std::uint64_t>(whole);
    }
    if (whole < 0.0 && whole >= -9223372036854775808.0) {
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(whole));
    }
    return std::numeric_limits<std::uint64_t>::max();
}

// A JSON number as an unsigned 64-bit value; other kinds, booleans too, are
// type errors.
std::uint64_t versionField(const json& j)
{
    switch (j.type()) {
    case json::value_t::number_unsigned:
        return j.get<std::uint64_t>();
    case json::value_t::number_integer:
        return static_cast<std::uint64_t>(j.get<std::int64_t>());
    case json::value_t::number_float:
        return truncatedUnsigned(j.get<double>());
    default:
        throwNotANumber(j);
    }
}

// A number or boolean wrapped to 32 bits without a range check.
std::uint32_t wrappedUnsigned32(const json& j)
{
    switch (j.type()) {
    case json::value_t::number_unsigned:
        return static_cast<std::uint32_t>(j.get<std::uint64_t>());
    case json::value_t::number_integer:
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(j.get<std::int64_t>()));
    case json::value_t::number_float:
        return static_cast<std::uint32_t>(truncatedUnsigned(j.get<double>()));
    case json::value_t::boolean:
        return j.get<bool>() ? 1U : 0U;
    default:
        throwNotANumber(j);
    }
}

} // namespace

namespace statistic {

void to_json(json& j, const DateTime& value)
{
    if (value.count() < firstCalendarSecond() || value.count() > lastCalendarSecond()) {
        // Beyond the date library's years its arithmetic would overflow.
        throw std::ios_base::failure("Date/time " + std::to_string(value.count()) + "s cannot be formatted");
    }
    j = rtc::toString<std::chrono::seconds>(value.timestamp(), "%FT%T");
}

// The date library's parser keeps a seconds field that GCC cannot prove set
// on every path once it is inlined here; it is set before it is read.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
void from_json(const json& j, DateTime& value)
{
    const std::string text = j.get<std::string>();
    std::istringstream stream(text);
    date::fields<std::chrono::seconds> fields;
    date::from_stream(stream, "%FT%T", fields);
    const bool parsed = !stream.fail() && fields.ymd.ok() && fields.has_tod && !fields.tod.is_negative() &&
                        fields.tod.hours().count() <= 23 && fields.tod.minutes().count() <= 59 &&
                        fields.tod.seconds().count() <= 59;
    if (!parsed) {
        throw std::runtime_error("Date/time cannot be parsed from " + text);
    }
    value = DateTime(fields.ymd, fields.tod);
}
#pragma GCC diagnostic pop

void to_json(json& j, const Period<DateTime>& value)
{
    j["begin"] = value.first;
    j["end"] = value.second;
}

void from_json(const json& j, Period<DateTime>& value)
{
    const DateTime first = j.at("begin").get<DateTime>();
    const DateTime second = j.at("end").get<DateTime>();
    value = Period<DateTime>{first, second};
}

void to_json(json& j, const Scope& value)
{
    j["session"] = value.session;
    j["period"] = Period<DateTime>{value.begin, value.end};
    j["version"] = value.version;
    if (value.program) {
        j["program"] = *value.program;
    }
    if (value.mode) {
        j["mode"] = *value.mode;
    }
}

void from_json(const json& j, Scope& value)
{
    value.session = wrappedUnsigned32(j.at("session"));
    const auto period = j.at("period").get<Period<DateTime>>();
    value.begin = period.first;
    value.end = period.second;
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

void to_json(json&, const Record&) {}

void from_json(const json&, Record&) {}

} // namespace statistic

void to_json(nlohmann::json& j, const Version& value)
{
    j["major"] = static_cast<unsigned>(value.major);
    j["minor"] = static_cast<unsigned>(value.minor);
    j["patch"] = static_cast<unsigned>(value.patch);
}

void from_json(const nlohmann::json& j, Version& value)
{
    const std::uint64_t major = versionField(j.at("major"));
    const auto optionalField = [&j](const char* key) -> std::uint64_t {
        const auto found = j.find(key);
        return found == j.end() ? 0 : versionField(*found);
    };
    const std::uint64_t minor = optionalField("minor");
    const std::uint64_t patch = optionalField("patch");
    if (major > 0xFF || minor > 0xFF || patch > 0xFFFF) {
        throw std::range_error("Version cannot be parsed from " + j.dump());
    }
    value = Version{static_cast<std::uint8_t>(major), static_cast<std::uint8_t>(minor),
                    static_cast<std::uint16_t>(patch)};
}
