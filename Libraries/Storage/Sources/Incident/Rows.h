#pragma once

// Pieces shared by the incident tables beyond the common row reading.

#include "Sql/DatabaseTransaction.h"
#include "Sql/SqlQuery.h"
#include "Storage/RowReading.h"
#include "Time/TimePoint.h"

#include <chrono>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace Storage::Incident::rows {

// The low bits of a stored integer: the narrow columns are read as the device
// reads them, without a range check.
template <class Narrow>
Narrow lowBits(long long value)
{
    using Unsigned = std::make_unsigned_t<Narrow>;
    return static_cast<Narrow>(static_cast<Unsigned>(static_cast<unsigned long long>(value)));
}

inline TickCount ticks(long long value)
{
    return TickCount(std::chrono::nanoseconds(value));
}

inline long long count(const TickCount& value)
{
    return value.time_since_epoch().count();
}

// The text of a detail row that its incident misses.
inline std::string missingDetail(const char* kind, long long pk, const char* table)
{
    return std::string("Incident of type ") + kind + " with primary key " + std::to_string(pk) +
           " misses corresponding entry in " + table + " table.";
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
