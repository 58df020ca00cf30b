// Global allocator that counts its calls and bytes, so the benchmarks can
// show the allocations per operation next to the time and the memory a
// result keeps. Each block carries its size in a header in front of it.
#include "AllocationCounter.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> allocations{0};
std::atomic<std::size_t> bytesAllocated{0};
std::atomic<std::size_t> bytesLive{0};

// Keeps the alignment of malloc for the block behind it.
constexpr std::size_t header = alignof(std::max_align_t);

void* countedAllocation(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    bytesAllocated.fetch_add(size, std::memory_order_relaxed);
    bytesLive.fetch_add(size, std::memory_order_relaxed);
    if (void* memory = std::malloc(header + size)) {
        *static_cast<std::size_t*>(memory) = size;
        return static_cast<char*>(memory) + header;
    }
    throw std::bad_alloc();
}

void countedRelease(void* block) noexcept
{
    if (block == nullptr) {
        return;
    }
    void* memory = static_cast<char*>(block) - header;
    bytesLive.fetch_sub(*static_cast<std::size_t*>(memory), std::memory_order_relaxed);
    std::free(memory);
}

} // namespace

std::size_t benchsupport::allocationCount()
{
    return allocations.load(std::memory_order_relaxed);
}

std::size_t benchsupport::allocatedBytes()
{
    return bytesAllocated.load(std::memory_order_relaxed);
}

std::size_t benchsupport::liveBytes()
{
    return bytesLive.load(std::memory_order_relaxed);
}

// The nothrow and sized forms of the standard library forward to these.
void* operator new(std::size_t size)
{
    return countedAllocation(size);
}

void* operator new[](std::size_t size)
{
    return countedAllocation(size);
}

void operator delete(void* memory) noexcept
{
    countedRelease(memory);
}

void operator delete(void* memory, std::size_t) noexcept
{
    countedRelease(memory);
}

void operator delete[](void* memory) noexcept
{
    countedRelease(memory);
}

void operator delete[](void* memory, std::size_t) noexcept
{
    countedRelease(memory);
}
