#include "SqliteAllocationProbe.h"

#include <sqlite3.h>

namespace {

sqlite3_mem_methods underlying{};
std::size_t allocations = 0;
// Allocations left before the one that fails; negative: none fails.
long long beforeFailure = -1;

bool failsNow()
{
    ++allocations;
    if (beforeFailure < 0) {
        return false;
    }
    return beforeFailure-- == 0;
}

void* probedMalloc(int size)
{
    return failsNow() ? nullptr : underlying.xMalloc(size);
}

void* probedRealloc(void* memory, int size)
{
    return failsNow() ? nullptr : underlying.xRealloc(memory, size);
}

} // namespace

bool testsupport::installSqliteAllocationProbe()
{
    if (underlying.xMalloc != nullptr) {
        return true;
    }
    sqlite3_shutdown();
    if (sqlite3_config(SQLITE_CONFIG_GETMALLOC, &underlying) != SQLITE_OK) {
        return false;
    }
    sqlite3_mem_methods probed = underlying;
    probed.xMalloc = probedMalloc;
    probed.xRealloc = probedRealloc;
    if (sqlite3_config(SQLITE_CONFIG_MALLOC, &probed) != SQLITE_OK) {
        underlying = sqlite3_mem_methods{};
        return false;
    }
    return sqlite3_initialize() == SQLITE_OK;
}

std::size_t testsupport::sqliteAllocationCount()
{
    return allocations;
}

void testsupport::failSqliteAllocationAfter(std::size_t successes)
{
    beforeFailure = static_cast<long long>(successes);
}

void testsupport::cancelSqliteAllocationFailure()
{
    beforeFailure = -1;
}
