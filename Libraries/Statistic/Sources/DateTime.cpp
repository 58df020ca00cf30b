#include "Statistic/DateTime.h"

#include "Time/Calendar.h"

#include <stdexcept>
#include <string>

namespace statistic {

std::int64_t firstCalendarSecond()
{
    return Timestamp(rtc::firstCalendarDay).time_since_epoch().count();
}

std::int64_t lastCalendarSecond()
{
    return (Timestamp(rtc::lastCalendarDay + date::days(1)) - std::chrono::seconds(1)).time_since_epoch().count();
}

DateTime::DateTime(const date::year_month_day& day, const TimeOfDay& time)
    : timestamp_(rtc::toWallDays(day) + time.to_duration())
{
}

date::year_month_day DateTime::date() const
{
    return rtc::dateOf(timestamp_);
}

TimeOfDay DateTime::time() const
{
    return rtc::timeOfDay(timestamp_);
}

} // namespace statistic
