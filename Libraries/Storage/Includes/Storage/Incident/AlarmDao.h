#pragma once

#include "Sql/SqlQuery.h"
#include "Storage/Incident/IncidentDao.h"
#include "Time/TimePoint.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace Storage::Incident {

// One alarm: its catalogue id, its begin (the incident's tick count), its end
// and its acknowledgements in ascending order.
struct AlarmDto {
    std::uint32_t id = 0;
    TickCount begin{};
    // Empty while the alarm is active.
    std::optional<TickCount> end;
    std::vector<TickCount> confirmations;
};

void bindInsertIntoAlarms(sql::SqlQuery& query, const long long& pk, const unsigned int& id);
void bindUpdateAlarms(sql::SqlQuery& query, const long long& pk, const std::optional<TickCount>& end);
void bindEndAllAlarms(sql::SqlQuery& query, const TickCount& end);
void bindInsertIntoConfirmations(sql::SqlQuery& query, const long long& pk, const TickCount& timestamp);
void bindSelectAlarmAndConfirmationsByIncidentFk(sql::SqlQuery& query, const long long& pk, const TickCount& begin);
// Folds the rows of the detail query, from the current row to the end, into
// one alarm. Throws StorageException "Predicate violates expectation".
AlarmDto getAlarmDto(sql::SqlQuery::Result& result);

// Reader and writer of tables alarms and confirmations.
class AlarmDao {
public:
    explicit AlarmDao(const std::shared_ptr<sql::DatabaseConnection>& connection);
    AlarmDao(const std::shared_ptr<sql::DatabaseConnection>& connection,
             const std::shared_ptr<IncidentDao>& incidentDao);
    virtual ~AlarmDao();

    // The incident row (after a day change where one is due) and the alarms
    // row, in one transaction; end and confirmations are left to update().
    virtual IncidentDto::Pk insert(const AlarmDto& alarm);
    // Writes the end and adds the new acknowledgements, in one transaction.
    virtual void update(const IncidentDto::Pk& pk, const AlarmDto& alarm);
    // Ends every active alarm; returns how many.
    virtual int endAll(const TickCount& end);
    // Uses only the incident's key and tick count.
    virtual AlarmDto query(const IncidentDto& incident);
    virtual void insertAlarm(const IncidentDto::Pk& pk, const unsigned int& id);
    virtual void updateAlarm(const IncidentDto::Pk& pk, const std::optional<TickCount>& end);
    virtual void insertConfirmation(const IncidentDto::Pk& pk, const TickCount& timestamp);
    // All or none of the acknowledgements.
    void updateConfirmations(const IncidentDto::Pk& pk, const std::vector<TickCount>& timestamps);

    // Creates alarms, then confirmations (unless present), in one transaction.
    static void createTables(const std::shared_ptr<sql::DatabaseConnection>& connection);

private:
    std::shared_ptr<sql::DatabaseConnection> database;
    std::shared_ptr<IncidentDao> incidentDao;
};

} // namespace Storage::Incident
