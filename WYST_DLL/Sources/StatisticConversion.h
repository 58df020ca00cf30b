#pragma once

// Conversions between the host's DateTime and the statistic model's instants,
// and the host's choice of the duration that counts as therapy use.

#include "Statistic/DateTime.h"
#include "Statistic/Ids.h"
#include "WystTypes.h"

#include <chrono>
#include <cstdint>

// The calendar date and time of day of the instant. Instants beyond the
// calendar's years get its first or last day.
inline DateTime to_api(const statistic::DateTime& instant)
{
    const date::year_month_day day = instant.date();
    const statistic::TimeOfDay time = instant.time();
    DateTime result{};
    result.year = static_cast<std::int16_t>(static_cast<int>(day.year()));
    result.month = static_cast<unsigned>(day.month());
    result.day = static_cast<unsigned>(day.day());
    result.hour = static_cast<std::uint32_t>(time.hours().count());
    result.minute = static_cast<std::uint32_t>(time.minutes().count());
    result.second = static_cast<std::uint32_t>(time.seconds().count());
    return result;
}

// No field is validated, and none can overflow: the year keeps its low 16
// bits, month and day their low 8, and the time of day is counted in 64 bits,
// so hours beyond 23 run into the following days, month 13 is the next
// January and day 0 the last day of the previous month.
inline statistic::DateTime from_api(const DateTime& value)
{
    const auto year = static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(value.year)));
    const auto month = static_cast<unsigned>(value.month & 0xffU);
    const auto day = static_cast<unsigned>(value.day & 0xffU);
    const std::uint64_t seconds =
        (static_cast<std::uint64_t>(value.hour) * 60 + value.minute) * 60 + static_cast<std::uint64_t>(value.second);
    return statistic::DateTime(date::year(year) / date::month(month) / date::day(day),
                               statistic::TimeOfDay(std::chrono::seconds(static_cast<std::int64_t>(seconds))));
}

// 1 net usage, 2 deducted time, anything else the plain usage.
inline statistic::Durations from_api(const ComplianceOption& option)
{
    switch (option) {
    case 1:
        return statistic::Durations::netUsageDuration;
    case 2:
        return statistic::Durations::deductedDuration;
    default:
        return statistic::Durations::usageDuration;
    }
}
