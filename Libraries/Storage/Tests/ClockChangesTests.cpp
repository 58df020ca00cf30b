#include "SqlTestSupport.h"
#include "Storage/ClockChanges.h"
#include "Storage/TimestampOffsetDao.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using std::chrono::nanoseconds;

TickCount tick(long long value)
{
    return TickCount(nanoseconds(value));
}

TEST(ClockChanges, AnswersAsTheTableQueryDoes)
{
    const long long lowest = std::numeric_limits<long long>::min();
    const long long highest = std::numeric_limits<long long>::max();
    auto connection = sqltest::openImage(
        sqltest::imageFrom("CREATE TABLE timestampOffsets (timestamp INTEGER PRIMARY KEY ASC, offset INTEGER NOT NULL);"
                           "INSERT INTO timestampOffsets VALUES (2000, 70), (1000, 50), (-10, -3600), (3000, 0);"));
    Storage::TimestampOffsetDao dao(connection);
    const Storage::ClockChanges changes = Storage::ClockChanges::read(dao);
    ASSERT_EQ(changes.changes().size(), 4u);
    EXPECT_EQ(changes.changes().front().timestamp, tick(-10));

    for (long long ticks : {lowest, -11LL, -10LL, 0LL, 999LL, 1000LL, 1999LL, 2000LL, 2999LL, 3000LL, highest}) {
        const rtc::TimePoint expected = dao.reconstructTimepoint(tick(ticks));
        const rtc::TimePoint actual = changes.at(tick(ticks));
        EXPECT_EQ(actual.ticks(), expected.ticks()) << ticks;
        EXPECT_EQ(actual.offset(), expected.offset()) << ticks;
    }
}

TEST(ClockChanges, EmptyAndUnsortedInput)
{
    const Storage::ClockChanges none;
    EXPECT_EQ(none.at(tick(5)).offset(), nanoseconds(0));
    EXPECT_EQ(none.at(tick(5)).ticks(), tick(5));

    const Storage::ClockChanges changes({{tick(2000), nanoseconds(70)}, {tick(1000), nanoseconds(50)}});
    EXPECT_EQ(changes.changes().front().timestamp, tick(1000));
    EXPECT_EQ(changes.offsetAt(tick(999)), nanoseconds(0));
    EXPECT_EQ(changes.offsetAt(tick(1500)), nanoseconds(50));
    EXPECT_EQ(changes.offsetAt(tick(2000)), nanoseconds(70));
}

} // namespace
