/*
 * Creates every table a new device database needs, all inside one transaction opened through
 * inTransaction. The incident, alarm and event tables use plain CREATE TABLE, so calling this on a
 * database that already holds them fails on those statements.
 */
#include "Storage/DeviceTables.h"

#include "Storage/Incident/AlarmDao.h"
#include "Storage/Incident/EventDao.h"
#include "Storage/Incident/IncidentDao.h"
#include "Storage/Incident/ParameterDao.h"
#include "Storage/Statistics/CounterDao.h"
#include "Storage/Statistics/DataRecordingDao.h"
#include "Storage/Statistics/FirmwareVersionDao.h"
#include "Storage/Statistics/StatisticDaos.h"
#include "Storage/TimestampOffsetDao.h"
#include "Transaction.h"

namespace Storage {

void createDeviceTables(const std::shared_ptr<sql::DatabaseConnection>& connection)
{
    inTransaction(connection, [&] {
        TimestampOffsetDao::createTable(connection);
        // The incidents table comes before the alarm and event tables, whose incident_fk columns
        // reference incidents (pk).
        Incident::IncidentDao::createTable(connection);
        Incident::AlarmDao::createTables(connection);
        Incident::EventDao::createTable(connection);
        Incident::ParameterDao::createTable(connection);
        // A new device starts at schema version 10, which has the firmware table.
        FirmwareVersionDao::createTable(connection, 10);
        StatisticDaos::createTables(connection);
        CounterDao::createTable(connection);
        DataRecordingDao::createTable(connection);
    });
}

} // namespace Storage
