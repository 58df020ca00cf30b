// The history lists: every visible incident of one type read with one
// statement over the incidents and their detail rows, checked as
// queryIncidents checks them, and the rows of the window handed out without
// an intermediate list.
#include "Storage/Incident/IncidentProvider.h"

#include "Rows.h"
#include "Sql/DatabaseTransaction.h"
#include "Storage/RowReading.h"
#include "Storage/TickConverter.h"
#include "Utilities/Logger.h"

#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace Storage::Incident {

namespace {

// Each statement reads the visible rows of its type and the visible day
// changes (the rows IncidentDao::queryVisible filters) with their detail
// rows, in key order. Type codes: 1 alarm, 2 event, 4 parameter, 8 day change.
constexpr char alarmListSql[] = R"(
    SELECT      incidents.pk, incidents.timestamp, incidents.type, incidents.visibility,
                alarms.incident_fk, alarms.id, alarms.end, confirmations.timestamp
    FROM        incidents
    LEFT JOIN   alarms
    ON          alarms.incident_fk = incidents.pk
    LEFT JOIN   confirmations
    ON          confirmations.incident_fk = alarms.incident_fk
    WHERE       incidents.type IN (1, 8) AND incidents.visibility = 1
    ORDER BY    incidents.pk ASC, confirmations.timestamp ASC
)";

constexpr char eventListSql[] = R"(
    SELECT      incidents.pk, incidents.timestamp, incidents.type, incidents.visibility,
                events.incident_fk, events.id, events.state
    FROM        incidents
    LEFT JOIN   events
    ON          events.incident_fk = incidents.pk
    WHERE       incidents.type IN (2, 8) AND incidents.visibility = 1
    ORDER BY    incidents.pk ASC
)";

constexpr char parameterListSql[] = R"(
    SELECT      incidents.pk, incidents.timestamp, incidents.type, incidents.visibility,
                parameters.incident_fk, parameters.id, parameters.value, parameters.program
    FROM        incidents
    LEFT JOIN   parameters
    ON          parameters.incident_fk = incidents.pk
    WHERE       incidents.type IN (4, 8) AND incidents.visibility = 1
    ORDER BY    incidents.pk ASC
)";

// Without a visible incident of the type a list reads no detail row, so it
// needs no detail table.
constexpr char anyVisibleSql[] = R"(
    SELECT      1
    FROM        incidents
    WHERE       type = :type AND visibility = 1
    LIMIT       1
)";

// Columns shared by the three statements.
enum Column : std::size_t { pk, timestamp, type, visibility, detailKey };

constexpr std::uint32_t allRows = std::numeric_limits<std::uint32_t>::max();

// Whether a stored value equals the number as SQL compares it with an integer.
bool isNumber(const sql::SqlValue& value, long long number)
{
    if (value && value->index() == 0) {
        return std::get<0>(*value) == number;
    }
    return value && value->index() == 1 && std::get<1>(*value) == static_cast<double>(number);
}

bool isInteger(const sql::SqlValue& value)
{
    return value && value->index() == 0;
}

// The incident columns as IncidentDao reads them: four integers.
bool wellFormedIncident(const sql::SqlRecord& record)
{
    return isInteger(record.values[pk]) && isInteger(record.values[timestamp]) && isInteger(record.values[type]) &&
           isInteger(record.values[visibility]);
}

TickCount incidentTicks(const sql::SqlRecord& record)
{
    if (!wellFormedIncident(record)) {
        violatesExpectation();
    }
    return rows::ticks(std::get<0>(*record.values[timestamp]));
}

// One read of a list: its log lines, its read transaction, and the walk over
// the statement's rows. The walk keeps the day changes that
// IncidentDao::queryVisible keeps (those a listed incident follows), checks
// every incident of the listed type as the readers check it, and hands it on.
class ListRun {
public:
    // kind and table name the detail rows in the missing-row error.
    ListRun(const std::shared_ptr<sql::DatabaseConnection>& database, IncidentType listed, const char* kind,
            const char* table)
        : database_(database), listed_(listed), kind_(kind), table_(table)
    {
        LOG_DEBUG << "Querying " << to_string(IncidentTypes(listed)) << " incidents in range [0," << allRows << "]";
        transaction_ = sql::beginTransaction(database_);
    }

    // Reads the statement: `listedRow(record, ticks)` for the first row of
    // each incident of the listed type that has its detail row,
    // `moreRows(record)` for the further rows of that incident, and
    // `rowsDone()` after its last row.
    template <typename Listed, typename More, typename Done>
    void read(const char* statement, Listed&& listedRow, More&& moreRows, Done&& rowsDone)
    {
        if (std::optional<sql::SqlQuery> query = prepare(statement)) {
            bool started = false;
            bool inListed = false;
            sql::SqlValue key;
            forEachRow(*query, [&](const sql::SqlRecord& record) {
                if (started && record.values[pk] == key) {
                    if (inListed) {
                        moreRows(record);
                    }
                    return;
                }
                if (inListed) {
                    rowsDone();
                }
                started = true;
                key = record.values[pk];
                inListed = !isNumber(record.values[type], static_cast<long long>(IncidentType::DayChange));
                if (!inListed) {
                    dayChange(record);
                    return;
                }
                const TickCount ticks = keepDayChange(record);
                if (isNullAt(record, detailKey)) {
                    const std::string text = rows::missingDetail(kind_, std::get<0>(*record.values[pk]), table_);
                    LOG_ERROR << text;
                    throw StorageException(text);
                }
                listedRow(record, ticks);
            });
            if (inListed) {
                rowsDone();
            }
        }
        sql::end(std::move(transaction_));
        const auto count = [this](IncidentType type) { return type == listed_ ? listedRows_ : 0u; };
        LOG_DEBUG << "Incident query completed, found " << dayChanges_ << " day change, " << count(IncidentType::Alarm)
                  << " alarm, " << count(IncidentType::Event) << " event and " << count(IncidentType::Parameter)
                  << " parameter incidents";
    }

    // A reader that takes the first detail row of an incident.
    template <typename Listed>
    void read(const char* statement, Listed&& listedRow)
    {
        read(statement, std::forward<Listed>(listedRow), [](const sql::SqlRecord&) {}, [] {});
    }

    TickConverter& clock() { return clock_; }

private:
    // The list statement, prepared once; none when a detail table it joins
    // cannot be read and no visible incident of the type needs it.
    std::optional<sql::SqlQuery> prepare(const char* text)
    {
        try {
            return sql::SqlQuery(database_, text, true);
        } catch (const sql::DatabaseException&) {
            sql::SqlQuery anyVisible(database_, anyVisibleSql, true);
            bindInteger(anyVisible, ":type", static_cast<std::int16_t>(listed_));
            if (anyVisible.execute().hasRecord()) {
                throw;
            }
            return std::nullopt;
        }
    }

    void dayChange(const sql::SqlRecord& record)
    {
        pendingDayChange_ = true;
        pendingWellFormed_ = wellFormedIncident(record);
    }

    // A row of the listed type: the day change before it is kept. Returns
    // the row's tick count.
    TickCount keepDayChange(const sql::SqlRecord& record)
    {
        if (pendingDayChange_) {
            pendingDayChange_ = false;
            ++dayChanges_;
            if (!pendingWellFormed_) {
                violatesExpectation();
            }
        }
        ++listedRows_;
        return incidentTicks(record);
    }

    std::shared_ptr<sql::DatabaseConnection> database_;
    IncidentType listed_;
    const char* kind_;
    const char* table_;
    std::shared_ptr<sql::DatabaseTransaction> transaction_;
    TickConverter clock_{database_};
    bool pendingDayChange_ = false;
    bool pendingWellFormed_ = false;
    std::uint32_t dayChanges_ = 0;
    std::uint32_t listedRows_ = 0;
};

std::optional<TickCount> optionalTicks(const sql::SqlRecord& record, std::size_t column)
{
    const std::optional<long long> value = optionalIntegerAt(record, column);
    return value ? std::optional<TickCount>(rows::ticks(*value)) : std::nullopt;
}

} // namespace

void IncidentProvider::listAlarms(const TickWindow& window, const std::function<void(const ListedAlarm&)>& listed)
{
    enum AlarmColumn : std::size_t { alarmId = detailKey + 1, alarmEnd, confirmation };
    ListRun run(database, IncidentType::Alarm, "alarm", "alarms");
    std::optional<ParameterTimeline> activeProgram;

    // The alarm whose rows are being read; one row per confirmation.
    const RegisteredAlarm* properties = nullptr;
    std::uint32_t program = 0;
    TickCount begin{};
    std::optional<TickCount> end;
    std::vector<TickCount> confirmations;
    std::vector<rtc::TimePoint> acks;
    const auto listAlarm = [&] {
        if (!window.contains(begin)) {
            return;
        }
        const rtc::TimePoint beginPoint = run.clock().at(begin);
        std::optional<rtc::TimePoint> endPoint;
        if (end) {
            endPoint = run.clock().at(*end);
        }
        std::optional<rtc::TimePoint> reset;
        acks.clear();
        for (const TickCount& ticks : confirmations) {
            if (end && ticks >= *end) {
                reset = run.clock().at(ticks);
            } else {
                acks.push_back(run.clock().at(ticks));
            }
        }
        listed(ListedAlarm{properties->second, properties->first, program, beginPoint, acks, endPoint, reset});
    };
    const auto addConfirmation = [&](const sql::SqlRecord& record) {
        if (const std::optional<TickCount> ticks = optionalTicks(record, confirmation)) {
            confirmations.push_back(*ticks);
        }
    };

    run.read(
        alarmListSql,
        [&](const sql::SqlRecord& record, const TickCount& ticks) {
            if (!activeProgram) {
                activeProgram = ParameterTimeline::of(parameterDao->selectAll(activeProgramParameterId, std::nullopt));
            }
            program = programAt(*activeProgram, ticks);
            properties = &registeredAlarms.find(rows::lowBits<std::uint32_t>(integerAt(record, alarmId)));
            begin = ticks;
            end = optionalTicks(record, alarmEnd);
            confirmations.clear();
            addConfirmation(record);
        },
        addConfirmation, listAlarm);
}

void IncidentProvider::listEvents(const TickWindow& window, const std::function<void(const ListedEvent&)>& listed)
{
    enum EventColumn : std::size_t { eventId = detailKey + 1, eventState };
    ListRun run(database, IncidentType::Event, "event", "events");
    run.read(eventListSql, [&](const sql::SqlRecord& record, const TickCount& ticks) {
        const long long id = integerAt(record, eventId);
        const long long state = integerAt(record, eventState);
        if (window.contains(ticks)) {
            const RegisteredEvent& properties = registeredEvents.find(rows::lowBits<std::uint32_t>(id));
            listed(ListedEvent{properties.second, properties.first, run.clock().at(ticks),
                               static_cast<EventState>(rows::lowBits<std::int16_t>(state))});
        }
    });
}

void IncidentProvider::listParameters(const TickWindow& window,
                                      const std::function<void(const ListedParameter&)>& listed)
{
    enum ParameterColumn : std::size_t { parameterId = detailKey + 1, storedValue, parameterProgram };
    ListRun run(database, IncidentType::Parameter, "parameter", "parameters");
    run.read(parameterListSql, [&](const sql::SqlRecord& record, const TickCount& ticks) {
        const std::uint32_t id = rows::lowBits<std::uint32_t>(integerAt(record, parameterId));
        // The value is not shown, but it must be one.
        const sql::SqlValue& value = record.values[storedValue];
        if (!value) {
            violatesExpectation();
        }
        if (value->index() == 3) {
            // The parameter reader's line for a value stored as bytes.
            LOG_FATAL << "";
            violatesExpectation();
        }
        const std::optional<long long> program = optionalIntegerAt(record, parameterProgram);
        if (window.contains(ticks)) {
            const RegisteredParameter& properties = registeredParameters.find(id);
            listed(ListedParameter{properties.second, properties.first,
                                   program ? std::optional<std::uint32_t>(rows::lowBits<std::uint32_t>(*program))
                                           : std::nullopt,
                                   run.clock().at(ticks)});
        }
    });
}

} // namespace Storage::Incident
