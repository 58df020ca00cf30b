#include "Utilities/FloatingPointEnvironment.h"

#include <gtest/gtest.h>

#include <cstdint>

#if defined(__i386__) || defined(__x86_64__)

namespace {

struct State {
    std::uint16_t x87Control;
    std::uint16_t x87Flags;
    std::uint32_t mxcsr;
};

State current()
{
    std::uint32_t environment[7] = {};
    std::uint32_t mxcsr = 0;
    __asm__ __volatile__("fnstenv %0\n\tfldenv %0\n\tstmxcsr %1" : "+m"(environment), "=m"(mxcsr) : : "memory");
    return {static_cast<std::uint16_t>(environment[0]), static_cast<std::uint16_t>(environment[1] & 0x3F), mxcsr};
}

void load(const State& state)
{
    std::uint32_t environment[7] = {};
    __asm__ __volatile__("fnstenv %0" : "=m"(environment) : : "memory");
    environment[0] = (environment[0] & 0xFFFF0000u) | state.x87Control;
    environment[1] = (environment[1] & ~0xFFu) | state.x87Flags;
    __asm__ __volatile__("fldenv %0\n\tldmxcsr %1" : : "m"(environment), "m"(state.mxcsr) : "memory");
}

// Inside: everything masked, no flag pending, SSE rounding to nearest. On
// return: the words and flags found, none of those raised inside; with x87
// flags pending and without.
TEST(FloatingPointEnvironment, HoldsAllMaskedAndRestoresExactly)
{
    const State test = current();
    for (const std::uint16_t x87Flags : {std::uint16_t{0}, std::uint16_t{0x20}}) {
        // Division by zero unmasked in both units, 53-bit x87 precision, SSE
        // rounding down, an inexact SSE result pending.
        const State host{static_cast<std::uint16_t>((test.x87Control & ~0x0F3F) | 0x023B), x87Flags,
                         (test.mxcsr & ~0x7FBFu) | (0x1F80u & ~0x0200u) | 0x2000u | 0x20u};
        load(host);
        State inside{};
        {
            const utils::MaskedFloatingPointScope scope;
            inside = current();
            volatile float zero = 0.0f;
            volatile float quotient = 1.0f / zero;
            volatile long double extended = 1.0L / static_cast<long double>(zero);
            (void)quotient;
            (void)extended;
        }
        const State after = current();
        load(test);

        EXPECT_EQ(inside.x87Control, host.x87Control | 0x3F) << x87Flags;
        EXPECT_EQ(inside.x87Flags, 0) << x87Flags;
        EXPECT_EQ(inside.mxcsr, utils::mxcsrDefault) << x87Flags;
        EXPECT_EQ(after.x87Control, host.x87Control) << x87Flags;
        EXPECT_EQ(after.x87Flags, host.x87Flags) << x87Flags;
        EXPECT_EQ(after.mxcsr, host.mxcsr) << x87Flags;
    }
}

} // namespace

#endif
