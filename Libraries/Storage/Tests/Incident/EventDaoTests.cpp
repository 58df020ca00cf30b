/*
 * Exercises EventDao on the fixture's database, where an event is an incidents row plus an events
 * row holding its id and state. Tests round-trip an insert and find the newest event of an id and
 * state. They also check the errors for missing or malformed rows, and that a failed insert leaves
 * no incident row.
 */
#include "IncidentFixture.h"
#include "TestSupport/LogCapture.h"

namespace {

using namespace incidenttest;

class EventDaoTest : public IncidentDatabase {
protected:
    EventDao events{db};
};

TEST_F(EventDaoTest, RoundTripReadsTheStoredIncident)
{
    const IncidentDto::Pk pk = events.insert(EventDto{0xce3e2059u, tick(70), EventState::Occurred, Visibility::Hidden});
    EXPECT_EQ(pk, 2);
    EXPECT_EQ(incidentRows(), (std::vector<std::string>{"1:70:8:1", "2:70:2:0"}));
    // Tick count and visibility come from the stored row, not from the argument.
    const EventDto event = events.query(IncidentDto{pk, tick(1), IncidentType::Event, Visibility::Visible});
    EXPECT_EQ(event.id, 0xce3e2059u);
    EXPECT_EQ(event.timestamp, tick(70));
    EXPECT_EQ(event.state, EventState::Occurred);
    EXPECT_EQ(event.visibility, Visibility::Hidden);

    // Unknown states and wide ids are read as stored, by their low bits.
    run("UPDATE events SET state = 7, id = -1");
    EXPECT_EQ(static_cast<int>(events.query(IncidentDto{pk}).state), 7);
    EXPECT_EQ(events.query(IncidentDto{pk}).id, 4294967295u);
}

TEST_F(EventDaoTest, LastOfAnIdAndStateIncludesHiddenOnes)
{
    EXPECT_FALSE(events.queryLast(5, EventState::Start).has_value());
    for (const long long pk : {5LL, 9LL, 3LL}) {
        // Among id 5's Start rows, hidden incident 9 has the largest tick, 90. Incident 12 has
        // state 1, so its later tick 120 does not count.
        plantIncident(pk, pk * 10, 2, pk == 9 ? 0 : 1);
        run("INSERT INTO events VALUES (" + std::to_string(pk) + ", 5, 0)");
    }
    plantIncident(12, 120, 2);
    run("INSERT INTO events VALUES (12, 5, 1)");
    const std::optional<EventDto> last = events.queryLast(5, EventState::Start);
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->timestamp, tick(90));
    EXPECT_EQ(last->visibility, Visibility::Hidden);
    EXPECT_FALSE(events.queryLast(6, EventState::Start).has_value());
}

TEST_F(EventDaoTest, MissingAndMalformedRows)
{
    testsupport::LogCapture capture;
    const std::string text = "Incident of type event with primary key 42 misses corresponding entry in events table.";
    EXPECT_EQ(storageError([&] { events.query(IncidentDto{42}); }), text);
    EXPECT_TRUE(capture.contains("ERROR", text));

    plantIncident(1, 1, 2);
    capture.clear();
    // Text or a real where an integer belongs fails with the predicate error and writes no log
    // line.
    for (const std::string row : {"(1, 5, 'Start')", "(1, 5, 1.5)", "(1, 'x', 0)"}) {
        run("DELETE FROM events");
        run("INSERT INTO events VALUES " + row);
        EXPECT_EQ(storageError([&] { events.query(IncidentDto{1}); }), "Predicate violates expectation") << row;
    }
    EXPECT_TRUE(capture.all().empty());
}

TEST_F(EventDaoTest, FailingInsertLeavesNoIncidentRow)
{
    testsupport::LogCapture capture;
    run("DROP TABLE events");
    EXPECT_THROW(events.insert(EventDto{1, tick(1), EventState::Start, Visibility::Visible}), sql::DatabaseError);
    EXPECT_TRUE(incidentRows().empty());
    EventDao::createTable(db);
    // A second createTable on an existing table fails.
    EXPECT_THROW(EventDao::createTable(db), sql::DatabaseError);
}

} // namespace
