// The history lists: every visible incident of one type read with one
// statement over the incidents and their detail rows, checked as the
// incident readers check them, and the rows of the window handed out without
// an intermediate list. The check runs once per image and leaves an index of
// the list's keys and ticks (kept, or its data error kept); a window then
// reads only the rows of its key range.
#include "Storage/Incident/IncidentProvider.h"

#include "Rows.h"
#include "Sql/DatabaseTransaction.h"
#include "Storage/RowReading.h"
#include "Utilities/Logger.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace Storage::Incident {

namespace {

// Each statement reads the visible rows of its type and the visible day
// changes (the rows IncidentDao::queryVisible filters) with their detail
// rows, in key order: all of them, or those of one key range. Type codes:
// 1 alarm, 2 event, 4 parameter, 8 day change.
// Both texts are made once, when the library loads: a window's call only
// looks its statement up. The whole list's text is the one its error lines
// have always quoted.
struct ListStatement {
    ListStatement(const char* rows, const char* order)
        : whole(std::string(rows) + order), range(std::string(rows) + " AND incidents.pk BETWEEN :first AND :last" + order)
    {
    }

    const std::string whole;
    const std::string range;
};

const ListStatement alarmStatement{R"(
    SELECT      incidents.pk, incidents.timestamp, incidents.type, incidents.visibility,
                alarms.incident_fk, alarms.id, alarms.end, confirmations.timestamp
    FROM        incidents
    LEFT JOIN   alarms
    ON          alarms.incident_fk = incidents.pk
    LEFT JOIN   confirmations
    ON          confirmations.incident_fk = alarms.incident_fk
    WHERE       incidents.type IN (1, 8) AND incidents.visibility = 1)",
                                   R"(
    ORDER BY    incidents.pk ASC, confirmations.timestamp ASC
)"};

const ListStatement eventStatement{R"(
    SELECT      incidents.pk, incidents.timestamp, incidents.type, incidents.visibility,
                events.incident_fk, events.id, events.state
    FROM        incidents
    LEFT JOIN   events
    ON          events.incident_fk = incidents.pk
    WHERE       incidents.type IN (2, 8) AND incidents.visibility = 1)",
                                   R"(
    ORDER BY    incidents.pk ASC
)"};

const ListStatement parameterStatement{R"(
    SELECT      incidents.pk, incidents.timestamp, incidents.type, incidents.visibility,
                parameters.incident_fk, parameters.id, parameters.value, parameters.program
    FROM        incidents
    LEFT JOIN   parameters
    ON          parameters.incident_fk = incidents.pk
    WHERE       incidents.type IN (4, 8) AND incidents.visibility = 1)",
                                       R"(
    ORDER BY    incidents.pk ASC
)"};

// Without a visible incident of the type a list reads no detail row, so it
// needs no detail table.
constexpr char anyVisibleSql[] = R"(
    SELECT      1
    FROM        incidents
    WHERE       type = :type AND visibility = 1
    LIMIT       1
)";

// Columns shared by the statements.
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

// A list statement, prepared once; none when a detail table it joins cannot
// be read and no visible incident of the type needs it.
std::optional<sql::SqlQuery> prepareList(const std::shared_ptr<sql::DatabaseConnection>& database,
                                         const ListStatement& statement, IncidentType listed)
{
    try {
        return sql::SqlQuery(database, statement.whole, true);
    } catch (const sql::DatabaseException& error) {
        // A shortage says nothing of the tables; it must not read as an
        // empty list that is then kept.
        if (error.resourceFailure()) {
            throw;
        }
        sql::SqlQuery anyVisible(database, anyVisibleSql, true);
        bindInteger(anyVisible, ":type", static_cast<std::int16_t>(listed));
        if (anyVisible.execute().hasRecord()) {
            throw;
        }
        return std::nullopt;
    }
}

// The walk over a list statement's rows. It keeps the day changes that
// IncidentDao::queryVisible keeps (those a listed incident follows), checks
// every incident of the listed type as the readers check it, and hands it on.
class ListWalk {
public:
    // kind and table name the detail rows in the missing-row error.
    ListWalk(const char* kind, const char* table) : kind_(kind), table_(table) {}

    // Steps the statement: `listedRow(record, ticks)` for the first row of
    // each incident of the listed type that has its detail row,
    // `moreRows(record)` for the further rows of that incident, and
    // `rowsDone()` after its last row.
    template <typename Listed, typename More, typename Done>
    void read(sql::SqlQuery& query, Listed&& listedRow, More&& moreRows, Done&& rowsDone)
    {
        bool started = false;
        bool inListed = false;
        sql::SqlValue key;
        forEachRow(query, [&](const sql::SqlRecord& record) {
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
                pendingDayChange_ = true;
                pendingWellFormed_ = wellFormedIncident(record);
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

    std::uint32_t dayChanges() const { return dayChanges_; }
    std::uint32_t listedRows() const { return listedRows_; }

private:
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

    const char* kind_;
    const char* table_;
    bool pendingDayChange_ = false;
    bool pendingWellFormed_ = false;
    std::uint32_t dayChanges_ = 0;
    std::uint32_t listedRows_ = 0;
};

// The log lines and the read transaction of one list call.
class ListCall {
public:
    ListCall(const std::shared_ptr<sql::DatabaseConnection>& database, IncidentType listed) : listed_(listed)
    {
        LOG_DEBUG << "Querying " << incidentTypeText(listed) << " incidents in range [0," << allRows << "]";
        transaction_ = sql::beginTransaction(database);
    }

    void done(std::uint32_t dayChanges, std::uint32_t listedRows)
    {
        sql::end(std::move(transaction_));
        const auto count = [&](IncidentType type) { return type == listed_ ? listedRows : 0u; };
        LOG_DEBUG << "Incident query completed, found " << dayChanges << " day change, " << count(IncidentType::Alarm)
                  << " alarm, " << count(IncidentType::Event) << " event and " << count(IncidentType::Parameter)
                  << " parameter incidents";
    }

private:
    IncidentType listed_;
    std::shared_ptr<sql::DatabaseTransaction> transaction_;
};

std::optional<TickCount> optionalTicks(const sql::SqlRecord& record, std::size_t column)
{
    const std::optional<long long> value = optionalIntegerAt(record, column);
    return value ? std::optional<TickCount>(rows::ticks(*value)) : std::nullopt;
}

enum AlarmColumn : std::size_t { alarmId = detailKey + 1, alarmEnd, confirmation };
enum EventColumn : std::size_t { eventId = detailKey + 1, eventState };
enum ParameterColumn : std::size_t { parameterId = detailKey + 1, storedValue, parameterProgram };

// The checks of a parameter row beyond its incident: the value is not shown,
// but it must be one.
void checkParameterRow(const sql::SqlRecord& record)
{
    integerAt(record, parameterId);
    const sql::SqlValue& value = record.values[storedValue];
    if (!value) {
        violatesExpectation();
    }
    if (value->index() == 3) {
        // The parameter reader's line for a value stored as bytes.
        LOG_FATAL << "";
        violatesExpectation();
    }
    optionalIntegerAt(record, parameterProgram);
}

} // namespace

std::pair<std::size_t, std::size_t> IncidentProvider::ListIndex::range(const TickWindow& window) const
{
    const auto first = std::lower_bound(ticks.begin(), ticks.end(), window.first);
    const auto last = std::upper_bound(first, ticks.end(), window.last);
    return {static_cast<std::size_t>(first - ticks.begin()), static_cast<std::size_t>(last - ticks.begin())};
}

std::optional<std::uint32_t> IncidentProvider::activeProgramAt(const ParameterTimeline& timeline,
                                                               const TickCount& ticks)
{
    const ParameterValue value = timeline.valueAt(ticks);
    if (const int* program = std::get_if<int>(&value)) {
        return static_cast<std::uint32_t>(*program);
    }
    return std::nullopt;
}

IncidentProvider::ListIndex IncidentProvider::readListIndex(IncidentType listed)
{
    ListIndex index;
    const auto add = [&index](const sql::SqlRecord& record, const TickCount& ticks) {
        if (!index.ticks.empty() && ticks < index.ticks.back()) {
            index.ticksRise = false;
        }
        index.keys.push_back(std::get<0>(*record.values[pk]));
        index.ticks.push_back(ticks);
    };
    const auto none = [](const sql::SqlRecord&) {};
    const auto done = [] {};
    std::uint32_t dayChanges = 0;
    switch (listed) {
    case IncidentType::Alarm: {
        ListWalk walk("alarm", "alarms");
        std::optional<ParameterTimeline> activeProgram;
        if (std::optional<sql::SqlQuery> query = prepareList(database, alarmStatement, listed)) {
            walk.read(
                *query,
                [&](const sql::SqlRecord& record, const TickCount& ticks) {
                    if (!activeProgram) {
                        activeProgram =
                            ParameterTimeline::of(parameterDao->selectAll(activeProgramParameterId, std::nullopt));
                    }
                    const std::optional<std::uint32_t> program = activeProgramAt(*activeProgram, ticks);
                    if (!program) {
                        index.programsNoInteger.push_back(index.programs.size());
                    }
                    index.programs.push_back(program.value_or(0));
                    integerAt(record, alarmId);
                    optionalTicks(record, alarmEnd);
                    optionalTicks(record, confirmation);
                    add(record, ticks);
                },
                [](const sql::SqlRecord& record) { optionalTicks(record, confirmation); }, done);
        }
        dayChanges = walk.dayChanges();
        break;
    }
    case IncidentType::Event: {
        ListWalk walk("event", "events");
        if (std::optional<sql::SqlQuery> query = prepareList(database, eventStatement, listed)) {
            walk.read(
                *query,
                [&](const sql::SqlRecord& record, const TickCount& ticks) {
                    integerAt(record, eventId);
                    integerAt(record, eventState);
                    add(record, ticks);
                },
                none, done);
        }
        dayChanges = walk.dayChanges();
        break;
    }
    default: {
        ListWalk walk("parameter", "parameters");
        if (std::optional<sql::SqlQuery> query = prepareList(database, parameterStatement, listed)) {
            walk.read(
                *query,
                [&](const sql::SqlRecord& record, const TickCount& ticks) {
                    checkParameterRow(record);
                    add(record, ticks);
                },
                none, done);
        }
        dayChanges = walk.dayChanges();
        break;
    }
    }
    index.dayChanges = dayChanges;
    // Kept for the life of the image: no room beyond the rows.
    index.keys.shrink_to_fit();
    index.ticks.shrink_to_fit();
    index.programs.shrink_to_fit();
    index.programsNoInteger.shrink_to_fit();
    return index;
}

const IncidentProvider::ListIndex& IncidentProvider::listIndex(IncidentType listed)
{
    utils::Kept<ListIndex>& kept = listed == IncidentType::Alarm   ? alarmIndex_
                                   : listed == IncidentType::Event ? eventIndex_
                                                                   : parameterIndex_;
    return kept.get([&] { return readListIndex(listed); });
}

namespace {

// What differs between the lists' reads.
struct ListReads {
    IncidentType listed;
    const char* kind;
    const char* table;
    const ListStatement& statement;
};

const ListReads alarmReads{IncidentType::Alarm, "alarm", "alarms", alarmStatement};
const ListReads eventReads{IncidentType::Event, "event", "events", eventStatement};
const ListReads parameterReads{IncidentType::Parameter, "parameter", "parameters", parameterStatement};

const ListReads& readsOf(IncidentType listed)
{
    return listed == IncidentType::Alarm ? alarmReads : listed == IncidentType::Event ? eventReads : parameterReads;
}

// Device ticks into time points through clock changes read only when the
// first time is shown.
class ClockOnFirstUse {
public:
    explicit ClockOnFirstUse(std::function<const ClockChanges&()> read) : read_(std::move(read)) {}
    rtc::TimePoint operator()(const TickCount& ticks)
    {
        if (clock_ == nullptr) {
            clock_ = &read_();
        }
        return clock_->at(ticks);
    }

private:
    std::function<const ClockChanges&()> read_;
    const ClockChanges* clock_ = nullptr;
};

// Said each time a list shows such an alarm; hosts see it under the list
// export's signature.
void warnProgramNoInteger(const TickCount& ticks)
{
    LOG_WARN << "The active program in force at tick " << rows::count(ticks) << " is no integer; the alarm shows program 0";
}

} // namespace

// Walks either the index's key range or, where ticks do not rise with the
// keys, the whole list, and hands out the incidents in the window with their
// position in the index.
template <typename Listed, typename More, typename Done>
void IncidentProvider::listWindow(IncidentType listed, const TickWindow& window, Listed&& listedRow, More&& moreRows,
                                  Done&& rowsDone)
{
    const ListReads& reads = readsOf(listed);
    ListCall call(database, listed);
    const ListIndex& index = listIndex(listed);
    ListWalk walk(reads.kind, reads.table);
    std::size_t position = 0;
    bool inWindow = false;
    const auto each = [&](const sql::SqlRecord& record, const TickCount& ticks) {
        inWindow = window.contains(ticks);
        if (inWindow) {
            listedRow(record, ticks, index, position);
        }
        ++position;
    };
    const auto more = [&](const sql::SqlRecord& record) {
        if (inWindow) {
            moreRows(record);
        }
    };
    const auto done = [&] {
        if (inWindow) {
            rowsDone();
        }
    };
    if (index.ticksRise) {
        const auto [first, last] = index.range(window);
        if (first != last) {
            sql::SqlQuery query(database, reads.statement.range, true);
            bindInteger(query, ":first", index.keys[first]);
            bindInteger(query, ":last", index.keys[last - 1]);
            position = first;
            walk.read(query, each, more, done);
        }
    } else if (std::optional<sql::SqlQuery> query = prepareList(database, reads.statement, listed)) {
        walk.read(*query, each, more, done);
    }
    call.done(index.dayChanges, static_cast<std::uint32_t>(index.keys.size()));
}

void IncidentProvider::listAlarms(const TickWindow& window, const std::function<void(const ListedAlarm&)>& listed)
{
    // Read at the first time shown: a window without incidents needs no clock.
    ClockOnFirstUse timeAt{clock_};

    // The alarm whose rows are being read; one row per confirmation.
    const RegisteredAlarm* properties = nullptr;
    std::uint32_t program = 0;
    TickCount begin{};
    std::optional<TickCount> end;
    std::vector<TickCount> confirmations;
    std::vector<rtc::TimePoint> acks;
    const auto listAlarm = [&] {
        const rtc::TimePoint beginPoint = timeAt(begin);
        std::optional<rtc::TimePoint> endPoint;
        if (end) {
            endPoint = timeAt(*end);
        }
        std::optional<rtc::TimePoint> reset;
        acks.clear();
        for (const TickCount& ticks : confirmations) {
            if (end && ticks >= *end) {
                reset = timeAt(ticks);
            } else {
                acks.push_back(timeAt(ticks));
            }
        }
        listed(ListedAlarm{properties->second, properties->first, program, beginPoint, acks, endPoint, reset});
    };
    const auto addConfirmation = [&](const sql::SqlRecord& record) {
        if (const std::optional<TickCount> ticks = optionalTicks(record, confirmation)) {
            confirmations.push_back(*ticks);
        }
    };
    listWindow(
        IncidentType::Alarm, window,
        [&](const sql::SqlRecord& record, const TickCount& ticks, const ListIndex& index, std::size_t position) {
            program = index.programs[position];
            if (std::binary_search(index.programsNoInteger.begin(), index.programsNoInteger.end(), position)) {
                warnProgramNoInteger(ticks);
            }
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
    // Read at the first time shown: a window without incidents needs no clock.
    ClockOnFirstUse timeAt{clock_};
    listWindow(
        IncidentType::Event, window,
        [&](const sql::SqlRecord& record, const TickCount& ticks, const ListIndex&, std::size_t) {
            const RegisteredEvent& properties =
                registeredEvents.find(rows::lowBits<std::uint32_t>(integerAt(record, eventId)));
            listed(ListedEvent{properties.second, properties.first, timeAt(ticks),
                               static_cast<EventState>(rows::lowBits<std::int16_t>(integerAt(record, eventState)))});
        },
        [](const sql::SqlRecord&) {}, [] {});
}

void IncidentProvider::listParameters(const TickWindow& window,
                                      const std::function<void(const ListedParameter&)>& listed)
{
    // Read at the first time shown: a window without incidents needs no clock.
    ClockOnFirstUse timeAt{clock_};
    listWindow(
        IncidentType::Parameter, window,
        [&](const sql::SqlRecord& record, const TickCount& ticks, const ListIndex&, std::size_t) {
            const RegisteredParameter& properties =
                registeredParameters.find(rows::lowBits<std::uint32_t>(integerAt(record, parameterId)));
            const std::optional<long long> program = optionalIntegerAt(record, parameterProgram);
            listed(ListedParameter{properties.second, properties.first,
                                   program ? std::optional<std::uint32_t>(rows::lowBits<std::uint32_t>(*program))
                                           : std::nullopt,
                                   timeAt(ticks)});
        },
        [](const sql::SqlRecord&) {}, [] {});
}

} // namespace Storage::Incident
