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
      parameterDao(std::make_shared<ParameterDao>(database_)), clock_(std::move(clock))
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

std::vector<ParameterValue> IncidentProvider::parameterValues(const std::vector<ParameterKey>& keys,
                                                             const TickCount& at)
{
    auto transaction = sql::beginTransaction(database);
    ParameterHistories& histories = *histories_.get([this] {
        auto all = std::make_unique<ParameterHistories>(*parameterDao);
        all->readAll(database);
        return all;
    });
    std::vector<ParameterValue> values;
    values.reserve(keys.size());
    for (const ParameterKey& key : keys) {
        values.push_back(histories.timeline(key).valueAt(at));
    }
    sql::end(std::move(transaction));
    return values;
}

} // namespace Incident
} // namespace Storage
