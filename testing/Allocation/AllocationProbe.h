#pragma once

// A program that links the allocation probe has its global operator new
// replaced by one that counts the allocations and their bytes, remembers the
// largest and can be told to fail one of them. Only one replacement can
// exist in a program, so every test and benchmark that looks at allocations
// uses this one.

#include "AllocationFailure.h"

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

// The next `successes` allocations that can fail succeed and the one after
// them throws std::bad_alloc; with `mode` once, the allocations after that
// succeed again.
void failAllocationAfter(std::size_t successes, FailureMode mode = FailureMode::once);
// Ends the failure: the next allocations succeed.
void cancelAllocationFailure();
// Allocations failed since the last failAllocationAfter.
std::size_t failedAllocations();

// Allocations that could fail since the program started: those made while
// no AllocationFailureScope said otherwise.
std::size_t failableAllocationCount();

// Whether this thread's allocations can fail (and count toward a failure)
// while the scope stands; they can unless a scope says otherwise. A sweep
// exempts its own work between the library's calls, and a host's log
// callback, so that only the library meets the failure.
class AllocationFailureScope {
public:
    explicit AllocationFailureScope(bool failable) noexcept;
    ~AllocationFailureScope();
    AllocationFailureScope(const AllocationFailureScope&) = delete;
    AllocationFailureScope& operator=(const AllocationFailureScope&) = delete;

private:
    bool previous_;
};

} // namespace testsupport
