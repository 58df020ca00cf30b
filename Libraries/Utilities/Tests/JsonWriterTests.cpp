/*
 * Checks the streaming JSON writer, checksum and builder against nlohmann::json. A test-support
 * routine replays a library value into a sink. Each sink's result must equal what the library
 * gives for the same value: the writer's text its dump, the checksum its json_sha256, the builder
 * the value itself. awkwardDocument supplies a document with extreme integers, escapes, control
 * and multi-byte characters, awkward floats and empty containers, and most tests reuse it.
 */
#include "TestSupport/JsonReplay.h"
#include "Utilities/JsonBuilder.h"
#include "Utilities/JsonChecksum.h"
#include "Utilities/JsonText.h"
#include "Utilities/JsonUtilities.h"
#include "Utilities/JsonWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

using json = nlohmann::json;

template <typename Sink>
void replay(const json& value, Sink& sink)
{
    // Every sink type goes through this one replay routine.
    testsupport::replayJson(value, sink);
}

std::string written(const json& document, int indent)
{
    // The writer appends to the ChunkedText, and str() returns everything written at that indent.
    utils::ChunkedText text;
    utils::JsonWriter writer(text, indent);
    replay(document, writer);
    return text.str();
}

json awkwardDocument()
{
    json rows = json::array();
    const std::string names[] = {"",
                                 "Apnea",
                                 "quote \" and backslash \\",
                                 std::string("control \x01\x1f\b\f\n\r\t and nul ") + '\0' + "!",
                                 "\x7f delete",
                                 "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
                                 "  leading blanks\nand a break"};
    // Each row divides these numbers, so the rows cover many magnitudes. The second row's code is
    // 18446744073709551615 / 13 = 1418980313362273201, and its timepoint is int64 min / 7 + 3.
    std::int64_t signedNumber = std::numeric_limits<std::int64_t>::min();
    std::uint64_t unsignedNumber = std::numeric_limits<std::uint64_t>::max();
    for (const std::string& name : names) {
        // The last key is the row's own name, so keys carry the same escapes as values, the empty
        // key and the NUL included.
        rows.push_back({{"begin", "2262-04-11T23:47:16"},
                        {"code", unsignedNumber},
                        {"id", std::numeric_limits<std::uint32_t>::max()},
                        {"name", name},
                        {"timepoint", signedNumber},
                        {"acks", json::array({name, "1677-09-21T00:12:44"})},
                        {"none", json::array()},
                        {"empty", json::object()},
                        {name, std::int64_t{-1}}});
        signedNumber = signedNumber / 7 + 3;
        unsignedNumber /= 13;
    }
    rows.push_back(std::numeric_limits<std::int64_t>::max());
    rows.push_back(0);
    // Floats as the configuration document holds them, and the awkward ones.
    rows.push_back({{"ipap", static_cast<double>(12.4f)},
                    {"whole", 15.0},
                    {"tiny", 5e-324},
                    {"huge", -1.7976931348623157e308},
                    {"zero", -0.0},
                    {"flags", json::array({true, false, nullptr})}});
    return {{"rows", rows}, {"empty", json::array()}};
}

TEST(JsonWriter, SameBytesAsTheJsonLibraryAtEveryIndent)
{
    const json document = awkwardDocument();
    for (const int indent : {-7, -1, 0, 1, 2, 4, 9}) {
        // The expected text uses ensure_ascii false and the strict handler, so multi-byte text
        // stays as it is. Indents -7 and -1 both give compact output.
        EXPECT_EQ(written(document, indent), document.dump(indent, ' ', false, json::error_handler_t::strict))
            << indent;
    }
    // Written at indent 1 and widened, as the wide indents are.
    const auto widened = utils::IndentedJsonText::fromOneBlank(written(document, 1));
    const std::string expected = document.dump(300, ' ', false, json::error_handler_t::strict);
    std::string text(widened.length(300), '\0');
    widened.write(300, text.data());
    EXPECT_EQ(text, expected);
}

TEST(JsonWriter, ScalarsAndEmptyContainersAlone)
{
    // An array holding only an empty array checks that the empty inner array stays "[]" even when
    // the outer one is indented.
    for (const json& value : {json(5), json("x"), json(0.1), json(true), json(nullptr), json::object(), json::array(),
                              json::array({json::array()})}) {
        for (const int indent : {-1, 0, 3}) {
            EXPECT_EQ(written(value, indent), value.dump(indent, ' ', false, json::error_handler_t::strict));
        }
    }
}

// Names written as literals take the same escaping as any other.
TEST(JsonWriter, LiteralNames)
{
    // The library keeps object keys sorted, and these keys are already in byte order, so the order
    // of the calls below matches the expected dump.
    const json expected{{"plain", 1}, {"quo\"te", 2}, {"tab\t", 3}};
    for (const int indent : {-1, 0, 2}) {
        utils::ChunkedText text;
        utils::JsonWriter writer(text, indent);
        writer.beginObject();
        writer.key("plain");
        writer.value(1);
        writer.key("quo\"te");
        writer.value(2);
        writer.key("tab\t");
        writer.value(3);
        writer.endObject();
        EXPECT_EQ(text.str(), expected.dump(indent, ' ', false, json::error_handler_t::strict)) << indent;
    }
}

// The JSON library writes no number for a NaN or an infinity.
TEST(JsonWriter, NonFiniteNumbersAreNull)
{
    utils::ChunkedText text;
    utils::JsonWriter writer(text, -1);
    writer.beginArray();
    writer.value(std::numeric_limits<double>::quiet_NaN());
    writer.value(-std::numeric_limits<double>::infinity());
    writer.endArray();
    EXPECT_EQ(text.str(), "[null,null]");
}

// A document checksummed token by token, as it is written, has the checksum
// of the same document as a value.
TEST(JsonChecksum, TokenByTokenAsOfTheValue)
{
    for (const json& document : {awkwardDocument(), json(5), json("x"), json(-0.5), json(nullptr), json::array(),
                                 json{{"a", json::array({1, json::object(), "b"})}}}) {
        // The awkward document holds a character the checksum cannot encode:
        // both ways refuse it.
        const auto streamed = [&document] {
            utils::JsonChecksum checksum;
            replay(document, checksum);
            return checksum.hex();
        };
        // If the library's checksum refuses the document, the streamed checksum must refuse it
        // with the same exception.
        try {
            const std::string expected = utils::json_sha256(document);
            EXPECT_EQ(streamed(), expected) << document.dump();
        } catch (const std::range_error&) {
            EXPECT_THROW(streamed(), std::range_error);
        }
    }
    json plain = awkwardDocument();
    // Erasing the row at index 5, the one built from the sixth name, leaves a document that both
    // ways are expected to accept, so this comparison runs with no exception path.
    plain["rows"].erase(5);
    utils::JsonChecksum checksum;
    replay(plain, checksum);
    EXPECT_EQ(checksum.hex(), utils::json_sha256(plain));
}

// The calls a writer takes, given to a builder, build the value they
// describe, each number of its kind.
TEST(JsonBuilder, BuildsTheValueOfTheCalls)
{
    for (const json& document : {awkwardDocument(), json(5), json(-5), json(5u), json("x"), json(-0.0), json(nullptr),
                                 json::array(), json::object(), json{{"a", json::array({1, json::object(), "b"})}}}) {
        utils::JsonBuilder builder;
        replay(document, builder);
        const json built = builder.take();
        EXPECT_EQ(built, document);
        // flatten maps each leaf to a JSON-pointer key. That lets each leaf's number type be
        // compared, which == does not tell apart: json(5) and json(5u) compare equal.
        const json flat = built.flatten();
        const json leaves = document.flatten();
        for (const auto& leaf : leaves.items()) {
            EXPECT_EQ(flat.at(leaf.key()).type(), leaf.value().type()) << leaf.key();
        }
    }
}

TEST(JsonWriter, InvalidUtf8IsRefusedAsByTheJsonLibrary)
{
    utils::ChunkedText text;
    utils::JsonWriter writer(text, -1);
    // The writer throws the library's type_error for a string that is not valid UTF-8, as a strict
    // dump does.
    EXPECT_THROW(writer.value("\xff"), json::type_error);
}

} // namespace
