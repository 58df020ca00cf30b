#include "Utilities/FloatingPointEnvironment.h"

#include <gtest/gtest.h>

#include <cstdint>

#if defined(__i386__) || defined(__x86_64__)

namespace {

struct State {
    std::uint16_t x87Control;
    std::uint16_t x87Status;
    std::uint32_t mxcsr;
};

State current()
{
    std::uint32_t environment[7] = {};
    std::uint32_t mxcsr = 0;
    __asm__ __volatile__("fnstenv %0\n\tfldenv %0\n\tstmxcsr %1" : "+m"(environment), "=m"(mxcsr) : : "memory");
    return {static_cast<std::uint16_t>(environment[0]), static_cast<std::uint16_t>(environment[1]), mxcsr};
}

void setMxcsr(std::uint32_t mxcsr)
{
    __asm__ __volatile__("ldmxcsr %0" : : "m"(mxcsr) : "memory");
}

// Inside: everything masked, no flag pending, SSE rounding to nearest. On
// return: the words and flags found, none of those raised inside.
TEST(FloatingPointEnvironment, HoldsAllMaskedAndRestoresExactly)
{
    const State test = current();
    // Divisions by zero unmasked, round down, an inexact result pending.
    const std::uint32_t host = (test.mxcsr & ~0x7FBFu) | (0x1F80u & ~0x0200u) | 0x2000u | 0x20u;
    setMxcsr(host);
    const State before = current();
    State inside{};
    {
        const utils::MaskedFloatingPointScope scope;
        inside = current();
        volatile float zero = 0.0f;
        volatile float quotient = 1.0f / zero;
        (void)quotient;
    }
    const State after = current();
    setMxcsr(test.mxcsr);

    EXPECT_EQ(inside.x87Control & 0x3F, 0x3F);
    EXPECT_EQ(inside.x87Status & 0x3F, 0);
    EXPECT_EQ(inside.mxcsr, utils::mxcsrDefault);
    EXPECT_EQ(after.mxcsr, host);
    EXPECT_EQ(after.x87Control, before.x87Control);
    EXPECT_EQ(after.x87Status & 0x3F, before.x87Status & 0x3F);
}

} // namespace

#endif
