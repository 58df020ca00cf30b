#include "Utilities/FloatingPointEnvironment.h"

#include "Utilities/ExtendedPrecision.h"
#include "Utilities/Logger.h"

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

// Raises division by zero in SSE and in x87; traps where either is unmasked.
void divideByZero()
{
    volatile float zero = 0.0f;
    volatile float quotient = 1.0f / zero;
    volatile long double extended = 1.0L / static_cast<long double>(zero);
    (void)quotient;
    (void)extended;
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
// return: the words and flags found, none of those raised inside.
TEST(FloatingPointEnvironment, HoldsAllMaskedAndRestoresExactly)
{
    const State test = current();
    // Division by zero unmasked in both units, 53-bit x87 precision, SSE
    // rounding down, an inexact SSE result pending.
    const auto x87Host = static_cast<std::uint16_t>((test.x87Control & ~0x0F3F) | 0x023B);
    const std::uint32_t sseHost = (test.mxcsr & ~0x7FBFu) | (0x1F80u & ~0x0200u) | 0x2000u | 0x20u;
    const struct {
        const char* what;
        State host;
    } hosts[] = {
        {"unmasked", {x87Host, 0, sseHost}},
        {"unmasked, x87 flag pending", {x87Host, 0x20, sseHost}},
        // Nothing to mask on entry, yet the flags raised inside still go.
        {"power-on MXCSR", {static_cast<std::uint16_t>(test.x87Control | 0x3F), 0, utils::mxcsrDefault}},
    };
    for (const auto& row : hosts) {
        load(row.host);
        State inside{};
        {
            const utils::MaskedFloatingPointScope scope;
            inside = current();
            divideByZero();
        }
        const State after = current();
        load(test);

        EXPECT_EQ(inside.x87Control, row.host.x87Control | 0x3F) << row.what;
        EXPECT_EQ(inside.x87Flags, 0) << row.what;
        EXPECT_EQ(inside.mxcsr, utils::mxcsrDefault) << row.what;
        EXPECT_EQ(after.x87Control, row.host.x87Control) << row.what;
        EXPECT_EQ(after.x87Flags, row.host.x87Flags) << row.what;
        EXPECT_EQ(after.mxcsr, row.host.mxcsr) << row.what;
    }
}

// Host code behind the log callback that unmasks division by zero in both
// units and sets 53-bit x87 precision and SSE rounding down. Its first line
// re-enters a masked scope and logs from there, as a host calling another
// export from its callback would.
State callbackSets{};
int callbackLines = 0;

void unmaskingCallback(const char*)
{
    if (callbackLines++ == 0) {
        const utils::MaskedFloatingPointScope nested;
        LOG_INFO << "nested";
    }
    load(callbackSets);
}

// Inside a scope each return from the callback finds the control words the
// scope holds again, so division by zero after a line does not trap; nested
// scopes leave the outer one held. Outside any scope the callback's settings
// stay: they are the host's own.
TEST(FloatingPointEnvironment, HostCallbackCannotUnmaskTheRestOfAScope)
{
    const State test = current();
    callbackSets = {static_cast<std::uint16_t>((test.x87Control & ~0x0F3F) | 0x023B), 0,
                    (test.mxcsr & ~0x7FBFu) | (0x1F80u & ~0x0200u) | 0x2000u};
    callbackLines = 0;
    const log_callback previous = global_log_callback;
    register_log_callback(&unmaskingCallback);
    State held{};
    State afterLines[2]{};
    State afterScope{};
    {
        const utils::MaskedFloatingPointScope scope;
        const utils::ExtendedPrecisionScope precision;
        held = current();
        for (State& after : afterLines) {
            LOG_INFO << "line";
            after = current();
            divideByZero();
        }
    }
    afterScope = current();
    LOG_INFO << "outside";
    const State outside = current();
    register_log_callback(previous);
    load(test);

    EXPECT_EQ(callbackLines, 4);
    for (const State& after : afterLines) {
        EXPECT_EQ(after.x87Control, held.x87Control);
        EXPECT_EQ(after.mxcsr & ~0x3Fu, held.mxcsr & ~0x3Fu);
    }
    EXPECT_EQ(afterScope.x87Control, test.x87Control);
    EXPECT_EQ(afterScope.mxcsr, test.mxcsr);
    EXPECT_EQ(outside.x87Control, callbackSets.x87Control);
    EXPECT_EQ(outside.mxcsr, callbackSets.mxcsr);
}

// A callback that unmasks x87 division by zero and then does x87 work of its
// own: a flag the export left pending would trap there.
void unmaskingX87Callback(const char*)
{
    std::uint16_t word = 0;
    __asm__ __volatile__("fnstcw %0" : "=m"(word));
    word = static_cast<std::uint16_t>(word & ~0x0004);
    __asm__ __volatile__("fldcw %0" : : "m"(word));
    volatile long double value = 2.0L;
    value = value * 3.0L;
    ++callbackLines;
}

TEST(FloatingPointEnvironment, FlagsRaisedInsideDoNotTrapInTheHostsCallback)
{
    const State test = current();
    callbackLines = 0;
    const log_callback previous = global_log_callback;
    register_log_callback(&unmaskingX87Callback);
    {
        const utils::MaskedFloatingPointScope scope;
        volatile long double zero = 0.0L;
        volatile long double quotient = 1.0L / zero;
        (void)quotient;
        ASSERT_NE(current().x87Flags & 0x04, 0) << "division by zero raised its flag";
        LOG_INFO << "line";
    }
    register_log_callback(previous);
    load(test);
    EXPECT_EQ(callbackLines, 1);
}

// A callback that tests its flags, raises one of its own and tests again.
State flagsFound[2]{};

void flagTestingCallback(const char*)
{
    flagsFound[0] = current();
    volatile float three = 3.0f;
    volatile float third = 1.0f / three;
    (void)third;
    flagsFound[1] = current();
}

TEST(FloatingPointEnvironment, TheHostsCallbackSeesOnlyTheFlagsItRaises)
{
    const State test = current();
    const log_callback previous = global_log_callback;
    register_log_callback(&flagTestingCallback);
    {
        const utils::MaskedFloatingPointScope scope;
        divideByZero();
        ASSERT_NE(current().mxcsr & 0x04, 0u) << "division by zero raised its SSE flag";
        LOG_INFO << "line";
    }
    register_log_callback(previous);
    load(test);
    EXPECT_EQ(flagsFound[0].x87Flags, 0);
    EXPECT_EQ(flagsFound[0].mxcsr & 0x3Fu, 0u);
    // 1/3 is inexact, and that is all.
    EXPECT_EQ(flagsFound[1].mxcsr & 0x3Fu, 0x20u);
}

} // namespace

#endif
