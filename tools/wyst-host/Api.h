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
    decltype(&::createHandle) createHandle = nullptr;
    decltype(&::freeHandle) freeHandle = nullptr;
    decltype(&::loadDb) loadDb = nullptr;
    decltype(&::set_logger) setLogger = nullptr;
    decltype(&::set_option) setOption = nullptr;
    decltype(&::version) version = nullptr;
    decltype(&::config_parameterIds) parameterIds = nullptr;
    decltype(&::config_value) value = nullptr;
    decltype(&::config_setValue) setValue = nullptr;
    decltype(&::config_saveToJson) saveToJson = nullptr;
    decltype(&::config_loadFromJson) loadFromJson = nullptr;
    decltype(&::history_alarms) alarms = nullptr;
    decltype(&::history_events) events = nullptr;
    decltype(&::history_parameters) parameters = nullptr;
    decltype(&::history_config) configAt = nullptr;
    decltype(&::history_dateToTimepoints) dateToTimepoints = nullptr;
    decltype(&::statistic_recordingPeriod) recordingPeriod = nullptr;
    decltype(&::statistic_selectPeriod) selectPeriod = nullptr;
    decltype(&::statistic_bestCompliancePeriod) bestCompliancePeriod = nullptr;
    decltype(&::statistic_value) statisticValue = nullptr;
    decltype(&::statistic_usageDays) usageDays = nullptr;
    decltype(&::statistic_therapyPeriods) therapyPeriods = nullptr;
    decltype(&::statistic_config) statisticConfig = nullptr;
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
