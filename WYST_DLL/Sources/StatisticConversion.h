#pragma once

// Conversions between the host's DateTime and the statistic model's instants,
// and the host's choice of the duration that counts as therapy use.

#include "HostDateTime.h"
#include "Statistic/DateTime.h"
#include "Statistic/Ids.h"
#include "WystTypes.h"

inline DateTime to_api(const statistic::DateTime& instant)
{
    return dateTimeOf(rtc::toCalendarTime(instant.timestamp()));
}

inline statistic::DateTime from_api(const DateTime& value)
{
    return statistic::DateTime(rtc::toWallClock(calendarTimeOf(value)));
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
