#pragma once

// A program that links the allocation probe has its global operator new
// replaced by one that counts the allocations and their bytes, remembers the
// largest and can be told to fail one of them. Only one replacement can
// exist in a program, so every test and benchmark that looks at allocations
// uses this one.

#include <cstddef>

namespace testsupport {

// Calls of the global operator new (single and array forms) since the
// program started.
std::size_t allocationCount();
// Bytes requested since the program started, and those not yet released.
std::size_t allocatedBytes();
std::size_t liveBytes();

// The most bytes held at once since the last reset.
std::size_t peakLiveBytes();
void resetPeakLiveBytes();

// The largest size asked of operator new since the last reset.
std::size_t largestAllocation();
void resetLargestAllocation();

// The next `successes` allocations succeed and the one after them throws
// std::bad_alloc; the allocations after that succeed again.
void failAllocationAfter(std::size_t successes);
// Forgets a failure that has not happened yet.
void cancelAllocationFailure();

} // namespace testsupport
