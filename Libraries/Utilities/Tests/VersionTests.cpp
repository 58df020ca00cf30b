#include "Utilities/Version.h"

#include <gtest/gtest.h>

namespace {

TEST(Version, Text)
{
    EXPECT_EQ(version_string(Version{1, 0, 1}, ""), "1.0.1");
    EXPECT_EQ(version_string(Version{1, 0, 1}, "v"), "v1.0.1");
    EXPECT_EQ(version_string(Version{1, 0, 300}, ""), "1.0.300");
}

TEST(Version, OrderByMajorMinorPatch)
{
    struct Case {
        Version lower;
        Version higher;
    };
    const Case cases[] = {
        {{1, 255, 0}, {2, 0, 0}},
        {{1, 5, 33}, {1, 6, 0}},
        {{1, 0, 255}, {1, 0, 300}},
        {{0, 0, 65535}, {0, 1, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_LT(c.lower, c.higher);
        EXPECT_GT(c.higher, c.lower);
        EXPECT_LE(c.lower, c.higher);
        EXPECT_NE(c.lower, c.higher);
        EXPECT_FALSE(c.higher <= c.lower);
    }
    EXPECT_EQ((Version{3, 2, 1}), (Version{3, 2, 1}));
    EXPECT_GE((Version{3, 2, 1}), (Version{3, 2, 1}));
    EXPECT_EQ(version_number(Version{1, 2, 3}), 0x01020003u);
}

} // namespace
