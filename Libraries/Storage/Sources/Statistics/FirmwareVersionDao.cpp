/*
 * Logs firmware versions with the tick at which each was recorded, in a table without a declared
 * key. Versions are bound and parsed as major, minor and patch in the same column order. getRows
 * finds every row of one version, getVersion reads one row by rowId, and getLatestVersion the row
 * of the greatest timestamp. updateVersion appends builtInVersion only when it differs from the
 * latest row, inside a transaction so the read and the insert happen together.
 */
#include "Storage/Statistics/FirmwareVersionDao.h"

#include "Storage/RowReading.h"
#include "Sql/DatabaseConnection.h"
#include "../Transaction.h"

#include <string>

namespace Storage {

namespace {

constexpr char createTableSql[] = R"(
    CREATE TABLE firmwareVersions
    (
        timestamp   INTEGER NOT NULL,
        major       INTEGER NOT NULL,
        minor       INTEGER NOT NULL,
        patch       INTEGER NOT NULL
    )
)";

constexpr char selectRowsSql[] = R"(
    SELECT   rowId
    FROM     firmwareVersions
    WHERE    major = :major AND minor = :minor AND patch = :patch
    ORDER BY timestamp ASC
)";

constexpr char selectVersionSql[] = R"(
    SELECT  major, minor, patch
    FROM    firmwareVersions
    WHERE   rowId = :rowId
)";

constexpr char selectLatestSql[] = R"(
    SELECT   major, minor, patch
    FROM     firmwareVersions
    ORDER BY timestamp DESC
    LIMIT    1
)";

constexpr char insertSql[] = R"(
    INSERT INTO firmwareVersions
    (
        timestamp,
        major,
        minor,
        patch
    )
    VALUES
    (
        :timestamp,
        :major,
        :minor,
        :patch
    )
)";

void bindVersion(sql::SqlQuery& query, const Version& version)
{
    bindInteger(query, ":major", version.major);
    bindInteger(query, ":minor", version.minor);
    bindInteger(query, ":patch", version.patch);
}

// Empty when the query yields no row.
std::optional<Version> firstVersion(sql::SqlQuery& query)
{
    return readFirstRow(query, parseVersionRow);
}

} // namespace

Version parseVersionRow(const sql::SqlRecord& record)
{
    // Exactly three columns; major and minor are read as 8-bit and patch as 16-bit values.
    expectColumns(record, 3);
    const auto major = integerAt<std::uint8_t>(record, 0);
    const auto minor = integerAt<std::uint8_t>(record, 1);
    const auto patch = integerAt<std::uint16_t>(record, 2);
    return Version{major, minor, patch};
}

FirmwareVersionDao::FirmwareVersionDao(const std::shared_ptr<sql::DatabaseConnection>& connection_)
    : connection(connection_)
{
}

FirmwareVersionDao::~FirmwareVersionDao() = default;

void FirmwareVersionDao::createTable(const std::shared_ptr<sql::DatabaseConnection>& connection, int version)
{
    // The table is created only for a version argument of 10 or lower; above that nothing runs.
    if (version <= 10) {
        sql::SqlQuery(connection, createTableSql, false).execute();
    }
}

std::vector<long long> FirmwareVersionDao::getRows(const Version& version) const
{
    sql::SqlQuery query(connection, selectRowsSql, false);
    bindVersion(query, version);
    // Row ids come back in ascending timestamp order, one per matching row, and the list is empty
    // when none match.
    return readAllRows(query, [](const sql::SqlRecord& record) {
        expectColumns(record, 1);
        return integerAt(record, 0);
    });
}

std::optional<Version> FirmwareVersionDao::getVersion(long long rowId) const
{
    sql::SqlQuery query(connection, selectVersionSql, false);
    bindInteger(query, ":rowId", rowId);
    return firstVersion(query);
}

std::optional<Version> FirmwareVersionDao::getLatestVersion() const
{
    sql::SqlQuery query(connection, selectLatestSql, false);
    return firstVersion(query);
}

void FirmwareVersionDao::setVersion(const Version& version, const rtc::TimePoint& timePoint) const
{
    sql::SqlQuery query(connection, insertSql, false);
    // setVersion itself checks nothing, so calling it directly can store the same version twice.
    bindInteger(query, ":timestamp", timePoint.ticks().time_since_epoch().count());
    bindVersion(query, version);
    query.execute();
}

void FirmwareVersionDao::updateVersion(const rtc::TimePoint& timePoint) const
{
    // With latest stored 1.2.3 and built-in 1.2.3 nothing is written, so repeated calls add one
    // row per change of version; with an empty table the first call always writes.
    inTransaction(connection, [&] {
        const std::optional<Version> latest = getLatestVersion();
        if (!latest || *latest != builtInVersion) {
            setVersion(builtInVersion, timePoint);
        }
    });
}

} // namespace Storage
