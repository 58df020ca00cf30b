#pragma once

// Shared pieces of every table reader: typed column reading, binding, and the
// read loops over one reused record.
//
// A reader builds its query, binds with the bind* helpers, then reads with
// forEachRow, readAllRows or readFirstRow and a parse function that turns one
// record into a row value with expectColumns and the *At helpers. Every
// breach of a row's shape throws StorageException "Predicate violates
// expectation" without a log line; SQL failures pass through unchanged.

#include "Sql/SqlQuery.h"
#include "Storage/StorageException.h"

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace Storage {

// Throws StorageException "Predicate violates expectation".
[[noreturn]] void violatesExpectation();

// The record holds exactly `count` values.
void expectColumns(const sql::SqlRecord& record, std::size_t count);

// Column readers. A value counts as a kind only when the SQL layer read it as
// that kind: an INTEGER is never a real, a textual real ("12.f") or a REAL is
// never an integer, a text is never a number. Columns past the end throw too.
bool isNullAt(const sql::SqlRecord& record, std::size_t column);
long long integerAt(const sql::SqlRecord& record, std::size_t column);
// NULL gives nothing; any other kind than INTEGER throws.
std::optional<long long> optionalIntegerAt(const sql::SqlRecord& record, std::size_t column);
// A REAL or a textual real.
double realAt(const sql::SqlRecord& record, std::size_t column);
const std::string& textAt(const sql::SqlRecord& record, std::size_t column);

// An INTEGER within the range of T (for example uint32_t for ids).
template <typename T>
T integerAt(const sql::SqlRecord& record, std::size_t column)
{
    static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>, "an integer type");
    const long long value = integerAt(record, column);
    if constexpr (std::is_signed_v<T>) {
        if (value < static_cast<long long>(std::numeric_limits<T>::min()) ||
            value > static_cast<long long>(std::numeric_limits<T>::max())) {
            violatesExpectation();
        }
    } else {
        if (value < 0 ||
            static_cast<unsigned long long>(value) > static_cast<unsigned long long>(std::numeric_limits<T>::max())) {
            violatesExpectation();
        }
    }
    return static_cast<T>(value);
}

// Values to bind. A whole double binds as a textual real (see sql::SqlQuery).
sql::SqlValue integerValue(long long value);
sql::SqlValue realValue(double value);
sql::SqlValue textValue(const std::string& value);

// Binds one named parameter (":name").
void bindInteger(sql::SqlQuery& query, const std::string& name, long long value);
void bindReal(sql::SqlQuery& query, const std::string& name, double value);
void bindText(sql::SqlQuery& query, const std::string& name, const std::string& value);
// Nothing binds NULL.
void bindOptionalInteger(sql::SqlQuery& query, const std::string& name, const std::optional<long long>& value);

// Executes the bound query and calls visit(const sql::SqlRecord&) for every
// row in result order. The record is one object reused for every row (text
// buffers included), so visit copies what it keeps. The result lives only
// during the call: visit must not execute this same query again, though it
// may run other queries.
template <typename Visit>
void forEachRow(sql::SqlQuery& query, Visit&& visit)
{
    sql::SqlQuery::Result result = query.execute();
    sql::SqlRecord record;
    while (result.hasRecord()) {
        result.record(record);
        visit(static_cast<const sql::SqlRecord&>(record));
        result.next();
    }
}

// Every row, each turned into a value by parse(const sql::SqlRecord&). A row
// that parse refuses fails the whole call; no partial list is returned.
template <typename Parse>
auto readAllRows(sql::SqlQuery& query, Parse&& parse)
    -> std::vector<std::decay_t<decltype(parse(std::declval<const sql::SqlRecord&>()))>>
{
    std::vector<std::decay_t<decltype(parse(std::declval<const sql::SqlRecord&>()))>> rows;
    forEachRow(query, [&](const sql::SqlRecord& record) { rows.push_back(parse(record)); });
    return rows;
}

// The first row turned into a value by parse, or nothing when there is no
// row. Later rows are not read.
template <typename Parse>
auto readFirstRow(sql::SqlQuery& query, Parse&& parse)
    -> std::optional<std::decay_t<decltype(parse(std::declval<const sql::SqlRecord&>()))>>
{
    sql::SqlQuery::Result result = query.execute();
    if (!result.hasRecord()) {
        return std::nullopt;
    }
    sql::SqlRecord record;
    result.record(record);
    return parse(static_cast<const sql::SqlRecord&>(record));
}

} // namespace Storage
