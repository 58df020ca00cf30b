#include "Time/TimeText.h"

#include "Time/Calendar.h"

#include <cstdint>

namespace rtc {

namespace {

struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// The proleptic Gregorian date of a day count since 1970-01-01, as the date
// library computes it: eras of 400 years counted from 0000-03-01.
CivilDate civilDate(std::int64_t days)
{
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    const unsigned month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    return {static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

void twoDigits(unsigned value, char* out)
{
    out[0] = static_cast<char>('0' + value / 10);
    out[1] = static_cast<char>('0' + value % 10);
}

} // namespace

void writeTimeText(const Timestamp& wallClock, char* out)
{
    // Cut toward zero to seconds, then split into days rounded toward minus
    // infinity and the second of the day.
    const WallSeconds seconds(std::chrono::duration_cast<std::chrono::seconds>(wallClock.time_since_epoch()));
    WallSeconds::rep days = 0;
    WallSeconds::rep secondOfDay = 0;
    detail::splitDays(seconds, days, secondOfDay);
    const CivilDate date = civilDate(days);
    const auto year = static_cast<unsigned>(date.year);
    const auto second = static_cast<unsigned>(secondOfDay);

    twoDigits(year / 100, out);
    twoDigits(year % 100, out + 2);
    out[4] = '-';
    twoDigits(date.month, out + 5);
    out[7] = '-';
    twoDigits(date.day, out + 8);
    out[10] = 'T';
    twoDigits(second / 3600, out + 11);
    out[13] = ':';
    twoDigits(second / 60 % 60, out + 14);
    out[16] = ':';
    twoDigits(second % 60, out + 17);
}

void appendTimeText(std::string& out, const Timestamp& wallClock)
{
    const std::size_t start = out.size();
    out.resize(start + timeTextLength);
    writeTimeText(wallClock, &out[start]);
}

} // namespace rtc
