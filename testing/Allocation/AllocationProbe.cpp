// The global allocator of a program that links the probe. Each block carries
// its size in a header in front of it, so that a release knows what it frees.
#include "AllocationProbe.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

// Counted before the failure check, so an allocation that is made to fail still adds one.
std::atomic<std::size_t> allocations{0};
std::atomic<std::size_t> bytesAllocated{0};
std::atomic<std::size_t> bytesLive{0};
// The largest requested size, also taken before the failure check, so a refused request can set
// it.
std::atomic<std::size_t> largest{0};
// High-water mark of bytesLive; resetPeakLiveBytes lowers it to the bytes still held, not to zero.
std::atomic<std::size_t> peakLive{0};
std::atomic<std::size_t> failableAllocations{0};
// Allocations left before the one that fails; negative: none fails.
std::atomic<long long> beforeFailure{-1};
// Read only when the countdown reaches zero; a pair failure rewrites it to once.
std::atomic<testsupport::FailureMode> failureMode{testsupport::FailureMode::once};
// Set by a persistent failure once it happened: every allocation fails.
std::atomic<bool> failingAll{false};
// Cleared by failAllocationAfter but not by cancelAllocationFailure, so the count survives a
// cancel.
std::atomic<std::size_t> failures{0};
// Per thread and true by default; AllocationFailureScope saves and restores it.
thread_local bool failable = true;

// Whether this allocation fails.
bool failsNow()
{
    // An exempt allocation neither counts as failable nor moves the countdown.
    if (!failable) {
        return false;
    }
    failableAllocations.fetch_add(1, std::memory_order_relaxed);
    // Checked before the countdown, so a persistent failure keeps failing without consuming it.
    if (failingAll.load(std::memory_order_relaxed)) {
        failures.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    long long left = beforeFailure.load(std::memory_order_relaxed);
    // Decrements only while armed; a failed exchange reloads left, so concurrent callers take
    // distinct values and just one sees zero. After failAllocationAfter(2) the calls see 2 and 1
    // and succeed, and the third sees 0 and fails.
    while (left >= 0 && !beforeFailure.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
    }
    if (left != 0) {
        return false;
    }
    switch (failureMode.load(std::memory_order_relaxed)) {
    case testsupport::FailureMode::persistent:
        failingAll.store(true, std::memory_order_relaxed);
        break;
    case testsupport::FailureMode::pair:
        // Switching to once stops the second failure from rearming; a countdown of pairDistance -
        // 1 lets four allocations pass, so when allocation n fails, n + 5 fails next.
        failureMode.store(testsupport::FailureMode::once, std::memory_order_relaxed);
        beforeFailure.store(testsupport::pairDistance - 1, std::memory_order_relaxed);
        break;
    case testsupport::FailureMode::once:
        break;
    }
    failures.fetch_add(1, std::memory_order_relaxed);
    return true;
}

// Keeps the alignment of malloc for the block behind it.
constexpr std::size_t header = alignof(std::max_align_t);

void* probedAllocation(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    std::size_t seen = largest.load(std::memory_order_relaxed);
    while (size > seen && !largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
    // Thrown before malloc, so an injected failure holds no block to release.
    if (failsNow()) {
        throw std::bad_alloc();
    }
    if (void* memory = std::malloc(header + size)) {
        *static_cast<std::size_t*>(memory) = size;
        bytesAllocated.fetch_add(size, std::memory_order_relaxed);
        // fetch_add returns the old total, so size is added again: 100 live plus 24 gives 124.
        const std::size_t live = bytesLive.fetch_add(size, std::memory_order_relaxed) + size;
        std::size_t peak = peakLive.load(std::memory_order_relaxed);
        while (live > peak && !peakLive.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
        }
        // Callers get the address past the size header; probedRelease steps back by the same
        // amount.
        return static_cast<char*>(memory) + header;
    }
    throw std::bad_alloc();
}

void probedRelease(void* block) noexcept
{
    if (block == nullptr) {
        return;
    }
    // The block must come from probedAllocation, whose header sits just before it.
    void* memory = static_cast<char*>(block) - header;
    bytesLive.fetch_sub(*static_cast<std::size_t*>(memory), std::memory_order_relaxed);
    std::free(memory);
}

} // namespace

std::size_t testsupport::allocationCount()
{
    return allocations.load(std::memory_order_relaxed);
}

std::size_t testsupport::allocatedBytes()
{
    return bytesAllocated.load(std::memory_order_relaxed);
}

std::size_t testsupport::liveBytes()
{
    return bytesLive.load(std::memory_order_relaxed);
}

std::size_t testsupport::peakLiveBytes()
{
    return peakLive.load(std::memory_order_relaxed);
}

void testsupport::resetPeakLiveBytes()
{
    peakLive.store(bytesLive.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

std::size_t testsupport::largestAllocation()
{
    return largest.load(std::memory_order_relaxed);
}

void testsupport::resetLargestAllocation()
{
    largest.store(0, std::memory_order_relaxed);
}

void testsupport::failAllocationAfter(std::size_t successes, FailureMode mode)
{
    // Clears a failingAll left by an earlier persistent failure; the countdown is stored last,
    // after the mode it will read. Zero successes fails the very next failable allocation.
    cancelAllocationFailure();
    failures.store(0, std::memory_order_relaxed);
    failureMode.store(mode, std::memory_order_relaxed);
    beforeFailure.store(static_cast<long long>(successes), std::memory_order_relaxed);
}

void testsupport::cancelAllocationFailure()
{
    beforeFailure.store(-1, std::memory_order_relaxed);
    failingAll.store(false, std::memory_order_relaxed);
}

std::size_t testsupport::failedAllocations()
{
    return failures.load(std::memory_order_relaxed);
}

std::size_t testsupport::failableAllocationCount()
{
    return failableAllocations.load(std::memory_order_relaxed);
}

// Saving the previous flag lets scopes nest: the destructor restores what the outer scope set.
testsupport::AllocationFailureScope::AllocationFailureScope(bool failable_) noexcept : previous_(failable)
{
    failable = failable_;
}

testsupport::AllocationFailureScope::~AllocationFailureScope()
{
    failable = previous_;
}

// The sized forms of the standard library forward to these; the nothrow
// forms are replaced too, since a sanitizer's runtime defines its own.
void* operator new(std::size_t size)
{
    return probedAllocation(size);
}

void* operator new[](std::size_t size)
{
    return probedAllocation(size);
}

void operator delete(void* memory) noexcept
{
    probedRelease(memory);
}

void operator delete(void* memory, std::size_t) noexcept
{
    probedRelease(memory);
}

void operator delete[](void* memory) noexcept
{
    probedRelease(memory);
}

void operator delete[](void* memory, std::size_t) noexcept
{
    probedRelease(memory);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return probedAllocation(size);
    } catch (...) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return probedAllocation(size);
    } catch (...) {
        return nullptr;
    }
}

void operator delete(void* memory, const std::nothrow_t&) noexcept
{
    probedRelease(memory);
}

void operator delete[](void* memory, const std::nothrow_t&) noexcept
{
    probedRelease(memory);
}
