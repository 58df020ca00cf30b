/*
 * Pins down the salted SHA-256 checksum of JSON values byte for byte. Each test builds the stream
 * it expects, puts the salt in front as the checksum feeds it, hashes it with the same SHA-256
 * calls, and compares the result with json_sha256. Keys and strings go in as a 4-byte big-endian
 * byte length followed by UTF-16 big-endian units, booleans as one byte, and numbers as 8
 * big-endian bytes; array items are keyed by their index written as text. Later tests cover text
 * the encoding refuses, deep nesting, and the hash_json, verify_hashed_json and unhash_json
 * wrappers.
 */
#include "TestSupport/LogCapture.h"
#include "Utilities/JsonUtilities.h"
#include "Utilities/Sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using utils::json;
using Bytes = std::vector<unsigned char>;

// Joins byte pieces end to end in list order, so an expected stream can be written item by item.
Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// The salt as the checksum feeds it: length 00 00 00 0A, then 00 and each letter.
Bytes saltBytes()
{
    const std::string salt = WYST_JSON_CHECKSUM_SALT;
    // The length counts bytes, not letters: five letters at two bytes each give 10, so this fixed
    // prefix holds only while SaltIsFiveUpperCaseLetters passes.
    Bytes bytes{0, 0, 0, 0x0A};
    for (char letter : salt) {
        bytes.push_back(0);
        bytes.push_back(static_cast<unsigned char>(letter));
    }
    return bytes;
}

std::string hexOf(const utils::sha256::Digest& digest)
{
    static const char hexDigits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : digest) {
        // High nibble first, in lower-case digits, the same form json_sha256 returns.
        text += hexDigits[byte >> 4];
        text += hexDigits[byte & 0x0F];
    }
    return text;
}

std::string sha256Hex(const Bytes& bytes)
{
    utils::sha256::Digest digest{};
    // EXPECT rather than ASSERT, since gtest's ASSERT cannot be used in a function that returns a
    // value.
    EXPECT_EQ(utils::sha256::digestOf(bytes.data(), bytes.size(), digest), 0);
    return hexOf(digest);
}

std::string checksumOfStream(std::initializer_list<Bytes> afterSalt)
{
    // The salt always comes first, followed by the items the caller lists.
    return sha256Hex(concat({saltBytes(), concat(afterSalt)}));
}

// The SHA-256 calls as mbed TLS 2.28 and 3.x name them give the FIPS 180-2
// digests, in one call and fed in pieces as the checksum feeds its bytes.
TEST(Sha256, KnownDigestsInOneCallAndInPieces)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const auto& [message, expected] : cases) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(message.data());
        utils::sha256::Digest digest{};
        EXPECT_EQ(utils::sha256::digestOf(bytes, message.size(), digest), 0);
        EXPECT_EQ(hexOf(digest), expected) << "one call: " << message;

        utils::sha256::Context context;
        utils::sha256::init(context);
        EXPECT_EQ(utils::sha256::starts(context), 0);
        // Feeds 5 bytes at a time, the last piece being what remains: the 56-byte message goes in
        // as eleven pieces of 5 and one of 1, and the empty message gets no update at all.
        for (std::size_t at = 0; at < message.size(); at += 5) {
            EXPECT_EQ(utils::sha256::update(context, bytes + at, std::min<std::size_t>(5, message.size() - at)), 0);
        }
        digest = {};
        EXPECT_EQ(utils::sha256::finish(context, digest), 0);
        utils::sha256::free(context);
        EXPECT_EQ(hexOf(digest), expected) << "in pieces: " << message;
    }
}

TEST(JsonChecksum, SaltIsFiveUpperCaseLetters)
{
    const std::string salt = WYST_JSON_CHECKSUM_SALT;
    ASSERT_EQ(salt.size(), 5u);
    for (char letter : salt) {
        EXPECT_TRUE(letter >= 'A' && letter <= 'Z') << salt;
    }
}

TEST(JsonChecksum, ByteStreamsOfTheWorkedExamples)
{
    struct Case {
        json value;
        Bytes stream;
    };
    // Each item is its key, then its value. A whole scalar has the empty key, fed as a zero length
    // with no units. In ["x",5], index 0 is fed as the text "0" (00 30), then "x", then index "1",
    // then 5 as 00…05. The value -1 fills eight 0xFF bytes, and 1.5 feeds its IEEE double bits
    // big-endian. Empty containers and a whole null feed nothing.
    const std::vector<Case> cases = {
        {json::object(), {}},
        {json::array(), {}},
        {nullptr, {}},
        {json::parse(R"({"a":true})"), concat({{0, 0, 0, 2, 0, 0x61}, {0x01}})},
        {json::parse(R"({"a":false})"), concat({{0, 0, 0, 2, 0, 0x61}, {0x00}})},
        {json::parse(R"(["x",5])"),
         concat({{0, 0, 0, 2, 0, 0x30}, {0, 0, 0, 2, 0, 0x78}, {0, 0, 0, 2, 0, 0x31}, {0, 0, 0, 0, 0, 0, 0, 5}})},
        {json("x"), concat({{0, 0, 0, 0}, {0, 0, 0, 2, 0, 0x78}})},
        {json(""), concat({{0, 0, 0, 0}, {0, 0, 0, 0}})},
        {json(-1), concat({{0, 0, 0, 0}, Bytes(8, 0xFF)})},
        {json(1.5), concat({{0, 0, 0, 0}, {0x3F, 0xF8, 0, 0, 0, 0, 0, 0}})},
        {json(1.0), concat({{0, 0, 0, 0}, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}})},
        {json(-0.0), concat({{0, 0, 0, 0}, {0x80, 0, 0, 0, 0, 0, 0, 0}})},
        {json(std::uint64_t{0x8000000000000001ULL}), concat({{0, 0, 0, 0}, {0x80, 0, 0, 0, 0, 0, 0, 1}})},
        // U+00E9, U+20AC, U+0000 and an encoded surrogate each give one unit.
        {json("\xC3\xA9"), concat({{0, 0, 0, 0}, {0, 0, 0, 2, 0x00, 0xE9}})},
        {json("\xE2\x82\xAC"), concat({{0, 0, 0, 0}, {0, 0, 0, 2, 0x20, 0xAC}})},
        {json(std::string("a\0b", 3)), concat({{0, 0, 0, 0}, {0, 0, 0, 6, 0, 0x61, 0, 0, 0, 0x62}})},
        {json("\xED\xA0\x80"), concat({{0, 0, 0, 0}, {0, 0, 0, 2, 0xD8, 0x00}})},
        {json("\xE0\xA0\x80\xEF\xBF\xBF\xDF\xBF"),
         concat({{0, 0, 0, 0}, {0, 0, 0, 6, 0x08, 0x00, 0xFF, 0xFF, 0x07, 0xFF}})},
        // Nested containers add nothing but their items.
        {json::parse(R"({"o":{"k":[true]}})"),
         concat({{0, 0, 0, 2, 0, 0x6F}, {0, 0, 0, 2, 0, 0x6B}, {0, 0, 0, 2, 0, 0x30}, {0x01}})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utils::json_sha256(c.value), sha256Hex(concat({saltBytes(), c.stream}))) << c.value.dump();
    }
    // An empty object adds nothing after the salt, so its checksum is that of the salt alone.
    EXPECT_EQ(utils::json_sha256(json::object()), sha256Hex(saltBytes()));
}

TEST(JsonChecksum, IsSixtyFourLowerCaseHexDigits)
{
    const std::string checksum = utils::json_sha256(json::parse(R"({"a":[1,2.5,"z"]})"));
    // The hex of a 32-byte digest, with no upper-case letters.
    ASSERT_EQ(checksum.size(), 64u);
    EXPECT_EQ(checksum.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(JsonChecksum, KeyOrderIsByteWiseAndIndependentOfTheText)
{
    // Reordering members in the text gives the same checksum, since members are fed sorted by
    // their key bytes.
    EXPECT_EQ(utils::json_sha256(json::parse(R"({"b":1,"a":2})")), utils::json_sha256(json::parse(R"({"a":2,"b":1})")));
    // Byte-wise order puts "B" (0x42) before "a" (0x61), so key B and its 2 come first, then key a
    // and its 1.
    EXPECT_EQ(utils::json_sha256(json::parse(R"({"a":1,"B":2})")),
              checksumOfStream({{0, 0, 0, 2, 0, 0x42}, {0, 0, 0, 0, 0, 0, 0, 2}, {0, 0, 0, 2, 0, 0x61},
                                {0, 0, 0, 0, 0, 0, 0, 1}}));
    const json compact = json::parse(R"({"x":{"y":[1,2,{"z":null}]},"w":"v"})");
    // Indenting the text before parsing changes nothing: only the parsed value is fed.
    EXPECT_EQ(utils::json_sha256(compact), utils::json_sha256(json::parse(compact.dump(7))));
    EXPECT_EQ(utils::json_sha256(compact), utils::json_sha256(json::parse(compact.dump(-1))));
}

TEST(JsonChecksum, ArraysFeedIndexOrderObjectsKeyOrder)
{
    json eleven = json::array();
    json asObject = json::object();
    for (int i = 0; i < 11; ++i) {
        eleven.push_back(i);
        asObject[std::to_string(i)] = i;
    }
    // With 11 items the orders part. Object keys sort byte-wise as "0","1","10","2",…, while the
    // array feeds index 10 last, so the two streams differ.
    EXPECT_NE(utils::json_sha256(eleven), utils::json_sha256(asObject));

    eleven.erase(10);
    asObject.erase("10");
    // With ten items, the keys "0" to "9" sort just as the indices do, so array and object feed
    // identical streams.
    EXPECT_EQ(utils::json_sha256(eleven), utils::json_sha256(asObject));
}

TEST(JsonChecksum, NumberFormsOfTheSameValue)
{
    const json parsedOne = json::parse("1");
    // A non-negative integer parses as unsigned. Signed and unsigned 1 give the same 8 bytes.
    ASSERT_TRUE(parsedOne.is_number_unsigned());
    const json signedOne = std::int64_t{1};
    ASSERT_TRUE(signedOne.is_number_integer() && !signedOne.is_number_unsigned());
    EXPECT_EQ(utils::json_sha256(parsedOne), utils::json_sha256(signedOne));
    // 1.0 parses as a double and feeds its IEEE bits, not the integer's 00…01, so the checksum
    // differs. 1e2 and 100.0 are both doubles with equal bits.
    EXPECT_NE(utils::json_sha256(parsedOne), utils::json_sha256(json::parse("1.0")));
    EXPECT_EQ(utils::json_sha256(json::parse("1e2")), utils::json_sha256(json::parse("100.0")));
    // -1 and 2^64-1 share one bit pattern, eight 0xFF bytes.
    EXPECT_EQ(utils::json_sha256(json(-1)), utils::json_sha256(json(std::uint64_t{0xFFFFFFFFFFFFFFFFULL})));
}

TEST(JsonChecksum, ValuesWithoutBytesLogFatalAndContributeNothing)
{
    testsupport::LogCapture capture;
    const std::string empty = utils::json_sha256(json::parse(R"({"a":{}})"));
    // An empty container inside is not an error and logs nothing.
    EXPECT_TRUE(capture.all().empty());
    EXPECT_EQ(utils::json_sha256(json::parse(R"({"a":[]})")), empty);

    // A null member gives the same checksum as an empty one, but logs one FATAL line.
    EXPECT_EQ(utils::json_sha256(json::parse(R"({"a":null})")), empty);
    ASSERT_EQ(capture.all().size(), 1u);
    const std::string& line = capture.all().front();
    EXPECT_TRUE(capture.contains("FATAL", "Unkown json type"));
    EXPECT_NE(line.find("Libraries/Utilities/Sources/Json/JsonUtilities"), std::string::npos) << line;
    // The fixed line number; the function field is the export's within one.
    EXPECT_NE(line.find(":163|Unkown json type"), std::string::npos) << line;

    capture.clear();
    const json binary = json::binary({1, 2, 3});
    // A binary member contributes no more than a null does.
    EXPECT_EQ(utils::json_sha256(json{{"a", binary}, {"b", nullptr}}),
              utils::json_sha256(json{{"a", nullptr}, {"b", nullptr}}));
    // A null or binary inside counts once per item; a null whole value has no item.
    capture.clear();
    utils::json_sha256(json{{"a", binary}, {"b", nullptr}});
    // Two items without bytes give two log lines.
    EXPECT_EQ(capture.all().size(), 2u);
    capture.clear();
    utils::json_sha256(nullptr);
    EXPECT_TRUE(capture.all().empty());
    // A whole binary value still feeds the empty key's zero length and logs once. A whole null
    // feeds nothing and logs nothing.
    EXPECT_EQ(utils::json_sha256(binary), checksumOfStream({{0, 0, 0, 0}}));
    EXPECT_EQ(capture.all().size(), 1u);
}

TEST(JsonChecksum, RejectsWhatTheTextEncodingCannotHold)
{
    const std::vector<std::string> bad = {
        "\xF0\x9F\x98\x80",   // U+1F600, four bytes
        "\xF4\x8F\xBF\xBF",   // U+10FFFF
        "\x80",               // stray continuation
        "\xC1\xBF",           // overlong lead
        "\xC0\x80",           // overlong NUL
        "\xE0\x9F\xBF",       // overlong three-byte
        "\xF5\x80\x80\x80",   // lead beyond U+10FFFF
        "\xFF",
        "\xC3",               // cut off
        "\xE2\x82",           // cut off
        "\xC3\x28",           // bad continuation
        "\xE2\x28\xAC",
        "\xE2\x82\xC0",
        "ok\xC3",             // cut off after good text
    };
    for (const auto& text : bad) {
        // Each bad text is tried as a whole value, as an object key, and as a member value nested
        // two arrays deep, so every place where text is converted must refuse it.
        for (const json& value : {json(text), json{{text, 1}}, json::array({json::array({json{{"k", text}}})})}) {
            try {
                utils::json_sha256(value);
                // Dumped with ensure_ascii and the replace handler, so invalid bytes can be
                // printed instead of making dump throw.
                ADD_FAILURE() << "accepted " << json(text).dump(-1, ' ', true, json::error_handler_t::replace);
            } catch (const std::range_error& error) {
                EXPECT_STREQ(error.what(), "wstring_convert::from_bytes");
            }
        }
    }
    // The wrappers pass the same range_error on rather than answering false.
    EXPECT_THROW(utils::verify_hashed_json(json{{"checksum", ""}, {"data", {{"k", "\xF0\x9F\x98\x80"}}}}),
                 std::range_error);
    EXPECT_THROW(utils::hash_json(json("\xF0\x9F\x98\x80")), std::range_error);
}

TEST(JsonChecksum, DeepNestingDoesNotExhaustTheStack)
{
    std::string text;
    const int depth = 200000;
    for (int i = 0; i < depth; ++i) {
        text += '[';
    }
    text += "true";
    for (int i = 0; i < depth; ++i) {
        text += ']';
    }
    const json deep = json::parse(text);
    Bytes stream;
    // Each of the 200000 levels feeds only its index key "0"; the innermost true adds the single
    // value byte 01.
    for (int i = 0; i < depth; ++i) {
        stream.insert(stream.end(), {0, 0, 0, 2, 0, 0x30});
    }
    stream.push_back(0x01);
    EXPECT_EQ(utils::json_sha256(deep), sha256Hex(concat({saltBytes(), stream})));
}

TEST(JsonChecksum, VerifyHashAndUnhash)
{
    const json data = json::parse(R"({"k":1,"s":"t"})");
    const json document = utils::hash_json(data);
    // hash_json wraps the value in an object with exactly two members, data and checksum.
    ASSERT_EQ(document.size(), 2u);
    EXPECT_EQ(document.at("data"), data);
    EXPECT_EQ(document.at("checksum"), utils::json_sha256(data));
    EXPECT_TRUE(utils::verify_hashed_json(document));

    json extra = document;
    extra["other"] = 5;
    // A member beyond checksum and data does not cause refusal.
    EXPECT_TRUE(utils::verify_hashed_json(extra));

    std::string upper = utils::json_sha256(data);
    for (auto& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // Refused cases: a checksum that differs in case or type, or has a trailing blank; data that
    // is an array or a string, even with its own correct checksum; a missing member; and a whole
    // document that is not an object.
    const std::vector<json> refused = {
        json{{"checksum", upper}, {"data", data}},
        json{{"checksum", 5}, {"data", data}},
        json{{"checksum", utils::json_sha256(json::array({1}))}, {"data", json::array({1})}},
        json{{"checksum", utils::json_sha256("x")}, {"data", "x"}},
        json{{"data", data}},
        json{{"checksum", utils::json_sha256(data)}},
        json{{"checksum", utils::json_sha256(data) + " "}, {"data", data}},
        json::array({document}),
        json("text"),
        json(nullptr),
    };
    for (const auto& doc : refused) {
        EXPECT_FALSE(utils::verify_hashed_json(doc)) << doc.dump();
    }

    // unhash_json returns data only when it is an object, without checking the checksum; otherwise
    // it returns null.
    EXPECT_EQ(utils::unhash_json(json{{"data", 5}}), json(nullptr));
    EXPECT_EQ(utils::unhash_json(json{{"data", {{"k", 1}}}, {"checksum", "anything"}}), json({{"k", 1}}));
    EXPECT_EQ(utils::unhash_json(json::array()), json(nullptr));
    // hash_json still wraps a non-object, even though verify_hashed_json would refuse the result.
    EXPECT_EQ(utils::hash_json(json(3)).at("data"), json(3));
}

} // namespace
