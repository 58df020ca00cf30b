/*
 * Tests three small DAOs on fresh in-memory databases. The counter table is keyed by unsigned ids
 * and reads a missing or null value as zero. The recordings table covers start, stop, hide and the
 * latest end. The firmware versions table covers row lookups and the version the update writes.
 * Each test creates its table through the DAO, then inserts rows by hand with run to reach values
 * of the wrong kind or range.
 */
#include "StatisticTestDatabase.h"
#include "Storage/Statistics/CounterDao.h"
#include "Storage/Statistics/DataRecordingDao.h"
#include "Storage/Statistics/FirmwareVersionDao.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using stattest::refused;
using stattest::run;
using storagetest::tick;
using std::chrono::nanoseconds;

TEST(CounterDao, StoresUnsignedIdsAndReadsMissingOrNullAsZero)
{
    auto connection = sqltest::openWritableMemory();
    Storage::CounterDao::createTable(connection);
    Storage::CounterDao counters(connection);
    // A missing id reads as 0; set replaces the value, so one row remains for the id.
    EXPECT_EQ(counters.get(0x8ad8a674u), 0);
    counters.set(0x8ad8a674u, 5);
    counters.set(0x8ad8a674u, -7);
    EXPECT_EQ(counters.get(0x8ad8a674u), -7);
    // 2329454196 is 0x8ad8a674 in decimal, so the unsigned id is stored as its positive value.
    EXPECT_EQ(stattest::countRows(connection, "counters WHERE id = 2329454196"), 1);

    run(connection, "INSERT INTO counters VALUES (1, NULL), (2, 'x'), (3, 2.5)");
    // A null value reads as 0, while a text or a real value is refused.
    EXPECT_EQ(counters.get(1), 0);
    EXPECT_TRUE(refused([&] { counters.get(2); }));
    EXPECT_TRUE(refused([&] { counters.get(3); }));
}

TEST(DataRecordingDao, StartStopHideAndLatestEnd)
{
    auto connection = sqltest::openWritableMemory();
    Storage::DataRecordingDao::createTable(connection);
    Storage::DataRecordingDao recordings(connection);
    EXPECT_TRUE(recordings.queryAll().empty());
    EXPECT_EQ(recordings.latestEnd(), tick(0));

    recordings.start(tick(200));
    // Starting at 100 after 200 still lists 100 first, and the stop at 300 ends both open
    // recordings; the one at 400 stays open.
    recordings.start(tick(100));
    recordings.stop(tick(300));
    recordings.start(tick(400));
    recordings.hideAll();
    const auto all = recordings.queryAll();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].begin, tick(100));
    EXPECT_EQ(all[0].end, tick(300));
    EXPECT_EQ(all[1].end, tick(300));
    EXPECT_FALSE(all[2].end);
    EXPECT_TRUE(all[2].hidden);
    EXPECT_EQ(recordings.latestEnd(), tick(300));
    // Starting again at an existing begin fails with a database error.
    EXPECT_THROW(recordings.start(tick(100)), sql::DatabaseException);

    // The end of the ended recording with the greatest begin, not the greatest end.
    auto other = sqltest::openWritableMemory();
    Storage::DataRecordingDao::createTable(other);
    run(other, "INSERT INTO recordings VALUES (100, 150, 2), (200, 180, 0)");
    // Begin 200 has end 180 and begin 100 has end 150, so 180 is returned although 150 came from
    // the earlier row.
    EXPECT_EQ(Storage::DataRecordingDao(other).latestEnd(), tick(180));
    EXPECT_FALSE(Storage::DataRecordingDao(other).queryAll()[0].hidden);
    run(other, "INSERT INTO recordings (begin, end, hidden) VALUES (300, 1, 'yes')");
    // A textual hidden value makes queryAll refuse the table.
    EXPECT_TRUE(refused([&] { Storage::DataRecordingDao(other).queryAll(); }));
}

TEST(FirmwareVersionDao, RowsVersionsAndTheBuiltInVersion)
{
    auto connection = sqltest::openWritableMemory();
    Storage::FirmwareVersionDao::createTable(connection, 11);
    // After createTable with 11, reading fails with a database error; after createTable with 10,
    // the table is read and starts empty.
    EXPECT_THROW(Storage::FirmwareVersionDao(connection).getLatestVersion(), sql::DatabaseException);
    Storage::FirmwareVersionDao::createTable(connection, 10);
    Storage::FirmwareVersionDao firmware(connection);
    EXPECT_FALSE(firmware.getLatestVersion());
    // Two updates at ticks 5 and 6 leave one row, so an unchanged version is not stored twice.
    firmware.updateVersion(rtc::TimePoint(tick(5), nanoseconds(0)));
    firmware.updateVersion(rtc::TimePoint(tick(6), nanoseconds(0)));
    EXPECT_EQ(stattest::countRows(connection, "firmwareVersions"), 1);

    run(connection, "DELETE FROM firmwareVersions");
    run(connection, "INSERT INTO firmwareVersions (rowId, timestamp, major, minor, patch) VALUES"
                    " (1, 10, 1, 5, 2), (2, 20, 1, 5, 33), (3, 30, 1, 5, 2)");
    // Rows 1 and 3 hold 1.5.2; the latest version comes from row 3, the last one.
    EXPECT_EQ(firmware.getRows({1, 5, 2}), (std::vector<long long>{1, 3}));
    EXPECT_EQ(firmware.getLatestVersion(), (Version{1, 5, 2}));
    EXPECT_EQ(firmware.getVersion(2), (Version{1, 5, 33}));
    EXPECT_FALSE(firmware.getVersion(9));
    // The update adds a fourth row, which holds 1.5.33 and becomes the latest.
    firmware.updateVersion(rtc::TimePoint(tick(40), nanoseconds(0)));
    EXPECT_EQ(firmware.getLatestVersion(), (Version{1, 5, 33}));
    EXPECT_EQ(stattest::countRows(connection, "firmwareVersions"), 4);

    run(connection, "INSERT INTO firmwareVersions (rowId, timestamp, major, minor, patch) VALUES"
                    " (10, 1, 256, 0, 0), (11, 1, 1, 0, -1), (12, 1, 1, 0.5, 0)");
    // A major of 256, a negative patch and a real minor are each refused.
    for (long long row : {10, 11, 12}) {
        EXPECT_TRUE(refused([&] { firmware.getVersion(row); })) << row;
    }
}

} // namespace
