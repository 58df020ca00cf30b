#pragma once

// The host's DateTime is the calendar-field form of the device's wall clock;
// how fields become a time, and back, is the Time library's rule.

#include "Time/Calendar.h"
#include "WystTypes.h"

inline rtc::CalendarTime calendarTimeOf(const DateTime& value)
{
    return rtc::CalendarTime{value.year, value.month, value.day, value.hour, value.minute, value.second};
}

inline DateTime dateTimeOf(const rtc::CalendarTime& fields)
{
    return DateTime{fields.year, fields.month, fields.day, fields.hour, fields.minute, fields.second};
}
