/*
 * Stores each parameter change as a row of the parameters table, keyed by the incident row that
 * carries its timestamp and visibility. insert writes the incident through IncidentDao and then
 * the parameter row inside one rows::inTransaction call. query reads the parameter of a known
 * incident, and selectAll reads every change of one id and program joined with its incidents.
 * getParameterDto turns every such five-column row into a ParameterDto. createTable and
 * updateTable create the table or rebuild it for older schema versions.
 */
#include "Storage/Incident/ParameterDao.h"

#include "Rows.h"
#include "Sql/DatabaseConnection.h"
#include "Storage/StorageException.h"
#include "Utilities/Logger.h"

#include <cmath>
#include <limits>
#include <string>
#include <type_traits>

namespace Storage::Incident {

namespace {

// incident_fk as INTEGER PRIMARY KEY is the rowid, which selectAllSql's ordering relies on. A BLOB
// column applies no type conversion in SQLite, so each value keeps the integer, real or text kind
// it was bound with, and getParameterDto picks the alternative from that kind.
constexpr char createTableSql[] = R"(
    CREATE TABLE parameters
    (
        incident_fk INTEGER PRIMARY KEY ASC REFERENCES incidents (pk) ON DELETE CASCADE,
        id          INTEGER NOT NULL,
        value       BLOB NOT NULL,
        program     INTEGER
    )
)";

constexpr char insertSql[] = R"(
    INSERT INTO parameters
    (
        incident_fk,
        id,
        value,
        program
    )
    VALUES
    (
        :incident_fk,
        :id,
        :value,
        :program
    )
)";

// The parameters table has no timestamp or visibility, so both come in as bound values from the
// caller's incident, giving the same five columns, in the same order, that getParameterDto reads.
constexpr char selectByIncidentSql[] = R"(
    SELECT      id, :timestamp AS timestamp, :visibility AS visibility, value, program
    FROM        parameters
    WHERE       parameters.incident_fk = :incident_fk
)";

// Driven by the parameter rows: a device stores few changes of one parameter
// among many incidents, so a scan of parameters with a lookup of each
// incident by key reads far fewer rows than a scan of incidents does. The
// scan runs in the order of parameters.incident_fk (the rowid), which is the
// incidents' key order: ordered by it, the rows need no sort.
constexpr char selectAllSql[] = R"(
    SELECT      id, timestamp, visibility, value, program
    FROM        parameters
    CROSS JOIN  incidents
    ON          incidents.pk = parameters.incident_fk
    WHERE       parameters.id = :id
                AND
                (
                    parameters.program = :program
                    OR
                    (
                        parameters.program IS NULL
                        AND
                        :program IS NULL
                    )
                )
    ORDER BY    parameters.incident_fk ASC
)";

constexpr char renameSql[] = R"(
    ALTER TABLE parameters RENAME TO parameters_old
)";

// SELECT * copies by column position, so the old and new tables must list the same columns in the
// same order.
constexpr char copySql[] = R"(
    INSERT INTO parameters
    SELECT *
    FROM parameters_old
)";

constexpr char dropSql[] = R"(
    DROP TABLE parameters_old
)";

// Hardware conversion would give infinity; the language leaves it undefined.
float toFloat(double value)
{
    // For example, 1e39 becomes +infinity and -1e39 becomes -infinity, while NaN and infinities
    // fail isfinite and pass through the cast unchanged.
    if (std::isfinite(value) && std::fabs(value) > static_cast<double>(std::numeric_limits<float>::max())) {
        const float infinity = std::numeric_limits<float>::infinity();
        return value > 0 ? infinity : -infinity;
    }
    return static_cast<float>(value);
}

std::optional<long long> programValue(const std::optional<std::uint32_t>& program)
{
    // An empty program becomes an empty optional, which bindOptionalInteger binds as NULL.
    return program ? std::optional<long long>(*program) : std::nullopt;
}

void execute(const std::shared_ptr<sql::DatabaseConnection>& connection, const std::string& text)
{
    sql::SqlQuery query(connection, text, false);
    query.execute();
}

} // namespace

void bindInsertIntoParameters(sql::SqlQuery& query, const IncidentDto::Pk& pk, const std::uint32_t& id,
                              const std::optional<std::uint32_t>& program, const ParameterValue& value)
{
    bindInteger(query, ":incident_fk", pk);
    bindInteger(query, ":id", id);
    bindOptionalInteger(query, ":program", programValue(program));
    // The int alternative is stored as INTEGER, the float alternative is widened to double and
    // stored as REAL, and the remaining alternative is stored as text. These are the three kinds
    // getParameterDto reads back.
    std::visit(
        [&query](const auto& alternative) {
            using T = std::decay_t<decltype(alternative)>;
            if constexpr (std::is_same_v<T, int>) {
                bindInteger(query, ":value", alternative);
            } else if constexpr (std::is_same_v<T, float>) {
                bindReal(query, ":value", static_cast<double>(alternative));
            } else {
                bindText(query, ":value", alternative);
            }
        },
        value);
}

void bindSelectParameterByIncidentFk(sql::SqlQuery& query, const IncidentDto::Pk& pk, const TickCount& timestamp,
                                     const Visibility& visibility)
{
    bindInteger(query, ":incident_fk", pk);
    bindInteger(query, ":timestamp", rows::count(timestamp));
    bindInteger(query, ":visibility", static_cast<std::int16_t>(visibility));
}

// In SQL, equality never matches NULL, so selectAllSql also accepts a stored NULL program when the
// bound program is NULL.
void bindSelectAllIncidentsByIdAndProgram(sql::SqlQuery& query, const std::uint32_t& id,
                                          const std::optional<std::uint32_t>& program)
{
    bindInteger(query, ":id", id);
    // One binding serves every place of ":program", NULL included.
    bindOptionalInteger(query, ":program", programValue(program));
}

ParameterDto getParameterDto(const sql::SqlRecord& record)
{
    // Integer columns are narrowed to their field's width by rows::lowBits, and a stored NULL
    // program leaves dto.program empty.
    expectColumns(record, 5);
    ParameterDto dto;
    dto.id = rows::lowBits<std::uint32_t>(integerAt(record, 0));
    dto.timestamp = rows::ticks(integerAt(record, 1));
    dto.visibility = static_cast<Visibility>(rows::lowBits<std::int16_t>(integerAt(record, 2)));

    const sql::SqlValue& value = record.values[3];
    // A NULL value, or a stored kind other than the three bound by bindInsertIntoParameters, goes
    // to violatesExpectation.
    if (!value.has_value()) {
        violatesExpectation();
    }
    switch (value->index()) {
    case 0:
        dto.value = rows::lowBits<int>(std::get<0>(*value));
        break;
    case 1:
        dto.value = toFloat(std::get<1>(*value));
        break;
    case 2:
        dto.value = std::get<2>(*value);
        break;
    default:
        LOG_FATAL << "";
        violatesExpectation();
    }

    if (const std::optional<long long> program = optionalIntegerAt(record, 4)) {
        dto.program = rows::lowBits<std::uint32_t>(*program);
    }
    return dto;
}

// Delegates with a new IncidentDao on the same connection, so both write through one database.
ParameterDao::ParameterDao(const std::shared_ptr<sql::DatabaseConnection>& connection)
    : ParameterDao(connection, std::make_shared<IncidentDao>(connection))
{
}

ParameterDao::ParameterDao(const std::shared_ptr<sql::DatabaseConnection>& connection,
                           const std::shared_ptr<IncidentDao>& incidentDao_)
    : database(connection), incidentDao(incidentDao_)
{
}

ParameterDao::~ParameterDao() = default;

IncidentDto::Pk ParameterDao::insert(const ParameterDto& parameter)
{
    // The incident row is inserted first because its key becomes the parameter row's incident_fk,
    // and both inserts run within one transaction.
    return rows::inTransaction(database, [&] {
        const IncidentDto::Pk pk = incidentDao->insert(parameter.timestamp, IncidentType::Parameter,
                                                       parameter.visibility);
        insertParameter(pk, parameter.id, parameter.program, parameter.value);
        return pk;
    });
}

ParameterDto ParameterDao::query(const IncidentDto& incident)
{
    sql::SqlQuery query(database, selectByIncidentSql, true);
    bindSelectParameterByIncidentFk(query, incident.pk, incident.timestamp, incident.visibility);
    std::optional<ParameterDto> parameter = readFirstRow(query, getParameterDto);
    // No matching row means the incident has no parameter row; this is logged and thrown as
    // StorageException.
    if (!parameter) {
        const std::string text = rows::missingDetail("parameter", incident.pk, "parameters");
        LOG_ERROR << text;
        throw StorageException(text);
    }
    return std::move(*parameter);
}

std::optional<ParameterDto> ParameterDao::selectLast(const std::uint32_t& id,
                                                     const std::optional<std::uint32_t>& program)
{
    // Rows arrive in ascending incident key order, so the last one belongs to the newest incident.
    // No rows give nullopt.
    std::vector<ParameterDto> all = selectAll(id, program);
    if (all.empty()) {
        return std::nullopt;
    }
    return std::move(all.back());
}

std::vector<ParameterDto> ParameterDao::selectAll(const std::uint32_t& id, const std::optional<std::uint32_t>& program)
{
    sql::SqlQuery query(database, selectAllSql, true);
    bindSelectAllIncidentsByIdAndProgram(query, id, program);
    return readAllRows(query, getParameterDto);
}

const char* ParameterDao::selectAllStatement()
{
    return selectAllSql;
}

void ParameterDao::insertParameter(const IncidentDto::Pk& pk, const std::uint32_t& id,
                                   const std::optional<std::uint32_t>& program, const ParameterValue& value)
{
    sql::SqlQuery query(database, insertSql, true);
    bindInsertIntoParameters(query, pk, id, program, value);
    query.execute();
}

void ParameterDao::createTable(const std::shared_ptr<sql::DatabaseConnection>& connection)
{
    execute(connection, createTableSql);
}

void ParameterDao::updateTable(const std::shared_ptr<sql::DatabaseConnection>& connection, const int& version)
{
    // Versions above 8 are left as they are. Version 8 and below are rebuilt with the current
    // schema, so a database at version 8 is rebuilt and one at version 9 is not.
    if (version > 8) {
        return;
    }
    // A failure half way must not leave the rows only in parameters_old.
    rows::inTransaction(connection, [&] {
        execute(connection, renameSql);
        execute(connection, createTableSql);
        execute(connection, copySql);
        execute(connection, dropSql);
    });
}

} // namespace Storage::Incident
