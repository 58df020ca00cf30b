/*
 * Converts between calendar fields and wall-clock times. dayOf and timeOfDayOf split the fields
 * into a day count and a time of day; toWallClock adds them in seconds, and toTimestamp adds them
 * as checked nanoseconds. toCalendarTime goes back through dateOf and timeOfDay.
 */
#include "Time/Calendar.h"

namespace rtc {

namespace {

WallDays dayOf(const CalendarTime& fields)
{
    // The cast through uint16_t to int16_t keeps the year's low 16 bits, so 40000 becomes -25536,
    // and month 257 becomes 1.
    const date::year_month_day day{date::year{static_cast<std::int16_t>(static_cast<std::uint16_t>(fields.year))},
                                   date::month{static_cast<unsigned char>(fields.month)},
                                   date::day{static_cast<unsigned char>(fields.day)}};
    return toWallDays(day);
}

// At most (2^32 - 1) * 3661 s: far inside 64 bits.
std::chrono::seconds timeOfDayOf(const CalendarTime& fields)
{
    return std::chrono::seconds((static_cast<std::int64_t>(fields.hour) * 60 + fields.minute) * 60 + fields.second);
}

} // namespace

WallSeconds toWallClock(const CalendarTime& fields)
{
    return dayOf(fields) + timeOfDayOf(fields);
}

std::optional<Timestamp> toTimestamp(const CalendarTime& fields)
{
    const auto day = checkedCast<std::chrono::nanoseconds>(dayOf(fields));
    const auto time = checkedCast<std::chrono::nanoseconds>(timeOfDayOf(fields));
    // A part outside the nanosecond range empties the result, even where the sum would fit.
    if (!day || !time) {
        return std::nullopt;
    }
    return checkedAdd(*day, *time);
}

CalendarTime toCalendarTime(const WallSeconds& time)
{
    // Both come from one day split, so -1 s gives 1969-12-31 and 23:59:59.
    const date::year_month_day day = dateOf(time);
    const date::hh_mm_ss<std::chrono::seconds> clock = timeOfDay(time);
    CalendarTime fields;
    fields.year = static_cast<int>(day.year());
    fields.month = static_cast<unsigned>(day.month());
    fields.day = static_cast<unsigned>(day.day());
    fields.hour = static_cast<std::uint32_t>(clock.hours().count());
    fields.minute = static_cast<std::uint32_t>(clock.minutes().count());
    fields.second = static_cast<std::uint32_t>(clock.seconds().count());
    return fields;
}

} // namespace rtc
