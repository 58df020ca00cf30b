/*
 * Stores each event as an incident row plus an events row with its id and state. insert goes
 * through IncidentDao in one transaction. query and queryLast join incidents with events, so the
 * timestamp and visibility come from the incident row, and getEventDto turns each row into an
 * EventDto.
 */
#include "Storage/Incident/EventDao.h"

#include "Rows.h"
#include "Sql/DatabaseConnection.h"
#include "Storage/StorageException.h"
#include "Utilities/Logger.h"

#include <string>

namespace Storage::Incident {

namespace {

// One event per incident, deleted with its incident.
constexpr char createTableSql[] = R"(
    CREATE TABLE events
    (
        incident_fk INTEGER PRIMARY KEY ASC REFERENCES incidents (pk) ON DELETE CASCADE,
        id          INTEGER NOT NULL,
        state       INTEGER NOT NULL
    )
)";

constexpr char insertSql[] = R"(
    INSERT INTO events
    (
        incident_fk,
        id,
        state
    )
    VALUES
    (
        :incident_fk,
        :id,
        :state
    )
)";

// The unqualified incident_fk is the events column, which is the only column of that name in the
// join.
constexpr char selectByIncidentSql[] = R"(
    SELECT  timestamp, visibility, id, state
    FROM    incidents
    JOIN    events
    ON      incidents.pk = events.incident_fk
    WHERE   incident_fk = :incident_fk
)";

// Has no visibility filter, so hidden incidents count too. pk DESC picks the most recently
// inserted match, not the one with the latest timestamp.
constexpr char selectLastSql[] = R"(
    SELECT      timestamp, visibility, id, state
    FROM        incidents
    JOIN        events
    ON          incidents.pk = events.incident_fk
    WHERE       id = :id AND state = :state
    ORDER BY    pk DESC
    LIMIT       1
)";

} // namespace

void bindInsertIntoEvents(sql::SqlQuery& query, const IncidentDto::Pk& pk, const std::uint32_t& id,
                          const EventState& state)
{
    bindInteger(query, ":incident_fk", pk);
    bindInteger(query, ":id", id);
    // The state is stored as its int16 value.
    bindInteger(query, ":state", static_cast<std::int16_t>(state));
}

void bindSelectEventByIncidentFk(sql::SqlQuery& query, const IncidentDto::Pk& pk)
{
    bindInteger(query, ":incident_fk", pk);
}

void bindSelectLastByIdAndState(sql::SqlQuery& query, const std::uint32_t& id, const EventState& state)
{
    bindInteger(query, ":id", id);
    bindInteger(query, ":state", static_cast<std::int16_t>(state));
}

// The column order (timestamp, visibility, id, state) matches both selects. The id keeps its low
// 32 bits, and the state and visibility keep their low 16 bits.
EventDto getEventDto(const sql::SqlRecord& record)
{
    expectColumns(record, 4);
    const long long timestamp = integerAt(record, 0);
    const long long visibility = integerAt(record, 1);
    const long long id = integerAt(record, 2);
    const long long state = integerAt(record, 3);
    // States outside the enumeration are kept; their text says so.
    return EventDto{rows::lowBits<std::uint32_t>(id), rows::ticks(timestamp),
                    static_cast<EventState>(rows::lowBits<std::int16_t>(state)),
                    static_cast<Visibility>(rows::lowBits<std::int16_t>(visibility))};
}

EventDao::EventDao(const std::shared_ptr<sql::DatabaseConnection>& connection)
    : EventDao(connection, std::make_shared<IncidentDao>(connection))
{
}

EventDao::EventDao(const std::shared_ptr<sql::DatabaseConnection>& connection,
                   const std::shared_ptr<IncidentDao>& incidentDao_)
    : database(connection), incidentDao(incidentDao_)
{
}

EventDao::~EventDao() = default;

// Throws StorageException when the incident has no event row. Only the first row of the result is
// read.
EventDto EventDao::query(const IncidentDto& incident)
{
    sql::SqlQuery query(database, selectByIncidentSql, true);
    bindSelectEventByIncidentFk(query, incident.pk);
    std::optional<EventDto> event = readFirstRow(query, getEventDto);
    if (!event) {
        const std::string text = rows::missingDetail("event", incident.pk, "events");
        LOG_ERROR << text;
        throw StorageException(text);
    }
    return *event;
}

// The event's visibility goes onto its incident row. IncidentDao::insert may first add a
// day-change incident.
IncidentDto::Pk EventDao::insert(const EventDto& event)
{
    return rows::inTransaction(database, [&] {
        const IncidentDto::Pk pk = incidentDao->insert(event.timestamp, IncidentType::Event, event.visibility);
        sql::SqlQuery query(database, insertSql, true);
        bindInsertIntoEvents(query, pk, event.id, event.state);
        query.execute();
        return pk;
    });
}

// Returns nullopt when no event has this id and state.
std::optional<EventDto> EventDao::queryLast(const std::uint32_t& id, const EventState& state)
{
    sql::SqlQuery query(database, selectLastSql, true);
    bindSelectLastByIdAndState(query, id, state);
    return readFirstRow(query, getEventDto);
}

void EventDao::createTable(const std::shared_ptr<sql::DatabaseConnection>& connection)
{
    sql::SqlQuery query(connection, createTableSql, false);
    query.execute();
}

} // namespace Storage::Incident
