/*
 * Tests SecureJsonObject, which wraps a type name, a version and content in an envelope holding a
 * data object and a json_sha256 checksum of it, written with >> and read back with <<. A read
 * verifies the checksum before the type, accepts a stored version no newer than the reader's, and
 * leaves the reader unchanged when it throws. Local helpers build envelopes, reseal edited data so
 * later checks are reached, and collect the message of an expected error; static members read type
 * and version alone, compute the checksum from a token stream, and bound nesting depth.
 */
#include "TestSupport/JsonReplay.h"
#include "TestSupport/LogCapture.h"
#include "Utilities/JsonWriter.h"
#include "Utilities/SecureJsonObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using utils::json;
using utils::SecureJsonObject;

// The type written into data and the one a default reader expects.
const std::string typeName = "zelvo::config::TherapyConfiguration";

// Builds an envelope by writing with >>; the defaults give version 2 and content {"a": 1}.
json written(const std::string& type = typeName, std::uint32_t version = 2, const json& content = {{"a", 1}})
{
    json envelope;
    SecureJsonObject(type, version, content) >> envelope;
    return envelope;
}

// Re-seals "data" after a test has edited it, so later checks are reached.
json resealed(json envelope)
{
    // The checksum covers only the data value, so top-level edits stay as made.
    envelope["checksum"] = utils::json_sha256(envelope.at("data"));
    return envelope;
}

// The reader starts at the given version with content "before", so a throw that altered it is
// caught here; any other exception, or none, records a failure and returns an empty string.
template <class Error>
std::string readError(const json& envelope, const std::string& type = typeName, std::uint32_t version = 2)
{
    SecureJsonObject reader(type, version, "before");
    try {
        reader << envelope;
    } catch (const Error& error) {
        EXPECT_EQ(reader.version(), version);
        EXPECT_EQ(reader.content(), json("before"));
        return error.what();
    } catch (const std::exception& other) {
        ADD_FAILURE() << "other exception: " << other.what();
        return {};
    }
    ADD_FAILURE() << "no exception for " << envelope.dump();
    return {};
}

TEST(SecureJsonObject, WritesTheEnvelope)
{
    const json envelope = written();
    // Exactly three keys: layout version 1 as an unsigned number, data holding content, type and
    // version, and the checksum of that data.
    ASSERT_EQ(envelope.size(), 3u);
    EXPECT_EQ(envelope.at("version"), 1);
    EXPECT_TRUE(envelope.at("version").is_number_unsigned());
    const json data = {{"content", {{"a", 1}}}, {"type", typeName}, {"version", 2}};
    EXPECT_EQ(envelope.at("data"), data);
    EXPECT_TRUE(envelope.at("data").at("version").is_number_unsigned());
    EXPECT_EQ(envelope.at("checksum"), utils::json_sha256(data));

    json target = "old";
    // >> replaces whatever the target held and returns it by reference, so it also works on a
    // temporary.
    json& same = SecureJsonObject(typeName, 2, {{"a", 1}}) >> target;
    EXPECT_EQ(&same, &target);
    EXPECT_EQ(target, envelope);
    EXPECT_EQ(SecureJsonObject(typeName, 2, {{"a", 1}}) >> json(), envelope);

    // content() gives write access, so filling it after construction writes the same envelope.
    SecureJsonObject filled(typeName, 2, nullptr);
    filled.content()["a"] = 1;
    EXPECT_EQ(filled >> json(), envelope);
}

// Written token by token, the envelope is the text of the value at every
// indent, with the same checksum.
TEST(SecureJsonObject, WrittenTokenByTokenAsTheValue)
{
    // Mixes nesting, a negative, a fraction, non-ASCII UTF-8 and escaped quotes, with keys out of
    // sorted order.
    const json content = {{"b", json::array({1, -2, 0.5, "\xc3\xa9 \"q\""})}, {"a", {{"x", true}, {"e", json::object()}}}};
    const auto writeContent = [&content](auto& sink) { testsupport::replayJson(content, sink); };
    // checksum takes the content as a stream of tokens and must equal the one from the built
    // value; write then gives the same text as dump at each indent, -1 being compact.
    const std::string checksum = SecureJsonObject::checksum(typeName, 7, writeContent);
    const json envelope = written(typeName, 7, content);
    EXPECT_EQ(checksum, envelope.at("checksum").get<std::string>());
    for (const int indent : {-1, 0, 1, 2, 4}) {
        utils::ChunkedText text;
        utils::JsonWriter writer(text, indent);
        SecureJsonObject::write(writer, checksum, typeName, 7, writeContent);
        EXPECT_EQ(text.str(), envelope.dump(indent)) << indent;
    }

    // Text the writer cannot encode fails the checksum with range_error.
    const auto unencodable = [](auto& sink) { sink.value("\xF0\x9F\x98\x80"); };
    EXPECT_THROW(SecureJsonObject::checksum(typeName, 7, unencodable), std::range_error);
}

TEST(SecureJsonObject, ReadsBackAndAcceptsOlderVersions)
{
    SecureJsonObject same(typeName, 2, json::array());
    same << written();
    EXPECT_EQ(same.type(), typeName);
    EXPECT_EQ(same.version(), 2u);
    EXPECT_EQ(same.content(), json({{"a", 1}}));

    // A reader of a newer version accepts 2 and then reports the stored 2, not its own 3; a reader
    // of version 1 refuses it.
    SecureJsonObject newer(typeName, 3, nullptr);
    newer << written();
    EXPECT_EQ(newer.version(), 2u);
    EXPECT_EQ(newer.content(), json({{"a", 1}}));

    EXPECT_EQ(readError<SecureJsonObject::InvalidVersion>(written(), typeName, 1),
              "version must be updatable to 1, but is 2");
    EXPECT_EQ(readError<SecureJsonObject::InvalidType>(written(), "U"),
              "type must be 'U', but is '" + typeName + "'");
}

TEST(SecureJsonObject, TextFormAndTopLevelVersionDoNotMatter)
{
    const json envelope = written(typeName, 2, json::parse(R"({"z":[1,2.5,"x"],"b":{"c":true}})"));
    // The checksum is over the parsed value, so spacing and indentation of the stored text play no
    // part.
    for (const json& copy : {json::parse(envelope.dump(3)), json::parse(envelope.dump())}) {
        SecureJsonObject reader(typeName, 2, nullptr);
        reader << copy;
        EXPECT_EQ(reader.content(), envelope.at("data").at("content"));
    }
    json relayout = envelope;
    // An in-range top-level version other than 0 selects this layout; extra keys and that value
    // itself do not change what is read.
    relayout["version"] = 5;
    relayout["extra"] = "ignored";
    SecureJsonObject reader(typeName, 2, nullptr);
    reader << relayout;
    EXPECT_EQ(reader.version(), 2u);
}

TEST(SecureJsonObject, AnyChangeInsideDataFailsIntegrity)
{
    const json original = written();
    const std::string computedPrefix = "checksum of data must be '";
    std::vector<json> tampered(4, original);
    // Each edit keeps the stored checksum, so the message shows the checksum of the edited data
    // beside the stored one.
    tampered[0]["data"]["content"]["a"] = 2;
    tampered[1]["data"]["type"] = "other";
    tampered[2]["data"]["version"] = 1;
    tampered[3]["data"]["extra"] = 0;
    for (const auto& envelope : tampered) {
        const std::string message = readError<SecureJsonObject::IntegrityException>(envelope);
        EXPECT_EQ(message, computedPrefix + utils::json_sha256(envelope.at("data")) + "', but is '" +
                               original.at("checksum").get<std::string>() + "'");
    }

    // Case and length of the stored text count; integrity is checked before type.
    json upper = original;
    std::string text = upper["checksum"];
    for (auto& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    upper["checksum"] = text;
    // The stored text is compared exactly, so an upper-cased copy fails.
    readError<SecureJsonObject::IntegrityException>(upper);
    json shorter = original;
    shorter["checksum"] = original.at("checksum").get<std::string>().substr(1);
    readError<SecureJsonObject::IntegrityException>(shorter, "U");
}

TEST(SecureJsonObject, ReadsTheOlderLayout)
{
    const json content = {{"k", "v"}};
    // An envelope with no top-level version, or version 0, is the older layout: the whole data is
    // content, checked against its checksum, while the type stays the reader's and the version
    // becomes 0.
    const json older = {{"data", content}, {"checksum", utils::json_sha256(content)}};
    SecureJsonObject reader("any type at all", 7, nullptr);
    reader << older;
    EXPECT_EQ(reader.type(), "any type at all");
    EXPECT_EQ(reader.version(), 0u);
    EXPECT_EQ(reader.content(), content);

    // Any data kind is content in the older layout.
    const json scalar = {{"data", "text"}, {"checksum", utils::json_sha256("text")}, {"version", 0}};
    reader << scalar;
    EXPECT_EQ(reader.content(), json("text"));

    // Setting version 0 on a current envelope makes the whole data object, type and version
    // included, the content.
    json zeroed = written();
    zeroed["version"] = 0;
    SecureJsonObject whole(typeName, 2, nullptr);
    whole << zeroed;
    EXPECT_EQ(whole.version(), 0u);
    EXPECT_EQ(whole.content(), zeroed.at("data"));
}

TEST(SecureJsonObject, MalformedEnvelopesAreInvalidFormat)
{
    const json good = written();
    json noData = good;
    noData.erase("data");
    json noChecksum = good;
    noChecksum.erase("checksum");
    json numericChecksum = good;
    numericChecksum["checksum"] = 5;
    json stringLayout = good;
    stringLayout["version"] = "1";
    // Version 1 needs data to be an object, so string data fails on at().
    const json stringData = {{"data", "s"}, {"checksum", utils::json_sha256("s")}, {"version", 1}};
    json noType = good;
    noType["data"].erase("type");
    json noInnerVersion = good;
    noInnerVersion["data"].erase("version");
    json noContent = good;
    noContent["data"].erase("content");
    json numericType = good;
    numericType["data"]["type"] = 3;
    json stringVersion = good;
    stringVersion["data"]["version"] = "2";

    // Entries with inner faults are resealed so the checksum passes and the format check is
    // reached; each message is the json library's own exception text.
    const std::vector<json> malformed = {
        json::array({good}), json("envelope"), json(nullptr), noData, noChecksum, numericChecksum, stringLayout,
        stringData, resealed(noType), resealed(noInnerVersion), resealed(noContent), resealed(numericType),
        resealed(stringVersion)};
    for (const auto& envelope : malformed) {
        const std::string message = readError<SecureJsonObject::InvalidFormat>(envelope);
        EXPECT_EQ(message.rfind("[json.exception.", 0), 0u) << message;
    }
    EXPECT_EQ(readError<SecureJsonObject::InvalidFormat>(noData),
              "[json.exception.out_of_range.403] key 'data' not found");
    EXPECT_EQ(readError<SecureJsonObject::InvalidFormat>(stringData),
              "[json.exception.type_error.304] cannot use at() with string");
}

TEST(SecureJsonObject, VersionNumbersConvertLikeTheJsonLibraryWithinRange)
{
    struct Case {
        json version;
        std::uint32_t expected;
    };
    // Accepted: booleans give 0 and 1, fractions truncate, -0.0 is 0, and integers wrap modulo
    // 2^32 as the json library converts them, so -1 becomes 4294967295 and 4294967298 becomes 2.
    const std::vector<Case> accepted = {
        {json(true), 1}, {json(false), 0}, {json(1.9), 1}, {json(-0.0), 0}, {json(4294967295.0), 4294967295u},
        {json(std::int64_t{-1}), 4294967295u}, {json(std::uint64_t{4294967298ULL}), 2},
    };
    for (const auto& c : accepted) {
        json envelope = written();
        envelope["data"]["version"] = c.version;
        // The reader allows the largest version, so no value here fails as too new.
        SecureJsonObject reader(typeName, 4294967295u, nullptr);
        reader << resealed(envelope);
        EXPECT_EQ(reader.version(), c.expected) << c.version.dump();
        EXPECT_EQ(SecureJsonObject::version(envelope), c.expected) << c.version.dump();
    }

    // Refused: a floating value below 0 or above 4294967295, an infinity or a NaN; the same rule
    // holds for the top-level version.
    const std::vector<json> refused = {json(-0.5), json(-1.0), json(4294967296.0), json(1e300),
                                       json(std::numeric_limits<double>::infinity()),
                                       json(std::numeric_limits<double>::quiet_NaN())};
    for (const auto& version : refused) {
        json inner = written();
        inner["data"]["version"] = version;
        EXPECT_EQ(readError<SecureJsonObject::InvalidFormat>(resealed(inner)),
                  "version must be a number from 0 to 4294967295, but is " + version.dump());
        EXPECT_THROW(SecureJsonObject::version(inner), SecureJsonObject::InvalidFormat);
        json layout = written();
        layout["version"] = version;
        readError<SecureJsonObject::InvalidFormat>(layout);
    }
}

TEST(SecureJsonObject, StaticReadersLookOnlyInsideData)
{
    const json envelope = written();
    EXPECT_EQ(SecureJsonObject::type(envelope), typeName);
    EXPECT_EQ(SecureJsonObject::version(envelope), 2u);

    // The checksum is not checked and the top-level layout is ignored; only data.type and
    // data.version are read.
    const json older = {{"data", {{"type", "inner"}, {"version", 9}}}, {"checksum", "not checked"}};
    EXPECT_EQ(SecureJsonObject::type(older), "inner");
    EXPECT_EQ(SecureJsonObject::version(older), 9u);

    // No data, data that is not an object, or a missing key gives InvalidType or InvalidVersion
    // with a fixed message.
    for (const json& document : {json{{"checksum", "x"}}, json::array({envelope}), json{{"data", 5}},
                                 json{{"data", json::object()}}}) {
        try {
            SecureJsonObject::type(document);
            ADD_FAILURE() << document.dump();
        } catch (const SecureJsonObject::InvalidType& error) {
            EXPECT_STREQ(error.what(), "Type not found");
        }
        try {
            SecureJsonObject::version(document);
            ADD_FAILURE() << document.dump();
        } catch (const SecureJsonObject::InvalidVersion& error) {
            EXPECT_STREQ(error.what(), "Version not found");
        }
    }
    // A key that is present but of the wrong kind lets the json library's type_error through.
    EXPECT_THROW(SecureJsonObject::type(json{{"data", {{"type", 1}}}}), json::type_error);
    EXPECT_THROW(SecureJsonObject::version(json{{"data", {{"version", "1"}}}}), json::type_error);
}

TEST(SecureJsonObject, ExceptionFamily)
{
    // Each exception derives from Exception, itself a runtime_error, and takes a C string or a
    // std::string.
    const SecureJsonObject::IntegrityException integrity("i");
    const SecureJsonObject::InvalidFormat format(std::string("f"));
    const SecureJsonObject::Exception& base = integrity;
    const std::runtime_error& runtime = format;
    EXPECT_STREQ(base.what(), "i");
    EXPECT_STREQ(runtime.what(), "f");
    EXPECT_THROW(throw SecureJsonObject::InvalidType("t"), SecureJsonObject::Exception);
    EXPECT_THROW(throw SecureJsonObject::InvalidVersion("v"), std::runtime_error);
}

TEST(SecureJsonObject, NullContentLogsOnWriteAndRead)
{
    testsupport::LogCapture capture;
    // Null content is still written, with one FATAL line; reading it back writes a second line and
    // replaces the reader's content with null.
    const json envelope = written(typeName, 2, nullptr);
    EXPECT_TRUE(envelope.at("data").at("content").is_null());
    EXPECT_EQ(capture.all().size(), 1u);
    EXPECT_TRUE(capture.contains("FATAL", "Unkown json type"));

    SecureJsonObject reader(typeName, 2, {{"x", 1}});
    reader << envelope;
    EXPECT_EQ(capture.all().size(), 2u);
    EXPECT_TRUE(reader.content().is_null());
}

TEST(SecureJsonObject, UnencodableTextIsARangeErrorAndChangesNothing)
{
    const std::string emoji = "\xF0\x9F\x98\x80";
    json target = "untouched";
    // The failed write leaves the target's old value in place.
    EXPECT_THROW(SecureJsonObject(typeName, 2, {{"k", emoji}}) >> target, std::range_error);
    EXPECT_EQ(target, json("untouched"));

    json envelope = written();
    // This edit is not resealed, yet range_error comes out rather than a checksum mismatch, so
    // hashing the data is what throws.
    envelope["data"]["content"][emoji] = 1;
    EXPECT_THROW(SecureJsonObject(typeName, 2, nullptr) << envelope, std::range_error);
}

TEST(SecureJsonObject, RefusesDataNestedDeeperThanTheLimit)
{
    // nested(1) is [] and each further level wraps it once more, so nested(3) is [[[]]].
    auto nested = [](std::size_t depth) {
        json value = json::array();
        for (std::size_t i = 1; i < depth; ++i) {
            value = json::array({std::move(value)});
        }
        return value;
    };
    // "data" itself is one level, "content" the next.
    const std::size_t limit = SecureJsonObject::maxNestingDepth;
    SecureJsonObject reader(typeName, 2, nullptr);
    // Content of limit - 1 levels reaches depth limit inside data and is accepted; one more level
    // is refused.
    reader << written(typeName, 2, nested(limit - 1));
    EXPECT_EQ(reader.content(), nested(limit - 1));

    EXPECT_EQ(readError<SecureJsonObject::InvalidFormat>(written(typeName, 2, nested(limit))),
              "data nests deeper than 256 levels");

    // Built from text: copying a value this deep would itself overflow the stack.
    const std::string deepText = std::string(100000, '[') + std::string(100000, ']');
    const std::string checksum = utils::json_sha256(json::parse(deepText));
    const json deep = json::parse(R"({"checksum":")" + checksum + R"(","data":)" + deepText + "}");
    readError<SecureJsonObject::InvalidFormat>(deep);
}

TEST(SecureJsonObject, FindsTheFirstBracketBeyondTheDocumentDepth)
{
    struct Case {
        std::string text;
        std::size_t limit;
        std::size_t byte;
    };
    // firstTooDeepByte returns the offset just past the first bracket that opens beyond the limit,
    // or 0 if none does: in [[],[[]]] with limit 2 the third-level bracket is byte 5, so 6.
    const Case cases[] = {
        {"", 1, 0},
        {"{}", 1, 0},
        {"{\"a\":[1]}", 1, 6},
        {"[[]]", 2, 0},
        {"[[],[[]]]", 2, 6},
        // Brackets inside strings, also after escaped quotes and backslashes, do not count.
        {R"(["[[", "\"[[", "\\"])", 1, 0},
        {R"(["\\", [1]])", 1, 8},
        // Closing brackets beyond the opened ones are the parser's concern.
        {"]]][[", 1, 5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SecureJsonObject::firstTooDeepByte(c.text, c.limit), c.byte) << c.text;
    }
    // By default the limit is maxDocumentDepth, so that many brackets pass; one more opens at byte
    // maxDocumentDepth and the result is one past it.
    const std::string deepest = std::string(SecureJsonObject::maxDocumentDepth, '[');
    EXPECT_EQ(SecureJsonObject::firstTooDeepByte(deepest), 0u);
    EXPECT_EQ(SecureJsonObject::firstTooDeepByte(deepest + "{"), SecureJsonObject::maxDocumentDepth + 1);
}

} // namespace
