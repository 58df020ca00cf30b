/*
 * Each test builds a one-row static table through row(), sometimes adds constraints, runs
 * config::updateParameterState on one value and its properties, then checks the value and index it
 * stored. The tests show the call's order: constraints run in list order on the requested value,
 * and only then is the result fitted to the table's values, so the fit can break a constraint's
 * bound. List kinds fall back to the first listed value, and text is kept as the constraints left
 * it. A throwing constraint writes neither value nor index.
 */
#include "Configuration/UpdateParameterState.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace {

struct NoContext {};

enum class Code : std::int32_t { A = 0, B = 1, C = 2, D = 3 };

template <typename T>
config::ParameterStaticProperties<T, NoContext> row(range::Range<T> values)
{
    // Only the value range differs between tests; the name, the number, the default T{} and the
    // empty special values stay fixed.
    return {"Row", 0, T{}, std::move(values), {}};
}

TEST(UpdateParameterState, FloatIsFittedToTheGrid)
{
    // As the cases show, this grid runs from 0 to 10 in 4 steps of 2.5, indexed 0 to 4.
    const auto table = row<float>({{0.0f, 10.0f, 4}});
    struct Case {
        float requested, value;
        unsigned index;
    };
    // 3.75 lies halfway between 2.5 and 5 and goes up to 5 (index 2), while 3.7 goes down to 2.5
    // (index 1). Values outside the grid land on its nearest end.
    for (const Case& c : {Case{5.0f, 5.0f, 2}, Case{3.75f, 5.0f, 2}, Case{3.7f, 2.5f, 1}, Case{-4.0f, 0.0f, 0},
                          Case{99.0f, 10.0f, 4}}) {
        // Starts off the grid, so each case proves that the call wrote the value.
        float value = -1.0f;
        config::ParameterProperties<float> properties;
        config::updateParameterState(value, properties, table, c.requested);
        EXPECT_EQ(value, c.value) << c.requested;
        EXPECT_EQ(properties.index, c.index) << c.requested;
    }
}

TEST(UpdateParameterState, ConstraintActsBeforeTheFit)
{
    // A cap of 2.6 on a grid of whole numbers leaves 3, beyond the cap.
    const auto table = row<float>({{0.0f, 10.0f, 10}});
    float value = 0.0f;
    config::ParameterProperties<float> properties;
    // 5 is capped to 2.6, and the fit to whole steps then rounds it to 3, which is index 3.
    properties.constraints.emplace_back("Cap", [](const float& x) { return x > 2.6f ? 2.6f : x; });
    config::updateParameterState(value, properties, table, 5.0f);
    EXPECT_EQ(value, 3.0f);
    EXPECT_EQ(properties.index, 3u);
    // The stored 3 fails the very constraint that produced it.
    EXPECT_FALSE(properties.constraints.front().check(value));
}

TEST(UpdateParameterState, ConstraintsChainInListOrder)
{
    const auto table = row<int>({{0, 10, 10}});
    const config::Constraint<int> plusOne("P", [](const int& x) { return x + 1; });
    const config::Constraint<int> capFour("C", [](const int& x) { return x > 4 ? 4 : x; });

    int value = 0;
    config::ParameterProperties<int> properties;
    // 5 becomes 6 and is then capped to 4.
    properties.constraints = {plusOne, capFour};
    config::updateParameterState(value, properties, table, 5);
    EXPECT_EQ(value, 4);

    // The same properties are reused. 5 is capped to 4 and then raised to 5, so the order of the
    // list decides the result.
    properties.constraints = {capFour, plusOne};
    config::updateParameterState(value, properties, table, 5);
    EXPECT_EQ(value, 5);
    EXPECT_EQ(properties.index, 5u);
}

TEST(UpdateParameterState, ListKindsFallBackToTheFirstValue)
{
    // The index follows list position, not the enum's code, so A is index 2.
    const auto codes = row<Code>({Code::C, Code::B, Code::A});
    Code code = Code::B;
    config::ParameterProperties<Code> codeProperties;
    config::updateParameterState(code, codeProperties, codes, Code::A);
    EXPECT_EQ(code, Code::A);
    EXPECT_EQ(codeProperties.index, 2u);
    // One past the largest code: the first listed value, not the smallest.
    config::updateParameterState(code, codeProperties, codes, Code::D);
    EXPECT_EQ(code, Code::C);
    EXPECT_EQ(codeProperties.index, 0u);

    const auto onlyTrue = row<bool>({true});
    bool flag = false;
    config::ParameterProperties<bool> flagProperties;
    // The index, enabled and available flags are preset to values other than their defaults. The
    // call rewrites only the index (false is not listed, so true at 0 is taken) and leaves both
    // flags as they were.
    flagProperties.index = 7;
    flagProperties.enabled = false;
    flagProperties.available = false;
    config::updateParameterState(flag, flagProperties, onlyTrue, false);
    EXPECT_TRUE(flag);
    EXPECT_EQ(flagProperties.index, 0u);
    EXPECT_FALSE(flagProperties.enabled);
    EXPECT_FALSE(flagProperties.available);
}

TEST(UpdateParameterState, TextIsStoredAsTheConstraintsLeftIt)
{
    // The table lists only "Program", yet "Night" is stored unchanged, and the index is reset from
    // 3 to 0.
    const auto table = row<std::string>({std::string("Program")});
    std::string text;
    config::ParameterProperties<std::string> properties;
    properties.index = 3;
    config::updateParameterState(text, properties, table, std::string("Night"));
    EXPECT_EQ(text, "Night");
    EXPECT_EQ(properties.index, 0u);
    // The constraint cuts the text to 3 characters before it is stored.
    properties.constraints.emplace_back("Len", [](const std::string& x) { return x.substr(0, 3); });
    config::updateParameterState(text, properties, table, std::string("Weekend"));
    EXPECT_EQ(text, "Wee");
}

TEST(UpdateParameterState, ThrowingConstraintWritesNothing)
{
    const auto table = row<int>({{0, 10, 10}});
    int value = 4;
    config::ParameterProperties<int> properties;
    properties.index = 4;
    properties.constraints.emplace_back("Ok", [](const int& x) { return x; });
    // "Ok" runs first, then "Throw" fails and the exception escapes the call.
    properties.constraints.emplace_back("Throw", [](const int&) -> int { throw std::runtime_error("rule"); });
    EXPECT_THROW(config::updateParameterState(value, properties, table, 8), std::runtime_error);
    // An empty std::function at the front of the list fails before any other constraint runs.
    properties.constraints.emplace(properties.constraints.begin(), "Empty", std::function<int(const int&)>());
    EXPECT_THROW(config::updateParameterState(value, properties, table, 8), std::bad_function_call);
    // After both failing calls the value and the index still hold 4.
    EXPECT_EQ(value, 4);
    EXPECT_EQ(properties.index, 4u);
}

} // namespace
