#include "Storage/Incident/IncidentProvider.h"

#include "Utilities/Kept.h"

#include "Sql/DatabaseConnection.h"
#include "Sql/DatabaseTransaction.h"
#include "Sql/SqlQuery.h"
#include "Storage/RowReading.h"
#include "Utilities/Logger.h"

#include <limits>
#include <optional>
#include <string>
#include <utility>


namespace Storage {
namespace Incident {

IncidentProvider::IncidentProvider(const std::shared_ptr<sql::DatabaseConnection>& database_,
                                   const std::uint32_t& activeProgramParameterId_, ClockSource clock)
    : database(database_), activeProgramParameterId(activeProgramParameterId_),
      incidentDao(std::make_shared<IncidentDao>(database_)), alarmDao(std::make_shared<AlarmDao>(database_)),
      eventDao(std::make_shared<EventDao>(database_)), parameterDao(std::make_shared<ParameterDao>(database_)),
      clock_(std::move(clock))
{
}

IncidentProvider::~IncidentProvider() = default;

void IncidentProvider::registerAlarm(const alarmsystem::AlarmProperties& properties)
{
    registeredAlarms.add(properties);
}

void IncidentProvider::registerEvent(const eventsystem::EventProperties& properties)
{
    registeredEvents.add(properties);
}

void IncidentProvider::registerParameter(const ParameterProperties& properties)
{
    registeredParameters.add(properties);
}

alarmsystem::AlarmProperties IncidentProvider::alarmPropertiesForId(const std::uint32_t& id) const
{
    return registeredAlarms.find(id).second;
}

eventsystem::EventProperties IncidentProvider::eventPropertiesForId(const std::uint32_t& id) const
{
    return registeredEvents.find(id).second;
}

ParameterProperties IncidentProvider::parameterPropertiesForId(const std::uint32_t& id) const
{
    return registeredParameters.find(id).second;
}

namespace {

// Every stored parameter row with the data of its incident, in the order of
// the incident keys: the rows of ParameterDao::selectAll for all parameters
// and programs in one pass.
constexpr char selectAllParameterHistoriesSql[] = R"(
    SELECT      id, timestamp, visibility, value, program
    FROM        incidents
    JOIN        parameters
    ON          incidents.pk = parameters.incident_fk
    ORDER BY    incidents.pk ASC
)";

} // namespace

namespace {

// A stored id or program that a lookup by 32-bit id and program can find:
// an INTEGER from 0 to 4294967295.
std::optional<std::uint32_t> selectableNumber(const sql::SqlValue& value)
{
    if (!value || value->index() != 0) {
        return std::nullopt;
    }
    const long long number = std::get<0>(*value);
    if (number < 0 || number > static_cast<long long>(std::numeric_limits<std::uint32_t>::max())) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(number);
}

// The parameter whose single lookup would return this row; false for a row
// that no lookup can find.
bool selectableKey(const sql::SqlRecord& record, ParameterKey& key)
{
    if (record.values.size() != 5) {
        return false;
    }
    const std::optional<std::uint32_t> id = selectableNumber(record.values[0]);
    const sql::SqlValue& program = record.values[4];
    const std::optional<std::uint32_t> number = selectableNumber(program);
    if (!id || (program && !number)) {
        return false;
    }
    key = ParameterKey{*id, number};
    return true;
}

} // namespace

void IncidentProvider::ParameterHistories::readAll(const std::shared_ptr<sql::DatabaseConnection>& source)
{
    sql::SqlQuery query(source, selectAllParameterHistoriesSql, true);
    std::map<ParameterKey, Pending> read;
    forEachRow(query, [&](const sql::SqlRecord& record) {
        ParameterKey key;
        if (!selectableKey(record, key)) {
            return;
        }
        Pending& pending = read[key];
        if (pending.error) {
            return;
        }
        // Parsed now, so that no row is held as read; what a bad row logs
        // waits for the answer that needs it.
        logging::LineRecorder recorder(logging::LineRecorder::Mode::silent);
        try {
            ParameterDto row = getParameterDto(record);
            pending.changes.emplace_back(row.timestamp, std::move(row.value));
        } catch (...) {
            pending.error = utils::keepError(std::current_exception(), recorder);
            pending.changes = {};
        }
    });
    unparsed_ = std::move(read);
    timelines_.clear();
    complete_ = true;
}

const ParameterTimeline& IncidentProvider::ParameterHistories::timeline(const ParameterKey& key)
{
    utils::Kept<ParameterTimeline>& kept = timelines_[key];
    const ParameterTimeline& timeline = kept.get([&] {
        if (!complete_) {
            return ParameterTimeline::of(parameterDao_.selectAll(key.first, key.second));
        }
        // A parameter that readAll did not find has no stored change.
        const auto pending = unparsed_.find(key);
        if (pending == unparsed_.end()) {
            return ParameterTimeline();
        }
        if (pending->second.error) {
            pending->second.error->raise();
        }
        return ParameterTimeline(pending->second.changes);
    });
    // The changes go only once their timeline is kept: a shortage on the way
    // leaves them for the next call.
    unparsed_.erase(key);
    return timeline;
}

ParameterIncident::Value IncidentProvider::parameterValue(const std::uint32_t& id,
                                                          const std::optional<std::uint32_t>& program,
                                                          const TickCount& at)
{
    auto transaction = sql::beginTransaction(database);
    const std::vector<ParameterDto> rows = parameterDao->selectAll(id, program);
    sql::end(std::move(transaction));
    return ParameterTimeline::of(rows).valueAt(at);
}

std::vector<ParameterIncident::Value> IncidentProvider::parameterValues(const std::vector<ParameterKey>& keys,
                                                                        const TickCount& at)
{
    auto transaction = sql::beginTransaction(database);
    ParameterHistories& histories = *histories_.get([this] {
        auto all = std::make_unique<ParameterHistories>(*parameterDao);
        all->readAll(database);
        return all;
    });
    std::vector<ParameterIncident::Value> values;
    values.reserve(keys.size());
    for (const ParameterKey& key : keys) {
        values.push_back(histories.timeline(key).valueAt(at));
    }
    sql::end(std::move(transaction));
    return values;
}

Incidents IncidentProvider::queryIncidents(const IncidentTypes& types, const std::uint32_t& offset,
                                           const std::uint32_t& limit)
{
    Incidents incidents;
    // The end of the range is shown as the device's 32-bit sum always was.
    LOG_DEBUG << "Querying " << to_string(types) << " incidents in range [" << offset << ","
              << static_cast<std::uint32_t>(offset + limit) << "]";
    auto transaction = sql::beginTransaction(database);
    const std::vector<IncidentDto> rows = incidentDao->queryVisible(types, offset, limit);
    const ClockChanges& clock = clock_();
    ParameterHistories histories(*parameterDao);
    // Every listed change needs the history of its own parameter.
    if (types.includes(IncidentType::Parameter)) {
        histories.readAll(database);
    }
    std::uint32_t dayChanges = 0;
    std::uint32_t alarms = 0;
    std::uint32_t events = 0;
    std::uint32_t parameters = 0;
    incidents.reserve(rows.size());
    for (const IncidentDto& row : rows) {
        switch (row.type) {
        case IncidentType::Alarm: {
            const ParameterKey activeProgram{activeProgramParameterId, std::nullopt};
            const std::uint32_t program = activeProgramAt(histories.timeline(activeProgram), row.timestamp);
            incidents.emplace_back(alarmIncidentFromDtoAndProgram(alarmDao->query(row), program, clock));
            ++alarms;
            break;
        }
        case IncidentType::Event:
            incidents.emplace_back(eventIncidentFromDto(eventDao->query(row), clock));
            ++events;
            break;
        case IncidentType::Parameter: {
            const ParameterDto change = parameterDao->query(row);
            const ParameterIncident::Value previous =
                histories.timeline(ParameterKey{change.id, change.program}).valueBefore(row.timestamp);
            incidents.emplace_back(parameterIncidentFromDtoAndPreviousValue(change, previous, clock));
            ++parameters;
            break;
        }
        case IncidentType::DayChange:
            incidents.emplace_back(dayChangeIncidentFromTicks(row.timestamp, clock));
            ++dayChanges;
            break;
        default:
            break;
        }
    }
    sql::end(std::move(transaction));
    LOG_DEBUG << "Incident query completed, found " << dayChanges << " day change, " << alarms << " alarm, " << events
              << " event and " << parameters << " parameter incidents";
    return incidents;
}

Outline IncidentProvider::queryOutline(const IncidentTypes& types)
{
    LOG_DEBUG << "Querying " << to_string(types) << " outline";
    Outline outline;
    auto transaction = sql::beginTransaction(database);
    const DayOutlineDtos days = incidentDao->selectAllIncidentDays(types);
    const ClockChanges& clock = clock_();
    outline.reserve(days.size());
    for (const DayOutlineDto& day : days) {
        outline.push_back(dayOutlineFromDto(day, clock));
    }
    sql::end(std::move(transaction));
    LOG_DEBUG << "Outline query completed, found " << outline.size() << " days";
    return outline;
}

void IncidentProvider::interrupt() const
{
    database->interrupt();
}

DayOutline IncidentProvider::dayOutlineFromDto(const DayOutlineDto& dto, const ClockChanges& clock) const
{
    return DayOutline{dto.types, dto.offset, clock.at(dto.dayChange), dto.count};
}

DayChangeIncident IncidentProvider::dayChangeIncidentFromTicks(const TickCount& ticks, const ClockChanges& clock) const
{
    return DayChangeIncident{clock.at(ticks)};
}

AlarmIncident IncidentProvider::alarmIncidentFromDtoAndProgram(const AlarmDto& dto, const std::uint32_t& program,
                                                               const ClockChanges& clock) const
{
    AlarmIncident alarm;
    alarm.properties = alarmPropertiesForId(dto.id);
    alarm.program = program;
    alarm.begin = clock.at(dto.begin);
    if (dto.end) {
        alarm.end = clock.at(*dto.end);
    }
    for (const TickCount& confirmation : dto.confirmations) {
        if (dto.end && confirmation >= *dto.end) {
            alarm.reset = clock.at(confirmation);
        } else {
            alarm.acks.push_back(clock.at(confirmation));
        }
    }
    return alarm;
}

EventIncident IncidentProvider::eventIncidentFromDto(const EventDto& dto, const ClockChanges& clock) const
{
    return EventIncident{eventPropertiesForId(dto.id), clock.at(dto.timestamp), dto.state};
}

ParameterIncident IncidentProvider::parameterIncidentFromDtoAndPreviousValue(const ParameterDto& dto,
                                                                             const ParameterIncident::Value& previous,
                                                                             const ClockChanges& clock) const
{
    return ParameterIncident{parameterPropertiesForId(dto.id), dto.program, clock.at(dto.timestamp), dto.value, previous};
}

} // namespace Incident
} // namespace Storage
