#pragma once

#include "Sql/SqlQuery.h"
#include "Time/TimePoint.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace sql {
class DatabaseConnection;
}

namespace Storage {

// One interval in which the device recorded data; no end while it runs.
struct DataRecordingDto {
    TickCount begin{};
    std::optional<TickCount> end;
    bool hidden = false;
};

void bindInsertIntoRecordings(sql::SqlQuery& query, const TickCount& begin);
void bindUpdateEndOfActiveRecordings(sql::SqlQuery& query, const TickCount& end);
// Throws StorageException unless begin is an integer, end NULL or an integer
// and hidden an integer (only 1 is true).
DataRecordingDto getDataRecordingDto(const sql::SqlRecord& record);

// The data recordings of the device (table recordings).
class DataRecordingDao {
public:
    explicit DataRecordingDao(const std::shared_ptr<sql::DatabaseConnection>& connection);
    virtual ~DataRecordingDao();

    static void createTable(const std::shared_ptr<sql::DatabaseConnection>& connection);

    virtual void start(const TickCount& begin);
    // Ends every active recording at that tick.
    virtual void stop(const TickCount& end);
    virtual void hideAll();
    // Every recording, hidden ones included, ascending by begin.
    virtual std::vector<DataRecordingDto> queryAll() const;
    // The end of the ended recording with the greatest begin; 0 when none.
    virtual TickCount latestEnd() const;
    // The summed length of the ended recordings, hidden ones included.
    // Throws std::overflow_error when a length or the sum leaves 64 bits.
    std::chrono::nanoseconds recorded() const;

private:
    std::shared_ptr<sql::DatabaseConnection> connection;
};

} // namespace Storage
