/*
 * Wraps SQLite's xMalloc and xRealloc so each call is counted and, when a countdown reaches zero,
 * returns null instead of reaching the saved allocator; the other methods stay SQLite's own. The
 * state lives in plain variables without synchronization. Installing swaps the methods while
 * SQLite is shut down, and failSqliteAllocationAfter arms the countdown that failsNow consumes.
 */
#include "SqliteAllocationProbe.h"

#include <sqlite3.h>

namespace {

sqlite3_mem_methods underlying{};
std::size_t allocations = 0;
// Allocations left before the one that fails; negative: none fails.
long long beforeFailure = -1;
testsupport::FailureMode failureMode = testsupport::FailureMode::once;
// Set by a persistent failure once it happened: every allocation fails.
bool failingAll = false;
std::size_t failures = 0;

bool failsNow()
{
    ++allocations;
    if (failingAll) {
        ++failures;
        return true;
    }
    // Post-decrement compares the old value: after failSqliteAllocationAfter(1) the first call
    // sees 1 and succeeds, the second sees 0 and fails.
    if (beforeFailure < 0 || beforeFailure-- != 0) {
        return false;
    }
    if (failureMode == testsupport::FailureMode::persistent) {
        failingAll = true;
    } else if (failureMode == testsupport::FailureMode::pair) {
        failureMode = testsupport::FailureMode::once;
        beforeFailure = testsupport::pairDistance - 1;
    }
    ++failures;
    return true;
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
    // sqlite3_config is accepted only while SQLite is shut down.
    sqlite3_shutdown();
    if (sqlite3_config(SQLITE_CONFIG_GETMALLOC, &underlying) != SQLITE_OK) {
        return false;
    }
    sqlite3_mem_methods probed = underlying;
    probed.xMalloc = probedMalloc;
    probed.xRealloc = probedRealloc;
    if (sqlite3_config(SQLITE_CONFIG_MALLOC, &probed) != SQLITE_OK) {
        // Cleared so that a later call tries again instead of reporting success.
        underlying = sqlite3_mem_methods{};
        return false;
    }
    return sqlite3_initialize() == SQLITE_OK;
}

std::size_t testsupport::sqliteAllocationCount()
{
    return allocations;
}

void testsupport::failSqliteAllocationAfter(std::size_t successes, FailureMode mode)
{
    cancelSqliteAllocationFailure();
    failures = 0;
    failureMode = mode;
    beforeFailure = static_cast<long long>(successes);
}

void testsupport::cancelSqliteAllocationFailure()
{
    beforeFailure = -1;
    failingAll = false;
}

std::size_t testsupport::failedSqliteAllocations()
{
    return failures;
}
