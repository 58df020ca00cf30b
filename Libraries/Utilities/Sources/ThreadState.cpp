#include "Utilities/ThreadState.h"

#if defined(_WIN32)
#include <windows.h>

#include <atomic>
#endif

namespace utils {

#if defined(_WIN32)

namespace {

std::atomic<DWORD> slot{TLS_OUT_OF_INDEXES};

// TlsSetValue fails only for an index above the first 64, whose storage a
// thread gets on its first use.
bool publish(ThreadState* state) noexcept
{
    const DWORD index = slot.load(std::memory_order_acquire);
    return index != TLS_OUT_OF_INDEXES && TlsSetValue(index, state) != 0;
}

} // namespace

// TlsGetValue clears the thread's last error: the host's is kept.
ThreadState* currentThreadState() noexcept
{
    const DWORD index = slot.load(std::memory_order_acquire);
    if (index == TLS_OUT_OF_INDEXES) {
        return nullptr;
    }
    const DWORD error = GetLastError();
    void* state = TlsGetValue(index);
    SetLastError(error);
    return static_cast<ThreadState*>(state);
}

// A program that links the library itself takes the index on first use; two
// threads may race for it, and the one that loses gives its own back.
bool takeThreadSlot() noexcept
{
    if (slot.load(std::memory_order_acquire) != TLS_OUT_OF_INDEXES) {
        return true;
    }
    DWORD index = TlsAlloc();
    if (index == TLS_OUT_OF_INDEXES) {
        return false;
    }
    DWORD none = TLS_OUT_OF_INDEXES;
    if (!slot.compare_exchange_strong(none, index, std::memory_order_acq_rel)) {
        TlsFree(index);
    }
    return true;
}

void giveBackThreadSlot() noexcept
{
    const DWORD index = slot.exchange(TLS_OUT_OF_INDEXES, std::memory_order_acq_rel);
    if (index != TLS_OUT_OF_INDEXES) {
        TlsFree(index);
    }
}

#else

#if defined(__ELF__)
__attribute__((tls_model("initial-exec"))) thread_local ThreadState* detail::publishedState = nullptr;
#else
thread_local ThreadState* detail::publishedState = nullptr;
#endif

namespace {

bool publish(ThreadState* state) noexcept
{
    detail::publishedState = state;
    return true;
}

} // namespace

#endif

ThreadStateScope::ThreadStateScope() noexcept : state_(currentThreadState())
{
    if (state_ != nullptr) {
        return;
    }
    state_ = &own_;
#if defined(_WIN32)
    if (!takeThreadSlot()) {
        published_ = false;
        return;
    }
#endif
    owner_ = publish(&own_);
    published_ = owner_;
}

ThreadStateScope::~ThreadStateScope()
{
    if (owner_) {
        publish(nullptr);
    }
}

} // namespace utils
