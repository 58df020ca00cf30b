#include "Time/Calendar.h"
#include "Time/TimeText.h"

#include "Support/TimeTestValues.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace timetest;

using std::chrono::nanoseconds;

std::string fast(std::int64_t wallClock)
{
    std::string text;
    rtc::appendTimeText(text, rtc::Timestamp(nanoseconds(wallClock)));
    return text;
}

std::string streamed(std::int64_t wallClock)
{
    return rtc::toString<std::chrono::seconds>(rtc::Timestamp(nanoseconds(wallClock)), "%FT%T");
}

TEST(TimeText, KnownTexts)
{
    EXPECT_EQ(fast(0), "1970-01-01T00:00:00");
    EXPECT_EQ(fast(1614831000000000000LL + 999999999), "2021-03-04T04:10:00");
    // Cut toward zero before the day is taken: -1.5 s is 23:59:59 of the day before.
    EXPECT_EQ(fast(-1500000000), "1969-12-31T23:59:59");
    EXPECT_EQ(fast(-1), "1970-01-01T00:00:00");
    EXPECT_EQ(fast(std::numeric_limits<std::int64_t>::max()), "2262-04-11T23:47:16");
    EXPECT_EQ(fast(std::numeric_limits<std::int64_t>::min()), "1677-09-21T00:12:44");
}

// Byte for byte the text of the date library's streams, at the ends of the
// range, around day, month and leap-year boundaries, and at random times.
TEST(TimeText, SameAsTheStreamedTextOverTheWholeRange)
{
    std::vector<std::int64_t> times{std::numeric_limits<std::int64_t>::min(),
                                    std::numeric_limits<std::int64_t>::min() + 1,
                                    std::numeric_limits<std::int64_t>::max(),
                                    std::numeric_limits<std::int64_t>::max() - second};
    // 1 March of 1700, 1800, 1900, 2100 and 2200 (no 29 February) and of 2000 (one).
    for (const std::int64_t dayNumber : {-98556LL, -62032LL, -25508LL, 0LL, 11016LL, 11017LL, 47541LL, 84065LL}) {
        for (const std::int64_t delta : std::initializer_list<std::int64_t>{-day, -second - 1, -second, -1, 0, 1, second, day - 1}) {
            times.push_back(dayNumber * day + delta);
        }
    }
    std::mt19937_64 random(20240601);
    for (int i = 0; i < 200000; ++i) {
        times.push_back(static_cast<std::int64_t>(random()));
    }
    // Every day from 1968 to 2030 at a second before midnight.
    for (std::int64_t dayNumber = -731; dayNumber < 22000; ++dayNumber) {
        times.push_back(dayNumber * day + day - second);
    }
    for (const std::int64_t time : times) {
        ASSERT_EQ(fast(time), streamed(time)) << time;
    }
}

} // namespace
