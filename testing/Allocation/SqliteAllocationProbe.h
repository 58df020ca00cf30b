#pragma once

// SQLite's allocator in a test program, counted and failed on request: a
// library that shares the program's SQLite meets the same failures. Install
// before anything opens a connection.

#include "AllocationFailure.h"

#include <cstddef>

namespace testsupport {

// Puts the probe in front of SQLite's allocator; false when SQLite refused
// (a connection is open).
bool installSqliteAllocationProbe();

// Allocations and reallocations SQLite made since the probe was installed.
std::size_t sqliteAllocationCount();

// The next `successes` allocations succeed and the one after them fails;
// with `mode` once, the allocations after that succeed again.
void failSqliteAllocationAfter(std::size_t successes, FailureMode mode = FailureMode::once);
// Ends the failure: the next allocations succeed.
void cancelSqliteAllocationFailure();
// Allocations failed since the last failSqliteAllocationAfter.
std::size_t failedSqliteAllocations();

} // namespace testsupport
