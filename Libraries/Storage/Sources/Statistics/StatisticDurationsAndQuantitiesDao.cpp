// The durations and quantities tables are twins: same columns, same key,
// same rules; only the names and the value type differ.
#include "RecordTables.h"
#include "Sql/DatabaseConnection.h"
#include "Storage/Statistics/StatisticDurationsDao.h"
#include "Storage/Statistics/StatisticQuantitiesDao.h"
#include "../Transaction.h"
#include "Utilities/Logger.h"

#include <chrono>
#include <string>

namespace Storage {

namespace recordTables {

// extern gives these arrays external linkage, which a const namespace-scope variable otherwise
// lacks, so code outside this file can name them.
extern constexpr char selectDurationsSql[] = R"(
    SELECT  durationId, value
    FROM    statistic_durations
    WHERE   recordId = :recordId
)";

extern constexpr char selectQuantitiesSql[] = R"(
    SELECT  quantityId, value
    FROM    statistic_quantities
    WHERE   recordId = :recordId
)";

} // namespace recordTables

namespace {

// Deleting a statistic_scope row removes its durations through the cascade; the composite primary
// key keeps one value per duration id and record, which REPLACE relies on to overwrite an entry.
constexpr char createDurationsSql[] = R"(
    CREATE TABLE statistic_durations
    (
        recordId                INTEGER NOT NULL REFERENCES statistic_scope (recordId) ON DELETE CASCADE,
        durationId              INTEGER NOT NULL,
        value                   INTEGER NOT NULL,
        PRIMARY KEY(recordId ASC, durationId ASC)
    )
)";

constexpr char createQuantitiesSql[] = R"(
    CREATE TABLE statistic_quantities
    (
        recordId                INTEGER NOT NULL REFERENCES statistic_scope (recordId) ON DELETE CASCADE,
        quantityId              INTEGER NOT NULL,
        value                   INTEGER NOT NULL,
        PRIMARY KEY(recordId ASC, quantityId ASC)
    )
)";

// REPLACE removes any row with the same recordId and id before inserting, so rewriting an entry
// never raises a key conflict.
constexpr char replaceDurationsSql[] = R"(
    REPLACE INTO statistic_durations
    (
        recordId,
        durationId,
        value
    )
    VALUES
    (
        :recordId,
        :durationId,
        :value
    )
)";

constexpr char replaceQuantitiesSql[] = R"(
    REPLACE INTO statistic_quantities
    (
        recordId,
        quantityId,
        value
    )
    VALUES
    (
        :recordId,
        :quantityId,
        :value
    )
)";

std::pair<std::uint32_t, long long> idValueRow(const sql::SqlRecord& row)
{
    // Rows must hold exactly the id and value columns that the select queries above return, in
    // that order.
    expectColumns(row, 2);
    const std::uint32_t id = integerAt<std::uint32_t>(row, 0);
    return {id, integerAt(row, 1)};
}

// Writes every entry of one map of the record; ids ascend as unsigned numbers.
template <typename Map, typename Value>
void writeEntries(const std::shared_ptr<sql::DatabaseConnection>& connection, const std::string& text,
                  const char* idName, StatisticDaosCommon::RecordId recordId, const Map& entries, Value&& value)
{
    // An empty map writes nothing and opens no transaction; existing rows for the record stay as
    // they are.
    if (entries.empty()) {
        return;
    }
    inTransaction(connection, [&] {
        // RecordWriter is built from the SQL and the record id; each pass binds the id and value
        // on its statement and writes one row.
        RecordWriter writer(connection, text, recordId);
        const std::string idParameter(idName);
        // Entries missing from the map are not deleted, so a write only adds or overwrites.
        for (const auto& [id, entry] : entries) {
            bindInteger(writer.statement(), idParameter, static_cast<long long>(id));
            bindInteger(writer.statement(), ":value", value(entry));
            writer.write();
        }
    });
}

} // namespace

// parseDurationsRow and parseQuantitiesRow share one parser because both tables have the same
// two-column shape.
std::pair<std::uint32_t, long long> parseDurationsRow(const sql::SqlRecord& row)
{
    return idValueRow(row);
}

std::pair<std::uint32_t, long long> parseQuantitiesRow(const sql::SqlRecord& row)
{
    return idValueRow(row);
}

void recordTables::readDurations(RecordQuery& query, StatisticDaosCommon::RecordId recordId,
                                 statistic::Record& record)
{
    // The callback runs once per stored entry; ids with no stored row leave the record's map as it
    // was.
    query.forEachRow(recordId, [&record](const sql::SqlRecord& row) {
        const auto [id, seconds] = parseDurationsRow(row);
        // The stored id is cast straight to the enum, and the value is taken as whole seconds.
        record.durations[static_cast<statistic::Durations>(id)] = std::chrono::seconds(seconds);
    });
}

void recordTables::readQuantities(RecordQuery& query, StatisticDaosCommon::RecordId recordId,
                                  statistic::Record& record)
{
    query.forEachRow(recordId, [&record](const sql::SqlRecord& row) {
        const auto [id, count] = parseQuantitiesRow(row);
        // Stored counts outside 32 bits keep their low 32 bits.
        record.quantities[static_cast<statistic::Quantities>(id)] =
            static_cast<std::uint32_t>(static_cast<unsigned long long>(count));
    });
}

StatisticDurationsDao::StatisticDurationsDao(const std::shared_ptr<sql::DatabaseConnection>& connection_)
    : connection(connection_)
{
}

StatisticDurationsDao::~StatisticDurationsDao() = default;

void StatisticDurationsDao::createTable(const std::shared_ptr<sql::DatabaseConnection>& connection)
{
    LOG_TRACE << "Creating statistic durations table";
    sql::SqlQuery(connection, createDurationsSql, false).execute();
}

void StatisticDurationsDao::getDurations(StatisticDaosCommon::RecordId recordId, statistic::Record& record) const
{
    // A fresh query is prepared on every call.
    RecordQuery query(connection, recordTables::selectDurationsSql);
    recordTables::readDurations(query, recordId, record);
}

void StatisticDurationsDao::setDurations(StatisticDaosCommon::RecordId recordId,
                                         const statistic::Record& record) const
{
    // Durations are stored as their whole-second count.
    writeEntries(connection, replaceDurationsSql, ":durationId", recordId, record.durations,
                 [](const std::chrono::seconds& seconds) { return static_cast<long long>(seconds.count()); });
}

StatisticQuantitiesDao::StatisticQuantitiesDao(const std::shared_ptr<sql::DatabaseConnection>& connection_)
    : connection(connection_)
{
}

StatisticQuantitiesDao::~StatisticQuantitiesDao() = default;

void StatisticQuantitiesDao::createTable(const std::shared_ptr<sql::DatabaseConnection>& connection)
{
    LOG_TRACE << "Creating statistic quantities table";
    sql::SqlQuery(connection, createQuantitiesSql, false).execute();
}

void StatisticQuantitiesDao::getQuantities(StatisticDaosCommon::RecordId recordId, statistic::Record& record) const
{
    RecordQuery query(connection, recordTables::selectQuantitiesSql);
    recordTables::readQuantities(query, recordId, record);
}

void StatisticQuantitiesDao::setQuantities(StatisticDaosCommon::RecordId recordId,
                                           const statistic::Record& record) const
{
    // Counts widen to 64 bits without loss.
    writeEntries(connection, replaceQuantitiesSql, ":quantityId", recordId, record.quantities,
                 [](std::uint32_t count) { return static_cast<long long>(count); });
}

} // namespace Storage
