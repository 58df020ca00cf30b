#pragma once

#include <memory>

namespace sql {
class DatabaseConnection;
}

namespace Storage {

// Creates every table of a device database, as a new device does: clock
// changes, incidents with their detail tables, firmware versions, the
// statistic tables with their default bucket definitions, counters and data
// recordings. Device side only: needs a writable connection. One transaction
// (a caller's running transaction is joined).
void createDeviceTables(const std::shared_ptr<sql::DatabaseConnection>& connection);

} // namespace Storage
