#pragma once

// The library's exports as the example host finds them at run time, and the
// host's conversions of their DateTime.

#include "SharedLibrary.h"
#include "WystDll.h"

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

// A text answer of the library: the first call learns the size it needs.
template <typename Call>
std::string textAnswer(Call&& call)
{
    char probe = 0;
    const size_t needed = call(&probe, 1);
    if (needed == 0) {
        return {};
    }
    std::vector<char> buffer(needed);
    return call(buffer.data(), buffer.size()) == needed ? std::string(buffer.data()) : std::string();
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
// order of the clock's periods; empty when it never did, when no database is
// loaded or when the answer is not the JSON array of numbers it should be.
std::vector<long long> deviceTicks(const Api& api, DllHandle handle, const DateTime& date);

} // namespace wysthost
