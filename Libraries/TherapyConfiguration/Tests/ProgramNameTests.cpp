/*
 * Checks cleanProgramName against a regular-expression model. The model cuts the name to eight
 * bytes, drops every byte that is not a blank, digit or ASCII letter, and drops the blanks that
 * end the cut input. Worked examples pin single cases. A list of odd inputs (control bytes, an
 * embedded nul, UTF-8, regex metacharacters) and an exhaustive sweep of short names are compared
 * with the model. The last test checks that names which are already clean come back unchanged.
 */
#include "TherapyConfiguration/ProgramName.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

using zelvo::config::cleanProgramName;

// The expression the cleaner stands in for, applied to the first eight bytes.
std::string cleanWithRegex(const std::string& name)
{
    // Static, so the expression is compiled once for all calls; substr takes a name shorter than
    // eight bytes whole.
    static const std::regex expression("[^ 0-9A-Za-z]|[ ]+$");
    // The trailing-blank alternative matches only blanks that end the cut input, so blanks left at
    // the end by a later dropped byte survive.
    return std::regex_replace(name.substr(0, 8), expression, "");
}

TEST(ProgramName, WorkedExamples)
{
    EXPECT_EQ(cleanProgramName("Hello World"), "Hello Wo");
    EXPECT_EQ(cleanProgramName("AB-CD"), "ABCD");
    EXPECT_EQ(cleanProgramName("Name  "), "Name");
    // The blanks are followed by '!' when scanned, so only the '!' goes and the stranded blanks
    // stay.
    EXPECT_EQ(cleanProgramName("AB  !"), "AB  ");
    EXPECT_EQ(cleanProgramName("    "), "");
    // Six bytes of non-ASCII text, each one dropped.
    EXPECT_EQ(cleanProgramName("\xC3\xA4\xC3\xB6\xC3\xBC"), "");
}

TEST(ProgramName, EqualsTheRegularExpression)
{
    const std::vector<std::string> names{
        "",
        "Program1",
        "Program12",
        "abcdefgh",
        "ab cd ef",
        " lead",
        "  lead  ",
        "A !  ",
        "A!",
        "!A",
        "Ab      xyz",
        "Ab     !xyz",
        "1234 678 0",
        "Night  ",
        "Night \t",
        "Tab\there",
        "line\nend",
        "end\n",
        "  \n  ",
        std::string("nul\0byte", 8),
        std::string("\0\0 ", 3),
        "M\xC3\xBCller",
        "\xE2\x82\xAC 100",
        "\xFF\x80 x \x7F",
        "a_b.c-d/e",
        "[]^$\\|()",
        "        ",
        "       x",
        "x       ",
        " ",
        "~",
        "Zz09 Aa9",
    };
    for (const auto& name : names) {
        SCOPED_TRACE(testing::PrintToString(name));
        EXPECT_EQ(cleanProgramName(name), cleanWithRegex(name));
    }
}

TEST(ProgramName, EqualsTheRegularExpressionOnEveryShortName)
{
    // Every name of up to nine bytes over a blank, a kept and a dropped byte:
    // all placements of blank runs against the eight-byte cut and the end.
    const char alphabet[] = {' ', 'a', '!'};
    std::vector<std::string> names{std::string()};
    // Each round extends only the names one byte shorter, so every string of length 1 to 9 over
    // the alphabet appears exactly once: 3 + 9 + ... + 3^9 = 29523 names.
    for (std::size_t length = 1; length <= 9; ++length) {
        std::vector<std::string> longer;
        for (const auto& name : names) {
            if (name.size() + 1 == length) {
                for (const char c : alphabet) {
                    longer.push_back(name + c);
                }
            }
        }
        for (const auto& name : longer) {
            // ASSERT stops the test at the first mismatch, so one fault does not flood the output
            // with thousands of failures.
            ASSERT_EQ(cleanProgramName(name), cleanWithRegex(name)) << testing::PrintToString(name);
        }
        names.insert(names.end(), longer.begin(), longer.end());
    }
}

TEST(ProgramName, CleanNamesAreFixedPoints)
{
    // Each name is at most eight bytes, has no dropped bytes and no trailing blanks; "  x" keeps
    // its leading blanks.
    for (const std::string name : {"", "A", "Home 1", "Zz09 Aa9", "  x"}) {
        EXPECT_EQ(cleanProgramName(name), name);
        EXPECT_EQ(cleanProgramName(cleanProgramName(name)), cleanProgramName(name));
    }
}

} // namespace
