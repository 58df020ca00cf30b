// JsonValue against the JSON library it stands in for: the same texts read
// to the same values, refused with the same exceptions, and the same lookups
// and conversions answering or throwing alike.
#include "TestSupport/LogCapture.h"
#include "Utilities/JsonUtilities.h"
#include "Utilities/JsonValue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using utils::json;
using utils::JsonValue;

// What an operation gave: its result as text, or the exception's kind and text.
template <typename Run>
std::string outcome(Run&& run)
{
    // Each branch tags the text with the exception's class, and "= " marks success, so two
    // outcomes match only when both the class and the message match. The library's three classes
    // are caught before std::exception, which would otherwise take all of them as "other".
    try {
        return "= " + run();
    } catch (const json::parse_error& error) {
        return "parse_error " + std::string(error.what());
    } catch (const json::type_error& error) {
        return "type_error " + std::string(error.what());
    } catch (const json::out_of_range& error) {
        return "out_of_range " + std::string(error.what());
    } catch (const std::exception& error) {
        return "other " + std::string(error.what());
    }
}

// Each text is read by both sides and compared four ways: as values, by the type of the top value,
// by dump at three indents, and after JsonValue::from turns the library's value back into ours.
// Between them these cover reading and converting in both directions.
TEST(JsonValue, ReadsTextsAsTheJsonLibraryDoes)
{
    // The texts cover integers just past the int32 and int64 ends and at and past the uint64 end,
    // doubles at their limits, an exponent that underflows, escapes including a surrogate pair,
    // raw multi-byte strings, whitespace and nesting, and objects whose keys are unsorted or
    // repeated.
    const char* const texts[] = {
        "null", "true", "false", "0", "-0", "0.0", "-0.0", "1e2", "1E-2", "-12.5e+3", "2147483648", "-2147483649",
        "9223372036854775807", "9223372036854775808", "-9223372036854775808", "-9223372036854775809",
        "18446744073709551615", "18446744073709551616", "1.7976931348623157e308", "4.9e-324", "1e-400",
        R"("")", R"("\u00e9t\u00e9 \"q\" \\ \/ \b\f\n\r\t \u0001 \ud83d\ude00")", "\"\xc3\xa9\xe2\x82\xac\"",
        "[]", "{}", " [ 1 , [ ] , { } , \"x\" ] ", "[[[[1]]],[2]]",
        // Keys in any order, stored by bytes ("B" < "a" < "\xc3\xa9"); a repeated key keeps its last value.
        R"({"b":1,"a":2,"B":3,"":4,"\u00e9":5})", R"({"a":1,"a":[2],"b":{"c":1,"c":2},"a":{"x":null}})",
        R"({"z":{"y":{"x":[1,{"w":true}]}},"a":[{"b":[],"c":{}}]})"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const json expected = json::parse(text);
        const JsonValue value = JsonValue::parse(text);
        EXPECT_EQ(value.toJson(), expected);
        // Number kinds as the reader gives them, which == does not tell apart.
        EXPECT_EQ(value.toJson().type(), expected.type());
        // With the library, a negative indent gives compact output, 0 breaks lines with no blanks,
        // and 2 puts two blanks per level, so all three layouts are compared.
        for (const int indent : {-1, 0, 2}) {
            EXPECT_EQ(value.dump(indent), expected.dump(indent));
        }
        // Turning the library's value into ours must also dump the same compact text.
        EXPECT_EQ(JsonValue::from(expected).dump(), expected.dump());
    }
    // The reader skips a byte order mark and ends at a zero byte, whatever follows it.
    for (const std::string& text : {std::string("\xef\xbb\xbf[1]"), std::string("[1]\0garbage", 11)}) {
        // Both forms must still be read, and they are compared by their compact dump.
        EXPECT_EQ(JsonValue::parse(text).dump(), json::parse(text).dump());
    }
}

TEST(JsonValue, RefusesTextsWithTheJsonLibrarysExceptions)
{
    // These are refusals of many kinds: empty or blank input, trailing commas, missing values,
    // leading zeros, incomplete numbers, content after the value, bad or short escapes, lone
    // surrogates, raw bytes, a raw line break inside a string, numbers that overflow, non-string
    // keys and a comment.
    const std::string texts[] = {"", "   ", "nul", "[1,]", "{\"a\"}", "{\"a\":1,}", "[1 2]", "01", "1.", "-",
                                 "+1", ".5", "1e", "NaN", "[1]]", "{} {}", "\"\\x41\"", "\"\\ud800\"",
                                 "\"\\udc00\"", "\"\xff\"", "\"\xc0\xaf\"", "\"\xed\xa0\x80\"", "\"a\nb\"",
                                 "1e309", "[-1e400]", "{\"a\":1e999}",
                                 "[\"\\u12\"]", "{1:2}", "// x\n1"};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const std::string expected = outcome([&] { return json::parse(text).dump(); });
        // This guard checks that the library does refuse each text. Otherwise the comparison below
        // would test reading rather than refusing. ASSERT stops at the first text the library
        // accepts.
        ASSERT_NE(expected.rfind("= ", 0), 0u) << "the JSON library reads it";
        // The whole outcome is compared, so ours must throw the same class with the same what()
        // text, the library's error id included.
        EXPECT_EQ(outcome([&] { return JsonValue::parse(text).dump(); }), expected);
    }
    // Number overflow is out_of_range 406, which the callers tell apart from parse errors.
    try {
        // Reaching ADD_FAILURE means the text was read. An exception of any other class leaves the
        // try, and gtest reports it as a failure.
        JsonValue::parse("[1e999]");
        ADD_FAILURE() << "read";
    } catch (const json::out_of_range& error) {
        EXPECT_EQ(error.id, 406);
    }
}

// Lookups, operator[] and conversions of every kind of value.
TEST(JsonValue, LooksUpAndConvertsAsTheJsonLibraryDoes)
{
    // An int-backed enumeration with no enumerators makes get<Code> take the enumeration path. The
    // result is cast back to int so it can be printed.
    enum class Code : int {};
    struct Operation {
        const char* name;
        std::function<std::string(const json&)> library;
        std::function<std::string(const JsonValue&)> ours;
    };
    // std::to_string prints floating values with six decimals, so float and double results are
    // compared at that rounding; 2.75 gives "2.750000".
    const auto text = [](const auto& number) { return std::to_string(number); };
    // Each operation makes the same call on both sides and turns the result into text. Those that
    // write through operator[] work on a copy, so the parsed values stay the same for every later
    // operation.
    const std::vector<Operation> operations = {
        {"at key", [](const json& v) { return v.at("k").dump(); }, [](const JsonValue& v) { return v.at("k").dump(); }},
        {"at missing key", [](const json& v) { return v.at("missing").dump(); },
         [](const JsonValue& v) { return v.at("missing").dump(); }},
        {"at 1", [](const json& v) { return v.at(1).dump(); }, [](const JsonValue& v) { return v.at(1).dump(); }},
        {"at 4", [](const json& v) { return v.at(4).dump(); }, [](const JsonValue& v) { return v.at(4).dump(); }},
        {"[key]",
         [](const json& v) {
             // On "[1,2]", copy[3] is expected to pad the array with null up to index 3, giving
             // [1,2,null,{"n":-1.0}]. On null, operator[] with a key makes an object, and on other
             // kinds the outcome strings must agree.
             json copy = v;
             copy["k"]["n"] = 1;
             return copy.dump();
         },
         [](const JsonValue& v) {
             JsonValue copy = v;
             copy["k"]["n"] = JsonValue(1);
             return copy.dump();
         }},
        {"[3]",
         [](const json& v) {
             json copy = v;
             copy[3]["n"] = -1.0;
             return copy.dump();
         },
         [](const JsonValue& v) {
             JsonValue copy = v;
             copy[3]["n"] = JsonValue(-1.0);
             return copy.dump();
         }},
        {"contains", [](const json& v) { return std::to_string(v.contains("k")); },
         [](const JsonValue& v) { return std::to_string(v.contains("k")); }},
        {"bool", [](const json& v) { return std::to_string(v.get<bool>()); },
         [](const JsonValue& v) { return std::to_string(v.get<bool>()); }},
        {"string", [](const json& v) { return v.get<std::string>(); },
         [](const JsonValue& v) { return v.get<std::string>(); }},
        {"int", [&](const json& v) { return text(v.get<int>()); }, [&](const JsonValue& v) { return text(v.get<int>()); }},
        {"uint32", [&](const json& v) { return text(v.get<std::uint32_t>()); },
         [&](const JsonValue& v) { return text(v.get<std::uint32_t>()); }},
        {"float", [&](const json& v) { return text(v.get<float>()); },
         [&](const JsonValue& v) { return text(v.get<float>()); }},
        {"double", [&](const json& v) { return text(v.get<double>()); },
         [&](const JsonValue& v) { return text(v.get<double>()); }},
        {"int64", [&](const json& v) { return text(v.get<std::int64_t>()); },
         [&](const JsonValue& v) { return text(v.get<std::int64_t>()); }},
        {"uint64", [&](const json& v) { return text(v.get<std::uint64_t>()); },
         [&](const JsonValue& v) { return text(v.get<std::uint64_t>()); }},
        {"enumeration", [&](const json& v) { return text(static_cast<int>(v.get<Code>())); },
         [&](const JsonValue& v) { return text(static_cast<int>(v.get<Code>())); }},
    };
    // There is one value of each kind. 4294967301 lies past the uint32 range, so both sides must
    // narrow it alike. The arrays of 0, 2 and 5 elements make "at 1" and "at 4" both succeed and
    // fail, and the objects have "k" present, null, empty or absent.
    const char* const values[] = {"null", "true", "false", "7", "-7", "4294967301", "2.75", "-2.75", "\"s\"",
                                  "[]", "[1,2]", "[0,1,2,3,4]", "{}", "{\"k\":1}", "{\"k\":null}", "{\"k\":[]}"};
    for (const char* value : values) {
        const json library = json::parse(value);
        const JsonValue ours = JsonValue::parse(value);
        for (const Operation& operation : operations) {
            SCOPED_TRACE(std::string(value) + " " + operation.name);
            // The library's conversion is undefined there (see the next test).
            const std::string_view name = operation.name;
            if (std::string_view(value) == "-2.75" && (name == "uint32" || name == "uint64")) {
                continue;
            }
            // If one side throws and the other answers, or they throw different classes, the two
            // strings differ.
            EXPECT_EQ(outcome([&] { return operation.ours(ours); }), outcome([&] { return operation.library(library); }));
        }
    }
}

TEST(JsonValue, AFloatBeyondAnIntegerTypeConvertsToADefinedValue)
{
    // A static_cast, the JSON library's way, is undefined for these.
    EXPECT_EQ(JsonValue::parse("-2.75").get<std::uint32_t>(), 4294967294u);
    // The integer part -2 is wrapped to 64 bits: 2^64 - 2.
    EXPECT_EQ(JsonValue::parse("-2.75").get<std::uint64_t>(), 18446744073709551614u);
    // 5e9 exceeds int32 but fits int64, and 5000000000 - 2^32 = 705032704.
    EXPECT_EQ(JsonValue::parse("5e9").get<std::int32_t>(), 705032704);
    // 4294967296 is exactly 2^32, so wrapping to 32 bits gives 0.
    EXPECT_EQ(JsonValue::parse("4294967296.5").get<std::uint32_t>(), 0u);
    // A value whose integer part lies beyond any 64-bit integer gives 0.
    EXPECT_EQ(JsonValue::parse("1e300").get<std::int32_t>(), 0);
    EXPECT_EQ(JsonValue::parse("-1e300").get<std::int64_t>(), 0);
    // 1e19 is above the int64 maximum of about 9.22e18, so it gives 0 even though it would fit
    // uint64.
    EXPECT_EQ(JsonValue::parse("1e19").get<std::int64_t>(), 0);
    // Where the integer part fits, a static_cast, up to the type's ends.
    EXPECT_EQ(JsonValue::parse("-0.5").get<std::uint32_t>(), 0u);
    // Truncation toward zero gives -2147483648, which is exactly the int32 minimum and so is in
    // range.
    EXPECT_EQ(JsonValue::parse("-2147483648.9").get<std::int32_t>(), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(JsonValue::parse("-9223372036854775808.0").get<std::int64_t>(),
              std::numeric_limits<std::int64_t>::min());
    // 1.8e19 is above the int64 maximum but below the uint64 maximum, so it converts directly.
    EXPECT_EQ(JsonValue::parse("1.8e19").get<std::uint64_t>(), 18000000000000000000u);
    EXPECT_EQ(JsonValue::parse("-7.5").get<std::int16_t>(), -7);
}

TEST(JsonValue, ChecksumIsThatOfTheJsonLibrarysValue)
{
    const char* const texts[] = {R"({"b":[1,-1,2.5,"x",true,false,{}],"a":{"c":18446744073709551615}})",
                                 R"({"a":null,"b":[null]})", "\"\\u00e9\"", "null", "[]"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        // The capture records the lines that the library value's checksum logs. Ours must log the
        // same lines.
        testsupport::LogCapture capture;
        const std::string expected = utils::json_sha256(json::parse(text));
        const auto expectedLines = capture.all();
        capture.clear();
        // The same overload name is used for both value types, and ours must give the same hex.
        EXPECT_EQ(utils::json_sha256(JsonValue::parse(text)), expected);
        // A null inside a container is reported alike.
        EXPECT_EQ(capture.all(), expectedLines);
    }
    // An array holding a surrogate-pair escape is refused by our checksum with std::range_error.
    EXPECT_THROW(utils::json_sha256(JsonValue::parse("[\"\\ud83d\\ude00\"]")), std::range_error);

    // The checksum of {"k":1} is computed by the library and embedded beside the same data, so
    // verification must pass.
    const JsonValue document = JsonValue::parse(
        R"({"checksum":")" + utils::json_sha256(json::parse(R"({"k":1})")) + R"(","data":{"k":1}})");
    EXPECT_TRUE(utils::verify_hashed_json(document));
    // The checks below fail on a wrong checksum string, on a checksum that is not a string, and on
    // a document that is not an object.
    EXPECT_FALSE(utils::verify_hashed_json(JsonValue::parse(R"({"checksum":"0","data":{"k":1}})")));
    EXPECT_FALSE(utils::verify_hashed_json(JsonValue::parse(R"({"checksum":1,"data":{"k":1}})")));
    EXPECT_FALSE(utils::verify_hashed_json(JsonValue::parse("[]")));
    const std::optional<utils::VerifiedJson> verified = utils::VerifiedJson::of(document);
    ASSERT_TRUE(verified);
    // Equal addresses show that the verified view refers to the document it was given.
    EXPECT_EQ(&verified->document(), &document);
    EXPECT_FALSE(utils::VerifiedJson::of(JsonValue::parse(R"({"checksum":"0","data":{"k":1}})")));
}

TEST(JsonValue, GoesWithoutRecursionAtAnyDepth)
{
    // Deep arrays, deep objects and both mixed with wide levels; destroyed
    // iteratively, as the library's value is.
    const std::size_t depth = 200000;
    // This text nests 200000 arrays.
    std::string arrays = std::string(depth, '[') + std::string(depth, ']');
    std::string objects;
    // Each level holds a sibling key "a" before the nested "b". The tail array adds up to 3 more
    // levels, so the depth is at most 200003.
    for (std::size_t i = 0; i < depth; ++i) {
        objects += "{\"a\":1,\"b\":";
    }
    objects += "[1,[2],{\"c\":[3]}]" + std::string(depth, '}');
    std::string mixed;
    for (std::size_t i = 0; i < depth / 2; ++i) {
        // Each pass opens an array, an object and the "y" array, which is 3 levels. The 100000
        // passes nest 300000 levels, so every text lies above depth-1 and below 3*depth.
        mixed += "[[1,[2]],{\"x\":[],\"y\":[";
    }
    mixed += "0";
    for (std::size_t i = 0; i < depth / 2; ++i) {
        mixed += "]}]";
    }
    for (const std::string* text : {&arrays, &objects, &mixed}) {
        JsonValue value = JsonValue::parse(*text);
        EXPECT_TRUE(value.nestsDeeperThan(depth - 1));
        EXPECT_FALSE(value.nestsDeeperThan(3 * depth));
        JsonValue copy = JsonValue::from(json::parse("[[1],[[2]]]"));
        // Move-assigning the small value destroys the deep one at this point, so the destruction
        // at full depth is tested here.
        value = std::move(copy);
        EXPECT_EQ(value.dump(), "[[1],[[2]]]");
    }
    // A binary value has no JsonValue form, so from refuses it.
    EXPECT_THROW(JsonValue::from(json::binary({1, 2})), std::invalid_argument);
}

} // namespace
