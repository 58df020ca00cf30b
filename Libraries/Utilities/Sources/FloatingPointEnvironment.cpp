#include "Utilities/FloatingPointEnvironment.h"

namespace utils {

#if defined(__i386__) || defined(__x86_64__)

__attribute__((noinline)) void holdFloatingPointExceptions(FloatingPointEnvironment& saved) noexcept
{
    // fnstenv masks every x87 exception once it has stored the environment;
    // fnclex then drops the pending flags. Neither waits, so a flag the host
    // left pending with its exception unmasked does not trap here.
    std::uint32_t held = mxcsrDefault;
    __asm__ __volatile__("fnstenv %0\n\t"
                         "fnclex\n\t"
                         "stmxcsr %1\n\t"
                         "ldmxcsr %2"
                         : "=m"(saved.x87), "=m"(saved.mxcsr)
                         : "m"(held)
                         : "memory");
}

__attribute__((noinline)) void restoreFloatingPointEnvironment(const FloatingPointEnvironment& saved) noexcept
{
    __asm__ __volatile__("fldenv %0\n\t"
                         "ldmxcsr %1"
                         :
                         : "m"(saved.x87), "m"(saved.mxcsr)
                         : "memory");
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

#endif

} // namespace utils
