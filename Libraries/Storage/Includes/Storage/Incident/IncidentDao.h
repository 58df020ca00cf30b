#pragma once

#include "Sql/SqlQuery.h"
#include "Storage/Incident/IncidentTypes.h"
#include "Time/TimePoint.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sql {
class DatabaseConnection;
}

namespace Storage {
class TimestampOffsetDao;
}

namespace Storage::Incident {

// One row of table incidents.
struct IncidentDto {
    using Pk = std::int64_t;

    Pk pk = 0;
    TickCount timestamp{};
    IncidentType type = IncidentType::Alarm;
    Visibility visibility = Visibility::Visible;
};

// One day of the incident list: its day-change row and the incidents after it.
struct DayOutlineDto {
    IncidentTypes types;
    // Position of the day-change row in the filtered list; an offset for queryVisible.
    std::uint32_t offset = 0;
    TickCount dayChange{};
    std::uint32_t count = 0;
};
using DayOutlineDtos = std::vector<DayOutlineDto>;

// Fixed statement texts (incident codes spliced as decimal text).
extern const char dmlSelectLast[];
extern const char dmlSelectIncidentCount[];
extern const char dmlMakeAllRecordsInvisible[];

// Visible rows of the types and every visible day change, each with the type
// of the next such row.
std::string dmlSelectVisibleIncidentsByType(const IncidentTypes& types);
// The visible rows of the types with the day changes that an asked incident follows.
std::string dmlSelectFilteredIncidents(const IncidentTypes& types);
// One page (":limit", ":offset") of the filtered rows.
std::string dmlSelectRangeOfTypes(const IncidentTypes& types);
// Hides the filtered incidents of the types beyond the newest ":limit".
std::string dmlHideExcess(const IncidentTypes& types);

void bindSelectRangeOfTypes(sql::SqlQuery& query, const std::int64_t& offset, const std::int64_t& limit);
void bindSelectIncidentCount(sql::SqlQuery& query, IncidentType type);
void bindInsertInto(sql::SqlQuery& query, const TickCount& ticks, const IncidentType& type,
                    const Visibility& visibility);
void bindHideExcess(sql::SqlQuery& query, const std::int64_t& limit);

// Throw StorageException "Predicate violates expectation" for a row of another shape.
IncidentDto getIncidentDto(const sql::SqlRecord& record);
std::size_t getIncidentCount(const sql::SqlRecord& record);

// Reader and writer of table incidents.
class IncidentDao {
public:
    explicit IncidentDao(const std::shared_ptr<sql::DatabaseConnection>& connection);
    IncidentDao(const std::shared_ptr<sql::DatabaseConnection>& connection,
                const std::shared_ptr<TimestampOffsetDao>& timestampOffsetDao);
    virtual ~IncidentDao();

    // One entry per kept day-change row of the filtered list.
    virtual DayOutlineDtos selectAllIncidentDays(const IncidentTypes& types);
    // One page of the filtered list in key order; limit 4294967295 returns all.
    virtual std::vector<IncidentDto> queryVisible(const IncidentTypes& types, const std::uint32_t& offset,
                                                  const std::uint32_t& limit);
    // Writes one row, preceded by a visible day-change row when the incident
    // opens a new wall-clock date; both or neither are written.
    virtual IncidentDto::Pk insert(const TickCount& ticks, const IncidentType& type, const Visibility& visibility);
    // The visible row with the largest key.
    virtual std::optional<IncidentDto> queryLast();
    // Visible rows of exactly that type.
    virtual std::size_t selectCount(const IncidentType& type);
    virtual void hideAllRecords();
    // Keeps the newest `limit` visible incidents of the types visible and hides
    // the older ones; day changes stay. Returns the rows changed.
    virtual int hideExcess(const IncidentTypes& types, const std::uint32_t& limit);

    // Tick count of queryLast(), 0 without visible rows.
    TickCount lastTickCount();

    static void createTable(const std::shared_ptr<sql::DatabaseConnection>& connection);

private:
    std::shared_ptr<sql::DatabaseConnection> connection;
    std::shared_ptr<TimestampOffsetDao> timestampOffsetDao;
};

} // namespace Storage::Incident
