/*
 * Exercises AlarmDao on the fixture's database. An alarm is an incidents row plus an alarms row
 * keyed by the incident's primary key, with its acknowledgements in a confirmations table. Tests
 * write through the DAO or plant rows with raw SQL. They read back through query and compare raw
 * table contents. They check the errors and log lines for missing or malformed rows. They also
 * require each multi-statement writer to leave no partial rows when a step fails, and to join a
 * caller's transaction.
 */
#include "IncidentFixture.h"
#include "TestSupport/LogCapture.h"

namespace {

using namespace incidenttest;

class AlarmDaoTest : public IncidentDatabase {
protected:
    // query takes begin from the IncidentDto it is given, so begin is 0 unless a test passes the
    // stored tick.
    AlarmDto read(IncidentDto::Pk pk, long long begin = 0) { return alarms.query(IncidentDto{pk, tick(begin)}); }

    std::shared_ptr<IncidentDao> incidents = std::make_shared<IncidentDao>(db);
    AlarmDao alarms{db, incidents};
};

TEST_F(AlarmDaoTest, InsertWritesTheAlarmAndUpdateItsEndAndAcknowledgements)
{
    const AlarmDto given{0x9a17cbb0u, tick(100), tick(500), {tick(200)}};
    const IncidentDto::Pk pk = alarms.insert(given);
    EXPECT_EQ(pk, 2);
    EXPECT_EQ(incidentRows(), (std::vector<std::string>{"1:100:8:1", "2:100:1:1"}));

    // insert leaves end and acknowledgements to update.
    AlarmDto stored = read(pk, 100);
    EXPECT_EQ(stored.id, 0x9a17cbb0u);
    EXPECT_EQ(stored.begin, tick(100));
    EXPECT_FALSE(stored.end.has_value());
    EXPECT_TRUE(stored.confirmations.empty());

    // The acknowledgements are passed unsorted; reading returns them in tick order.
    alarms.update(pk, AlarmDto{0, {}, tick(500), {tick(300), tick(150), tick(600)}});
    stored = read(pk, 100);
    EXPECT_EQ(stored.end, tick(500));
    EXPECT_EQ(stored.confirmations, (std::vector<TickCount>{tick(150), tick(300), tick(600)}));

    // Stored acknowledgements stay; only new ones are added. No end is NULL again.
    alarms.update(pk, AlarmDto{0, {}, std::nullopt, {tick(300), tick(700)}});
    stored = read(pk, 100);
    EXPECT_FALSE(stored.end.has_value());
    EXPECT_EQ(stored.confirmations, (std::vector<TickCount>{tick(150), tick(300), tick(600), tick(700)}));

    // Tick 50 is new and 700 is already stored, so the count grows from 4 to 5 and 50 becomes the
    // earliest acknowledgement.
    alarms.updateConfirmations(pk, {tick(50), tick(700)});
    EXPECT_EQ(read(pk).confirmations.front(), tick(50));
    EXPECT_EQ(number("SELECT COUNT(*) FROM confirmations"), 5);
}

TEST_F(AlarmDaoTest, BeginIsTheIncidentsTickCountAndIdsAreTheirLowBits)
{
    plantIncident(7, 1000, 1);
    // An id of -1 reads as 4294967295 because only the low 32 bits are kept; in the same way,
    // 4294967297 reads as 1.
    run("INSERT INTO alarms VALUES (7, -1, NULL)");
    const AlarmDto alarm = read(7, 42);
    EXPECT_EQ(alarm.begin, tick(42));
    EXPECT_EQ(alarm.id, 4294967295u);
    run("UPDATE alarms SET id = 4294967295");
    EXPECT_EQ(read(7).id, 4294967295u);
    run("UPDATE alarms SET id = 4294967297");
    EXPECT_EQ(read(7).id, 1u);
}

TEST_F(AlarmDaoTest, MissingAndMalformedRows)
{
    testsupport::LogCapture capture;
    for (const long long pk : {42LL, -1LL}) {
        const std::string text = "Incident of type alarm with primary key " + std::to_string(pk) +
                                 " misses corresponding entry in alarms table.";
        EXPECT_EQ(storageError([&] { read(pk); }), text);
        EXPECT_TRUE(capture.contains("ERROR", text));
    }

    plantIncident(1, 1, 1);
    capture.clear();
    // Each row holds text or a real where an integer or NULL belongs. All of them fail with the
    // same predicate error, and unlike a missing row they log nothing.
    for (const std::string row : {"(1, 'abc', NULL)", "(1, 2.5, NULL)", "(1, 5, 2.5)",
                                  "(1, 5, 'later')"}) {
        run("DELETE FROM alarms");
        run("INSERT INTO alarms VALUES " + row);
        EXPECT_EQ(storageError([&] { read(1); }), "Predicate violates expectation") << row;
    }
    run("DELETE FROM alarms");
    run("INSERT INTO alarms VALUES (1, 5, NULL)");
    run("INSERT INTO confirmations VALUES (1, 3), (1, 'x')");
    EXPECT_EQ(storageError([&] { read(1); }), "Predicate violates expectation");
    EXPECT_TRUE(capture.all().empty());
}

TEST_F(AlarmDaoTest, UpdateOfAnUnknownAlarmWritesNothing)
{
    testsupport::LogCapture capture;
    const std::string text = "Alarm to update with foreign key 9 does not exist in database.";
    // The foreign key is checked before any acknowledgement is written, so the confirmations table
    // stays empty.
    EXPECT_EQ(storageError([&] { alarms.update(9, AlarmDto{0, {}, tick(5), {tick(1)}}); }), text);
    EXPECT_TRUE(capture.contains("ERROR", text));
    EXPECT_EQ(number("SELECT COUNT(*) FROM confirmations"), 0);
}

TEST_F(AlarmDaoTest, EndAllEndsOnlyActiveAlarms)
{
    EXPECT_EQ(alarms.endAll(tick(9)), 0);
    const IncidentDto::Pk first = alarms.insert(AlarmDto{1, tick(1), {}, {}});
    const IncidentDto::Pk second = alarms.insert(AlarmDto{2, tick(2), {}, {}});
    const IncidentDto::Pk third = alarms.insert(AlarmDto{3, tick(3), {}, {}});
    // The second alarm already ends at tick 4, so endAll ends only the other two and returns 2.
    alarms.updateAlarm(second, tick(4));
    EXPECT_EQ(alarms.endAll(tick(10)), 2);
    EXPECT_EQ(read(first).end, tick(10));
    EXPECT_EQ(read(second).end, tick(4));
    EXPECT_EQ(read(third).end, tick(10));
}

TEST_F(AlarmDaoTest, FailingWritersLeaveNoPartialRows)
{
    testsupport::LogCapture capture;
    // The incident rows are written first, then the alarms row fails.
    run("DROP TABLE alarms");
    EXPECT_THROW(alarms.insert(AlarmDto{1, tick(1), {}, {}}), sql::DatabaseError);
    EXPECT_TRUE(incidentRows().empty());

    // The end is written first, then an acknowledgement fails.
    AlarmDao::createTables(db);
    const IncidentDto::Pk pk = alarms.insert(AlarmDto{1, tick(1), {}, {}});
    run("DROP TABLE confirmations");
    EXPECT_THROW(alarms.update(pk, AlarmDto{1, {}, tick(5), {tick(2)}}), sql::DatabaseError);
    EXPECT_EQ(number("SELECT COUNT(*) FROM alarms WHERE end IS NULL"), 1);

    // Both tables or none: an index holds the second table's name.
    run("DROP TABLE alarms");
    // An index named confirmations makes creating that table fail; the alarms table made in the
    // same call must not remain.
    run("CREATE INDEX confirmations ON incidents (timestamp)");
    EXPECT_THROW(AlarmDao::createTables(db), sql::DatabaseError);
    EXPECT_EQ(number("SELECT COUNT(*) FROM sqlite_master WHERE name = 'alarms'"), 0);
    run("DROP INDEX confirmations");
    AlarmDao::createTables(db);
    // Once both tables exist, creating them again fails.
    EXPECT_THROW(AlarmDao::createTables(db), sql::DatabaseError);
}

TEST_F(AlarmDaoTest, WritesOfACallersTransactionAreItsToKeep)
{
    auto transaction = sql::beginTransaction(db);
    alarms.insert(AlarmDto{1, tick(1), {}, {}});
    // Dropping the caller's transaction without ending it discards the insert. This shows the
    // DAO's writes joined that transaction rather than committing on their own.
    transaction.reset();
    EXPECT_TRUE(incidentRows().empty());
}

} // namespace
