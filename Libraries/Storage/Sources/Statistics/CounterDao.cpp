/*
 * Keeps integer counters keyed by a 32-bit id in one table. set replaces any row of that id,
 * because id is the primary key and the insert is INSERT OR REPLACE. get prepares a select per
 * call and reads only its first row.
 */
#include "Storage/Statistics/CounterDao.h"

#include "Storage/RowReading.h"
#include "Sql/DatabaseConnection.h"

#include <string>

namespace Storage {

namespace {

constexpr char createTableSql[] = R"(
    CREATE TABLE counters
    (
        id      INTEGER PRIMARY KEY ASC,
        value   INTEGER
    )
)";

constexpr char insertOrReplaceSql[] = R"(
    INSERT OR REPLACE INTO counters
    (
        id,
        value
    )
    VALUES
    (
        :id,
        :value
    )
)";

constexpr char selectByIdSql[] = R"(
    SELECT  value
    FROM    counters
    WHERE   id = :id
)";

} // namespace

void bindInsertOrReplaceIntoCounters(sql::SqlQuery& query, std::uint32_t id, long long value)
{
    // Ids are stored unsigned: 0x8ad8a674 is 2329454196, never negative.
    bindInteger(query, ":id", static_cast<long long>(id));
    bindInteger(query, ":value", value);
}

void bindSelectCounterById(sql::SqlQuery& query, std::uint32_t id)
{
    bindInteger(query, ":id", static_cast<long long>(id));
}

long long getCounterValue(const sql::SqlRecord& record)
{
    expectColumns(record, 1);
    // A stored NULL value reads as 0.
    return optionalIntegerAt(record, 0).value_or(0);
}

CounterDao::CounterDao(const std::shared_ptr<sql::DatabaseConnection>& connection_) : connection(connection_) {}

CounterDao::~CounterDao() = default;

void CounterDao::createTable(const std::shared_ptr<sql::DatabaseConnection>& connection)
{
    // Fails if the table already exists, since the statement has no IF NOT EXISTS.
    sql::SqlQuery(connection, createTableSql, false).execute();
}

void CounterDao::set(std::uint32_t id, long long value)
{
    sql::SqlQuery query(connection, insertOrReplaceSql, false);
    bindInsertOrReplaceIntoCounters(query, id, value);
    query.execute();
}

long long CounterDao::get(std::uint32_t id) const
{
    sql::SqlQuery query(connection, selectByIdSql, false);
    bindSelectCounterById(query, id);
    // An id with no row also yields 0, so a missing counter and a counter set to 0 look the same.
    return readFirstRow(query, getCounterValue).value_or(0);
}

} // namespace Storage
