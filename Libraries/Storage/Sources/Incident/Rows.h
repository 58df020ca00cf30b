#pragma once

// Pieces shared by the incident tables beyond the common row reading.

#include "../Transaction.h"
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

using ::Storage::inTransaction;

} // namespace Storage::Incident::rows
