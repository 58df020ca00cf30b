#pragma once

#include "Sql/SqlQuery.h"
#include "Statistic/Scope.h"
#include "Storage/Statistics/StatisticDaosCommon.h"
#include "Storage/TimestampOffsetDao.h"
#include "Time/TimePoint.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace sql {
class DatabaseConnection;
}

namespace Storage {

// The columns of one statistic_scope row as stored.
struct ScopeRow {
    long long begin = 0;
    long long end = 0;
    std::optional<std::uint32_t> program;
    std::uint32_t session = 0;
    std::optional<long long> firmwareVersionRow;
};

struct RotationDataRow {
    StatisticDaosCommon::RecordId recordId = 0;
    long long end = 0;
    std::uint32_t session = 0;
};

// A scope together with the recordId of its own row.
struct StoredScope {
    statistic::Scope scope;
    StatisticDaosCommon::RecordId recordId = 0;
};

// Row checks; each throws StorageException "Predicate violates expectation".
ScopeRow parseScopeRow(const sql::SqlRecord& row);                 // begin, end, program, session, firmwareVersionRow
StatisticDaosCommon::RecordId parseRecordIdRow(const sql::SqlRecord& row); // recordId, above 0
RotationDataRow parseRotationDataRow(const sql::SqlRecord& row);   // recordId, end, session

// Device ticks of a stored wall-clock time in seconds, with the offset of
// clock change number session (1-based) taken off; session 0 or one beyond
// the list takes nothing off. Throws std::overflow_error when the result
// leaves the 64-bit tick range.
long long getTicks(long long seconds, std::uint32_t session, const std::vector<TimestampOffsetDto>& clockChanges);

// The index of the stored statistic records (table statistic_scope).
class StatisticScopeDao {
public:
    explicit StatisticScopeDao(const std::shared_ptr<sql::DatabaseConnection>& connection);
    virtual ~StatisticScopeDao();

    static void createTable(const std::shared_ptr<sql::DatabaseConnection>& connection);

    std::vector<statistic::Scope> getScopes() const;
    // Every scope with its row's recordId, in the order the rows come.
    std::vector<StoredScope> getStoredScopes() const;
    // Number of stored clock changes: the session of a scope recorded now.
    std::uint32_t getSession() const;

    // Lookup by value; the firmware rows of the scope's version are tried
    // oldest first, NULL when there is none.
    std::optional<StatisticDaosCommon::RecordId> getExistingRecordId(const statistic::Scope& scope) const;
    std::optional<StatisticDaosCommon::RecordId> getRecordIdFromDB(const statistic::Scope& scope) const;
    // Inserts a row for the scope, naming the newest firmware row of its version.
    StatisticDaosCommon::RecordId getNewRecordId(const statistic::Scope& scope) const;
    StatisticDaosCommon::RecordId createNewRecordInDB(const statistic::Scope& scope) const;
    void deleteRecordFromDB(StatisticDaosCommon::RecordId recordId) const;

    // Deletes the scopes that ended, in device ticks, more than days before
    // now; true when one was deleted. One transaction.
    bool rotate(const rtc::TimePoint& now, std::uint32_t days) const;
    void removeAll() const;

private:
    template <typename Row>
    void readScopes(const std::string& text, Row&& row) const;

    std::shared_ptr<sql::DatabaseConnection> connection;
};

} // namespace Storage
