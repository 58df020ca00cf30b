#include "Storage/Statistics/FirmwareVersionDao.h"

#include "RowChecks.h"
#include "Sql/DatabaseConnection.h"
#include "Transaction.h"

#include <string>

namespace Storage {

namespace {

const std::string createTableSql = R"(
    CREATE TABLE firmwareVersions
    (
        timestamp   INTEGER NOT NULL,
        major       INTEGER NOT NULL,
        minor       INTEGER NOT NULL,
        patch       INTEGER NOT NULL
    )
)";

const std::string selectRowsSql = R"(
    SELECT   rowId
    FROM     firmwareVersions
    WHERE    major = :major AND minor = :minor AND patch = :patch
    ORDER BY timestamp ASC
)";

const std::string selectVersionSql = R"(
    SELECT  major, minor, patch
    FROM    firmwareVersions
    WHERE   rowId = :rowId
)";

const std::string selectLatestSql = R"(
    SELECT   major, minor, patch
    FROM     firmwareVersions
    ORDER BY timestamp DESC
    LIMIT    1
)";

const std::string insertSql = R"(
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
    query.bindParameter(":major", rows::integer(version.major));
    query.bindParameter(":minor", rows::integer(version.minor));
    query.bindParameter(":patch", rows::integer(version.patch));
}

std::optional<Version> firstVersion(sql::SqlQuery& query)
{
    const sql::SqlQuery::Result result = query.execute();
    if (!result.hasRecord()) {
        return std::nullopt;
    }
    return parseVersionRow(result.record());
}

} // namespace

Version parseVersionRow(const sql::SqlRecord& record)
{
    rows::expectColumns(record, 3);
    return Version{static_cast<std::uint8_t>(rows::integerInRange(record, 0, 0, 255)),
                   static_cast<std::uint8_t>(rows::integerInRange(record, 1, 0, 255)),
                   static_cast<std::uint16_t>(rows::integerInRange(record, 2, 0, 65535))};
}

FirmwareVersionDao::FirmwareVersionDao(const std::shared_ptr<sql::DatabaseConnection>& connection_)
    : connection(connection_)
{
}

FirmwareVersionDao::~FirmwareVersionDao() = default;

void FirmwareVersionDao::createTable(const std::shared_ptr<sql::DatabaseConnection>& connection, int version)
{
    if (version <= 10) {
        sql::SqlQuery(connection, createTableSql, false).execute();
    }
}

std::vector<long long> FirmwareVersionDao::getRows(const Version& version) const
{
    sql::SqlQuery query(connection, selectRowsSql, false);
    bindVersion(query, version);
    sql::SqlQuery::Result result = query.execute();
    std::vector<long long> rowIds;
    sql::SqlRecord record;
    for (; result.hasRecord(); result.next()) {
        result.record(record);
        rows::expectColumns(record, 1);
        rowIds.push_back(rows::integerAt(record, 0));
    }
    return rowIds;
}

std::optional<Version> FirmwareVersionDao::getVersion(long long rowId) const
{
    sql::SqlQuery query(connection, selectVersionSql, false);
    query.bindParameter(":rowId", rows::integer(rowId));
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
    query.bindParameter(":timestamp", rows::integer(timePoint.ticks().time_since_epoch().count()));
    bindVersion(query, version);
    query.execute();
}

void FirmwareVersionDao::updateVersion(const rtc::TimePoint& timePoint) const
{
    inTransaction(connection, [&] {
        const std::optional<Version> latest = getLatestVersion();
        if (!latest || *latest != builtInVersion) {
            setVersion(builtInVersion, timePoint);
        }
    });
}

} // namespace Storage
