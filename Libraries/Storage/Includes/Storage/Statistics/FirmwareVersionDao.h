#pragma once

#include "Sql/SqlQuery.h"
#include "Time/TimePoint.h"
#include "Utilities/Version.h"

#include <memory>
#include <optional>
#include <vector>

namespace sql {
class DatabaseConnection;
}

namespace Storage {

// major, minor and patch of a three-column row; throws StorageException for
// NULLs, non-integers and parts out of their ranges.
Version parseVersionRow(const sql::SqlRecord& record);

// Which firmware ran from which device tick on (table firmwareVersions).
// Statistic scopes name a row of it by its row id.
class FirmwareVersionDao {
public:
    explicit FirmwareVersionDao(const std::shared_ptr<sql::DatabaseConnection>& connection);
    virtual ~FirmwareVersionDao();

    // The firmware version this library writes for itself.
    static constexpr Version builtInVersion{1, 5, 33};

    // Creates the table for schema versions up to 10; later schemas have it.
    static void createTable(const std::shared_ptr<sql::DatabaseConnection>& connection, int version);

    // Row ids holding exactly that version, oldest time stamp first.
    std::vector<long long> getRows(const Version& version) const;
    std::optional<Version> getVersion(long long rowId) const;
    // Version of the row with the greatest time stamp.
    std::optional<Version> getLatestVersion() const;
    void setVersion(const Version& version, const rtc::TimePoint& timePoint) const;
    // Records the built-in version unless it is the latest one stored.
    void updateVersion(const rtc::TimePoint& timePoint) const;

private:
    std::shared_ptr<sql::DatabaseConnection> connection;
};

} // namespace Storage
