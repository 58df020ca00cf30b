#pragma once

// The library's exports as the example host finds them at run time.

#include "SharedLibrary.h"
#include "WystDll.h"

#include <date/date.h>

#include <chrono>
#include <cstdint>

#include <iostream>
#include <optional>
#include <type_traits>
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

template <typename Function>
inline bool resolve(const SharedLibrary& module, const char* name, Function& target)
{
    target = module.function<std::remove_pointer_t<Function>>(name);
    if (target == nullptr) {
        std::cerr << "missing export " << name << '\n';
        return false;
    }
    return true;
}

inline bool load(const std::string& path, Api& api)
{
    api.module.emplace(path);
    if (!api.module->loaded()) {
        std::cerr << "cannot load " << path << ": " << api.module->error() << '\n';
        return false;
    }
    const SharedLibrary& module = *api.module;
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

// A DateTime of the exports as seconds since 1970 of the device wall clock, and back.
inline std::int64_t toSeconds(const DateTime& value)
{
    const date::year_month_day day{date::year{value.year}, date::month{value.month}, date::day{value.day}};
    return date::sys_days(day).time_since_epoch().count() * std::int64_t{86400} +
           (static_cast<std::int64_t>(value.hour) * 60 + value.minute) * 60 + value.second;
}

inline DateTime toDateTime(std::int64_t seconds)
{
    const date::sys_seconds instant{std::chrono::seconds(seconds)};
    const auto day = date::floor<date::days>(instant);
    const date::year_month_day ymd{day};
    const date::hh_mm_ss<std::chrono::seconds> time{instant - day};
    return DateTime{static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                    static_cast<unsigned>(time.hours().count()), static_cast<unsigned>(time.minutes().count()),
                    static_cast<unsigned>(time.seconds().count())};
}

} // namespace wysthost
