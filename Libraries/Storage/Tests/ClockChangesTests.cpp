/*
 * Checks Storage::ClockChanges against TimestampOffsetDao and against worked tables. The first
 * tests read one SQLite image through both and require equal answers at ticks around each change
 * and at the ends of the 64-bit range, damaged rows included. The later tests hand rows straight
 * to the constructor. They compare its periods, the ticks shown at a wall-clock time, and
 * tickBeforeEnd against expected numbers. Ticks and wall-clock times are plain nanosecond counts.
 */
#include "SqlTestSupport.h"
#include "Sql/DatabaseException.h"
#include "Storage/ClockChanges.h"
#include "Storage/StorageException.h"
#include "Storage/TimestampOffsetDao.h"
#include "TableTestHelpers.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <vector>

namespace {

using std::chrono::nanoseconds;

using storagetest::tick;

TEST(ClockChanges, AnswersAsTheTableQueryDoes)
{
    const long long lowest = std::numeric_limits<long long>::min();
    const long long highest = std::numeric_limits<long long>::max();
    // The rows go in out of order, and one lies before tick 0, so read must sort them: front is
    // -10 although it was inserted third.
    auto connection = sqltest::openImage(
        sqltest::imageFrom("CREATE TABLE timestampOffsets (timestamp INTEGER PRIMARY KEY ASC, offset INTEGER NOT NULL);"
                           "INSERT INTO timestampOffsets VALUES (2000, 70), (1000, 50), (-10, -3600), (3000, 0);"));
    Storage::TimestampOffsetDao dao(connection);
    const Storage::ClockChanges changes = Storage::ClockChanges::read(connection);
    ASSERT_EQ(changes.changes().size(), 4u);
    EXPECT_EQ(changes.changes().front().timestamp, tick(-10));

    // Each change is probed at its own tick and one tick before it, where the lower-bound query
    // switches rows. Both ends of the range are probed as well: there, either no row or the last
    // row is in force.
    for (long long ticks : {lowest, -11LL, -10LL, 0LL, 999LL, 1000LL, 1999LL, 2000LL, 2999LL, 3000LL, highest}) {
        const rtc::TimePoint expected = dao.reconstructTimepoint(tick(ticks));
        const rtc::TimePoint actual = changes.at(tick(ticks));
        EXPECT_EQ(actual.ticks(), expected.ticks()) << ticks;
        EXPECT_EQ(actual.offset(), expected.offset()) << ticks;
    }
}

// Damaged rows (the table without its constraints): a tick fails exactly
// where the single-row query fails, and the answers over every change fail.
TEST(ClockChanges, ADamagedRowFailsOnlyTheTicksItIsInForceAt)
{
    // Without column types the image keeps text, reals, NULL and a blob as given. Row 3500.5 sits
    // between 3000 and 4000, so ticks 3500 and 3501 fall on either side of it.
    auto connection = sqltest::openImage(sqltest::imageFrom(
        "CREATE TABLE timestampOffsets (timestamp, offset);"
        "INSERT INTO timestampOffsets VALUES (1000, 50), (2000, 'x'), (3000, 70), (3500.5, 5), (4000, 2.5),"
        " ('t', 9), (NULL, 9), (5000, 80), (x'00', 1);"));
    Storage::TimestampOffsetDao dao(connection);
    const Storage::ClockChanges changes = Storage::ClockChanges::read(connection);
    for (long long ticks : {0LL, 999LL, 1000LL, 1999LL, 2000LL, 2999LL, 3000LL, 3500LL, 3501LL, 3999LL, 4000LL, 4999LL,
                            5000LL, std::numeric_limits<long long>::max()}) {
        std::optional<rtc::TimePoint> expected;
        try {
            // When a tick's in-force row is unreadable, the DAO throws and expected stays empty,
            // so ClockChanges must throw for that tick too.
            expected = dao.reconstructTimepoint(tick(ticks));
        } catch (const Storage::StorageException&) {
        }
        if (expected) {
            EXPECT_EQ(changes.at(tick(ticks)).offset(), expected->offset()) << ticks;
        } else {
            EXPECT_THROW(changes.at(tick(ticks)), Storage::StorageException) << ticks;
        }
    }
    // Each of these calls spans every change, so any damaged row makes it fail.
    EXPECT_THROW(changes.periods(), Storage::StorageException);
    EXPECT_THROW(changes.ticksAt(rtc::Timestamp(nanoseconds(1))), Storage::StorageException);
    EXPECT_THROW(changes.changes(), Storage::StorageException);

    auto missing = sqltest::openImage(sqltest::imageFrom("CREATE TABLE other (a);"));
    // A missing table fails in the database layer as sql::DatabaseException, not as a
    // StorageException.
    EXPECT_THROW(Storage::ClockChanges::read(missing), sql::DatabaseException);
}

TEST(ClockChanges, EmptyAndUnsortedInput)
{
    // A default-constructed ClockChanges holds no change, so a tick maps to itself with offset 0.
    const Storage::ClockChanges none;
    EXPECT_EQ(none.at(tick(5)).offset(), nanoseconds(0));
    EXPECT_EQ(none.at(tick(5)).ticks(), tick(5));

    // The rows are given unsorted; the constructor orders them by tick, so front is 1000. Tick 999
    // lies before every change and gets offset 0.
    const Storage::ClockChanges changes({{tick(2000), nanoseconds(70)}, {tick(1000), nanoseconds(50)}});
    EXPECT_EQ(changes.changes().front().timestamp, tick(1000));
    EXPECT_EQ(changes.offsetAt(tick(999)), nanoseconds(0));
    EXPECT_EQ(changes.offsetAt(tick(1500)), nanoseconds(50));
    EXPECT_EQ(changes.offsetAt(tick(2000)), nanoseconds(70));
}

} // namespace

namespace {

using OffsetRows = std::vector<Storage::TimestampOffsetDto>;

constexpr long long maxTick = std::numeric_limits<long long>::max();

// Begin tick, end tick and offset of each period.
struct Span {
    long long begin;
    long long end;
    long long offset;
};

// Flattens the periods to numbers for comparison, and checks that both ends of each period carry
// one offset.
std::vector<Span> spans(const Storage::ClockChanges& clock)
{
    std::vector<Span> result;
    for (const rtc::ClockPeriod& period : clock.periods()) {
        EXPECT_EQ(period.begin.offset(), period.end.offset());
        result.push_back({period.begin.ticks().time_since_epoch().count(),
                          period.end.ticks().time_since_epoch().count(), period.begin.offset().count()});
    }
    return result;
}

bool operator==(const Span& a, const Span& b)
{
    return a.begin == b.begin && a.end == b.end && a.offset == b.offset;
}

void PrintTo(const Span& span, std::ostream* out)
{
    *out << "{" << span.begin << ", " << span.end << ", " << span.offset << "}";
}

std::vector<long long> ticksAt(const Storage::ClockChanges& clock, long long wall)
{
    std::vector<long long> result;
    for (const TickCount& ticks : clock.ticksAt(rtc::Timestamp(nanoseconds(wall)))) {
        result.push_back(ticks.time_since_epoch().count());
    }
    return result;
}

TEST(ClockChanges, PeriodsOfConstantOffset)
{
    struct Case {
        const char* name;
        OffsetRows changes;
        std::vector<Span> periods;
    };
    // Each expectation starts at tick 0 with offset 0, and the last period ends at the last tick
    // whose wall-clock time still fits. With offset 500 that end is maxTick - 500, since any later
    // tick plus 500 passes the 64-bit maximum. A negative offset keeps maxTick.
    const Case cases[] = {
        {"no change", {}, {{0, maxTick, 0}}},
        {"set forward", {{tick(1000), nanoseconds(500)}}, {{0, 1000, 0}, {1000, maxTick - 500, 500}}},
        {"set back", {{tick(1000), nanoseconds(-500)}}, {{0, 1000, 0}, {1000, maxTick, -500}}},
        {"two changes",
         {{tick(1000), nanoseconds(50)}, {tick(2000), nanoseconds(70)}},
         {{0, 1000, 0}, {1000, 2000, 50}, {2000, maxTick - 70, 70}}},
        // A change before tick 0 makes a period that runs backwards and
        // sorts after the one it begins.
        {"before tick 0",
         {{tick(-10), nanoseconds(5)}, {tick(20), nanoseconds(7)}},
         {{-10, 20, 5}, {0, -10, 0}, {20, maxTick - 7, 7}}},
        // Periods with the same ticks are one period: the first made.
        {"same ticks", {{tick(0), nanoseconds(maxTick)}}, {{0, 0, 0}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(spans(Storage::ClockChanges(c.changes)), c.periods) << c.name;
    }
}

TEST(ClockChanges, TicksAtAWallClockTime)
{
    struct Case {
        const char* name;
        OffsetRows changes;
        long long wall;
        std::vector<long long> ticks;
    };
    // Setting forward by 500 at tick 1000 leaves wall times between 1000 and 1500 on no tick, so
    // 1200 finds none. Setting back by 500 shows wall 800 at ticks 800 and 1300. A period's end
    // tick counts too, so wall 500 is found at 500 and at 1000. A negative wall time lies before
    // tick 0 and finds nothing.
    const Case cases[] = {
        {"no change", {}, 1234, {1234}},
        {"no change, before 1970", {}, -1, {}},
        {"no change, the last tick", {}, maxTick, {maxTick}},
        {"set forward: before", {{tick(1000), nanoseconds(500)}}, 1000, {1000}},
        {"set forward: skipped", {{tick(1000), nanoseconds(500)}}, 1200, {}},
        {"set forward: after", {{tick(1000), nanoseconds(500)}}, 1500, {1000}},
        {"set forward: the largest wall-clock time", {{tick(1000), nanoseconds(500)}}, maxTick, {maxTick - 500}},
        {"set back: shown twice", {{tick(1000), nanoseconds(-500)}}, 800, {800, 1300}},
        {"set back: both ends", {{tick(1000), nanoseconds(-500)}}, 500, {500, 1000}},
        {"set back: the last period ends at the last tick",
         {{tick(1000), nanoseconds(-500)}},
         maxTick - 500,
         {maxTick}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ticksAt(Storage::ClockChanges(c.changes), c.wall), c.ticks) << c.name;
    }
}

TEST(ClockChanges, TickBeforeTheEndOfAWallClockStretch)
{
    const Storage::ClockChanges clock({{tick(1000), nanoseconds(500)}});
    const auto before = [&clock](long long a, long long b) -> std::optional<long long> {
        const auto found = clock.tickBeforeEnd(rtc::Timestamp(nanoseconds(a)), rtc::Timestamp(nanoseconds(b)));
        return found ? std::optional<long long>(found->time_since_epoch().count()) : std::nullopt;
    };
    // Within the newest period, either order.
    EXPECT_EQ(before(2000, 3000), 2499);
    EXPECT_EQ(before(3000, 2000), 2499);
    // Across the change: the newest period overlapping wins.
    EXPECT_EQ(before(500, 1700), 1199);
    // Only the first period: it ends the stretch at its own end.
    EXPECT_EQ(before(500, 1200), 999);
    // Touching is no overlap.
    EXPECT_EQ(before(-100, 0), std::nullopt);
    EXPECT_EQ(before(0, 0), std::nullopt);

    // A period whose wall-clock time leaves the range cannot be placed.
    const Storage::ClockChanges beyond({{tick(maxTick - 1), nanoseconds(2)}});
    EXPECT_THROW(beyond.tickBeforeEnd(rtc::Timestamp(nanoseconds(0)), rtc::Timestamp(nanoseconds(10))),
                 std::overflow_error);
}

} // namespace
