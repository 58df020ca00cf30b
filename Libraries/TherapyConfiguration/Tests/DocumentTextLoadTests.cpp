// A document text loaded whole into a configuration, or refused with the kind
// and line of its refusal and the configuration as it was.
#include "TherapyConfiguration/ConfigurationDocumentText.h"
#include "TherapyConfiguration/ZelvoTherapyConfiguration.h"
#include "TherapyConfiguration/ZelvoTherapyConfigurationJson.h"

#include "Utilities/JsonUtilities.h"
#include "Utilities/SecureJsonObject.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <new>
#include <optional>
#include <sstream>
#include <string>

namespace {

using zelvo::config::DocumentRefusal;
using zelvo::config::TherapyConfiguration;
using zelvo::config::TherapyConfigurationContext;
using Kind = DocumentRefusal::Kind;
using utils::json;

// Streams the refusal into text, giving the line a log would show for it.
std::string lineOf(const DocumentRefusal& refusal)
{
    std::ostringstream line;
    line << refusal;
    return line.str();
}

// The saved document of a configuration of product type 3 with IPAP 18.
std::string savedDocument()
{
    // Product type 3 differs from the type 2 the loading tests start from, so a load that adopts
    // the document shows in deviceProductType.
    TherapyConfiguration source(TherapyConfigurationContext{3});
    source.ipap().setValue(18.0f);
    return zelvo::config::serialize(source).dump();
}

std::string reenveloped(const std::function<void(json&)>& edit, const std::string& type, std::uint32_t version)
{
    // Takes the content of a saved document, lets edit change it and wraps it in a new envelope
    // with the given type and version; SecureJsonObject writes the checksum, so only the chosen
    // fault is present.
    json content = json::parse(savedDocument()).at("data").at("content");
    edit(content);
    json document;
    utils::SecureJsonObject(type, version, content) >> document;
    return document.dump();
}

// Content of version 0, in the envelope of its time.
std::string olderWithVersion(const json& version)
{
    // Sets the content's own version member to the given value, then wraps the content with
    // hash_json rather than SecureJsonObject.
    json content = json::parse(savedDocument()).at("data").at("content");
    content["version"] = version;
    return utils::hash_json(content).dump();
}

std::optional<DocumentRefusal> load(TherapyConfiguration& configuration, const std::string& text)
{
    // Passes the string's size, so no terminating zero is counted.
    return zelvo::config::loadDocumentText(configuration, text.data(), text.size());
}

TEST(DocumentTextLoad, LoadsTheWholeDocumentUpToItsFirstZero)
{
    const std::string saved = savedDocument();
    // Nothing after a zero byte is read: the saved text and the same text followed by a zero and
    // garbage both load.
    for (const std::string& text : {saved, saved + std::string(1, '\0') + "garbage"}) {
        TherapyConfiguration configuration(TherapyConfigurationContext{2});
        EXPECT_FALSE(load(configuration, text).has_value());
        // The load adopts the document's product type 3 over the configuration's 2.
        EXPECT_EQ(configuration.deviceProductType(), 3u);
        EXPECT_EQ(configuration.ipap().value(), 18.0f);
    }
    // Never past size, where no zero comes first.
    TherapyConfiguration configuration(TherapyConfigurationContext{2});
    // One byte short cuts the closing brace, so the parser refuses.
    const auto cut = zelvo::config::loadDocumentText(configuration, saved.data(), saved.size() - 1);
    ASSERT_TRUE(cut.has_value());
    EXPECT_EQ(cut->kind(), Kind::parse);
}

TEST(DocumentTextLoad, RefusalsLeaveTheConfigurationAsItWas)
{
    json wrongChecksum = json::parse(savedDocument());
    wrongChecksum["data"]["content"]["device"]["activeProgram"] = 2;
    const std::string zelvoType = zelvo::config::therapyConfigurationDocumentType;
    struct Case {
        std::string text;
        Kind kind;
        const char* level;
        std::string lineStart;
    };
    // One text per refusal kind: a cut object, nesting of 258 levels against the limit of 257, an
    // empty object and an edited content with a stale checksum, another type, version 3, a missing
    // key, product type 7, and older content whose version is text.
    const Case cases[] = {
        {"{", Kind::parse, "WARN", "Error parsing therapy configuration: 101:[json.exception.parse_error.101]"},
        {std::string(258, '[') + std::string(258, ']'), Kind::parse, "WARN",
         "Error parsing therapy configuration: 101:[json.exception.parse_error.101] parse error at byte 258: "
         "document nests deeper than 257 levels"},
        {"{}", Kind::checksum, "ERROR", "invalid checksum"},
        {wrongChecksum.dump(), Kind::checksum, "ERROR", "invalid checksum"},
        {reenveloped([](json&) {}, "zelvo::config::Other", 2), Kind::type, "WARN", "Invalid Type"},
        {reenveloped([](json&) {}, zelvoType, 3), Kind::version, "WARN", "Invalid version"},
        {reenveloped([](json& content) { content["device"].erase("offlineMode"); }, zelvoType, 2), Kind::format,
         "WARN", "Invalid format in therapy configuration: "},
        {reenveloped([](json& content) { content["deviceProductType"] = 7; }, zelvoType, 2), Kind::productType,
         "WARN", "InvalidProductType: 7"},
        // Older content whose own version is no number.
        {olderWithVersion("two"), Kind::values, "WARN",
         "Invalid values in therapy configuration: 302:[json.exception.type_error.302]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        // IPAP 14 and type 2 make a configuration unlike the saved document, so any partial load
        // would differ from before.
        TherapyConfiguration configuration(TherapyConfigurationContext{2});
        configuration.ipap().setValue(14.0f);
        const TherapyConfiguration before(configuration);
        const auto refusal = load(configuration, c.text);
        ASSERT_TRUE(refusal.has_value());
        EXPECT_EQ(refusal->kind(), c.kind);
        // Checksum refusals report at ERROR, every other kind here at WARN.
        EXPECT_STREQ(refusal->level(), c.level);
        // rfind from position 0 can only match at the start, so this checks that the line begins
        // with lineStart.
        EXPECT_EQ(lineOf(*refusal).rfind(c.lineStart, 0), 0u) << lineOf(*refusal);
        EXPECT_TRUE(configuration == before);
        EXPECT_EQ(configuration.deviceProductType(), 2u);
    }
}

// Stands for a configuration whose change throws what it is given.
template <typename Error>
struct ThrowingChanger {
    // Thrown as a copy on every call to change; the work passed in is never run.
    Error error;
    template <typename Work>
    void change(Work&&)
    {
        throw error;
    }
};

TEST(DocumentTextLoad, WhatTheChangeThrows)
{
    const std::string saved = savedDocument();
    ThrowingChanger<int> notAnException{7};
    // An int is no std::exception, so the refusal comes back as kind unknown.
    const auto unknown = zelvo::config::loadDocumentText(notAnException, saved.data(), saved.size());
    ASSERT_TRUE(unknown.has_value());
    EXPECT_EQ(unknown->kind(), Kind::unknown);
    EXPECT_EQ(lineOf(*unknown), "Unknown execption");

    // A shortage is no refusal of the document.
    ThrowingChanger<std::bad_alloc> shortage{};
    // The exception reaches the caller unchanged.
    EXPECT_THROW(zelvo::config::loadDocumentText(shortage, saved.data(), saved.size()), std::bad_alloc);
}

} // namespace
