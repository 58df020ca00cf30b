#pragma once

// Row checks and bindings shared by the incident tables.

#include "Sql/DatabaseTransaction.h"
#include "Sql/SqlQuery.h"
#include "Storage/StorageException.h"
#include "Time/TimePoint.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace Storage::Incident::rows {

[[noreturn]] inline void refuse()
{
    throw StorageException("Predicate violates expectation");
}

inline void expectColumns(const sql::SqlRecord& record, std::size_t count)
{
    if (record.values.size() != count) {
        refuse();
    }
}

inline bool isNull(const sql::SqlValue& value)
{
    return !value.has_value();
}

// A stored integer; NULL and every other kind are refused.
inline long long integer(const sql::SqlValue& value)
{
    if (!value.has_value() || value->index() != 0) {
        refuse();
    }
    return std::get<0>(*value);
}

inline long long integerAt(const sql::SqlRecord& record, std::size_t column)
{
    return integer(record.values[column]);
}

// The low bits of a stored integer, as the device writes its narrow columns.
template <class Narrow>
Narrow lowBits(long long value)
{
    using Unsigned = std::make_unsigned_t<Narrow>;
    return static_cast<Narrow>(static_cast<Unsigned>(static_cast<unsigned long long>(value)));
}

// The text of a detail row that its incident misses.
inline std::string missingDetail(const char* kind, long long pk, const char* table)
{
    return std::string("Incident of type ") + kind + " with primary key " + std::to_string(pk) +
           " misses corresponding entry in " + table + " table.";
}

inline TickCount ticks(long long value)
{
    return TickCount(std::chrono::nanoseconds(value));
}

inline sql::SqlValue integerValue(long long value)
{
    return sql::SqlValue(std::in_place, std::in_place_index<0>, value);
}

inline sql::SqlValue ticksValue(const TickCount& value)
{
    return integerValue(value.time_since_epoch().count());
}

// Runs the statements of one writer as a unit: a failure rolls back what
// they wrote, unless a running transaction of the caller is joined, which
// then decides.
template <class Work>
auto inTransaction(const std::shared_ptr<sql::DatabaseConnection>& connection, Work&& work)
{
    std::shared_ptr<sql::DatabaseTransaction> transaction = sql::beginTransaction(connection);
    if constexpr (std::is_void_v<decltype(work())>) {
        work();
        sql::end(std::move(transaction));
    } else {
        auto result = work();
        sql::end(std::move(transaction));
        return result;
    }
}

} // namespace Storage::Incident::rows
