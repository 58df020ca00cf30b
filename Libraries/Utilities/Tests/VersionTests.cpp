/*
 * Tests Version's text form with an optional prefix, its ordering by major, then minor, then
 * patch, its two packed 32-bit layouts, and its JSON conversion. The JSON tests cover missing
 * fields defaulting to zero, range checks that throw std::range_error, and the nlohmann exceptions
 * for a missing major or for fields of the wrong kind.
 */
#include "Utilities/Version.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

namespace {

using nlohmann::json;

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
    // Major takes the top byte, minor the next byte and patch the low 16 bits, so 1, 2, 3 packs to
    // 0x01 02 0003.
    EXPECT_EQ(version_number(Version{1, 2, 3}), 0x01020003u);
}

TEST(Version, ExportedWordHasMajorInTheLowestByte)
{
    // 65537 is 0x00010001: major 1 sits in the lowest byte, minor 0 in the next byte and patch 1
    // in the upper 16 bits.
    EXPECT_EQ(version_word(Version{1, 0, 1}), 65537u);
    EXPECT_EQ(version_word(Version{1, 2, 3}), 0x00030201u);
    EXPECT_EQ(version_word(Version{255, 255, 65535}), 0xffffffffu);
}

TEST(VersionJson, RangeAndKindsOfTheFields)
{
    EXPECT_EQ(json(Version{1, 5, 300}).dump(), R"({"major":1,"minor":5,"patch":300})");
    EXPECT_EQ(json::parse(R"({"major":1})").get<Version>(), (Version{1, 0, 0}));
    // A fractional major of 2.9 is read as 2, and 65535 is the largest patch that is accepted.
    EXPECT_EQ(json::parse(R"({"major":2.9,"minor":0,"patch":65535})").get<Version>(), (Version{2, 0, 65535}));

    const auto rangeError = [](const char* text) {
        Version target{9, 9, 9};
        try {
            json::parse(text).get_to(target);
        } catch (const std::range_error& e) {
            // A range error must leave the target as it was before the call.
            EXPECT_EQ(target, (Version{9, 9, 9}));
            return std::string(e.what());
        }
        return std::string("no range error");
    };
    EXPECT_EQ(rangeError(R"({"major":256, "minor":0, "patch":0})"),
              R"(Version cannot be parsed from {"major":256,"minor":0,"patch":0})");
    // The message quotes the parsed document as nlohmann dumps it, with its keys sorted, not in
    // the input order.
    EXPECT_EQ(rangeError(R"({"patch":65536,"major":1})"), R"(Version cannot be parsed from {"major":1,"patch":65536})");
    EXPECT_EQ(rangeError(R"({"major":-1})"), R"(Version cannot be parsed from {"major":-1})");
    EXPECT_EQ(rangeError(R"({"major":1e300})"), R"(Version cannot be parsed from {"major":1e+300})");

    // Minor and patch may be missing, but a missing major throws.
    EXPECT_THROW(json::parse(R"({"minor":1})").get<Version>(), json::out_of_range);
    EXPECT_THROW(json::parse(R"({"major":true})").get<Version>(), json::type_error);
    EXPECT_THROW(json::parse(R"({"major":1,"patch":"2"})").get<Version>(), json::type_error);
}

} // namespace
