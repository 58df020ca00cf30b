// The global allocator of a program that links the probe.
#include "AllocationProbe.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> allocations{0};
std::atomic<std::size_t> largest{0};
// Allocations left before the one that fails; negative: none fails.
std::atomic<long long> beforeFailure{-1};

void* probedAllocation(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    std::size_t seen = largest.load(std::memory_order_relaxed);
    while (size > seen && !largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
    long long left = beforeFailure.load(std::memory_order_relaxed);
    while (left >= 0 && !beforeFailure.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
    }
    if (left == 0) {
        throw std::bad_alloc();
    }
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}

} // namespace

std::size_t testsupport::allocationCount()
{
    return allocations.load(std::memory_order_relaxed);
}

std::size_t testsupport::largestAllocation()
{
    return largest.load(std::memory_order_relaxed);
}

void testsupport::resetLargestAllocation()
{
    largest.store(0, std::memory_order_relaxed);
}

void testsupport::failAllocationAfter(std::size_t successes)
{
    beforeFailure.store(static_cast<long long>(successes), std::memory_order_relaxed);
}

void testsupport::cancelAllocationFailure()
{
    beforeFailure.store(-1, std::memory_order_relaxed);
}

// The nothrow and sized forms of the standard library forward to these.
void* operator new(std::size_t size)
{
    return probedAllocation(size);
}

void* operator new[](std::size_t size)
{
    return probedAllocation(size);
}

// The replacement pairs malloc with free; the compiler cannot see that.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* memory) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}

void operator delete[](void* memory) noexcept
{
    std::free(memory);
}

void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}
#pragma GCC diagnostic pop
