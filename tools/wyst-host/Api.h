#pragma once

// The library's exports as the example host finds them at run time, what
// the host hears of their log lines, and its conversions of their DateTime.

#include "SharedLibrary.h"
#include "WystDll.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wysthost {

struct Api {
    std::optional<SharedLibrary> module;
    wyst_createHandle_fn createHandle = nullptr;
    wyst_freeHandle_fn freeHandle = nullptr;
    wyst_loadDb_fn loadDb = nullptr;
    wyst_set_logger_fn setLogger = nullptr;
    wyst_set_option_fn setOption = nullptr;
    wyst_version_fn version = nullptr;
    wyst_config_parameterIds_fn parameterIds = nullptr;
    wyst_config_value_fn value = nullptr;
    wyst_config_setValue_fn setValue = nullptr;
    wyst_config_saveToJson_fn saveToJson = nullptr;
    wyst_config_loadFromJson_fn loadFromJson = nullptr;
    wyst_history_alarms_fn alarms = nullptr;
    wyst_history_events_fn events = nullptr;
    wyst_history_parameters_fn parameters = nullptr;
    wyst_history_config_fn configAt = nullptr;
    wyst_history_dateToTimepoints_fn dateToTimepoints = nullptr;
    wyst_statistic_recordingPeriod_fn recordingPeriod = nullptr;
    wyst_statistic_selectPeriod_fn selectPeriod = nullptr;
    wyst_statistic_bestCompliancePeriod_fn bestCompliancePeriod = nullptr;
    wyst_statistic_value_fn statisticValue = nullptr;
    wyst_statistic_usageDays_fn usageDays = nullptr;
    wyst_statistic_therapyPeriods_fn therapyPeriods = nullptr;
    wyst_statistic_config_fn statisticConfig = nullptr;
};

// Loads the library and resolves every export the host calls; false after a
// line on the error stream when it cannot.
bool load(const std::string& path, Api& api);

// The library's log lines as the host's callback hears them. An export that
// answers nothing (statistic_selectPeriod) shows a refusal in its ERROR line
// alone; the others' lines tell whether --verbose would show why.
void hear(const char* line) noexcept;
// Marks the start of a library call: the lines heard from then on are its
// own, so a refusal is not put down to an earlier call's lines (a text
// answer's size probe logs the buffer line every time).
void startCall() noexcept;
// Whether the call started last logged a WARN, ERROR or FATAL line.
bool callLogged();

// statistic_selectPeriod: false when the library refused the selection (it
// keeps the one before).
bool selectPeriod(const Api& api, DllHandle handle, const DateTime& begin, const DateTime& end);

// statistic_bestCompliancePeriod's answer: the window of `days` days of the
// selection with the most compliant days. Nothing when the library refused:
// it answers 0 then too, but leaves the bounds as they were.
struct Window {
    std::size_t compliant;
    DateTime begin;
    DateTime end;
};
std::optional<Window> bestWindow(const Api& api, DllHandle handle, std::size_t days, ComplianceOption option,
                                 std::uint32_t minutes);

// A call of an export, its lines heard as its own.
template <typename Function, typename... Arguments>
auto call(Function function, Arguments... arguments)
{
    startCall();
    return function(arguments...);
}

// A text answer of the library: the first call learns the size it needs.
template <typename Ask>
std::string textAnswer(Ask&& ask)
{
    char probe = 0;
    const size_t needed = call(ask, &probe, size_t{1});
    if (needed == 0) {
        return {};
    }
    std::vector<char> buffer(needed);
    return call(ask, buffer.data(), buffer.size()) == needed ? std::string(buffer.data()) : std::string();
}

// The host's DateTime conversions, the one place it has them: a DateTime of
// the exports as seconds since 1970 of the device wall clock and back, from
// and to text.
std::int64_t toSeconds(const DateTime& value);
DateTime toDateTime(std::int64_t seconds);

// "YYYY-MM-DDTHH:MM:SS" (the form of the JSON answers), or "YYYY-MM-DD" for
// midnight; nothing for any other text or a day or time that does not exist.
std::optional<DateTime> parseDateTime(const std::string& text);

// "YYYY-MM-DDTHH:MM:SS".
std::string dateText(const DateTime& value);

// The device tick counts at which the device's clock showed the date, in the
// order of the clock's periods, empty when it never did; nothing when the
// library gave no answer (no database is loaded, say) or not the JSON array
// of numbers it should be.
std::optional<std::vector<long long>> deviceTicks(const Api& api, DllHandle handle, const DateTime& date);

} // namespace wysthost
