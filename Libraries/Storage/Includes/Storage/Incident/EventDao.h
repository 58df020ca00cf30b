#pragma once

#include "Sql/SqlQuery.h"
#include "Storage/Incident/IncidentDao.h"
#include "Storage/Incident/IncidentTypes.h"
#include "Time/TimePoint.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace Storage::Incident {

// One row of table events with the data of its incident.
struct EventDto {
    std::uint32_t id = 0;
    TickCount timestamp{};
    EventState state = EventState::Start;
    Visibility visibility = Visibility::Visible;
};

void bindInsertIntoEvents(sql::SqlQuery& query, const IncidentDto::Pk& pk, const std::uint32_t& id,
                          const EventState& state);
void bindSelectEventByIncidentFk(sql::SqlQuery& query, const IncidentDto::Pk& pk);
void bindSelectLastByIdAndState(sql::SqlQuery& query, const std::uint32_t& id, const EventState& state);
// Columns timestamp, visibility, id, state. Throws StorageException
// "Predicate violates expectation" for a row of another shape.
EventDto getEventDto(const sql::SqlRecord& record);

// Reader and writer of table events, the detail of event incidents.
class EventDao {
public:
    explicit EventDao(const std::shared_ptr<sql::DatabaseConnection>& connection);
    EventDao(const std::shared_ptr<sql::DatabaseConnection>& connection,
             const std::shared_ptr<IncidentDao>& incidentDao);
    virtual ~EventDao();

    // Reads tick count and visibility from the stored incident row.
    virtual EventDto query(const IncidentDto& incident);
    // The incident row (after a day change where one is due) and its events
    // row, in one transaction.
    virtual IncidentDto::Pk insert(const EventDto& event);
    // The newest event of that id and state, hidden ones included.
    virtual std::optional<EventDto> queryLast(const std::uint32_t& id, const EventState& state);

    static void createTable(const std::shared_ptr<sql::DatabaseConnection>& connection);

private:
    std::shared_ptr<sql::DatabaseConnection> database;
    std::shared_ptr<IncidentDao> incidentDao;
};

} // namespace Storage::Incident
