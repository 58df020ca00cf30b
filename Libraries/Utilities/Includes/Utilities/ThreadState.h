#pragma once

// What a thread keeps of its calls into the library lives only while a call
// runs: the outermost scope keeps it on its stack and publishes it in one
// slot per thread, for the scopes inside it. Nothing is allocated for a
// thread, so nothing can fail on a thread's first call, and nothing of it
// stays once the call returns.
//
// The slot: on Windows a TLS index that the DLL takes when it attaches and
// gives back when it detaches (a program that links the library itself takes
// one on first use). mingw turns thread_local into emulated TLS, whose first
// use on a thread allocates and aborts the process when that fails. In the
// ELF builds one pointer in the static TLS block (initial-exec), which no
// access allocates and which an unload leaves clean, where a block of
// dynamic TLS would be allocated on a thread's first use (glibc aborts when
// that fails) and stay listed for the thread after the library went. Its 8
// bytes come from the static block's reserve.

namespace logging {
class LineRecorder;
}

namespace utils {

struct ThreadState {
    // The innermost line recorder alive.
    logging::LineRecorder* recorder = nullptr;
    // Masked floating-point scopes alive; more than one when a host callback
    // re-enters an export.
    int maskedScopeDepth = 0;
    // A refused call's line is being delivered: a call refused inside it
    // writes none.
    bool refusing = false;
    // The function field of the lines written below the innermost export
    // running, in place of the compiler's text; null outside an export.
    const char* callSignature = nullptr;
#if defined(_WIN32)
    // The C++ runtime's record of the thread's exceptions (the Itanium C++
    // ABI's __cxa_eh_globals), which the DLL keeps here instead of in the
    // runtime's emulated TLS: no exception outlives the call.
    struct {
        void* caughtExceptions = nullptr;
        unsigned int uncaughtExceptions = 0;
    } exceptions;
#endif
};

#if defined(_WIN32)
// The thread's published state; null outside any ThreadStateScope.
ThreadState* currentThreadState() noexcept;
// When the DLL attaches: false when no TLS index is free.
bool takeThreadSlot() noexcept;
// When the DLL detaches.
void giveBackThreadSlot() noexcept;
#else
namespace detail {
#if defined(__ELF__)
extern __attribute__((tls_model("initial-exec"))) thread_local ThreadState* publishedState;
#else
extern thread_local ThreadState* publishedState;
#endif
} // namespace detail
inline ThreadState* currentThreadState() noexcept
{
    return detail::publishedState;
}
#endif

// The thread's state while it lives: the published one, or its own, which it
// publishes where none is, and withdraws on return.
class ThreadStateScope {
public:
    ThreadStateScope() noexcept;
    ~ThreadStateScope();
    ThreadStateScope(const ThreadStateScope&) = delete;
    ThreadStateScope& operator=(const ThreadStateScope&) = delete;

    ThreadState& state() noexcept { return *state_; }
    // False where no state was published and this scope could not publish
    // its own (Windows: no TLS index, or no memory for one above the first
    // 64): the scopes inside it do not see its state.
    bool published() const noexcept { return published_; }

private:
    ThreadState own_;
    ThreadState* state_;
    bool owner_ = false;
    bool published_ = true;
};

// Sets one field of the thread's state for its lifetime and puts back what
// it held on return, so that an export a log callback calls leaves the
// outer call's as it found it. Does nothing outside a ThreadStateScope.
template <typename T, T ThreadState::*field>
class ThreadStateField {
public:
    explicit ThreadStateField(T value) noexcept
        : state_(currentThreadState()), outer_(state_ != nullptr ? state_->*field : T{})
    {
        if (state_ != nullptr) {
            state_->*field = value;
        }
    }
    ~ThreadStateField()
    {
        if (state_ != nullptr) {
            state_->*field = outer_;
        }
    }
    ThreadStateField(const ThreadStateField&) = delete;
    ThreadStateField& operator=(const ThreadStateField&) = delete;

private:
    ThreadState* state_;
    T outer_;
};

} // namespace utils
