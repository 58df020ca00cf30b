/*
 * Owns the incidents table, where each row has a pk, a tick timestamp, a type code and a
 * visibility flag; detail tables hang off pk. insert adds a day-change incident before the first
 * incident of a new calendar date, using dates from TimestampOffsetDao's reconstruction, so reads
 * can group incidents by day. The select texts keep visible incidents of the asked types plus the
 * day changes an asked incident follows. hideExcess hides the oldest of them beyond a limit. Enum
 * codes are spliced into the SQL as decimal text.
 */
#include "Storage/Incident/IncidentDao.h"

#include "Rows.h"
#include "Sql/DatabaseConnection.h"
#include "Storage/StorageException.h"
#include "Storage/TimestampOffsetDao.h"
#include "Utilities/Logger.h"

#include <limits>
#include <string>

namespace Storage::Incident {

namespace {

// Codes are spliced as plain decimal text; nothing else ever is.
std::string code(IncidentType type)
{
    return std::to_string(static_cast<int>(type));
}

std::string code(Visibility visibility)
{
    return std::to_string(static_cast<int>(visibility));
}

constexpr char createTableSql[] = R"(
    CREATE TABLE incidents
    (
        pk          INTEGER PRIMARY KEY ASC,
        timestamp   INTEGER NOT NULL,
        type        INTEGER NOT NULL,
        visibility  INTEGER NOT NULL
    )
)";

constexpr char insertSql[] = R"(
    INSERT INTO incidents
    (
        timestamp,
        type,
        visibility
    )
    VALUES
    (
        :timestamp,
        :type,
        :visibility
    )
)";

} // namespace

// The visibility codes written into the texts below.
static_assert(static_cast<int>(Visibility::Hidden) == 0 && static_cast<int>(Visibility::Visible) == 1);

// Picks the visible incident with the highest pk, so hidden incidents never count as the last one.
extern constexpr char dmlSelectLast[] = "\n    SELECT      pk, timestamp, type, visibility\n    FROM        incidents\n"
                                        "    WHERE       visibility = 1\n    ORDER BY    pk DESC\n    LIMIT       1\n";

extern constexpr char dmlSelectIncidentCount[] =
    "\n    SELECT COUNT(*)\n    FROM   incidents\n    WHERE  type = :type\n    AND    visibility = 1";

extern constexpr char dmlMakeAllRecordsInvisible[] = "\n    UPDATE incidents\n    SET    visibility = 0";

// LEAD runs after WHERE, so nextType is the type of the next visible row of the asked types, or
// NULL for the last one. Each code is followed by ", " and the day-change code closes the list, so
// an empty set still gives valid SQL.
std::string dmlSelectVisibleIncidentsByType(const IncidentTypes& types)
{
    std::string text = "\n        SELECT  pk, timestamp, type, visibility, LEAD(type, 1) OVER (ORDER BY pk ASC) AS nextType"
                       "\n        FROM    incidents\n        WHERE   type IN (";
    for (const IncidentType type : types.get()) {
        text += code(type);
        text += ", ";
    }
    // The day change always closes the list, also when it is already in it.
    text += code(IncidentType::DayChange);
    text += ")\n                AND\n                visibility = ";
    text += code(Visibility::Visible);
    return text;
}

// For example, filtered rows DayChange, DayChange, Alarm, DayChange keep only the second day
// change and the alarm. The first is followed by another day change, and the last has no next row.
std::string dmlSelectFilteredIncidents(const IncidentTypes& types)
{
    // A day change is kept only when the next row is an asked incident.
    return "\n        WITH pre_filtered_incidents AS (" + dmlSelectVisibleIncidentsByType(types) +
           ")\n        SELECT  pk, timestamp, type, visibility\n        FROM    pre_filtered_incidents"
           "\n        WHERE   NOT (type = " +
           code(IncidentType::DayChange) + " AND (nextType IS NULL OR nextType = " + code(IncidentType::DayChange) + "))\n        ORDER BY pk ASC";
}

// LIMIT and OFFSET count the kept day changes as rows, like any other incident.
std::string dmlSelectRangeOfTypes(const IncidentTypes& types)
{
    return "\n        WITH        filtered_incidents AS (" + dmlSelectFilteredIncidents(types) +
           ")\n        SELECT      *\n        FROM        filtered_incidents\n        ORDER BY    pk ASC"
           "\n        LIMIT       :limit\n        OFFSET      :offset\n    ";
}

// Hides every filtered incident except the :limit newest non-day-change ones; LIMIT -1 means no
// upper bound in SQLite. With a limit of 100 and 130 matching incidents, the 30 oldest are hidden.
// Day changes stay visible, but one whose incidents are all hidden now precedes another day change
// and is dropped by the filter.
std::string dmlHideExcess(const IncidentTypes& types)
{
    return "\n        UPDATE  incidents\n        SET     visibility = " + code(Visibility::Hidden) +
           "\n        WHERE   pk IN (\n            WITH    filtered_incidents AS (" + dmlSelectFilteredIncidents(types) +
           ")\n            SELECT  pk\n            FROM    filtered_incidents\n            WHERE   type <> " + code(IncidentType::DayChange) +
           "\n            ORDER BY    pk DESC\n            LIMIT       -1\n            OFFSET      :limit)";
}

void bindSelectRangeOfTypes(sql::SqlQuery& query, const std::int64_t& offset, const std::int64_t& limit)
{
    bindInteger(query, ":offset", offset);
    bindInteger(query, ":limit", limit);
}

void bindSelectIncidentCount(sql::SqlQuery& query, IncidentType type)
{
    bindInteger(query, ":type", static_cast<std::int16_t>(type));
}

void bindInsertInto(sql::SqlQuery& query, const TickCount& ticks, const IncidentType& type,
                    const Visibility& visibility)
{
    bindInteger(query, ":timestamp", rows::count(ticks));
    bindInteger(query, ":type", static_cast<std::int16_t>(type));
    bindInteger(query, ":visibility", static_cast<std::int16_t>(visibility));
}

void bindHideExcess(sql::SqlQuery& query, const std::int64_t& limit)
{
    bindInteger(query, ":limit", limit);
}

// The type and visibility keep the low 16 bits of their stored integers.
IncidentDto getIncidentDto(const sql::SqlRecord& record)
{
    expectColumns(record, 4);
    IncidentDto dto;
    dto.pk = integerAt(record, 0);
    dto.timestamp = rows::ticks(integerAt(record, 1));
    dto.type = static_cast<IncidentType>(rows::lowBits<std::int16_t>(integerAt(record, 2)));
    dto.visibility = static_cast<Visibility>(rows::lowBits<std::int16_t>(integerAt(record, 3)));
    return dto;
}

std::size_t getIncidentCount(const sql::SqlRecord& record)
{
    expectColumns(record, 1);
    return static_cast<std::size_t>(integerAt(record, 0));
}

IncidentDao::IncidentDao(const std::shared_ptr<sql::DatabaseConnection>& connection_)
    : IncidentDao(connection_, std::make_shared<TimestampOffsetDao>(connection_))
{
}

IncidentDao::IncidentDao(const std::shared_ptr<sql::DatabaseConnection>& connection_,
                         const std::shared_ptr<TimestampOffsetDao>& timestampOffsetDao_)
    : connection(connection_), timestampOffsetDao(timestampOffsetDao_)
{
}

IncidentDao::~IncidentDao() = default;

// Each kept day change opens a DayOutlineDto that holds the record's row number, and the incidents
// after it add to its count. Incidents before any day change are logged and not counted.
DayOutlineDtos IncidentDao::selectAllIncidentDays(const IncidentTypes& types)
{
    sql::SqlQuery query(connection, dmlSelectFilteredIncidents(types), false);
    DayOutlineDtos days;
    forEachRow(query, [&](const sql::SqlRecord& record) {
        const IncidentDto incident = getIncidentDto(record);
        if (incident.type == IncidentType::DayChange) {
            days.push_back(DayOutlineDto{types, static_cast<std::uint32_t>(record.row), incident.timestamp, 0});
        } else if (days.empty()) {
            LOG_WARN << "Found incident of type " << incidentTypeText(incident.type) << " and timestamp "
                     << incident.timestamp.time_since_epoch().count() << " without preceding day change";
        } else {
            ++days.back().count;
        }
    });
    return days;
}

// The 32-bit offset and limit are bound as 64-bit integers.
std::vector<IncidentDto> IncidentDao::queryVisible(const IncidentTypes& types, const std::uint32_t& offset,
                                                   const std::uint32_t& limit)
{
    sql::SqlQuery query(connection, dmlSelectRangeOfTypes(types), true);
    bindSelectRangeOfTypes(query, offset, limit);
    return readAllRows(query, getIncidentDto);
}

// A day-change insert never opens a day itself, so the recursion is at most one level deep. When
// no visible incident exists, a new day is always opened. The day change gets the same ticks as
// the incident that follows it.
IncidentDto::Pk IncidentDao::insert(const TickCount& ticks, const IncidentType& type, const Visibility& visibility)
{
    return rows::inTransaction(connection, [&] {
        const std::optional<IncidentDto> last = queryLast();
        // When the last pk already has the largest value, no larger key is left.
        if (last && last->pk == std::numeric_limits<IncidentDto::Pk>::max()) {
            const std::string text = "Limit of incident primary keys exceeded";
            LOG_ERROR << text;
            throw StorageException(text);
        }
        bool opensDay = false;
        if (type != IncidentType::DayChange) {
            opensDay = !last || timestampOffsetDao->reconstructTimepoint(last->timestamp).date() !=
                                    timestampOffsetDao->reconstructTimepoint(ticks).date();
        }
        if (opensDay) {
            insert(ticks, IncidentType::DayChange, Visibility::Visible);
        }
        sql::SqlQuery query(connection, insertSql, true);
        bindInsertInto(query, ticks, type, visibility);
        const IncidentDto::Pk pk = query.execute().insertedRowId();
        // A row id of 0 is treated as a failed insert.
        if (pk == 0) {
            const std::string text = "last inserted pk is not valid";
            LOG_ERROR << text;
            throw StorageException(text);
        }
        return pk;
    });
}

std::optional<IncidentDto> IncidentDao::queryLast()
{
    sql::SqlQuery query(connection, dmlSelectLast, true);
    return readFirstRow(query, getIncidentDto);
}

std::size_t IncidentDao::selectCount(const IncidentType& type)
{
    sql::SqlQuery query(connection, dmlSelectIncidentCount, true);
    bindSelectIncidentCount(query, type);
    const std::optional<std::size_t> count = readFirstRow(query, getIncidentCount);
    if (!count) {
        const std::string text = "Failed to select count";
        LOG_ERROR << text;
        throw StorageException(text);
    }
    return *count;
}

// Hides day changes too, so queryLast then finds nothing, and the next insert opens a new day.
void IncidentDao::hideAllRecords()
{
    sql::SqlQuery query(connection, dmlMakeAllRecordsInvisible, false);
    query.execute();
}

int IncidentDao::hideExcess(const IncidentTypes& types, const std::uint32_t& limit)
{
    sql::SqlQuery query(connection, dmlHideExcess(types), false);
    bindHideExcess(query, limit);
    return query.execute().modifiedRows();
}

// Returns a zero tick count when no visible incident exists.
TickCount IncidentDao::lastTickCount()
{
    const std::optional<IncidentDto> last = queryLast();
    return last ? last->timestamp : TickCount{};
}

void IncidentDao::createTable(const std::shared_ptr<sql::DatabaseConnection>& connection)
{
    sql::SqlQuery query(connection, createTableSql, false);
    query.execute();
}

} // namespace Storage::Incident
