#include "Utilities/FloatingPointEnvironment.h"

namespace utils {

namespace {

bool insideMaskedScope() noexcept
{
    const ThreadState* state = currentThreadState();
    return state != nullptr && state->maskedScopeDepth > 0;
}

} // namespace

#if defined(__i386__) || defined(__x86_64__)

namespace {

// Exception flags (bits 0-5), stack fault and error summary of the x87
// status word.
constexpr std::uint16_t x87FlagBits = 0x00FF;
constexpr std::uint16_t x87ExceptionMasks = 0x003F;
// Exception flags of MXCSR.
constexpr std::uint32_t mxcsrFlagBits = 0x003F;

std::uint16_t x87Control() noexcept
{
    std::uint16_t word = 0;
    __asm__ __volatile__("fnstcw %0" : "=m"(word));
    return word;
}

std::uint16_t x87Status() noexcept
{
    std::uint16_t word = 0;
    __asm__ __volatile__("fnstsw %0" : "=m"(word));
    return word;
}

std::uint32_t mxcsr() noexcept
{
    std::uint32_t word = 0;
    __asm__ __volatile__("stmxcsr %0" : "=m"(word));
    return word;
}

void clearX87Flags() noexcept
{
    __asm__ __volatile__("fnclex" : : : "memory");
}

void setX87Control(std::uint16_t word) noexcept
{
    __asm__ __volatile__("fldcw %0" : : "m"(word) : "memory");
}

void setMxcsr(std::uint32_t word) noexcept
{
    __asm__ __volatile__("ldmxcsr %0" : : "m"(word) : "memory");
}

} // namespace

// Loads only what differs: the registers are slow to write, and most hosts
// run with everything masked and nothing pending. No instruction here waits,
// so a flag the host left pending with its exception unmasked does not trap;
// the flags are cleared before the control word is loaded.
__attribute__((noinline)) void holdFloatingPointExceptions(FloatingPointEnvironment& saved) noexcept
{
    saved.x87Control = x87Control();
    saved.x87Status = x87Status();
    saved.mxcsr = mxcsr();
    if ((saved.x87Status & x87FlagBits) != 0) {
        clearX87Flags();
    }
    if ((saved.x87Control & x87ExceptionMasks) != x87ExceptionMasks) {
        setX87Control(static_cast<std::uint16_t>(saved.x87Control | x87ExceptionMasks));
    }
    if (saved.mxcsr != mxcsrDefault) {
        setMxcsr(mxcsrDefault);
    }
}

__attribute__((noinline)) void restoreFloatingPointEnvironment(const FloatingPointEnvironment& saved) noexcept
{
    if ((saved.x87Status & x87FlagBits) == 0) {
        // Nothing was pending, so clearing what was raised inside gives the
        // host its status back.
        if ((x87Status() & x87FlagBits) != 0) {
            clearX87Flags();
        }
        if (x87Control() != saved.x87Control) {
            setX87Control(saved.x87Control);
        }
    } else {
        // Only a whole environment sets x87 flags: the current one with the
        // host's control word and flags put back.
        std::uint32_t environment[7];
        __asm__ __volatile__("fnstenv %0" : "=m"(environment) : : "memory");
        environment[0] = (environment[0] & 0xFFFF0000u) | saved.x87Control;
        environment[1] =
            (environment[1] & ~static_cast<std::uint32_t>(x87FlagBits)) | (saved.x87Status & x87FlagBits);
        __asm__ __volatile__("fldenv %0" : : "m"(environment) : "memory");
    }
    if (mxcsr() != saved.mxcsr) {
        setMxcsr(saved.mxcsr);
    }
}

// Flags the export raised, x87 and SSE, are cleared first: a host that
// unmasks one of them would trap at its own next x87 instruction, and a
// callback that tests its flags sees only what it raised. The return from
// the export discards them anyway.
HostCallScope::HostCallScope() noexcept
    : held_(insideMaskedScope())
{
    if (held_) {
        x87Control_ = x87Control();
        mxcsr_ = mxcsr();
        if ((x87Status() & x87FlagBits) != 0) {
            clearX87Flags();
        }
        if ((mxcsr_ & mxcsrFlagBits) != 0) {
            setMxcsr(mxcsr_ & ~mxcsrFlagBits);
        }
    }
}

// Flags the host code raised stay: they are no setting, and the return from
// the export discards them. Pending x87 flags are cleared before a changed
// control word is loaded, as on entry to the scope.
HostCallScope::~HostCallScope()
{
    if (!held_) {
        return;
    }
    if (x87Control() != x87Control_) {
        if ((x87Status() & x87FlagBits) != 0) {
            clearX87Flags();
        }
        setX87Control(x87Control_);
    }
    const std::uint32_t now = mxcsr();
    if ((now & ~mxcsrFlagBits) != (mxcsr_ & ~mxcsrFlagBits)) {
        setMxcsr((mxcsr_ & ~mxcsrFlagBits) | (now & mxcsrFlagBits));
    }
}

#else

void holdFloatingPointExceptions(FloatingPointEnvironment& saved) noexcept
{
    std::feholdexcept(&saved.environment);
}

void restoreFloatingPointEnvironment(const FloatingPointEnvironment& saved) noexcept
{
    std::fesetenv(&saved.environment);
}

HostCallScope::HostCallScope() noexcept
    : held_(insideMaskedScope())
{
    if (held_) {
        std::fegetenv(&environment_);
        std::feclearexcept(FE_ALL_EXCEPT);
    }
}

HostCallScope::~HostCallScope()
{
    if (held_) {
        std::fesetenv(&environment_);
    }
}

#endif

} // namespace utils
