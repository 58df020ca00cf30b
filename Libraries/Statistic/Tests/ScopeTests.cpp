/*
 * Checks that ScopeOrder is a strict total order over scopes and agrees with equality. The list is
 * built in ascending order, so it shows the fields from least to most significant: mode, program,
 * version, end, begin, session. An absent program or mode sorts before any present one.
 */
#include "Statistic/Scope.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using statistic::DateTime;
using statistic::Scope;
using statistic::ScopeOrder;
using stattest::at;

Scope scope(DateTime begin, DateTime end, std::optional<std::uint32_t> program = std::nullopt)
{
    // Session 1 and a fixed version, so each test varies only the fields it sets.
    Scope s;
    s.session = 1;
    s.begin = begin;
    s.end = end;
    s.version = Version{1, 5, 2};
    s.program = program;
    return s;
}

TEST(ScopeOrder, ComparesFieldByFieldWithAbsentValuesFirst)
{
    const Scope base = scope(at(2021, 1, 1), at(2021, 1, 2));
    std::vector<Scope> ascending;
    ascending.push_back(base);
    Scope s = base;
    s.mode = "";
    ascending.push_back(s); // an empty mode is present
    s.mode = "a";
    ascending.push_back(s);
    s.mode = "ab";
    ascending.push_back(s);
    s.mode = "\xff"; // bytes compare unsigned
    ascending.push_back(s);
    s = base;
    s.program = 0;
    ascending.push_back(s);
    s.program = 4;
    ascending.push_back(s);
    s = base;
    s.version = Version{1, 6, 0};
    ascending.push_back(s);
    s = base;
    s.end = at(2021, 1, 3);
    ascending.push_back(s);
    s = base;
    s.begin = at(2021, 1, 1, 0, 0, 1);
    // A later begin outranks an earlier end, so begin is compared before end.
    s.end = at(2020, 1, 1);
    ascending.push_back(s);
    s = base;
    s.session = 2;
    s.begin = at(2000, 1, 1);
    ascending.push_back(s);

    const ScopeOrder less;
    for (std::size_t i = 0; i < ascending.size(); ++i) {
        // Every pair is checked in both directions: no element is less than itself, and each later
        // element is strictly greater and unequal.
        EXPECT_FALSE(less(ascending[i], ascending[i])) << i;
        EXPECT_EQ(ascending[i], ascending[i]);
        for (std::size_t j = i + 1; j < ascending.size(); ++j) {
            EXPECT_TRUE(less(ascending[i], ascending[j])) << i << " < " << j;
            EXPECT_FALSE(less(ascending[j], ascending[i])) << j << " !< " << i;
            EXPECT_NE(ascending[i], ascending[j]) << i << " != " << j;
        }
    }
}

} // namespace
