#pragma once

#include "Utilities/ThreadState.h"

#include <cstdint>

#if !(defined(__i386__) || defined(__x86_64__))
#include <cfenv>
#endif

// Hosts may run with floating-point exceptions unmasked (several Windows
// development environments do): a NaN or an overflow inside the library would
// then trap, and on Windows a structured exception is nothing C++ can catch.
// Every export therefore runs with all exceptions masked, x87 and SSE, and
// gives the host back its whole environment on return: control words and
// pending flags as they were, none of the flags raised inside.
namespace utils {

struct FloatingPointEnvironment {
#if defined(__i386__) || defined(__x86_64__)
    std::uint16_t x87Control;
    std::uint16_t x87Status;
    std::uint32_t mxcsr;
#else
    std::fenv_t environment;
#endif
};

// MXCSR with every exception masked, no flag pending, rounding to nearest and
// denormals kept: the power-on state, whatever the host set.
inline constexpr std::uint32_t mxcsrDefault = 0x1F80;

// Saves the environment into saved, clears the pending flags and masks every
// exception. Neither call is inlined: the x87 register stack is empty at a
// call, which the rare full restore of the x87 environment relies on.
void holdFloatingPointExceptions(FloatingPointEnvironment& saved) noexcept;
// Loads the saved environment as it was, flags raised since included.
void restoreFloatingPointEnvironment(const FloatingPointEnvironment& saved) noexcept;

// All exceptions masked for its lifetime; the environment it found on return.
class MaskedFloatingPointScope {
public:
    MaskedFloatingPointScope() noexcept
    {
        holdFloatingPointExceptions(saved_);
        ++thread_.state().maskedScopeDepth;
    }
    ~MaskedFloatingPointScope()
    {
        --thread_.state().maskedScopeDepth;
        restoreFloatingPointEnvironment(saved_);
    }
    MaskedFloatingPointScope(const MaskedFloatingPointScope&) = delete;
    MaskedFloatingPointScope& operator=(const MaskedFloatingPointScope&) = delete;

private:
    // Its depth counts the masked scopes alive on the thread; more than one
    // when a host callback re-enters an export. Exports on other threads
    // count their own.
    ThreadStateScope thread_;
    FloatingPointEnvironment saved_;
};

// Around a call into host code, such as the log callback, from inside a
// masked scope: the host may unmask exceptions or change precision or
// rounding there, and the rest of the export would run with its settings. The
// flags raised inside are cleared before the call, and the control words in
// force before it are loaded again after it, only if they differ. Outside any
// masked scope it does nothing: the settings are the host's own.
class HostCallScope {
public:
    HostCallScope() noexcept;
    ~HostCallScope();
    HostCallScope(const HostCallScope&) = delete;
    HostCallScope& operator=(const HostCallScope&) = delete;

private:
    bool held_;
#if defined(__i386__) || defined(__x86_64__)
    std::uint16_t x87Control_ = 0;
    std::uint32_t mxcsr_ = 0;
#else
    std::fenv_t environment_{};
#endif
};

} // namespace utils
