#pragma once

#include "Sql/SqlQuery.h"
#include "Storage/Incident/IncidentDao.h"
#include "Storage/Incident/IncidentTypes.h"
#include "Time/TimePoint.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace Storage::Incident {

// A stored parameter value: alternatives 0 int, 1 float, 2 text.
using ParameterValue = std::variant<int, float, std::string>;

// One row of table parameters with the data of its incident.
struct ParameterDto {
    std::uint32_t id = 0;
    // Empty for a device parameter.
    std::optional<std::uint32_t> program;
    TickCount timestamp{};
    ParameterValue value;
    Visibility visibility = Visibility::Visible;
};

void bindInsertIntoParameters(sql::SqlQuery& query, const IncidentDto::Pk& pk, const std::uint32_t& id,
                              const std::optional<std::uint32_t>& program, const ParameterValue& value);
void bindSelectParameterByIncidentFk(sql::SqlQuery& query, const IncidentDto::Pk& pk, const TickCount& timestamp,
                                     const Visibility& visibility);
void bindSelectAllIncidentsByIdAndProgram(sql::SqlQuery& query, const std::uint32_t& id,
                                          const std::optional<std::uint32_t>& program);
// Columns id, timestamp, visibility, value, program; a value stored as bytes
// writes a FATAL line. Throws StorageException "Predicate violates expectation".
ParameterDto getParameterDto(const sql::SqlRecord& record);

// Reader and writer of table parameters, the detail of parameter incidents.
class ParameterDao {
public:
    explicit ParameterDao(const std::shared_ptr<sql::DatabaseConnection>& connection);
    ParameterDao(const std::shared_ptr<sql::DatabaseConnection>& connection,
                 const std::shared_ptr<IncidentDao>& incidentDao);
    virtual ~ParameterDao();

    // The incident row (after a day change where one is due) and its
    // parameters row, in one transaction.
    virtual IncidentDto::Pk insert(const ParameterDto& parameter);
    // Takes tick count and visibility from the incident, the rest from its row.
    virtual ParameterDto query(const IncidentDto& incident);
    virtual std::optional<ParameterDto> selectLast(const std::uint32_t& id, const std::optional<std::uint32_t>& program);
    // Every stored value of the parameter in that program (empty: device
    // parameter), hidden incidents included, ascending by incident key.
    virtual std::vector<ParameterDto> selectAll(const std::uint32_t& id, const std::optional<std::uint32_t>& program);
    // The text of selectAll's statement, whose plan its tests read.
    static const char* selectAllStatement();
    virtual void insertParameter(const IncidentDto::Pk& pk, const std::uint32_t& id,
                                 const std::optional<std::uint32_t>& program, const ParameterValue& value);

    static void createTable(const std::shared_ptr<sql::DatabaseConnection>& connection);
    // Rebuilds the table for a schema version of 8 or lower, keeping every row;
    // all steps or none.
    static void updateTable(const std::shared_ptr<sql::DatabaseConnection>& connection, const int& version);

private:
    std::shared_ptr<sql::DatabaseConnection> database;
    std::shared_ptr<IncidentDao> incidentDao;
};

} // namespace Storage::Incident
