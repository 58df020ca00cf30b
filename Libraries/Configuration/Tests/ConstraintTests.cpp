/*
 * Tests constraints and per-parameter records. A Constraint accepts a value only when its function
 * returns that value unchanged, and isExcluded walks a list of them, stopping at the first
 * rejection. Cause names are shared between copies, and a moved-from constraint names no
 * parameter. Further checks cover a fresh ParameterProperties, the constant, callable, text and
 * empty forms of ParameterDefault, and copying a ConfigurationState.
 */
#include "Configuration/Constraint.h"
#include "Configuration/ParameterProperties.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using config::Constraint;

const float quietNan = std::numeric_limits<float>::quiet_NaN();

TEST(Constraint, CheckAcceptsWhatTheFunctionLeavesUnchanged)
{
    const Constraint<float> cap("Limit", [](const float& x) { return x < 50.0f ? x : 50.0f; });
    EXPECT_EQ(cap.parameters, std::set<std::string>{"Limit"});
    EXPECT_TRUE(cap.check(40.0f));
    EXPECT_TRUE(cap.check(50.0f));
    EXPECT_FALSE(cap.check(60.0f));
    // NaN never compares equal to itself, so check rejects it even through a function that returns
    // its argument unchanged.
    EXPECT_FALSE(cap.check(quietNan));

    const Constraint<float> identity(std::string("Any"), [](const float& x) { return x; });
    EXPECT_TRUE(identity.check(1.0f));
    // Identity passes every value except NaN.
    EXPECT_FALSE(identity.check(quietNan));

    // Another string object with equal content is accepted.
    const Constraint<std::string> copyText("Name", [](const std::string& x) { return std::string(x.data(), x.size()); });
    EXPECT_TRUE(copyText.check("abc"));

    // The causes are kept as a sorted set, whatever order they are given in.
    const Constraint<int> twoCauses(std::set<std::string>{"B", "A"}, [](const int& x) { return x; });
    EXPECT_EQ(twoCauses.parameters, (std::set<std::string>{"A", "B"}));
}

TEST(Constraint, ListStopsAtTheFirstRejection)
{
    int secondCalls = 0;
    std::vector<Constraint<int>> list;
    // An empty list excludes nothing.
    EXPECT_FALSE(config::isExcluded(list, 5));

    list.emplace_back("First", [](const int& x) { return x > 3 ? 3 : x; });
    list.emplace_back("Second", [&secondCalls](const int& x) {
        ++secondCalls;
        return x;
    });
    // 2 passes First unchanged and reaches Second, which is called once.
    EXPECT_FALSE(config::isExcluded(list, 2));
    EXPECT_EQ(secondCalls, 1);
    // First turns 5 into 3, so the list rejects it and Second is never called.
    EXPECT_TRUE(config::isExcluded(list, 5));
    EXPECT_EQ(secondCalls, 1);
}

TEST(Constraint, CopiesReadTheSameCauseNames)
{
    // One name set that every constraint built from it reads.
    const auto shared = config::CauseNames::shared({"Ti", "Frequency"});
    Constraint<float> original(shared, [](const float& x) { return x; });
    const Constraint<float> copy = original;
    EXPECT_EQ(copy.parameters, (std::set<std::string>{"Frequency", "Ti"}));
    EXPECT_EQ((std::set<std::string>{"Frequency", "Ti"}), copy.parameters);
    EXPECT_NE(copy.parameters, std::set<std::string>{"Ti"});
    // One set behind all of them: a copy builds no set of its own.
    EXPECT_EQ(&copy.parameters.set(), &shared.set());

    // The cause names convert to a const std::set reference.
    const std::set<std::string>& asSet = copy.parameters;
    EXPECT_EQ(asSet.count("Ti"), 1u);

    // A moved-from constraint names no parameter, as a moved-from set would.
    const Constraint<float> moved = std::move(original);
    EXPECT_EQ(moved.parameters, copy.parameters);
    EXPECT_TRUE(original.parameters.empty()); // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(original.parameters.begin(), original.parameters.end()); // NOLINT(bugprone-use-after-move)
}

TEST(Constraint, EmptyFunctionThrows)
{
    // An empty function is accepted at construction; the throw comes only when check or isExcluded
    // calls it.
    const Constraint<int> empty("X", std::function<int(const int&)>());
    EXPECT_THROW((void)empty.check(1), std::bad_function_call);
    EXPECT_THROW((void)config::isExcluded(std::vector<Constraint<int>>{empty}, 1), std::bad_function_call);
}

struct ProductContext {
    int product = 0;
};

TEST(ParameterProperties, FreshRecordAndDefaults)
{
    const config::ParameterProperties<float> fresh;
    EXPECT_EQ(fresh.index, 0u);
    EXPECT_TRUE(fresh.enabled);
    EXPECT_TRUE(fresh.available);
    EXPECT_TRUE(fresh.constraints.empty());

    // Built from a value, so context and state index are ignored.
    const config::ParameterDefault<float, ProductContext> constant(4.5f);
    EXPECT_EQ(constant(ProductContext{2}, 0), 4.5f);
    EXPECT_EQ(constant(ProductContext{3}, 3), 4.5f);

    const config::ParameterDefault<bool, ProductContext> firstOnly(
        [](const ProductContext&, const unsigned& state) { return state == 0; });
    EXPECT_TRUE(firstOnly(ProductContext{}, 0));
    EXPECT_FALSE(firstOnly(ProductContext{}, 1));
    EXPECT_FALSE(firstOnly(ProductContext{}, 3));

    const config::ParameterDefault<int, ProductContext> byProduct(
        [](const ProductContext& context, const unsigned&) { return context.product == 3 ? 7 : 1; });
    EXPECT_EQ(byProduct(ProductContext{3}, 0), 7);
    EXPECT_EQ(byProduct(ProductContext{2}, 0), 1);

    // A string literal is accepted through the T-constructible overload.
    const config::ParameterDefault<std::string, ProductContext> text("Program");
    EXPECT_EQ(text(ProductContext{}, 2), "Program");

    const config::ParameterDefault<int, ProductContext> empty;
    // A default-constructed ParameterDefault holds no function, so calling it throws.
    EXPECT_THROW((void)empty(ProductContext{}, 0), std::bad_function_call);
}

TEST(ParameterProperties, CopiedStateHasItsOwnConstraintLists)
{
    struct OneValue {
        int a;
    };
    struct OneProperty {
        config::ParameterProperties<int> a;
    };
    config::ConfigurationState<OneValue, OneProperty> original;
    EXPECT_EQ(original.values.a, 0);
    original.properties.a.constraints.emplace_back("X", [](const int& x) { return x; });
    // The constraint vectors are copied, so adding to the copy leaves the original with one entry.
    config::ConfigurationState<OneValue, OneProperty> copy = original;
    copy.properties.a.constraints.emplace_back("Y", [](const int& x) { return x; });
    EXPECT_EQ(original.properties.a.constraints.size(), 1u);
    EXPECT_EQ(copy.properties.a.constraints.size(), 2u);
}

} // namespace
