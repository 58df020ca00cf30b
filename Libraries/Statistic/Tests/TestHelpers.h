/*
 * Test helpers that build statistic date-times from calendar fields or from seconds since the
 * epoch, times of day from hour, minute and second parts, and float bucket grids from
 * lower:step:upper segments.
 */
#pragma once

#include "Statistic/DateTime.h"
#include "Statistic/Histogram.h"
#include "Utilities/Ranges.h"

#include <date/date.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace stattest {

using namespace std::chrono_literals;

// 2021-03-01 12:00:00 as a date-time.
inline statistic::DateTime at(int y, unsigned m, unsigned d, long hh = 0, long mm = 0, long ss = 0)
{
    // The three parts are added as one duration, so minutes above 59 carry over: at(2021, 3, 1, 0,
    // 90) gives the same time of day as at(2021, 3, 1, 1, 30).
    return statistic::DateTime(date::year_month_day(date::year(y), date::month(m), date::day(d)),
                               statistic::TimeOfDay(std::chrono::hours(hh) + std::chrono::minutes(mm) +
                                                    std::chrono::seconds(ss)));
}

// The date-time s seconds from the epoch.
inline statistic::DateTime fromCount(std::int64_t s)
{
    return statistic::DateTime(statistic::Timestamp(std::chrono::seconds(s)));
}

inline statistic::TimeOfDay tod(long hh, long mm = 0, long ss = 0)
{
    return statistic::TimeOfDay(std::chrono::hours(hh) + std::chrono::minutes(mm) + std::chrono::seconds(ss));
}

// One "lower:step:upper" piece of a bucket grid.
struct Segment {
    float lower;
    float step;
    float upper;
};

// A bucket grid as the device defines it: "lower:step:upper;..." segments.
inline range::Range<float> buckets(const std::vector<Segment>& segments)
{
    std::vector<range::LinearRange<float>> runs;
    for (const auto& s : segments) {
        // fromInterval takes the step last, unlike the field order of Segment.
        runs.push_back(range::LinearRange<float>::fromInterval(s.lower, s.upper, s.step));
    }
    // The runs are joined in the order the segments were given.
    return range::Range<float>(runs);
}

} // namespace stattest
