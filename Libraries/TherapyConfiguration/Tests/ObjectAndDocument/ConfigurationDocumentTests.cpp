/*
 * Tests the JSON document of a therapy configuration: serialize writes an envelope whose data
 * holds a type, a version and the content, and from_json and loadAndUpgrade read it back through
 * the envelope checks, the upgrade of versions 0 and 1 and of the older layout, the product type
 * checks and each field's conversion. Helpers build documents from a default configuration with an
 * edit and a chosen version, read them into records and compare records bit by bit. LogCapture
 * collects the reader's lines, so the tests also fix which refusals write a line and which stay
 * quiet.
 */
#include "TherapyConfiguration/ZelvoTherapyConfiguration.h"
#include "TherapyConfiguration/ZelvoTherapyConfigurationJson.h"

#include "ProductTypeContext.h"
#include "TestSupport/LogCapture.h"
#include "Utilities/JsonValue.h"
#include "Utilities/SecureJsonObject.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <regex>
#include <string>
#include <typeinfo>
#include <vector>

using zelvo::config::InvalidDeviceProductType;
using zelvo::config::TherapyConfiguration;
using zelvo::config::TherapyConfigurationContext;
using zelvo::config::TherapyConfigurationValues;
using Envelope = utils::SecureJsonObject;
using utils::json;

namespace {

using objecttest::productType;

// The type name each written document carries and that documentWith stamps on its envelope.
constexpr char documentType[] = "zelvo::config::TherapyConfiguration";

json contentOf(const TherapyConfigurationValues& values)
{
    json document;
    zelvo::config::to_json(document, values);
    // to_json writes the full envelope; only the content is kept, so callers can edit it and wrap
    // it again.
    return document.at("data").at("content");
}

// A correctly checksummed document whose content is that of a default
// configuration, edited by the caller and stored as the given version.
json documentWith(const std::function<void(json&)>& edit, std::uint32_t version = 2)
{
    // Starts from the values of a default configuration of product type 2, so every key is present
    // before the edit.
    json content = contentOf(TherapyConfiguration(productType(2)).therapyConfigurationValues());
    edit(content);
    json document;
    // The envelope is built after the edit, so its checksum covers the edited data and only the
    // edit itself can be refused.
    Envelope(documentType, version, content) >> document;
    return document;
}

// The older layout: the data is the content itself.
json olderDocument(const json& content)
{
    // Here the checksum covers the content directly, with no type, version or inner content level.
    return json{{"checksum", utils::json_sha256(content)}, {"data", content}};
}

// A record with a value of every kind that differs from the defaults.
TherapyConfigurationValues assortedValues()
{
    TherapyConfigurationValues values;
    values.deviceProductType = 3;
    values.device.activeProgram = 2;
    values.device.audioLevelAlarm = -7;
    values.device.bluetoothEnabled = true;
    values.device.pressureUnit = static_cast<PressureUnit>(2);
    values.device.o2CellControl = static_cast<zelvo::StatusControl>(-5);
    values.device.reminderMaintenanceInterval = std::numeric_limits<int>::min();
    // Eight floats including negative zero, FLT_MAX, the subnormal FLT_MIN / 4 and values with no
    // exact decimal form; only a bit-exact round trip keeps each of them.
    const float floats[] = {0.2f, -1.0f, -0.0f, FLT_MAX, FLT_MIN / 4.0f, 1.0f / 3.0f, 1e-30f, 123456.789f};
    // With four programs, floats[i], floats[i + 4] and floats[(i + 2) % 8] stay within the eight
    // entries; program 0 gets 0.2, the subnormal and negative zero.
    for (std::size_t i = 0; i < values.programs.size(); ++i) {
        auto& program = values.programs[i];
        program.alarmLimitApnea = floats[i];
        program.ti = floats[i + 4];
        program.epapMax = floats[(i + 2) % 8];
        program.epapMin = 0.1f * static_cast<float>(i);
        program.programEnabled = i % 2 == 0;
        // Programs[3] gets a non-ASCII name with quotes, which must be escaped and read back; the
        // others are named P1 to P3.
        program.programName = i == 3 ? std::string("\xc3\xa9t\xc3\xa9 \"q\"") : "P" + std::to_string(i + 1);
        program.therapyMode = static_cast<zelvo::TherapyMode>(static_cast<int>(i) + 10);
        // Raw record values, not fitted to any range: mode codes 10 to 13 and brightness -1, 999,
        // 1999 and 2999.
        program.displayBrightness = static_cast<int>(i) * 1000 - 1;
    }
    return values;
}

// Field by field, floats by their bits.
void expectSameBits(const TherapyConfigurationValues& expected, const TherapyConfigurationValues& actual)
{
    EXPECT_EQ(expected.deviceProductType, actual.deviceProductType);
#define EXPECT_SAME_FIELD(record, id)                                                                                 \
    if constexpr (std::is_same_v<decltype(expected.record.id), float>) {                                              \
        EXPECT_EQ(0, std::memcmp(&expected.record.id, &actual.record.id, sizeof(float))) << #id;                      \
    } else {                                                                                                          \
        EXPECT_TRUE(expected.record.id == actual.record.id) << #id;                                                   \
    }
#define EXPECT_SAME_DEVICE(id, Name, Type) EXPECT_SAME_FIELD(device, id)
// Expands with i, the loop variable declared below it.
#define EXPECT_SAME_PROGRAM(id, Name, Type) EXPECT_SAME_FIELD(programs[i], id)
    ZELVO_THERAPY_PARAMETERS(EXPECT_SAME_DEVICE, ZELVO_PARAMETER_IGNORE)
    for (std::size_t i = 0; i < expected.programs.size(); ++i) {
        ZELVO_THERAPY_PARAMETERS(ZELVO_PARAMETER_IGNORE, EXPECT_SAME_PROGRAM)
    }
#undef EXPECT_SAME_DEVICE
#undef EXPECT_SAME_PROGRAM
#undef EXPECT_SAME_FIELD
}

TherapyConfigurationValues read(const json& document)
{
    // from_json fills a default record; what a refused read leaves in it is tested further down.
    TherapyConfigurationValues values;
    zelvo::config::from_json(document, values);
    return values;
}

// A WARN line of the document reader with its fixed line number. Outside an
// export the function field is the writer's own; a host sees the export's
// (the export tests hold that).
bool hasLine(const testsupport::LogCapture& capture, unsigned line, const std::string& message)
{
    // Matches a line that starts with WARN|, names ZelvoTherapyConfigurationJson and ends with
    // :line|message; the size check comes first so compare never starts before the text.
    const std::string tail = ":" + std::to_string(line) + "|" + message;
    for (const auto& text : capture.all()) {
        if (text.rfind("WARN|", 0) == 0 && text.find("ZelvoTherapyConfigurationJson") != std::string::npos &&
            text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0) {
            return true;
        }
    }
    return false;
}

std::size_t warnings(const testsupport::LogCapture& capture)
{
    std::size_t count = 0;
    for (const auto& text : capture.all()) {
        // Only WARN lines count, so lines of other levels are left out.
        count += testsupport::LogCapture::level(text) == "WARN" ? 1 : 0;
    }
    return count;
}

} // namespace

TEST(ConfigurationDocument, DefaultDocumentHasTheEnvelopeAndEveryValueByKind)
{
    const TherapyConfiguration configuration(productType(2));
    const json document = zelvo::config::serialize(configuration);

    ASSERT_TRUE(document.is_object());
    // Three members at the top: envelope version 1, data, and a checksum that is the SHA-256 of
    // data.
    EXPECT_EQ(3u, document.size());
    EXPECT_TRUE(document.at("version").is_number_unsigned());
    EXPECT_EQ(1u, document.at("version").get<unsigned>());
    EXPECT_EQ(utils::json_sha256(document.at("data")), document.at("checksum").get<std::string>());
    const json& data = document.at("data");
    // data holds the type, content version 2 and the content; the content holds the product type,
    // 19 device values and four programs.
    EXPECT_EQ(3u, data.size());
    EXPECT_EQ(documentType, data.at("type").get<std::string>());
    EXPECT_TRUE(data.at("version").is_number_unsigned());
    EXPECT_EQ(2u, data.at("version").get<unsigned>());

    const json& content = data.at("content");
    EXPECT_EQ(3u, content.size());
    EXPECT_TRUE(content.at("deviceProductType").is_number_unsigned());
    EXPECT_EQ(2u, content.at("deviceProductType").get<unsigned>());
    const json& device = content.at("device");
    ASSERT_EQ(19u, device.size());
    const json& programs = content.at("programs");
    ASSERT_TRUE(programs.is_array());
    ASSERT_EQ(4u, programs.size());

    // Every key by the kind of its field: ints and codes signed, floats as
    // floating numbers, flags as booleans, the name as text.
    const auto kindOf = [](const json& value) -> std::string {
        // Integers held as unsigned count apart from signed ones, so a nonnegative int written as
        // unsigned would fail here.
        if (value.is_number_integer() && !value.is_number_unsigned()) {
            return "signed";
        }
        if (value.is_number_float()) {
            return "float";
        }
        return value.type_name();
    };
    // Maps the type spelled in the parameter list, such as float or std::string, to the kind its
    // key must hold; every other type, codes included, must be signed.
    const auto expectedKind = [](const std::string& type) -> std::string {
        if (type == "float") {
            return "float";
        }
        if (type == "bool") {
            return "boolean";
        }
        if (type == "std::string") {
            return "string";
        }
        return "signed";
    };
#define EXPECT_DEVICE_KIND(id, Name, Type) EXPECT_EQ(expectedKind(#Type), kindOf(device.at(#id))) << #id;
#define EXPECT_PROGRAM_KIND(id, Name, Type) EXPECT_EQ(expectedKind(#Type), kindOf(program.at(#id))) << #id;
    ZELVO_THERAPY_PARAMETERS(EXPECT_DEVICE_KIND, ZELVO_PARAMETER_IGNORE)
    for (const json& program : programs) {
        // Each program holds exactly 60 keys.
        ASSERT_EQ(60u, program.size());
        ZELVO_THERAPY_PARAMETERS(ZELVO_PARAMETER_IGNORE, EXPECT_PROGRAM_KIND)
    }
#undef EXPECT_DEVICE_KIND
#undef EXPECT_PROGRAM_KIND

    // The values are those of the configuration, taken whether or not a
    // parameter is available; only program 1 is enabled by default.
    EXPECT_EQ(1, device.at("activeProgram").get<int>());
    EXPECT_EQ(1, device.at("o2CellControl").get<int>());
    EXPECT_EQ(1, device.at("pressureUnit").get<int>());
    EXPECT_EQ(-1, device.at("reminderFilterChangeInterval").get<int>());
    EXPECT_TRUE(programs[0].at("programEnabled").get<bool>());
    for (std::size_t i = 1; i < 4; ++i) {
        EXPECT_FALSE(programs[i].at("programEnabled").get<bool>());
    }
    const auto values = configuration.therapyConfigurationValues();
    // ti goes out as the double of the float, so converting the float gives the same number.
    EXPECT_EQ(static_cast<double>(values.programs[2].ti), programs[2].at("ti").get<double>());
    EXPECT_EQ(values.programs[3].programName, programs[3].at("programName").get<std::string>());

    // Members in byte order of their keys; the same configuration gives the
    // same document.
    const std::string text = document.dump();
    // "checksum" sorts before "data" and "version", so it opens the text.
    EXPECT_EQ(0u, text.find("{\"checksum\":"));
    EXPECT_LT(text.find("\"content\""), text.find("\"type\""));
    EXPECT_LT(text.find("\"o2CellControl\""), text.find("\"offlineMode\""));
    EXPECT_LT(text.find("\"programEnabled\""), text.find("\"programName\""));
    EXPECT_LT(text.find("\"ti\""), text.find("\"tiMax\""));
    // Keys compare byte by byte: tiMax before tiMin, and a key before any longer key it starts, as
    // alarmLimitVolumeLow before its MpvvEnabled form.
    EXPECT_LT(text.find("\"tiMax\""), text.find("\"tiMin\""));
    EXPECT_LT(text.find("\"alarmLimitVolumeLow\""), text.find("\"alarmLimitVolumeLowMpvvEnabled\""));
    // Serializing twice gives equal documents.
    EXPECT_EQ(document, zelvo::config::serialize(configuration));
}

TEST(ConfigurationDocument, ProductTypeAndNumberForms)
{
    const json variant = zelvo::config::serialize(TherapyConfiguration(productType(3)));
    EXPECT_EQ(3u, variant.at("data").at("content").at("deviceProductType").get<unsigned>());
    EXPECT_EQ(documentType, variant.at("data").at("type").get<std::string>());
    EXPECT_EQ(2u, variant.at("data").at("version").get<unsigned>());

    // A code that documents may not carry is written all the same.
    TherapyConfiguration odd(productType(2));
    // serialize writes the code as held, with no check.
    odd.setDeviceProductType(7);
    EXPECT_EQ(7u, zelvo::config::serialize(odd).at("data").at("content").at("deviceProductType").get<unsigned>());

    // Floats are written as their exact doubles; integral ones with ".0".
    TherapyConfigurationValues values;
    values.programs[0].ti = 0.2f;
    values.programs[0].alarmLimitApnea = -1.0f;
    values.device.pressureUnit = static_cast<PressureUnit>(2);
    // The record is default apart from the three values set, so cpap, programName and vtcEnabled
    // show their defaults 0.0, empty and false.
    const std::string text = contentOf(values).dump();
    // 0.2f has no exact binary form; its exact double prints as 0.20000000298023224.
    EXPECT_NE(std::string::npos, text.find("\"ti\":0.20000000298023224"));
    EXPECT_NE(std::string::npos, text.find("\"alarmLimitApnea\":-1.0"));
    EXPECT_NE(std::string::npos, text.find("\"cpap\":0.0"));
    EXPECT_NE(std::string::npos, text.find("\"pressureUnit\":2"));
    EXPECT_NE(std::string::npos, text.find("\"programName\":\"\""));
    EXPECT_NE(std::string::npos, text.find("\"vtcEnabled\":false"));
}

TEST(ConfigurationDocument, RoundTripThroughTextIsBitExact)
{
    const TherapyConfigurationValues written = assortedValues();
    json document;
    zelvo::config::to_json(document, written);

    // Compact, one element per line and re-indented texts all load alike.
    for (const int indent : {-1, 0, 4}) {
        SCOPED_TRACE(indent);
        const json parsed = json::parse(document.dump(indent));
        expectSameBits(written, read(parsed));
    }
}

TEST(ConfigurationDocument, LoadingACurrentDocumentAppliesItQuietly)
{
    TherapyConfiguration source(productType(2));
    // The setters below work on the program chosen by viewProgram(1); activeProgram 2 then differs
    // from the default 1.
    source.viewProgram(1);
    ASSERT_TRUE(source.programEnabled().setValue(true));
    ASSERT_TRUE(source.programName().setValue("Night"));
    ASSERT_TRUE(source.activeProgram().setValue(2));
    source.viewActiveProgram();
    // Dumped with indent 2 and parsed again, so the document loaded has gone through text.
    const json document = json::parse(zelvo::config::serialize(source).dump(2));

    TherapyConfiguration target(productType(2));
    testsupport::LogCapture capture;
    // false because a current document needs no upgrade; the last argument true allows a document
    // of another product type, as the product type tests below show.
    EXPECT_FALSE(zelvo::config::loadAndUpgrade(target, document, true));
    EXPECT_TRUE(capture.all().empty());
    EXPECT_TRUE(target == source);
    EXPECT_EQ(zelvo::config::serialize(source), zelvo::config::serialize(target));
    EXPECT_EQ("Night", target.programName().value());
    // The load leaves no rule scope open.
    EXPECT_EQ(0u, target.openRuleScopes());
}

TEST(ConfigurationDocument, Version1IsReadLikeVersion2AndReportedAsUpgraded)
{
    TherapyConfiguration target(productType(2));
    const json document = documentWith([](json& content) { content["device"]["audioLevelAlarm"] = 3; }, 1);
    // true reports the upgrade from version 1, and audioLevelAlarm 3 shows the content was read as
    // for version 2.
    EXPECT_TRUE(zelvo::config::loadAndUpgrade(target, document, true));
    EXPECT_EQ(3, target.audioLevelAlarm().value());
}

TEST(ConfigurationDocument, Version0GetsBackgroundPictureAndCO2Limits)
{
    const auto strip = [](json& content) {
        content["device"].erase("guiBackgroundPicture");
        for (json& program : content["programs"]) {
            program.erase("alarmLimitCO2High");
            program.erase("alarmLimitCO2Low");
        }
    };
    const auto overwrite = [](json& content) {
        content["device"]["guiBackgroundPicture"] = 3;
        for (json& program : content["programs"]) {
            program["alarmLimitCO2High"] = 50.0;
            program["alarmLimitCO2Low"] = 20.0;
        }
    };
    // Whether version 0 content lacks the three keys or holds other values, reading gives
    // background picture 0 and both CO2 limits -1, so the upgrade writes them over anything
    // present.
    for (const auto& edit : {std::function<void(json&)>(strip), std::function<void(json&)>(overwrite)}) {
        const json document = documentWith(edit, 0);
        const json before = document;
        const TherapyConfigurationValues values = read(document);
        EXPECT_EQ(0, zelvo::code(values.device.guiBackgroundPicture));
        for (const auto& program : values.programs) {
            EXPECT_EQ(-1.0f, program.alarmLimitCO2High);
            EXPECT_EQ(-1.0f, program.alarmLimitCO2Low);
        }
        TherapyConfiguration target(productType(2));
        EXPECT_TRUE(zelvo::config::loadAndUpgrade(target, document, true));
        // The upgrade leaves the given document as it was.
        EXPECT_EQ(before, document);
    }
}

TEST(ConfigurationDocument, OlderEnvelopeIsUpgradedAndLoggedWhole)
{
    json content = contentOf(TherapyConfiguration(productType(2)).therapyConfigurationValues());
    content["device"]["audioLevelAlarm"] = 4;
    content["programs"][0]["programName"] = "\xc3\xa9t\xc3\xa9";
    const json document = olderDocument(content);

    TherapyConfiguration target(productType(2));
    testsupport::LogCapture capture;
    // Content of the older layout without its own version is read as version 0, which sets the CO2
    // high limit of programs[1] to -1; the load answers false and writes one line.
    EXPECT_FALSE(zelvo::config::loadAndUpgrade(target, document, true));
    EXPECT_EQ(4, target.audioLevelAlarm().value());
    EXPECT_EQ(-1.0f, target.therapyConfigurationValues().programs[1].alarmLimitCO2High);
    ASSERT_EQ(1u, capture.all().size());
    // The whole document, two-space indent, non-ASCII unescaped; a host
    // reads one line per call, so each line break with its indent is one
    // blank.
    const std::string written = std::regex_replace(document.dump(2), std::regex("\n *"), " ");
    EXPECT_TRUE(hasLine(capture, 137, "Invalid json or unexpected: " + written));
    EXPECT_NE(std::string::npos, capture.all()[0].find("\xc3\xa9t\xc3\xa9"));

    // Content that carries a numeric version answers by it, without a line.
    for (const auto& [version, upgraded] : {std::pair<int, bool>{1, true}, {2, false}}) {
        content["version"] = version;
        capture.clear();
        // Version 1 answers true and version 2 false.
        EXPECT_EQ(upgraded, zelvo::config::loadAndUpgrade(target, olderDocument(content), true));
        EXPECT_TRUE(capture.all().empty());
    }
}

TEST(ConfigurationDocument, UnreadableVersionOfOlderEnvelopeChangesNothing)
{
    json content = contentOf(TherapyConfiguration(productType(2)).therapyConfigurationValues());
    content["device"]["audioLevelAlarm"] = 4;
    content["version"] = "two";
    TherapyConfiguration target(productType(2));
    const TherapyConfiguration before(target);
    // The type_error of the version read reaches the caller as it is, not as InvalidFormat, and
    // the target, its audioLevelAlarm 2 included, stays as before.
    EXPECT_THROW(zelvo::config::loadAndUpgrade(target, olderDocument(content), true), json::type_error);
    EXPECT_TRUE(target == before);
    EXPECT_EQ(2, target.audioLevelAlarm().value());
    EXPECT_EQ(0u, target.openRuleScopes());
}

TEST(ConfigurationDocument, AcceptedProductTypesAndTheirConversions)
{
    const std::vector<std::pair<json, DeviceProductType>> cases = {
        {0, 0}, {1, 1}, {3, 3}, {11, 11}, {12, 12}, {true, 1}, {2.9, 2}, {4294967298LL, 2}};
    for (const auto& [stored, expected] : cases) {
        SCOPED_TRACE(stored.dump());
        // C++17 lambdas cannot capture a structured binding; a capture under
        // its own name would shadow it (clang 19's -Wshadow).
        const json document = documentWith([&value = stored](json& content) { content["deviceProductType"] = value; });
        EXPECT_EQ(expected, read(document).deviceProductType);
    }
}

TEST(ConfigurationDocument, RefusedProductTypesAreLoggedAndCarried)
{
    const std::vector<std::pair<json, DeviceProductType>> cases = {
        {4, 4}, {10, 10}, {13, 13}, {-1, 4294967295u}, {4294967295u, 4294967295u}};
    for (const auto& [stored, expected] : cases) {
        SCOPED_TRACE(stored.dump());
        // The product type is read first: a missing device does not matter.
        const json document = documentWith([&value = stored](json& content) {
            content["deviceProductType"] = value;
            content.erase("device");
        });
        TherapyConfiguration target(productType(2));
        const TherapyConfiguration before(target);
        testsupport::LogCapture capture;
        try {
            // false forbids adopting another type; the refusal writes exactly one line and changes
            // nothing.
            zelvo::config::loadAndUpgrade(target, document, false);
            ADD_FAILURE() << "accepted";
        } catch (const InvalidDeviceProductType& error) {
            EXPECT_EQ(expected, error.deviceProductType);
        }
        ASSERT_EQ(1u, capture.all().size());
        EXPECT_TRUE(hasLine(capture, 76, "product type not found"));
        EXPECT_TRUE(target == before);
    }
}

TEST(ConfigurationDocument, OtherProductTypeIsRefusedUnlessAdopted)
{
    const json document = documentWith([](json& content) {
        content["deviceProductType"] = 3;
        content["device"]["audioLevelAlarm"] = 4;
    });
    TherapyConfiguration target(productType(2));
    const TherapyConfiguration before(target);
    {
        testsupport::LogCapture capture;
        try {
            // With false the type 3 document is refused and its line shows both codes; with true
            // below it is adopted with its values.
            zelvo::config::loadAndUpgrade(target, document, false);
            ADD_FAILURE() << "accepted";
        } catch (const InvalidDeviceProductType& error) {
            EXPECT_EQ(3u, error.deviceProductType);
        }
        ASSERT_EQ(1u, capture.all().size());
        EXPECT_TRUE(hasLine(capture, 122, "invalid DPT, from json: 3, from config: 2"));
        EXPECT_TRUE(target == before);
    }
    // Adopting answers false, as for any current document.
    EXPECT_FALSE(zelvo::config::loadAndUpgrade(target, document, true));
    EXPECT_EQ(3u, target.deviceProductType());
    EXPECT_EQ(4, target.audioLevelAlarm().value());
    EXPECT_EQ(0u, target.openRuleScopes());
}

TEST(ConfigurationDocument, EnvelopeRefusalsPassUnchanged)
{
    const json good = documentWith([](json&) {});
    json badChecksum = good;
    badChecksum["data"]["content"]["device"]["audioLevelAlarm"] = 4;
    json otherType;
    Envelope("zelvo::config::Other", 2, good.at("data").at("content")) >> otherType;
    json missingData = good;
    missingData.erase("data");

    TherapyConfiguration target(productType(2));
    const TherapyConfiguration before(target);
    testsupport::LogCapture capture;
    // Envelope faults throw the envelope's own exceptions, without a line: an array or missing
    // data is InvalidFormat, an edited content IntegrityException, another type InvalidType and
    // version 3 InvalidVersion.
    EXPECT_THROW(zelvo::config::loadAndUpgrade(target, json::array(), true), Envelope::InvalidFormat);
    EXPECT_THROW(zelvo::config::loadAndUpgrade(target, missingData, true), Envelope::InvalidFormat);
    EXPECT_THROW(zelvo::config::loadAndUpgrade(target, badChecksum, true), Envelope::IntegrityException);
    EXPECT_THROW(zelvo::config::loadAndUpgrade(target, otherType, true), Envelope::InvalidType);
    EXPECT_THROW(zelvo::config::loadAndUpgrade(target, documentWith([](json&) {}, 3), true), Envelope::InvalidVersion);
    EXPECT_TRUE(capture.all().empty());
    EXPECT_TRUE(target == before);
}

// The export verifies the checksum once and loads the verified document: it
// loads, upgrades and refuses as the document itself does.
TEST(ConfigurationDocument, VerifiedDocumentLoadsAsTheDocument)
{
    json otherType;
    Envelope("zelvo::config::Other", 2, documentWith([](json&) {}).at("data").at("content")) >> otherType;
    json badValue = documentWith([](json& content) { content["device"]["audioLevelAlarm"] = "loud"; });
    // A current, a version 1 and a version 0 document, then ones refused for version 3, another
    // type and a text value; all carry a valid checksum, so VerifiedJson::of accepts each.
    const std::vector<json> documents = {
        documentWith([](json& content) { content["device"]["audioLevelAlarm"] = 4; }),
        documentWith([](json& content) { content["device"]["audioLevelAlarm"] = 3; }, 1),
        documentWith([](json&) {}, 0),
        documentWith([](json&) {}, 3),
        otherType,
        badValue,
    };
    // What a load gave (its answer or the exception it threw) and the
    // configuration after it.
    const auto outcome = [](const auto& load) {
        TherapyConfiguration target(productType(2));
        std::string result;
        try {
            result = load(target) ? "upgraded" : "loaded";
        } catch (const std::exception& error) {
            // A refusal is recorded by exception type and message, so both paths must throw the
            // same exception.
            result = typeid(error).name() + std::string(": ") + error.what();
        }
        // The serialized target is added, so both paths must also leave the same configuration.
        return result + "\n" + zelvo::config::serialize(target).dump();
    };
    for (const json& document : documents) {
        const utils::JsonValue value = utils::JsonValue::from(document);
        // loadVerified loads from the verified document, loadValue from the plain value.
        const std::optional<utils::VerifiedJson> verified = utils::VerifiedJson::of(value);
        ASSERT_TRUE(verified) << document.dump();
        const auto loadVerified = [&](TherapyConfiguration& target) {
            return zelvo::config::loadAndUpgrade(target, *verified, true);
        };
        const auto loadValue = [&](TherapyConfiguration& target) {
            return zelvo::config::loadAndUpgrade(target, value, true);
        };
        EXPECT_EQ(outcome(loadVerified), outcome(loadValue)) << document.dump();
    }
}

TEST(ConfigurationDocument, UnreadableContentIsAFormatErrorAndChangesNothing)
{
    struct Case {
        const char* what;
        std::function<void(json&)> edit;
        const char* textPart;
    };
    const std::vector<Case> cases = {
        {"missing key", [](json& c) { c["device"].erase("activeProgram"); }, "'activeProgram'"},
        {"missing program key", [](json& c) { c["programs"][3].erase("vtcEnabled"); }, "'vtcEnabled'"},
        {"three programs", [](json& c) { c["programs"].erase(3); }, "array index 3"},
        {"device not an object", [](json& c) { c["device"] = json::array(); }, "type_error"},
        {"programs not an array", [](json& c) { c["programs"] = json::object(); }, "type_error"},
        {"flag holding 1", [](json& c) { c["device"]["offlineMode"] = 1; }, "boolean"},
        {"code holding true", [](json& c) { c["programs"][0]["therapyMode"] = true; }, "type must be number"},
        {"int holding text", [](json& c) { c["device"]["audioLevelAlarm"] = "2"; }, "type must be number"},
        {"float holding null", [](json& c) { c["programs"][1]["ti"] = nullptr; }, "type must be number"},
        {"name holding a number", [](json& c) { c["programs"][0]["programName"] = 5; }, "type must be string"},
        {"product type missing", [](json& c) { c.erase("deviceProductType"); }, "'deviceProductType'"},
        // Numbers the field cannot hold are refused instead of converted.
        {"int beyond 32 bits", [](json& c) { c["device"]["audioLevelAlarm"] = 3e9; }, "audioLevelAlarm"},
        {"code beyond 32 bits", [](json& c) { c["programs"][0]["hoseSystem"] = -3e9; }, "hoseSystem"},
        {"float beyond float", [](json& c) { c["programs"][0]["ti"] = 1e300; }, "ti"},
        {"negative product type", [](json& c) { c["deviceProductType"] = -1.5; }, "deviceProductType"},
        {"huge product type", [](json& c) { c["deviceProductType"] = 5e9; }, "deviceProductType"},
    };
    // One target serves every case, so each case also shows that no earlier refusal left anything
    // behind.
    TherapyConfiguration target(productType(2));
    const TherapyConfiguration before(target);
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        testsupport::LogCapture capture;
        try {
            zelvo::config::loadAndUpgrade(target, documentWith(entry.edit), true);
            ADD_FAILURE() << "accepted";
        } catch (const Envelope::InvalidFormat& error) {
            // The message names the offending key, index or type.
            EXPECT_NE(std::string::npos, std::string(error.what()).find(entry.textPart)) << error.what();
        }
        // (A null value makes the checksum log a line of its own.)
        EXPECT_EQ(0u, warnings(capture));
        EXPECT_TRUE(target == before);
    }
}

TEST(ConfigurationDocument, LenientConversionsAndIgnoredMembers)
{
    // None of these is refused: numbers and booleans convert, and the extra members and the fifth
    // program are skipped.
    const json document = documentWith([](json& c) {
        c["programs"][0]["ti"] = 1;                     // integer into a float
        c["programs"][0]["cpap"] = true;                // boolean into a float
        c["device"]["audioLevelAlarm"] = 2.7;           // cut toward zero
        c["device"]["audioLevelAlarmExpert"] = true;    // boolean into an int
        c["device"]["reminderFilterChangeInterval"] = 4294967298LL; // low 32 bits
        c["programs"][1]["therapyMode"] = -2.9;         // code cut toward zero
        c["programs"].push_back(json::object());        // a fifth program
        c["extra"] = 1;
        c["device"]["extra"] = json::array();
        c["programs"][2]["extra"] = nullptr;
    });
    const TherapyConfigurationValues values = read(document);
    EXPECT_EQ(1.0f, values.programs[0].ti);
    EXPECT_EQ(1.0f, values.programs[0].cpap);
    EXPECT_EQ(2, values.device.audioLevelAlarm);
    EXPECT_EQ(1, values.device.audioLevelAlarmExpert);
    // 4294967298 is 2^32 + 2, so its low 32 bits give 2; -2.9 cut toward zero gives code -2.
    EXPECT_EQ(2, values.device.reminderFilterChangeInterval);
    EXPECT_EQ(-2, zelvo::code(values.programs[1].therapyMode));
}

TEST(ConfigurationDocument, ProductTypeMismatchLineWritesBothCodesSigned)
{
    // A configuration may hold any code; the line shows it as a signed number.
    TherapyConfiguration target(productType(2));
    target.setDeviceProductType(4294967295u);
    testsupport::LogCapture capture;
    // The document's product type 2 differs from the target's, and false refuses adopting it.
    EXPECT_THROW(zelvo::config::loadAndUpgrade(target, documentWith([](json&) {}), false), InvalidDeviceProductType);
    ASSERT_EQ(1u, capture.all().size());
    // 4294967295 is written as -1, the signed view of the same 32 bits.
    EXPECT_TRUE(hasLine(capture, 122, "invalid DPT, from json: 2, from config: -1"));
    // The refusal leaves the code in the target.
    EXPECT_EQ(4294967295u, target.deviceProductType());
}

TEST(ConfigurationDocument, FailedReadKeepsWhatWasReadBeforeTheFailure)
{
    const json document = documentWith([](json& content) {
        content["deviceProductType"] = 3;
        content["device"]["audioLevelAlarm"] = 4;
        content["programs"][2]["displayBrightness"] = 30;
        content["programs"][2].erase("vtcEnabled");
        content["programs"][3]["displayBrightness"] = 40;
    });
    TherapyConfigurationValues values;
    // from_json writes each field as it reads it, so the refusal at programs[2]'s missing
    // vtcEnabled keeps the product type, the device values and programs[2]'s brightness 30, read
    // before it, while programs[3] keeps its default 0.
    EXPECT_THROW(zelvo::config::from_json(document, values), Envelope::InvalidFormat);
    EXPECT_EQ(3u, values.deviceProductType);
    EXPECT_EQ(4, values.device.audioLevelAlarm);
    EXPECT_EQ(30, values.programs[2].displayBrightness);
    EXPECT_EQ(0, values.programs[3].displayBrightness);
}

// The document as the export reads it, from text: what each refusal says,
// word for word as the JSON library says it, and the same through the JSON
// library's value.
TEST(ConfigurationDocument, RefusalsFromTextSayWhatTheJsonLibrarySays)
{
    struct Case {
        const char* what;
        std::function<void(json&)> edit;
        std::uint32_t version;
        const char* message;
    };
    // Every refusal is an InvalidFormat whose message is the JSON library's own text, or the
    // reader's for numbers that do not fit the field.
    const std::vector<Case> cases = {
        {"version 0 programs an object", [](json& c) { c["programs"] = json::object(); }, 0,
         "[json.exception.type_error.305] cannot use operator[] with a numeric argument with object"},
        {"version 0 content an array", [](json& c) { c = json::array(); }, 0,
         "[json.exception.type_error.305] cannot use operator[] with a string argument with array"},
        {"version 0 device a number", [](json& c) { c["device"] = 5; }, 0,
         "[json.exception.type_error.305] cannot use operator[] with a string argument with number"},
        {"version 0 program a text", [](json& c) { c["programs"][2] = "p"; }, 0,
         "[json.exception.type_error.305] cannot use operator[] with a string argument with string"},
        // Made by the upgrade: nulls become what it writes into.
        {"version 0 content null", [](json& c) { c = nullptr; }, 0,
         "[json.exception.out_of_range.403] key 'deviceProductType' not found"},
        {"version 0 programs null", [](json& c) { c["programs"] = nullptr; }, 0,
         "[json.exception.out_of_range.403] key 'alarmLimitApnea' not found"},
        {"version 0 three programs", [](json& c) { c["programs"].erase(3); }, 0,
         "[json.exception.out_of_range.403] key 'alarmLimitApnea' not found"},
        {"three programs", [](json& c) { c["programs"].erase(3); }, 2,
         "[json.exception.out_of_range.401] array index 3 is out of range"},
        {"missing ipap", [](json& c) { c["programs"][1].erase("ipap"); }, 2,
         "[json.exception.out_of_range.403] key 'ipap' not found"},
        {"device an array", [](json& c) { c["device"] = json::array(); }, 2,
         "[json.exception.type_error.304] cannot use at() with array"},
        {"programs an object", [](json& c) { c["programs"] = json::object(); }, 1,
         "[json.exception.type_error.304] cannot use at() with object"},
        {"content a number", [](json& c) { c = 1; }, 2, "[json.exception.type_error.304] cannot use at() with number"},
        {"int holding text", [](json& c) { c["device"]["activeProgram"] = "1"; }, 2,
         "[json.exception.type_error.302] type must be number, but is string"},
        {"code holding true", [](json& c) { c["programs"][0]["therapyMode"] = true; }, 2,
         "[json.exception.type_error.302] type must be number, but is boolean"},
        {"float holding an object", [](json& c) { c["programs"][3]["ti"] = json::object(); }, 2,
         "[json.exception.type_error.302] type must be number, but is object"},
        {"flag holding 1", [](json& c) { c["device"]["offlineMode"] = 1; }, 2,
         "[json.exception.type_error.302] type must be boolean, but is number"},
        {"name holding null", [](json& c) { c["programs"][0]["programName"] = nullptr; }, 2,
         "[json.exception.type_error.302] type must be string, but is null"},
        {"float beyond float", [](json& c) { c["programs"][0]["ti"] = 1e300; }, 2,
         "number does not fit the field 'ti': 1e+300"},
        {"int beyond 32 bits", [](json& c) { c["device"]["audioLevelAlarm"] = -3e9; }, 2,
         "number does not fit the field 'audioLevelAlarm': -3000000000.0"},
        {"negative product type", [](json& c) { c["deviceProductType"] = -1.5; }, 2,
         "number does not fit the field 'deviceProductType': -1.5"},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.what);
        // Version 0 content fails at operator[] in the upgrade (type_error 305) or, where a null
        // became an object, at a missing key; later versions fail in at() (304, 401, 403).
        const json document = documentWith(entry.edit, entry.version);
        // The parsed text and the json value must give the same message.
        for (const bool fromText : {true, false}) {
            TherapyConfigurationValues values;
            try {
                if (fromText) {
                    zelvo::config::from_json(utils::JsonValue::parse(document.dump()), values);
                } else {
                    zelvo::config::from_json(document, values);
                }
                ADD_FAILURE() << "accepted";
            } catch (const Envelope::InvalidFormat& error) {
                EXPECT_STREQ(entry.message, error.what());
            }
        }
    }

    // The envelope's own refusals.
    json stringVersion = documentWith([](json&) {});
    stringVersion["data"]["version"] = "2";
    json hugeVersion = documentWith([](json&) {});
    // 1e10 is past 4294967295, the largest version allowed.
    hugeVersion["data"]["version"] = 1e10;
    json noType = documentWith([](json&) {});
    noType["data"].erase("type");
    const std::pair<json, const char*> envelopes[] = {
        {stringVersion, "[json.exception.type_error.302] type must be number, but is string"},
        {hugeVersion, "version must be a number from 0 to 4294967295, but is 10000000000.0"},
        {noType, "[json.exception.out_of_range.403] key 'type' not found"},
    };
    // Taken by copy, so the checksum can be recomputed for the changed data and only the envelope
    // fault remains.
    for (auto [document, message] : envelopes) {
        document["checksum"] = utils::json_sha256(document["data"]);
        TherapyConfigurationValues values;
        try {
            zelvo::config::from_json(utils::JsonValue::parse(document.dump()), values);
            ADD_FAILURE() << "accepted";
        } catch (const Envelope::InvalidFormat& error) {
            EXPECT_STREQ(message, error.what());
        }
    }
}

// Members in any order and repeated keys, in a text: the last of a key counts,
// as in the JSON library's value, and the checksum is that of the data read.
TEST(ConfigurationDocument, TextWithMembersInAnyOrderAndRepeatedKeysLoads)
{
    const json document = documentWith([](json& c) { c["device"]["audioLevelAlarm"] = 4; });
    // A repeated key before the one that counts, and the envelope's members reversed.
    std::string data = document.at("data").dump();
    const std::string member = "\"audioLevelAlarm\":4";
    data.insert(data.find(member), "\"audioLevelAlarm\":\"not this one\",");
    const std::string text = R"({"version":1,"data":)" + data + R"(,"checksum":")" +
                             document.at("checksum").get<std::string>() + "\"}";
    // json::parse also keeps the last of a repeated key, so the text parses to the very document
    // whose checksum it carries.
    ASSERT_EQ(json::parse(text), document);

    TherapyConfiguration target(productType(2));
    testsupport::LogCapture capture;
    // JsonValue::parse reads the text the same way: no line, answer false, audioLevelAlarm 4.
    EXPECT_FALSE(zelvo::config::loadAndUpgrade(target, utils::JsonValue::parse(text), true));
    EXPECT_TRUE(capture.all().empty());
    EXPECT_EQ(4, target.audioLevelAlarm().value());
}
