#pragma once

// The library's exports as the example host finds them with dlsym.

#include "WystDll.h"

#include <date/date.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdint>

#include <iostream>
#include <string>
#include <vector>

namespace wysthost {

struct Api {
    void* module = nullptr;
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
inline bool resolve(void* module, const char* name, Function& target)
{
    target = reinterpret_cast<Function>(dlsym(module, name));
    if (target == nullptr) {
        std::cerr << "missing export " << name << '\n';
        return false;
    }
    return true;
}

inline bool load(const std::string& path, Api& api)
{
    api.module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (api.module == nullptr) {
        std::cerr << "cannot load " << path << ": " << dlerror() << '\n';
        return false;
    }
    return resolve(api.module, "createHandle", api.createHandle) && resolve(api.module, "freeHandle", api.freeHandle) &&
           resolve(api.module, "loadDb", api.loadDb) &&
           resolve(api.module, "set_logger", api.setLogger) && resolve(api.module, "set_option", api.setOption) &&
           resolve(api.module, "version", api.version) &&
           resolve(api.module, "config_parameterIds", api.parameterIds) &&
           resolve(api.module, "config_value", api.value) && resolve(api.module, "config_setValue", api.setValue) &&
           resolve(api.module, "config_saveToJson", api.saveToJson) &&
           resolve(api.module, "config_loadFromJson", api.loadFromJson) &&
           resolve(api.module, "history_alarms", api.alarms) && resolve(api.module, "history_events", api.events) &&
           resolve(api.module, "history_parameters", api.parameters) &&
           resolve(api.module, "history_config", api.configAt) &&
           resolve(api.module, "history_dateToTimepoints", api.dateToTimepoints) &&
           resolve(api.module, "statistic_recordingPeriod", api.recordingPeriod) &&
           resolve(api.module, "statistic_selectPeriod", api.selectPeriod) &&
           resolve(api.module, "statistic_bestCompliancePeriod", api.bestCompliancePeriod) &&
           resolve(api.module, "statistic_value", api.statisticValue) &&
           resolve(api.module, "statistic_usageDays", api.usageDays) &&
           resolve(api.module, "statistic_therapyPeriods", api.therapyPeriods) &&
           resolve(api.module, "statistic_config", api.statisticConfig);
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
