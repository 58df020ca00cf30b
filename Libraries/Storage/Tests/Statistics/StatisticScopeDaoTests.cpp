/*
 * Tests StatisticScopeDao, which stores scopes and hands out record ids for them. Each scope holds
 * a wall-clock begin and end in seconds, an optional program, a session and a firmware version
 * row. Reads resolve that row to a version through FirmwareVersionDao. Lookups match scopes by
 * value to find an existing record id, or insert a row for a new one. Rotation turns stored
 * seconds into device ticks with the clock changes of TimestampOffsetDao and deletes scopes that
 * ended before a threshold, with their record rows. Malformed rows are refused with the
 * StorageException that refused recognises.
 */
#include "StatisticTestDatabase.h"
#include "Storage/Statistics/StatisticScopeDao.h"
#include "TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using stattest::at;
using stattest::refused;
using stattest::run;
using stattest::scope;
using std::chrono::nanoseconds;

class StatisticScopeDaoTest : public ::testing::Test {
protected:
    std::shared_ptr<sql::DatabaseConnection> connection = stattest::deviceDatabase();
    Storage::StatisticScopeDao dao{connection};
    Storage::FirmwareVersionDao firmware{connection};

    // A time point at the given tick count with a zero offset.
    rtc::TimePoint tick(long long ticks) { return rtc::TimePoint(TickCount(nanoseconds(ticks)), nanoseconds(0)); }
};

TEST_F(StatisticScopeDaoTest, ScopesReadTheirFirmwareAndProgram)
{
    // The first version stored, so firmware row 1, which the first scope below names.
    firmware.setVersion({1, 5, 2}, tick(10));
    run(connection, "INSERT INTO statistic_scope (begin, end, program, session, firmwareVersionRow) VALUES"
                    " (100, 200, NULL, 0, 1), (300, 400, 0, 4294967295, 7), (-5, 9223372036854775807, 3, 2, NULL)");
    const std::vector<statistic::Scope> scopes = dao.getScopes();
    ASSERT_EQ(scopes.size(), 3u);
    EXPECT_EQ(scopes[0], scope(100, 200, std::nullopt, 0, {1, 5, 2}));
    // A firmware row that does not exist reads as the default version.
    EXPECT_EQ(scopes[1], scope(300, 400, 0u, 4294967295u, {1, 1, 1}));
    // A null firmware row also reads as 1.1.1, the helper's default version.
    EXPECT_EQ(scopes[2], scope(-5, std::numeric_limits<long long>::max(), 3u, 2, {1, 1, 1}));
}

TEST_F(StatisticScopeDaoTest, MalformedScopeRowsAreRefused)
{
    // Null, real and text begins, programs and sessions below 0 or past 32 bits, a text firmware
    // row and a real program.
    for (const char* values : {"(NULL, 1, NULL, 0, NULL)", "(1.5, 2, NULL, 0, NULL)", "('1', 2, NULL, 0, NULL)",
                               "(1, 2, -1, 0, NULL)", "(1, 2, 4294967296, 0, NULL)", "(1, 2, NULL, -1, NULL)",
                               "(1, 2, NULL, 4294967296, NULL)", "(1, 2, NULL, 0, 'x')", "(1, 2, 2.5, 0, NULL)"}) {
        auto database = sqltest::openWritableMemory();
        // Untyped columns, so each bad value is stored as given.
        run(database, "CREATE TABLE statistic_scope (recordId INTEGER PRIMARY KEY, begin, end, program, session,"
                      " firmwareVersionRow)");
        Storage::FirmwareVersionDao::createTable(database, 10);
        run(database, std::string("INSERT INTO statistic_scope (begin, end, program, session, firmwareVersionRow)"
                                  " VALUES ") + values);
        const Storage::StatisticScopeDao reader(database);
        EXPECT_TRUE(refused([&] { reader.getScopes(); })) << values;
        // Both listing methods refuse the same rows.
        EXPECT_TRUE(refused([&] { reader.getStoredScopes(); })) << values;
    }
}

TEST_F(StatisticScopeDaoTest, RecordIdsAreFoundByValueAndCreatedForTheNewestFirmwareRow)
{
    // Two rows of the scope's version; a new scope names the newer one.
    firmware.setVersion({1, 5, 2}, tick(10));
    firmware.setVersion({1, 5, 33}, tick(20));
    // Version 1.5.2 is now held by rows 1 and 3, with 1.5.33 in row 2 between them.
    firmware.setVersion({1, 5, 2}, tick(30));
    const statistic::Scope recorded = scope(0, 86400, 1u, 0, {1, 5, 2});
    EXPECT_FALSE(dao.getExistingRecordId(recorded));
    // No match yet, so a scope row is inserted; in the empty table it takes id 1.
    const auto recordId = dao.getNewRecordId(recorded);
    EXPECT_EQ(recordId, 1);
    EXPECT_EQ(dao.getExistingRecordId(recorded), recordId);
    EXPECT_EQ(dao.getStoredScopes().at(0).recordId, recordId);
    sql::SqlQuery row(connection, "SELECT firmwareVersionRow FROM statistic_scope", false);
    // Row 3, the newest row holding 1.5.2.
    EXPECT_EQ(std::get<0>(*row.execute().record().values.at(0)), 3);

    // A scope stored under the older row is found as well.
    run(connection, "INSERT INTO statistic_scope (begin, end, program, session, firmwareVersionRow)"
                    " VALUES (0, 86400, 2, 0, 1)");
    // Matching goes by version and not by row number: row 1 also holds 1.5.2, so the inserted row,
    // id 2, is found.
    EXPECT_EQ(dao.getExistingRecordId(scope(0, 86400, 2u, 0, {1, 5, 2})), 2);

    // Absent program matches only NULL, program 0 only 0.
    EXPECT_FALSE(dao.getExistingRecordId(scope(0, 86400, std::nullopt, 0, {1, 5, 2})));
    EXPECT_FALSE(dao.getExistingRecordId(scope(0, 86400, 0u, 0, {1, 5, 2})));
    const auto withoutProgram = dao.getNewRecordId(scope(0, 86400, std::nullopt, 0, {1, 5, 2}));
    const auto programZero = dao.getNewRecordId(scope(0, 86400, 0u, 0, {1, 5, 2}));
    // A null program and program 0 are distinct values in matching, so each gets its own row.
    EXPECT_NE(withoutProgram, programZero);
    EXPECT_EQ(dao.getExistingRecordId(scope(0, 86400, std::nullopt, 0, {1, 5, 2})), withoutProgram);
    EXPECT_EQ(dao.getExistingRecordId(scope(0, 86400, 0u, 0, {1, 5, 2})), programZero);
}

TEST_F(StatisticScopeDaoTest, ScopeWithUnknownFirmwareRowIsNotFoundByValue)
{
    run(connection, "INSERT INTO statistic_scope (begin, end, program, session, firmwareVersionRow)"
                    " VALUES (0, 10, NULL, 0, 99)");
    // Firmware row 99 is missing, so the scope reads as version 1.1.1.
    const statistic::Scope read = dao.getScopes().at(0);
    EXPECT_EQ(read.version, (Version{1, 1, 1}));
    // The read version 1.1.1 does not lead back to row 99, so matching by value fails, although
    // the stored scope still lists record 1.
    EXPECT_FALSE(dao.getExistingRecordId(read));
    EXPECT_EQ(dao.getStoredScopes().at(0).recordId, 1);
}

TEST_F(StatisticScopeDaoTest, RecordIdOfZeroOrBelowIsRefused)
{
    run(connection, "INSERT INTO statistic_scope (recordId, begin, end, program, session, firmwareVersionRow)"
                    " VALUES (0, 0, 10, NULL, 0, NULL), (-3, 20, 30, NULL, 0, NULL)");
    // Record ids 0 and -3 make both the lookup and the listing refuse.
    EXPECT_TRUE(refused([&] { dao.getExistingRecordId(scope(0, 10)); }));
    EXPECT_TRUE(refused([&] { dao.getStoredScopes(); }));
}

TEST_F(StatisticScopeDaoTest, SessionsAndTicks)
{
    // No clock changes are stored yet.
    EXPECT_EQ(dao.getSession(), 0u);
    Storage::TimestampOffsetDao clocks(connection);
    clocks.insertTimestampOffset(TickCount(nanoseconds(300)), nanoseconds(7));
    clocks.insertTimestampOffset(TickCount(nanoseconds(100)), nanoseconds(5));
    clocks.insertTimestampOffset(TickCount(nanoseconds(200)), nanoseconds(6));
    // After three clock changes the session is 3, whatever order they were inserted in.
    EXPECT_EQ(dao.getSession(), 3u);

    const auto changes = clocks.getAllClockChanges();
    // getTicks turns seconds into nanosecond ticks: 10 s is 10^10, and session 0 applies no
    // offset.
    EXPECT_EQ(Storage::getTicks(10, 0, changes), 10000000000LL);
    // Session n subtracts the offset of the n-th change in tick order (100→5, 200→6, 300→7), so
    // session 2 subtracts 6.
    EXPECT_EQ(Storage::getTicks(10, 2, changes), 10000000000LL - 6);
    // Session 4 is beyond the three changes and applies no offset.
    EXPECT_EQ(Storage::getTicks(10, 4, changes), 10000000000LL);
    // Session 1 subtracts 5 from -10^10.
    EXPECT_EQ(Storage::getTicks(-10, 1, changes), -10000000000LL - 5);
    // Times that leave the tick range are refused, never wrapped.
    EXPECT_THROW(Storage::getTicks(9223372037LL, 0, changes), std::overflow_error);
    const std::vector<Storage::TimestampOffsetDto> hugeOffset{{TickCount{}, nanoseconds(-9223372036854775807LL)}};
    // 10^9 ns minus an offset of -(2^63 - 1) ns lies past the largest tick.
    EXPECT_THROW(Storage::getTicks(1, 1, hugeOffset), std::overflow_error);
}

TEST_F(StatisticScopeDaoTest, RotationDeletesScopesThatEndedBeforeTheThresholdWithTheirRecords)
{
    const long long day = 86400;
    // Four scopes ending at 1, 2 and 3 s and one far beyond the tick range; records 1 and 2 have
    // duration rows.
    run(connection, "INSERT INTO statistic_scope (begin, end, program, session, firmwareVersionRow) VALUES"
                    " (0, 1, NULL, 0, NULL), (0, 2, NULL, 0, NULL), (0, 3, NULL, 0, NULL),"
                    " (0, 99999999999, NULL, 0, NULL)");
    run(connection, "INSERT INTO statistic_durations VALUES (1, 5, 60), (2, 5, 60)");
    testsupport::LogCapture logs;
    // Threshold exactly at the end of the second scope: it stays.
    const rtc::TimePoint now = tick(2 * 1000000000LL + 3 * day * 1000000000LL);
    // True because a record was deleted; runs that delete none return false.
    EXPECT_TRUE(dao.rotate(now, 3));
    EXPECT_TRUE(logs.contains("DEBUG", "Deleted 1 records during statistic data rotation"));
    EXPECT_EQ(stattest::countRows(connection, "statistic_scope"), 3);
    // Record 1's duration row went with its scope, and record 2's stays.
    EXPECT_EQ(stattest::countRows(connection, "statistic_durations"), 1);
    // A number of days beyond the tick range keeps everything.
    EXPECT_FALSE(dao.rotate(now, 4294967295u));
    // The scope whose end is beyond the tick range is kept with a warning.
    logs.clear();
    // At 4 s with no days kept, the scopes ending at 2 and 3 s go, while scope 4's end of
    // 99999999999 s overflows as ticks.
    EXPECT_TRUE(dao.rotate(tick(4000000000LL), 0));
    EXPECT_TRUE(logs.contains("DEBUG", "Deleted 2 records during statistic data rotation"));
    EXPECT_TRUE(logs.contains("WARN", "Statistic record 4 ends outside the device tick range and is kept"));
    logs.clear();
    // Only scope 4 is left and it is kept again, so nothing is deleted.
    EXPECT_FALSE(dao.rotate(tick(0), 0));
    EXPECT_TRUE(logs.contains("DEBUG", "Deleted 0 records during statistic data rotation"));

    dao.removeAll();
    // Removing from an empty table does not throw.
    dao.removeAll();
    EXPECT_EQ(stattest::countRows(connection, "statistic_scope"), 0);
}

TEST_F(StatisticScopeDaoTest, RotationUsesTheOffsetOfTheScopesSession)
{
    // Session 1's offset is -5 s.
    Storage::TimestampOffsetDao(connection).insertTimestampOffset(TickCount(nanoseconds(0)), nanoseconds(-5000000000LL));
    // End 10 s wall clock in session 1 is tick 15 s.
    run(connection, "INSERT INTO statistic_scope (begin, end, program, session, firmwareVersionRow) VALUES"
                    " (0, 10, NULL, 1, NULL), (0, 10, NULL, 0, NULL)");
    // With the threshold at 12 s, session 0's scope ends at tick 10 s and is deleted.
    EXPECT_TRUE(dao.rotate(tick(12000000000LL), 0));
    const auto left = dao.getScopes();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].session, 1u);
}

TEST_F(StatisticScopeDaoTest, RotationThatFailsDeletesNothing)
{
    run(connection, "INSERT INTO statistic_scope (begin, end, program, session, firmwareVersionRow) VALUES"
                    " (0, 1, NULL, 0, NULL)");
    // Recreated without types so that a text end can be stored.
    run(connection, "DROP TABLE statistic_scope");
    run(connection, "CREATE TABLE statistic_scope (recordId INTEGER PRIMARY KEY, begin, end, program, session,"
                    " firmwareVersionRow)");
    run(connection, "INSERT INTO statistic_scope (begin, end, program, session, firmwareVersionRow) VALUES"
                    " (0, 1, NULL, 0, NULL), (0, 'late', NULL, 0, NULL)");
    // The first row would be deleted, but the text end of the second makes the rotation refuse.
    EXPECT_TRUE(refused([&] { dao.rotate(tick(1000000000000LL), 0); }));
    // Both rows remain, so the refused rotation deleted nothing.
    EXPECT_EQ(stattest::countRows(connection, "statistic_scope"), 2);
}

} // namespace
