/*
 * Stores each alarm as an incident row plus an alarms row keyed by that incident's pk, and its
 * acknowledgements in a confirmations table keyed by (incident_fk, timestamp). insert creates the
 * incident through IncidentDao and then the alarm row, both in one transaction. update sets the
 * end time and adds confirmations. query joins alarms with confirmations and folds the resulting
 * rows into one AlarmDto through getAlarmDto. The alarms table holds no begin time; query hands
 * the incident's timestamp in as :begin.
 */
#include "Storage/Incident/AlarmDao.h"

#include "Rows.h"
#include "Sql/DatabaseConnection.h"
#include "Storage/StorageException.h"
#include "Utilities/Logger.h"

#include <string>

namespace Storage::Incident {

namespace {

// incident_fk is both the primary key and the foreign key, so an incident has at most one alarm,
// and deleting the incident deletes it. end stays NULL while the alarm is active.
constexpr char createAlarmsSql[] = R"(
    CREATE TABLE alarms
    (
        incident_fk INTEGER PRIMARY KEY ASC REFERENCES incidents (pk) ON DELETE CASCADE,
        id          INTEGER NOT NULL,
        end         INTEGER
    )
)";

// ON CONFLICT IGNORE makes a repeated (incident, timestamp) insert a no-op. This lets update and
// updateConfirmations resend confirmations that are already stored.
constexpr char createConfirmationsSql[] = R"(
    CREATE TABLE IF NOT EXISTS confirmations
    (
        incident_fk INTEGER REFERENCES incidents (pk),
        timestamp   INTEGER NOT NULL,

        PRIMARY KEY (incident_fk, timestamp) ON CONFLICT IGNORE
    )
    WITHOUT ROWID
)";

// end is not inserted, so a new alarm starts open, with end NULL.
constexpr char insertAlarmSql[] = R"(
    INSERT INTO alarms
    (
        incident_fk,
        id
    )
    VALUES
    (
        :incident_fk,
        :id
    )
)";

constexpr char updateAlarmSql[] = R"(
    UPDATE alarms
    SET     end = :end
    WHERE   incident_fk = :incident_fk
)";

constexpr char insertConfirmationSql[] = R"(
    INSERT INTO confirmations
    (
        incident_fk,
        timestamp
    )
    VALUES
    (
        :incident_fk,
        :timestamp
    )
)";

// Only open alarms are touched; alarms that already ended keep their end.
constexpr char endAllSql[] = R"(
    UPDATE  alarms
    SET     end = :end
    WHERE   end IS NULL
)";

// :begin is echoed back as a column so the row has the four columns getAlarmDto expects. The LEFT
// JOIN gives one row with a NULL confirmation when there is no acknowledgement. The ORDER BY
// yields confirmations in ascending time.
constexpr char selectSql[] = R"(
    SELECT      alarms.id AS id, :begin AS begin, alarms.end AS end, confirmations.timestamp AS confirmation
    FROM        alarms
    LEFT JOIN   confirmations
    ON          confirmations.incident_fk = alarms.incident_fk
    WHERE       alarms.incident_fk = :incident_fk
    ORDER BY    confirmations.timestamp ASC
)";

// NULL or a stored integer.
std::optional<TickCount> optionalTicksAt(const sql::SqlRecord& record, std::size_t column)
{
    const std::optional<long long> value = optionalIntegerAt(record, column);
    return value ? std::optional<TickCount>(rows::ticks(*value)) : std::nullopt;
}

} // namespace

void bindInsertIntoAlarms(sql::SqlQuery& query, const long long& pk, const unsigned int& id)
{
    bindInteger(query, ":incident_fk", pk);
    bindInteger(query, ":id", id);
}

void bindUpdateAlarms(sql::SqlQuery& query, const long long& pk, const std::optional<TickCount>& end)
{
    bindInteger(query, ":incident_fk", pk);
    // An empty end binds NULL, which marks the alarm active again.
    bindOptionalInteger(query, ":end", end ? std::optional<long long>(rows::count(*end)) : std::nullopt);
}

void bindEndAllAlarms(sql::SqlQuery& query, const TickCount& end)
{
    bindInteger(query, ":end", rows::count(end));
}

void bindInsertIntoConfirmations(sql::SqlQuery& query, const long long& pk, const TickCount& timestamp)
{
    bindInteger(query, ":incident_fk", pk);
    bindInteger(query, ":timestamp", rows::count(timestamp));
}

void bindSelectAlarmAndConfirmationsByIncidentFk(sql::SqlQuery& query, const long long& pk, const TickCount& begin)
{
    bindInteger(query, ":incident_fk", pk);
    bindInteger(query, ":begin", rows::count(begin));
}

// Expects result to be on its first row already; query checks this with hasRecord. The function
// consumes every remaining row. The id keeps only the low 32 bits of the stored integer.
AlarmDto getAlarmDto(sql::SqlQuery::Result& result)
{
    sql::SqlRecord record;
    result.record(record);
    expectColumns(record, 4);
    AlarmDto alarm;
    alarm.id = rows::lowBits<std::uint32_t>(integerAt(record, 0));
    alarm.begin = rows::ticks(integerAt(record, 1));
    alarm.end = optionalTicksAt(record, 2);
    // One row per acknowledgement; a single NULL one when there is none.
    // Rows after the first are read for their confirmation only.
    while (true) {
        if (const std::optional<TickCount> confirmation = optionalTicksAt(record, 3)) {
            alarm.confirmations.push_back(*confirmation);
        }
        if (!result.next()) {
            break;
        }
        result.record(record);
    }
    return alarm;
}

AlarmDao::AlarmDao(const std::shared_ptr<sql::DatabaseConnection>& connection)
    : AlarmDao(connection, std::make_shared<IncidentDao>(connection))
{
}

AlarmDao::AlarmDao(const std::shared_ptr<sql::DatabaseConnection>& connection,
                   const std::shared_ptr<IncidentDao>& incidentDao_)
    : database(connection), incidentDao(incidentDao_)
{
}

AlarmDao::~AlarmDao() = default;

// IncidentDao::insert may first add a day-change incident when the alarm opens a new date. The
// alarm row is then added under the pk of the alarm's own incident.
IncidentDto::Pk AlarmDao::insert(const AlarmDto& alarm)
{
    return rows::inTransaction(database, [&] {
        const IncidentDto::Pk pk = incidentDao->insert(alarm.begin, IncidentType::Alarm, Visibility::Visible);
        insertAlarm(pk, alarm.id);
        return pk;
    });
}

// Confirmations are only added, never removed. updateAlarm throws StorageException when no alarm
// row has this pk, before any confirmation is written.
void AlarmDao::update(const IncidentDto::Pk& pk, const AlarmDto& alarm)
{
    rows::inTransaction(database, [&] {
        updateAlarm(pk, alarm.end);
        for (const TickCount& confirmation : alarm.confirmations) {
            insertConfirmation(pk, confirmation);
        }
    });
}

// Returns the number of alarms that were still open and are now closed.
int AlarmDao::endAll(const TickCount& end)
{
    sql::SqlQuery query(database, endAllSql, false);
    bindEndAllAlarms(query, end);
    return query.execute().modifiedRows();
}

// Throws StorageException when the incident has no alarm row. The incident's timestamp becomes the
// alarm's begin.
AlarmDto AlarmDao::query(const IncidentDto& incident)
{
    sql::SqlQuery query(database, selectSql, true);
    bindSelectAlarmAndConfirmationsByIncidentFk(query, incident.pk, incident.timestamp);
    sql::SqlQuery::Result result = query.execute();
    if (!result.hasRecord()) {
        const std::string text = rows::missingDetail("alarm", incident.pk, "alarms");
        LOG_ERROR << text;
        throw StorageException(text);
    }
    return getAlarmDto(result);
}

void AlarmDao::insertAlarm(const IncidentDto::Pk& pk, const unsigned int& id)
{
    sql::SqlQuery query(database, insertAlarmSql, true);
    bindInsertIntoAlarms(query, pk, id);
    query.execute();
}

void AlarmDao::updateAlarm(const IncidentDto::Pk& pk, const std::optional<TickCount>& end)
{
    sql::SqlQuery query(database, updateAlarmSql, true);
    bindUpdateAlarms(query, pk, end);
    // incident_fk is the primary key, so the count is 1 or 0. A count of 0 means the alarm row is
    // missing.
    if (query.execute().modifiedRows() != 1) {
        const std::string text =
            "Alarm to update with foreign key " + std::to_string(pk) + " does not exist in database.";
        LOG_ERROR << text;
        throw StorageException(text);
    }
}

void AlarmDao::insertConfirmation(const IncidentDto::Pk& pk, const TickCount& timestamp)
{
    sql::SqlQuery query(database, insertConfirmationSql, true);
    bindInsertIntoConfirmations(query, pk, timestamp);
    query.execute();
}

// Does the confirmation part of update without touching the end time.
void AlarmDao::updateConfirmations(const IncidentDto::Pk& pk, const std::vector<TickCount>& timestamps)
{
    rows::inTransaction(database, [&] {
        for (const TickCount& timestamp : timestamps) {
            insertConfirmation(pk, timestamp);
        }
    });
}

// Creates both tables in one transaction.
void AlarmDao::createTables(const std::shared_ptr<sql::DatabaseConnection>& connection)
{
    rows::inTransaction(connection, [&] {
        sql::SqlQuery alarms(connection, createAlarmsSql, false);
        alarms.execute();
        sql::SqlQuery confirmations(connection, createConfirmationsSql, false);
        confirmations.execute();
    });
}

} // namespace Storage::Incident
