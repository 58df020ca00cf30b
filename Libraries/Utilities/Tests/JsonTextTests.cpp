/*
 * Checks that IndentedJsonText, built once from a dump indented by one blank, gives the same bytes
 * nlohmann::json's own dump would for indents from 2 up. It must report that length before
 * writing, write no byte past it, and refuse an indent of 1.
 */
#include "Utilities/JsonText.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

// Nesting, empty containers, and strings whose escaped line breaks and
// leading blanks must not be taken for lines or indentation.
const nlohmann::json tricky = nlohmann::json::parse(R"({
  "a": [1, {"b": true, "c": null}, {}, [], [[2.5]]],
  "s": "  two blanks\nand a break",
  "u": "\u00e9\u20ac",
  "z": {"deep": {"deeper": {"deepest": [-1, "x"]}}}
})");

utils::IndentedJsonText indented(const nlohmann::json& value)
{
    return utils::IndentedJsonText::fromOneBlank(value.dump(1, ' ', false, nlohmann::json::error_handler_t::strict));
}

TEST(IndentedJsonText, SameBytesAsTheJsonLibrary)
{
    const utils::IndentedJsonText text = indented(tricky);
    for (const int indent : {2, 3, 4, 17, 100, 511, 512}) {
        const std::string expected = tricky.dump(indent, ' ', false, nlohmann::json::error_handler_t::strict);
        ASSERT_EQ(text.length(indent), expected.size()) << indent;
        std::string written(expected.size() + 1, '#');
        // The buffer has one spare '#' byte, so a write past length(indent) shows up as a changed
        // last byte.
        text.write(indent, written.data());
        EXPECT_EQ(written.back(), '#') << "writes exactly its length";
        written.pop_back();
        EXPECT_EQ(written, expected) << indent;
    }
}

TEST(IndentedJsonText, ScalarsAndEmptyContainersHaveNoIndentation)
{
    for (const auto& value : {nlohmann::json(7), nlohmann::json("x"), nlohmann::json::object(), nlohmann::json::array()}) {
        const utils::IndentedJsonText text = indented(value);
        // A scalar or empty container dumps on one line with nothing to indent, so even a huge
        // indent leaves the compact size.
        EXPECT_EQ(text.length(1000000), value.dump().size());
    }
}

TEST(IndentedJsonText, Refusals)
{
    const utils::IndentedJsonText text = indented(tricky);
    // An indent of 1 is refused, even though the text was built from a dump with that indent.
    EXPECT_THROW(static_cast<void>(text.length(1)), std::invalid_argument);
}

} // namespace
