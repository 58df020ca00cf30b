/*
 * Builds the reference page for the list tests. It reads the visible incident rows of the
 * requested types in one transaction, then converts each row on its own through the detail DAO for
 * its type, the provider's registered properties and the clock changes. Parameter histories are
 * read once, up front, and serve two purposes: an alarm takes its active program from them, and a
 * parameter change takes its previous value from them. The transaction is ended only after every
 * row has been converted.
 */
#include "IncidentPages.h"

#include "Sql/DatabaseTransaction.h"
#include "Storage/Incident/AlarmDao.h"
#include "Storage/Incident/EventDao.h"
#include "Storage/Incident/IncidentDao.h"
#include "Storage/Incident/ParameterDao.h"

namespace incidenttest {

using namespace Storage::Incident;

Incidents pageOf(const IncidentProvider& registrations, const std::shared_ptr<sql::DatabaseConnection>& database,
                 std::uint32_t activeProgramId, const IncidentProvider::ClockSource& clockSource,
                 const IncidentTypes& types, std::uint32_t offset, std::uint32_t limit)
{
    IncidentDao incidentDao(database);
    AlarmDao alarmDao(database);
    EventDao eventDao(database);
    ParameterDao parameterDao(database);
    auto transaction = sql::beginTransaction(database);
    // The offset and limit apply to the visible rows of the requested types, in the order
    // queryVisible returns them.
    const std::vector<IncidentDto> rows = incidentDao.queryVisible(types, offset, limit);
    const Storage::ClockChanges& clock = clockSource();
    IncidentProvider::ParameterHistories histories(parameterDao);
    // Every listed change needs the history of its own parameter.
    if (types.includes(IncidentType::Parameter)) {
        histories.readAll(database);
    }
    Incidents incidents;
    for (const IncidentDto& row : rows) {
        switch (row.type) {
        case IncidentType::Alarm: {
            const ParameterValue active =
                histories.timeline(ParameterKey{activeProgramId, std::nullopt}).valueAt(row.timestamp);
            const AlarmDto dto = alarmDao.query(row);
            AlarmIncident alarm;
            alarm.properties = registrations.alarmPropertiesForId(dto.id);
            const int* program = std::get_if<int>(&active);
            // A float or string active-program value gives 0, and so does the int 0 that a
            // timeline with no earlier change yields.
            alarm.program = program != nullptr ? static_cast<std::uint32_t>(*program) : 0;
            alarm.begin = clock.at(dto.begin);
            if (dto.end) {
                alarm.end = clock.at(*dto.end);
            }
            // Confirmations at or after the end go to reset, and the last such one wins; earlier
            // ones become acks. For example, with end 50 and confirmations 20, 40, 55, 60, the
            // acks are 20 and 40 and the reset is 60. Without an end, every confirmation is an
            // ack.
            for (const TickCount& confirmation : dto.confirmations) {
                if (dto.end && confirmation >= *dto.end) {
                    alarm.reset = clock.at(confirmation);
                } else {
                    alarm.acks.push_back(clock.at(confirmation));
                }
            }
            incidents.emplace_back(alarm);
            break;
        }
        case IncidentType::Event: {
            const EventDto dto = eventDao.query(row);
            incidents.emplace_back(
                EventIncident{registrations.eventPropertiesForId(dto.id), clock.at(dto.timestamp), dto.state});
            break;
        }
        case IncidentType::Parameter: {
            const ParameterDto change = parameterDao.query(row);
            const ParameterValue previous =
                histories.timeline(ParameterKey{change.id, change.program}).valueBefore(row.timestamp);
            incidents.emplace_back(ParameterIncident{registrations.parameterPropertiesForId(change.id), change.program,
                                                     clock.at(change.timestamp), change.value, previous});
            break;
        }
        case IncidentType::DayChange:
            incidents.emplace_back(DayChangeIncident{clock.at(row.timestamp)});
            break;
        // Rows of any other type add nothing to the page.
        default:
            break;
        }
    }
    sql::end(std::move(transaction));
    return incidents;
}

} // namespace incidenttest
