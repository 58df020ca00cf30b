/*
 * Exercises the incident DAO on an in-memory database from the fixture: reading visible rows by a
 * type mask, paging, the spliced statement text, the refusal of malformed rows, the per-day
 * outline, counts, inserts and hiding. A read returns a day change (code 8) only when a visible
 * incident of an asked type follows it before the next day change, and offsets count those kept
 * day changes. An insert whose wall-clock date differs from the last visible row's is stored after
 * a new day change at the same tick, and it returns the incident's own key.
 */
#include "IncidentFixture.h"
#include "TestSupport/LogCapture.h"

#include <limits>

namespace {

using namespace incidenttest;

// The largest 32-bit unsigned value, passed as the limit when a read should return every row from
// its offset on.
constexpr unsigned noLimit = 4294967295u;

class IncidentDaoTest : public IncidentDatabase {
protected:
    // Rows pk 1..n, all at tick pk, of the given types and visibilities.
    void plant(const std::vector<int>& types, const std::vector<int>& hidden = {})
    {
        for (std::size_t i = 0; i < types.size(); ++i) {
            const long long pk = static_cast<long long>(i) + 1;
            // hidden holds keys, not indices: {2} hides the second row.
            const bool isHidden = std::find(hidden.begin(), hidden.end(), pk) != hidden.end();
            // Visibility 0 hides a row and 1 shows it.
            plantIncident(pk, pk, types[i], isHidden ? 0 : 1);
        }
    }

    std::vector<long long> visible(const IncidentTypes& types, unsigned offset = 0, unsigned limit = noLimit)
    {
        std::vector<long long> keys;
        for (const IncidentDto& row : dao.queryVisible(types, offset, limit)) {
            keys.push_back(row.pk);
        }
        return keys;
    }

    IncidentDao dao{db};
};

// Each type is one bit of the mask and also its stored code, as the spliced lists below show.
constexpr int A = 1;
constexpr int E = 2;
constexpr int P = 4;
constexpr int D = 8;

TEST_F(IncidentDaoTest, DayChangesAreKeptOnlyBeforeAnAskedIncident)
{
    struct Case {
        std::vector<int> rows;
        std::vector<int> hidden;
        unsigned short types;
        std::vector<long long> expected;
    };
    // For rows D,A,D,E,D,A asking A, day change 1 is kept for alarm 2. Day change 3 is followed
    // only by an event and then day change 5, so it is dropped. Day change 5 is kept for alarm 6.
    // Asking D as well adds no day change.
    const Case cases[] = {
        {{}, {}, A, {}},
        {{D, A, D, E, D, A}, {}, A, {1, 2, 5, 6}},
        {{D, A, D, E, D, A}, {}, E, {3, 4}},
        {{D, A, D, E, D, A}, {}, A | E, {1, 2, 3, 4, 5, 6}},
        {{D, A, D, E, D, A}, {}, A | D, {1, 2, 5, 6}},
        {{D, A, D, E, D, A}, {}, 0, {}},
        // Hidden rows neither keep nor separate day changes.
        {{D, A, D, A}, {2}, A, {3, 4}},
        {{D, A, D, D, P, D}, {}, A | P, {1, 2, 4, 5}},
        // Rows of other types are left out without a trace.
        {{D, 16, A}, {}, A, {1, 3}},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty table, so keys restart at 1.
        run("DELETE FROM incidents");
        plant(c.rows, c.hidden);
        EXPECT_EQ(visible(IncidentTypes(c.types)), c.expected) << "types " << c.types;
    }
}

TEST_F(IncidentDaoTest, PagesCountDayChangesToo)
{
    // The visible alarms read as keys 1 to 6, and day change 4 takes position 3, so offset 3 with
    // limit 2 gives 4 and 5.
    plant({D, A, A, D, A});
    // This row is last by key but earliest by tick, and offset 5 still yields it, so pages follow
    // key order and not timestamps.
    plantIncident(6, -7, A, 1);
    EXPECT_EQ(visible(A, 1, 1), (std::vector<long long>{2}));
    EXPECT_EQ(visible(A, 3, 2), (std::vector<long long>{4, 5}));
    EXPECT_EQ(visible(A, 5, noLimit), (std::vector<long long>{6}));
    EXPECT_TRUE(visible(A, 6, noLimit).empty());
    EXPECT_TRUE(visible(A, 0, 0).empty());

    const std::vector<IncidentDto> rows = dao.queryVisible(A, 5, 1);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].timestamp, tick(-7));
    EXPECT_EQ(rows[0].type, IncidentType::Alarm);
    EXPECT_EQ(rows[0].visibility, Visibility::Visible);
}

TEST(IncidentStatements, OnlyTheTypeCodesAreSpliced)
{
    const auto list = [](unsigned short types) {
        const std::string text = dmlSelectVisibleIncidentsByType(IncidentTypes(types));
        const auto begin = text.find("type IN (");
        return text.substr(begin, text.find(')', begin) - begin + 1);
    };
    // The day change code 8 is always appended after the asked codes, even when the mask is empty
    // or already holds it.
    EXPECT_EQ(list(A), "type IN (1, 8)");
    EXPECT_EQ(list(A | E | P), "type IN (1, 2, 4, 8)");
    EXPECT_EQ(list(0), "type IN (8)");
    EXPECT_EQ(list(D), "type IN (8, 8)");
    // The top bit of the mask comes out as -32768, as a signed 16-bit code.
    EXPECT_EQ(list(0x8000), "type IN (-32768, 8)");
    EXPECT_EQ(std::string(dmlSelectIncidentCount),
              "\n    SELECT COUNT(*)\n    FROM   incidents\n    WHERE  type = :type\n    AND    visibility = 1");
    EXPECT_NE(dmlSelectRangeOfTypes(A).find("LIMIT       :limit\n        OFFSET      :offset"), std::string::npos);
}

TEST_F(IncidentDaoTest, RowsOfTheWrongShapeAreRefused)
{
    testsupport::LogCapture capture;
    for (const std::string value : {"1.5", "'abc'", "x'01'"}) {
        run("DELETE FROM incidents");
        plantIncident(1, 1, D);
        // Row 2 is an alarm whose timestamp is a real, text or blob value, kept by day change 1,
        // so each reader reaches the bad row.
        run("INSERT INTO incidents VALUES (2, " + value + ", 1, 1)");
        EXPECT_EQ(storageError([&] { dao.queryVisible(A, 0, noLimit); }), "Predicate violates expectation") << value;
        EXPECT_EQ(storageError([&] { dao.selectAllIncidentDays(A); }), "Predicate violates expectation");
        EXPECT_EQ(storageError([&] { dao.queryLast(); }), "Predicate violates expectation");
    }
    // The refusals are thrown without writing a log line.
    EXPECT_TRUE(capture.all().empty());

    using sql::SqlValue;
    const SqlValue one(std::in_place, std::in_place_index<0>, 1LL);
    const SqlValue wide(std::in_place, std::in_place_index<0>, 65537LL);
    // The columns are key, timestamp, type and visibility in that order; a type of 65537 (65536 +
    // 1) still maps to Alarm.
    const IncidentDto dto = getIncidentDto(sql::SqlRecord{0, {one, one, wide, one}});
    EXPECT_EQ(dto.type, IncidentType::Alarm);
    // A record with three columns or with a null column is refused, and so is a null count.
    EXPECT_EQ(storageError([&] { getIncidentDto(sql::SqlRecord{0, {one, one, one}}); }),
              "Predicate violates expectation");
    EXPECT_EQ(storageError([&] { getIncidentDto(sql::SqlRecord{0, {one, one, one, sql::sqlNullValue}}); }),
              "Predicate violates expectation");
    EXPECT_EQ(storageError([&] { getIncidentCount(sql::SqlRecord{0, {sql::sqlNullValue}}); }),
              "Predicate violates expectation");
}

TEST_F(IncidentDaoTest, OutlineOfDays)
{
    EXPECT_TRUE(dao.selectAllIncidentDays(A).empty());
    // The alarm positions are A1 at 0, D2 at 1, A3 and A4, D6 at 4 and A7 at 5. E5 is not asked
    // and D8 has no later alarm. The leading alarm belongs to no day.
    plant({A, D, A, A, E, D, A, D});
    testsupport::LogCapture capture;
    const DayOutlineDtos days = dao.selectAllIncidentDays(A);
    ASSERT_EQ(days.size(), 2u);
    EXPECT_EQ(days[0].types, IncidentTypes(A));
    EXPECT_EQ(days[0].offset, 1u);
    EXPECT_EQ(days[0].dayChange, tick(2));
    EXPECT_EQ(days[0].count, 2u);
    EXPECT_EQ(days[1].offset, 4u);
    EXPECT_EQ(days[1].dayChange, tick(6));
    EXPECT_EQ(days[1].count, 1u);
    EXPECT_EQ(capture.messages(),
              (std::vector<std::string>{"Found incident of type alarm and timestamp 1 without preceding day change"}));
    EXPECT_EQ(capture.level(capture.all()[0]), "WARN");
    // The outline's offsets start the pages at their day changes.
    EXPECT_EQ(visible(A, days[1].offset, 1), (std::vector<long long>{6}));
}

TEST_F(IncidentDaoTest, CountsVisibleRowsOfOneType)
{
    EXPECT_EQ(dao.selectCount(IncidentType::Alarm), 0u);
    // Key 4 is hidden, so of alarms 3 and 4 only 3 counts. All three day changes count, whether or
    // not an alarm follows them.
    plant({D, D, A, A, D}, {4});
    EXPECT_EQ(dao.selectCount(IncidentType::DayChange), 3u);
    EXPECT_EQ(dao.selectCount(IncidentType::Alarm), 1u);
    EXPECT_EQ(dao.selectCount(IncidentType::Event), 0u);
}

TEST(IncidentDaoWithoutTable, SqlErrorsPassThrough)
{
    testsupport::LogCapture capture;
    IncidentDao dao(sqltest::openWritableMemory());
    // Without tables, the SQL error passes through as DatabaseError rather than as a
    // StorageException.
    EXPECT_THROW(dao.queryVisible(A, 0, noLimit), sql::DatabaseError);
    EXPECT_THROW(dao.insert(tick(1), IncidentType::Alarm, Visibility::Visible), sql::DatabaseError);
}

// ---------------------------------------------------------------- writing

TEST_F(IncidentDaoTest, FirstIncidentOfADateIsPrecededByADayChange)
{
    // On the empty table the alarm needs a day change first, so day change 1 comes before alarm 2.
    EXPECT_EQ(dao.insert(tick(5), IncidentType::Alarm, Visibility::Visible), 2);
    // This has the same date as tick 5, so no day change is added. Hidden rows are stored with
    // visibility 0.
    EXPECT_EQ(dao.insert(tick(day - 1), IncidentType::Event, Visibility::Hidden), 3);
    // Day change 4 and the parameter at key 5 both take tick day.
    EXPECT_EQ(dao.insert(tick(day), IncidentType::Parameter, Visibility::Visible), 5);
    // Back to an earlier date is a new date as well.
    EXPECT_EQ(dao.insert(tick(3), IncidentType::Alarm, Visibility::Visible), 7);
    // A day change itself never gets one.
    EXPECT_EQ(dao.insert(tick(5 * day), IncidentType::DayChange, Visibility::Visible), 8);
    EXPECT_EQ(incidentRows(), (std::vector<std::string>{
                                  "1:5:8:1", "2:5:1:1", "3:" + std::to_string(day - 1) + ":2:0",
                                  "4:" + std::to_string(day) + ":8:1", "5:" + std::to_string(day) + ":4:1", "6:3:8:1",
                                  "7:3:1:1", "8:" + std::to_string(5 * day) + ":8:1"}));
}

TEST_F(IncidentDaoTest, DatesAreWallClockDatesThroughClockChanges)
{
    Storage::TimestampOffsetDao clock(db);
    dao.insert(tick(10), IncidentType::Alarm, Visibility::Visible);
    // From tick 20 on the clock shows one day later: a new date at tick 30.
    clock.insertTimestampOffset(tick(20), std::chrono::nanoseconds(day));
    // Under the new offset, tick 30 shows as day 1 while tick 10 showed as day 0, so day change 3
    // precedes alarm 4.
    dao.insert(tick(30), IncidentType::Alarm, Visibility::Visible);
    // Set back again: same ticks of day 1, same date as the previous row.
    clock.insertTimestampOffset(tick(40), std::chrono::nanoseconds(0));
    // With offset 0, day + 50 falls on day 1, as tick 30 did under its offset, so no day change is
    // added.
    dao.insert(tick(day + 50), IncidentType::Alarm, Visibility::Visible);
    EXPECT_EQ(incidentRows(), (std::vector<std::string>{"1:10:8:1", "2:10:1:1", "3:30:8:1", "4:30:1:1",
                                                        "5:" + std::to_string(day + 50) + ":1:1"}));
}

TEST_F(IncidentDaoTest, OnlyVisibleRowsTakePartInTheDateComparison)
{
    dao.insert(tick(10), IncidentType::Alarm, Visibility::Visible);
    // This hidden row has a later date; if it were compared, tick 20 would get a day change.
    plantIncident(3, 2 * day, A, 0);
    // Tick 20 shares the date of the visible alarm at 10, so only key 4 is added, after hidden key
    // 3.
    dao.insert(tick(20), IncidentType::Alarm, Visibility::Visible);
    EXPECT_EQ(dao.lastTickCount(), tick(20));
    EXPECT_EQ(incidentRows().size(), 4u);

    // Once every row is hidden there is no last row, and the last tick falls back to tick 0.
    dao.hideAllRecords();
    EXPECT_FALSE(dao.queryLast().has_value());
    EXPECT_EQ(dao.lastTickCount(), tick(0));
    // A new day change at key 5 precedes the event.
    EXPECT_EQ(dao.insert(tick(30), IncidentType::Event, Visibility::Visible), 6);
    EXPECT_EQ(dao.queryLast()->pk, 6);
    EXPECT_EQ(dao.selectCount(IncidentType::DayChange), 1u);
}

TEST_F(IncidentDaoTest, KeyLimitsWriteNothing)
{
    testsupport::LogCapture capture;
    // The largest possible key leaves no room for another.
    plantIncident(std::numeric_limits<long long>::max(), 1, A);
    // Tick 2 shares the date of tick 1 and needs only the incident, while 2 * day needs a day
    // change first. Both inserts fail and neither leaves a row.
    EXPECT_EQ(storageError([&] { dao.insert(tick(2), IncidentType::Alarm, Visibility::Visible); }),
              "Limit of incident primary keys exceeded");
    EXPECT_EQ(storageError([&] { dao.insert(tick(2 * day), IncidentType::Alarm, Visibility::Visible); }),
              "Limit of incident primary keys exceeded");
    EXPECT_TRUE(capture.contains("ERROR", "Limit of incident primary keys exceeded"));
    EXPECT_EQ(incidentRows().size(), 1u);

    // SQLite gives the row after key -1 the key 0, which is no valid key:
    // the row is refused and not left behind.
    run("DELETE FROM incidents");
    plantIncident(-1, 1, A);
    capture.clear();
    // A day change never gets a preceding one, so this is a single insert that would receive key
    // 0.
    EXPECT_EQ(storageError([&] { dao.insert(tick(2), IncidentType::DayChange, Visibility::Visible); }),
              "last inserted pk is not valid");
    EXPECT_TRUE(capture.contains("ERROR", "last inserted pk is not valid"));
    EXPECT_EQ(incidentRows(), (std::vector<std::string>{"-1:1:1:1"}));
}

TEST_F(IncidentDaoTest, HidingExcessKeepsTheNewestIncidentsAndEveryDayChange)
{
    plant({D, A, E, A, D, A, P});
    EXPECT_EQ(dao.hideExcess(A, 3), 0);
    // Keeping one alarm hides the older alarms 2 and 4; the result is the number of rows newly
    // hidden.
    EXPECT_EQ(dao.hideExcess(A, 1), 2);
    EXPECT_EQ(incidentRows(), (std::vector<std::string>{"1:1:8:1", "2:2:1:0", "3:3:2:1", "4:4:1:0", "5:5:8:1",
                                                        "6:6:1:1", "7:7:4:1"}));
    // Event 3, alarm 6 and parameter 7 are hidden. Alarms 2 and 4 were already hidden and do not
    // count again.
    EXPECT_EQ(dao.hideExcess(A | E | P, 0), 3);
    EXPECT_EQ(dao.selectCount(IncidentType::DayChange), 2u);
    // The day changes stay visible, but no visible incident follows them, so no read keeps them.
    EXPECT_TRUE(visible(A | E | P).empty());
}

TEST(IncidentDaoImage, WritesOnTheReadOnlyImageFail)
{
    auto image = sqltest::openImage(sqltest::imageFrom(
        "CREATE TABLE timestampOffsets (timestamp INTEGER PRIMARY KEY ASC, offset INTEGER NOT NULL);"
        "CREATE TABLE incidents (pk INTEGER PRIMARY KEY ASC, timestamp INTEGER NOT NULL, type INTEGER NOT NULL,"
        " visibility INTEGER NOT NULL);"
        "INSERT INTO incidents VALUES (1, 1, 8, 1), (2, 1, 1, 1);"));
    IncidentDao dao(image);
    testsupport::LogCapture capture;
    // Writes fail with DatabaseError, while reading still gives day change 1 and alarm 2.
    EXPECT_THROW(dao.insert(tick(day), IncidentType::Alarm, Visibility::Visible), sql::DatabaseError);
    EXPECT_THROW(dao.hideAllRecords(), sql::DatabaseError);
    EXPECT_EQ(dao.queryVisible(A, 0, noLimit).size(), 2u);
}

} // namespace
