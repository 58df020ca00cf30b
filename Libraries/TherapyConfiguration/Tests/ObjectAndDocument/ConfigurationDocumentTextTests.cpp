// The configuration document written token by token is the JSON library's
// text of the document built as a value, at every indent, with its checksum.
#include "TherapyConfiguration/TherapyConfigurationDocument.h"
#include "TherapyConfiguration/ZelvoTherapyConfiguration.h"
#include "TherapyConfiguration/ZelvoTherapyConfigurationJson.h"

#include "Utilities/JsonText.h"
#include "Utilities/JsonUtilities.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

using zelvo::config::TherapyConfiguration;
using zelvo::config::TherapyConfigurationContext;
using zelvo::config::TherapyConfigurationDocument;
using zelvo::config::TherapyConfigurationValues;
using utils::json;

namespace {

// The document as the JSON library holds it: each value by the kind of its
// field, in objects that order their members themselves.
json libraryDocument(const TherapyConfigurationValues& values)
{
    // Picks the JSON kind from the field's C++ type. Floats widen to double and ints to int64, so
    // the library stores a float as a float number and an int as a signed integer, whatever the
    // sign. Enums go in as the int64 of their code, and anything else (bool, string, product type)
    // is stored as it is.
    const auto kind = [](const auto& field) -> json {
        using T = std::decay_t<decltype(field)>;
        if constexpr (std::is_same_v<T, float>) {
            return static_cast<double>(field);
        } else if constexpr (std::is_same_v<T, int>) {
            return static_cast<std::int64_t>(field);
        } else if constexpr (std::is_enum_v<T>) {
            return static_cast<std::int64_t>(zelvo::code(field));
        } else {
            return field;
        }
    };
    json device = json::object();
    json programs = json::array();
#define PUT_DEVICE(id, Name, Type) device[#id] = kind(values.device.id);
#define PUT_PROGRAM(id, Name, Type) object[#id] = kind(program.id);
    ZELVO_THERAPY_PARAMETERS(PUT_DEVICE, ZELVO_PARAMETER_IGNORE)
    for (const auto& program : values.programs) {
        json object = json::object();
        ZELVO_THERAPY_PARAMETERS(ZELVO_PARAMETER_IGNORE, PUT_PROGRAM)
        programs.push_back(object);
    }
#undef PUT_DEVICE
#undef PUT_PROGRAM
    json content = json::object();
    content["programs"] = programs;
    content["deviceProductType"] = values.deviceProductType;
    content["device"] = device;
    json data = json::object();
    // The data version and the outer version below are unsigned numbers, so they keep the
    // library's unsigned kind rather than a signed one.
    data["version"] = 2u;
    data["type"] = "zelvo::config::TherapyConfiguration";
    data["content"] = content;
    json document = json::object();
    document["version"] = 1u;
    // The checksum covers only the data object and is taken before data is inserted, so the outer
    // version and the checksum itself are outside it.
    document["checksum"] = utils::json_sha256(data);
    document["data"] = data;
    return document;
}

std::string dumped(const json& document, int indent)
{
    // With ensure_ascii off, non-ASCII bytes are written as they are. The strict handler makes
    // invalid UTF-8 throw a type_error instead of being replaced.
    return document.dump(indent, ' ', false, json::error_handler_t::strict);
}

std::string written(const TherapyConfigurationDocument& document, int indent)
{
    utils::ChunkedText text;
    // The writer sends each token into the chunked text at the given indent, and str() joins the
    // chunks once writing is done.
    utils::JsonWriter writer(text, indent);
    document.write(writer);
    return text.str();
}

// The text at a wide indent as the exports give it: written at 1, widened.
std::string widened(const TherapyConfigurationDocument& document, int indent)
{
    const auto oneBlank = utils::IndentedJsonText::fromOneBlank(written(document, 1));
    // The buffer is sized to exactly the length the one-blank text reports for this indent, and
    // write() then fills it in place.
    std::string text(oneBlank.length(indent), '\0');
    oneBlank.write(indent, text.data());
    return text;
}

TherapyConfigurationValues defaultsOf(DeviceProductType productType)
{
    return TherapyConfiguration(TherapyConfigurationContext{productType}).therapyConfigurationValues();
}

// Floats of every form the shortest digits take, ints and codes at their
// ends, names that need escapes or are not ASCII, product types of any code.
std::vector<TherapyConfigurationValues> records()
{
    // The untouched defaults of both product types come first, then six varied records.
    std::vector<TherapyConfigurationValues> table{defaultsOf(2), defaultsOf(3)};
    // NaN and the infinities are included because the library dumps them as null, so the written
    // text must do the same to match.
    const float floats[] = {0.2f,
                            -1.0f,
                            -0.0f,
                            FLT_MAX,
                            -FLT_MAX,
                            FLT_MIN,
                            std::numeric_limits<float>::denorm_min(),
                            1.0f / 3.0f,
                            1e-30f,
                            123456.789f,
                            16777216.0f,
                            1e7f,
                            1e16f,
                            0.1f,
                            12.4f,
                            std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()};
    const int ints[] = {std::numeric_limits<int>::min(), -1, 0, 7, std::numeric_limits<int>::max()};
    const std::string names[] = {"", "Night", "\xc3\xa9t\xc3\xa9 \"q\" \\ \t\n\x01\x1f \x7f \xe2\x82\xac", "P 4"};
    const DeviceProductType productTypes[] = {0, 7, 4294967295u};
    // Each round rotates through the tables at different offsets. For example, round 4 uses the
    // defaults of 2, product type 7, audioLevelAlarm INT_MAX, reminderMaintenanceInterval -1 and a
    // pressure unit code of INT_MIN.
    for (std::size_t round = 0; round < 6; ++round) {
        TherapyConfigurationValues values = defaultsOf(round % 2 == 0 ? 2 : 3);
        values.deviceProductType = productTypes[round % 3];
        values.device.audioLevelAlarm = ints[round % 5];
        values.device.reminderMaintenanceInterval = ints[(round + 2) % 5];
        values.device.pressureUnit = static_cast<PressureUnit>(ints[(round + 1) % 5]);
        values.device.bluetoothEnabled = round % 2 == 1;
        for (std::size_t i = 0; i < values.programs.size(); ++i) {
            auto& program = values.programs[i];
            // k steps by 4 per round, so each program of each round reads its own offsets. For
            // round 1, program 2, k is 6: ti is 1e7f, epap is -infinity, ipap is -123456.789f,
            // therapyMode is -1, displayBrightness is INT_MAX, and vtcEnabled is true because 6 %
            // 3 is 0.
            const std::size_t k = round * 4 + i;
            program.alarmLimitApnea = floats[k % 18];
            program.ti = floats[(k + 5) % 18];
            program.epap = floats[(k + 11) % 18];
            // Negating spreads signs further, and it turns the -0.0f entry into +0.0f.
            program.ipap = -floats[(k + 3) % 18];
            program.programName = names[k % 4];
            program.therapyMode = static_cast<zelvo::TherapyMode>(ints[k % 5]);
            program.displayBrightness = ints[(k + 3) % 5];
            program.vtcEnabled = k % 3 == 0;
        }
        table.push_back(values);
    }
    return table;
}

} // namespace

TEST(ConfigurationDocumentText, SameTextAndChecksumAsTheLibraryDocumentAtEveryIndent)
{
    for (const TherapyConfigurationValues& values : records()) {
        const json expected = libraryDocument(values);
        const TherapyConfigurationDocument document(values);
        // The compact expected text is traced, so a failing record can be identified.
        SCOPED_TRACE(dumped(expected, -1));
        EXPECT_EQ(document.checksum(), expected.at("checksum").get<std::string>());
        // Indent -1 is the compact form, and 0 puts every token on its own line without
        // indentation.
        for (const int indent : {-1, 0, 1, 2, 4}) {
            EXPECT_EQ(written(document, indent), dumped(expected, indent)) << indent;
        }
        // Widening from indent 1 is checked at both a very wide and an ordinary indent.
        EXPECT_EQ(widened(document, 300), dumped(expected, 300));
        EXPECT_EQ(widened(document, 2), dumped(expected, 2));

        // The value made from the same calls holds the same kinds.
        const json value = document.value();
        EXPECT_EQ(dumped(value, -1), dumped(expected, -1));
        // Flattening keys each leaf by its JSON pointer. Comparing types catches kinds the text
        // cannot show, such as 7 held as a signed or an unsigned integer.
        const json flat = value.flatten();
        const json leaves = expected.flatten();
        for (const auto& leaf : leaves.items()) {
            EXPECT_EQ(flat.at(leaf.key()).type(), leaf.value().type()) << leaf.key();
        }
    }
}

TEST(ConfigurationDocumentText, SerializeAndToJsonGiveTheDocument)
{
    TherapyConfiguration configuration(TherapyConfigurationContext{3});
    const TherapyConfigurationValues values = configuration.therapyConfigurationValues();
    EXPECT_EQ(zelvo::config::serialize(configuration), libraryDocument(values));
    // The target starts as a string, so the check shows that to_json replaces the whole value.
    json document = "before";
    zelvo::config::to_json(document, values);
    EXPECT_EQ(document, libraryDocument(values));
}

// A name the checksum cannot encode fails when the document is made; one the
// checksum takes but the text cannot hold, when it is written, with the JSON
// library's own error.
TEST(ConfigurationDocumentText, NamesThatCannotBeWritten)
{
    // Each of these names must make the document constructor throw the range_error of the
    // wide-string conversion.
    for (const char* name : {"\xF0\x9F\x98\x80", "\xFF", "ab\xC3"}) {
        TherapyConfigurationValues values = defaultsOf(2);
        values.programs[2].programName = name;
        try {
            const TherapyConfigurationDocument document(values);
            ADD_FAILURE() << "checksummed " << name;
        } catch (const std::range_error& error) {
            EXPECT_STREQ(error.what(), "wstring_convert::from_bytes");
        }
        json document = "before";
        EXPECT_THROW(zelvo::config::to_json(document, values), std::range_error);
        // A failing to_json leaves its target untouched.
        EXPECT_EQ(document, json("before"));
    }

    TherapyConfigurationValues values = defaultsOf(2);
    // This name gets through the checksum's conversion, since the document is built on the next
    // line without throwing, and only fails when written.
    values.programs[1].programName = "x\xED\xA0\x80y";
    const TherapyConfigurationDocument document(values);
    std::string expected;
    try {
        // The library's own error for this name, taken at indent 0, is the text every indent of
        // the writer must reproduce.
        static_cast<void>(dumped(libraryDocument(values), 0));
        ADD_FAILURE() << "the JSON library wrote an encoded surrogate";
    } catch (const json::type_error& error) {
        expected = error.what();
    }
    for (const int indent : {-1, 0, 1}) {
        try {
            static_cast<void>(written(document, indent));
            ADD_FAILURE() << indent;
        } catch (const json::type_error& error) {
            // The writer must throw the library's type_error with the same id and message, not an
            // error of its own.
            EXPECT_EQ(error.id, 316);
            EXPECT_EQ(error.what(), expected);
        }
    }
}
