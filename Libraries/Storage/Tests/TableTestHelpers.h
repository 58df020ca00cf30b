#pragma once

// Helpers every table test needs: a tick count, a statement run on a
// writable fixture, and whether a read refused the stored row.
#include "Sql/DatabaseConnection.h"
#include "Sql/SqlQuery.h"
#include "Storage/StorageException.h"
#include "Time/Clocks.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace storagetest {

inline TickCount tick(long long value)
{
    return TickCount(std::chrono::nanoseconds(value));
}

inline void run(const std::shared_ptr<sql::DatabaseConnection>& connection, const std::string& text)
{
    sql::SqlQuery(connection, text, false).execute();
}

// True when the call throws StorageException "Predicate violates expectation".
inline bool refused(const std::function<void()>& call)
{
    try {
        call();
    } catch (const Storage::StorageException& error) {
        return std::string(error.what()) == "Predicate violates expectation";
    }
    return false;
}

} // namespace storagetest
