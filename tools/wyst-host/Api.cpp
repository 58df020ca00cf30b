// The host's side of the exports: finding them, hearing their log lines,
// and its DateTime conversions.
#include "Api.h"

#include <date/date.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <iostream>
#include <sstream>
#include <type_traits>

namespace wysthost {

namespace {

// Function is a pointer type; its pointee is the function type SharedLibrary::function expects. A
// missing export is named on stderr.
template <typename Function>
bool resolve(const SharedLibrary& module, const char* name, Function& target)
{
    target = module.function<std::remove_pointer_t<Function>>(name);
    if (target == nullptr) {
        std::cerr << "wyst-host: missing export " << name << '\n';
        return false;
    }
    return true;
}

// What the host heard of the library's lines: one process, one handle, one
// thread.
std::size_t problemLinesOfCall = 0;
// Never reset: selectPeriod compares its value before and after one call.
std::size_t selectionRefusals = 0;

} // namespace

// Counts warning, error and fatal lines since startCall, and separately those whose message begins
// with the selection export's name; lines at other levels are ignored.
void hear(const char* line) noexcept
{
    // "LEVEL|file:function:line|message"
    const auto startsWith = [](const char* text, const char* prefix) {
        return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
    };
    if (!startsWith(line, "WARN|") && !startsWith(line, "ERROR|") && !startsWith(line, "FATAL|")) {
        return;
    }
    ++problemLinesOfCall;
    // The prefix check guarantees a first '|'; message points at the second, or is null when there
    // is none, and such a line counts only as a problem.
    const char* message = std::strchr(std::strchr(line, '|') + 1, '|');
    if (message != nullptr && startsWith(message + 1, "statistic_selectPeriod ")) {
        ++selectionRefusals;
    }
}

// Call before each library call so that callLogged reports only that call's lines.
void startCall() noexcept
{
    problemLinesOfCall = 0;
}

bool callLogged()
{
    return problemLinesOfCall > 0;
}

bool selectPeriod(const Api& api, DllHandle handle, const DateTime& begin, const DateTime& end)
{
    // Its refusals' lines begin with its name; its other line (a recording
    // it cannot evaluate) comes with the selection taken.
    const std::size_t before = selectionRefusals;
    call(api.selectPeriod, handle, &begin, &end);
    // True when no refusal line appeared during the call.
    return selectionRefusals == before;
}

std::optional<Window> bestWindow(const Api& api, DllHandle handle, std::size_t days, ComplianceOption option,
                                 std::uint32_t minutes)
{
    // Month 0 is no date the library writes.
    Window window{0, DateTime{}, DateTime{}};
    window.compliant = call(api.bestCompliancePeriod, handle, days, option, minutes, &window.begin, &window.end);
    // Null only when the call wrote nothing: not compliant and both months still 0. A window with
    // compliant 0 but dates set is still returned.
    if (window.compliant == 0 && window.begin.month == 0 && window.end.month == 0) {
        return std::nullopt;
    }
    return window;
}

bool load(const std::string& path, Api& api)
{
    // emplace first destroys any module loaded before, which unloads it.
    api.module.emplace(path);
    if (!api.module->loaded()) {
        std::cerr << "wyst-host: cannot load " << path << ": " << api.module->error() << '\n';
        return false;
    }
    const SharedLibrary& module = *api.module;
    // && stops at the first missing export, so only that name is printed and the later pointers
    // stay as they were.
    return resolve(module, "createHandle", api.createHandle) && resolve(module, "freeHandle", api.freeHandle) &&
           resolve(module, "loadDb", api.loadDb) &&
           resolve(module, "set_logger", api.setLogger) && resolve(module, "set_option", api.setOption) &&
           resolve(module, "version", api.version) &&
           resolve(module, "config_parameterIds", api.parameterIds) &&
           resolve(module, "config_value", api.value) && resolve(module, "config_setValue", api.setValue) &&
           resolve(module, "config_saveToJson", api.saveToJson) &&
           resolve(module, "config_loadFromJson", api.loadFromJson) &&
           resolve(module, "history_alarms", api.alarms) && resolve(module, "history_events", api.events) &&
           resolve(module, "history_parameters", api.parameters) &&
           resolve(module, "history_config", api.configAt) &&
           resolve(module, "history_dateToTimepoints", api.dateToTimepoints) &&
           resolve(module, "statistic_recordingPeriod", api.recordingPeriod) &&
           resolve(module, "statistic_selectPeriod", api.selectPeriod) &&
           resolve(module, "statistic_bestCompliancePeriod", api.bestCompliancePeriod) &&
           resolve(module, "statistic_value", api.statisticValue) &&
           resolve(module, "statistic_usageDays", api.usageDays) &&
           resolve(module, "statistic_therapyPeriods", api.therapyPeriods) &&
           resolve(module, "statistic_config", api.statisticConfig);
}

std::int64_t toSeconds(const DateTime& value)
{
    const date::year_month_day day{date::year{value.year}, date::month{value.month}, date::day{value.day}};
    // Days since the epoch times 86400 plus the time of day: one day and one second after the
    // epoch gives 86401.
    return date::sys_days(day).time_since_epoch().count() * std::int64_t{86400} +
           (static_cast<std::int64_t>(value.hour) * 60 + value.minute) * 60 + value.second;
}

DateTime toDateTime(std::int64_t seconds)
{
    const date::sys_seconds instant{std::chrono::seconds(seconds)};
    // floor rounds toward the past, so -1 gives 23:59:59 on the day before the epoch, not a
    // negative time.
    const auto day = date::floor<date::days>(instant);
    const date::year_month_day ymd{day};
    // hh_mm_ss splits the seconds left in the day into hours, minutes and seconds.
    const date::hh_mm_ss<std::chrono::seconds> time{instant - day};
    return DateTime{static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                    static_cast<unsigned>(time.hours().count()), static_cast<unsigned>(time.minutes().count()),
                    static_cast<unsigned>(time.seconds().count())};
}

// The date library's parser keeps a seconds field that GCC cannot prove set
// on every path once it is inlined here; it is set before it is read.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
std::optional<DateTime> parseDateTime(const std::string& text)
{
    // The full timestamp is tried first; a bare date parses as midnight.
    for (const char* format : {"%Y-%m-%dT%H:%M:%S", "%Y-%m-%d"}) {
        std::istringstream in(text);
        date::sys_seconds instant;
        in >> date::parse(format, instant);
        // Trailing text such as a zone suffix makes the whole text rejected instead of ignored.
        if (!in.fail() && in.peek() == std::char_traits<char>::eof()) {
            return toDateTime(instant.time_since_epoch().count());
        }
    }
    return std::nullopt;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

std::string dateText(const DateTime& value)
{
    // %T prints hours, minutes and seconds with no fraction, since the value holds whole seconds.
    return date::format("%FT%T", date::sys_seconds{std::chrono::seconds(toSeconds(value))});
}

std::optional<std::vector<long long>> deviceTicks(const Api& api, DllHandle handle, const DateTime& date)
{
    const std::string answer =
        textAnswer([&](char* buffer, size_t size) { return api.dateToTimepoints(handle, &date, buffer, size); });
    // Parsing without exceptions yields a discarded value for bad text, which is not an array and
    // so returns nullopt.
    const nlohmann::json ticks = nlohmann::json::parse(answer, nullptr, false);
    if (!ticks.is_array()) {
        return std::nullopt;
    }
    std::vector<long long> result;
    for (const nlohmann::json& tick : ticks) {
        // One non-integer element rejects the whole answer; unsigned numbers also pass this check.
        if (!tick.is_number_integer()) {
            return std::nullopt;
        }
        result.push_back(tick.get<long long>());
    }
    return result;
}

} // namespace wysthost
