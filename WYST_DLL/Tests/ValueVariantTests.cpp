/*
 * Tests how ValueVariant is written from typed values and read back into them, and how parameter
 * ids are listed and looked up by hash. Each variant starts filled with the byte 0xAB, so a write
 * that strays outside its fields, or a read that takes a field it should not, shows up as a
 * changed byte or a wrong value. LogCapture collects the library's log lines, and the tests check
 * which operations must stay silent and which must log an ERROR line. The parameter id tests take
 * the comma-separated list from parameter_id_list and pass each id through utils::hash and
 * visit_parameter on a default configuration.
 */
#include "ParameterDispatch.h"
#include "ValueVariantConversion.h"
#include "TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

using testsupport::LogCapture;

ValueVariant filled()
{
    ValueVariant variant;
    // The 0xAB fill stands apart from both zero and the values the tests write, so any byte that a
    // write leaves untouched can still be seen afterwards.
    std::memset(&variant, 0xAB, sizeof variant);
    return variant;
}

// Enumeration codes start at 100 and follow the unqualified type names in alphabetical order,
// whatever the namespace. A new enumeration placed in that order shifts the codes of every
// enumeration after it.
TEST(ValueVariant, EnumerationCodesFollowTheAlphabet)
{
    EXPECT_EQ(enumType<zelvo::BackgroundPicture>(), 100);
    EXPECT_EQ(enumType<DateFormat>(), 101);
    EXPECT_EQ(enumType<zelvo::DisplayOrientationControl>(), 102);
    EXPECT_EQ(enumType<zelvo::ExpRamp>(), 103);
    EXPECT_EQ(enumType<zelvo::HoseSystem>(), 104);
    EXPECT_EQ(enumType<zelvo::InspRamp>(), 105);
    EXPECT_EQ(enumType<Language>(), 106);
    EXPECT_EQ(enumType<zelvo::PatientType>(), 107);
    EXPECT_EQ(enumType<PressureUnit>(), 108);
    EXPECT_EQ(enumType<zelvo::RateVtc>(), 109);
    EXPECT_EQ(enumType<zelvo::StatusControl>(), 110);
    EXPECT_EQ(enumType<zelvo::SystemInterfaceClient>(), 111);
    EXPECT_EQ(enumType<zelvo::TherapyMode>(), 112);
    EXPECT_EQ(enumType<TimeFormat>(), 113);
    EXPECT_EQ(enumType<zelvo::TriggerSensitivityInsp>(), 114);
}

TEST(ValueVariant, WritingTouchesOnlyTypeUnitTextAndTheValueField)
{
    LogCapture capture;
    ValueVariant variant = filled();
    variant.floatValue = 1.5f;
    std::strcpy(variant.stringValue, "abc");
    // Writing an int must set the type, unit and intValue and clear the text. floatValue was set
    // by hand beforehand and must keep 1.5f.
    value_to_configvariant(7, 4, &variant);
    EXPECT_EQ(variant.type, VALUE_VARIANT_INT);
    EXPECT_EQ(variant.unit, 4);
    EXPECT_EQ(variant.intValue, 7);
    EXPECT_EQ(variant.floatValue, 1.5f);
    for (char c : variant.stringValue) {
        EXPECT_EQ(c, '\0');
    }
    // Every byte outside type, unit, intValue and the text keeps the host's.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&variant);
    // Each checked range must still hold the fill byte. The write must therefore stay within the
    // unchecked gaps, where the test puts type, unit, intValue, the text and floatValue.
    for (size_t i = 12; i < 28; ++i) {
        EXPECT_EQ(bytes[i], 0xAB) << i;
    }
    for (size_t i = 32; i < 36; ++i) {
        EXPECT_EQ(bytes[i], 0xAB) << i;
    }
    for (size_t i = 68; i < 72; ++i) {
        EXPECT_EQ(bytes[i], 0xAB) << i;
    }
    EXPECT_TRUE(capture.all().empty());
}

TEST(ValueVariant, WritesEachKind)
{
    ValueVariant variant = filled();
    value_to_configvariant(true, 1, &variant);
    EXPECT_EQ(variant.type, VALUE_VARIANT_BOOL);
    EXPECT_EQ(variant.unit, 1);
    EXPECT_TRUE(variant.boolValue);
    value_to_configvariant(false, 1, &variant);
    EXPECT_FALSE(variant.boolValue);

    value_to_configvariant(2.25f, 9, &variant);
    EXPECT_EQ(variant.type, VALUE_VARIANT_FLOAT);
    EXPECT_EQ(variant.floatValue, 2.25f);

    // An enumeration is written as its own code from the list above, with its numeric value in
    // intValue. For example, TherapyMode 3 gives type 112 and intValue 3.
    value_to_configvariant(static_cast<zelvo::TherapyMode>(3), 0, &variant);
    EXPECT_EQ(variant.type, 112);
    EXPECT_EQ(variant.intValue, 3);
    value_to_configvariant(static_cast<Language>(5), 0, &variant);
    EXPECT_EQ(variant.type, 106);
    EXPECT_EQ(variant.intValue, 5);
}

TEST(ValueVariant, TextUpToThirtyOneBytes)
{
    LogCapture capture;
    ValueVariant variant = filled();
    // 31 characters plus the terminator fill the 32-byte text field exactly.
    const std::string longest(31, 'x');
    value_to_configvariant(longest, 3, &variant);
    EXPECT_EQ(variant.type, VALUE_VARIANT_STRING);
    EXPECT_EQ(std::string(variant.stringValue), longest);
    EXPECT_EQ(variant.stringValue[31], '\0');
    EXPECT_TRUE(capture.all().empty());

    // An embedded zero ends the copied text.
    value_to_configvariant(std::string("ab\0cd", 5), 3, &variant);
    EXPECT_EQ(variant.type, VALUE_VARIANT_STRING);
    EXPECT_EQ(variant.stringValue[0], 'a');
    // The copy stops at the embedded zero, and the rest of the field is left zeroed, so neither
    // 'c' nor 'd' survives.
    EXPECT_EQ(variant.stringValue[2], '\0');
    EXPECT_EQ(variant.stringValue[3], '\0');

    variant = filled();
    // 32 characters leave no room for the terminator. The variant gets type NONE but keeps unit 6,
    // its text is zeroed, and two ERROR lines are logged in this order.
    value_to_configvariant(std::string(32, 'y'), 6, &variant);
    EXPECT_EQ(variant.type, VALUE_VARIANT_NONE);
    EXPECT_EQ(variant.unit, 6);
    for (char c : variant.stringValue) {
        EXPECT_EQ(c, '\0');
    }
    ASSERT_EQ(capture.messages(), (std::vector<std::string>{"String to long, increase string size", "Unkown type"}));
    EXPECT_EQ(LogCapture::level(capture.all()[0]), "ERROR");
    EXPECT_EQ(LogCapture::level(capture.all()[1]), "ERROR");
}

TEST(ValueVariant, ReadsTheFieldOfItsOwnCodeOnly)
{
    LogCapture capture;
    ValueVariant variant = filled();
    variant.type = VALUE_VARIANT_FLOAT;
    variant.floatValue = 4.5f;
    // Each read takes the field that matches the variant's own type code and logs nothing.
    EXPECT_EQ(variant_to_value<float>(variant), 4.5f);

    variant.type = VALUE_VARIANT_INT;
    variant.intValue = -12;
    EXPECT_EQ(variant_to_value<int>(variant), -12);

    variant.type = VALUE_VARIANT_STRING;
    std::memset(variant.stringValue, 0, sizeof variant.stringValue);
    std::strcpy(variant.stringValue, "Home");
    EXPECT_EQ(variant_to_value<std::string>(variant), "Home");

    variant.type = VALUE_VARIANT_BOOL;
    variant.boolValue = true;
    EXPECT_TRUE(variant_to_value<bool>(variant));
    EXPECT_TRUE(capture.all().empty());
}

TEST(ValueVariant, BoolIsAnyNonZeroByte)
{
    ValueVariant variant = filled();
    variant.type = VALUE_VARIANT_BOOL;
    const unsigned char two = 2;
    // The raw byte is copied in because assigning 2 to a bool would store 1. Any nonzero byte must
    // read as true.
    std::memcpy(&variant.boolValue, &two, 1);
    EXPECT_TRUE(variant_to_value<bool>(variant));
    const unsigned char zero = 0;
    std::memcpy(&variant.boolValue, &zero, 1);
    EXPECT_FALSE(variant_to_value<bool>(variant));
}

TEST(ValueVariant, TextWithoutTerminatorStopsAtTheField)
{
    ValueVariant variant = filled();
    variant.type = VALUE_VARIANT_STRING;
    std::memset(variant.stringValue, 'z', sizeof variant.stringValue);
    // With no terminator inside the field, the read takes all 32 bytes and stops at the field's
    // end.
    EXPECT_EQ(variant_to_value<std::string>(variant), std::string(32, 'z'));
}

TEST(ValueVariant, WrongCodeGivesZeroAndOneLine)
{
    LogCapture capture;
    ValueVariant variant = filled();
    variant.type = VALUE_VARIANT_FLOAT;
    variant.intValue = 5;
    // A type code that does not match the requested type gives zero, false or empty text, plus one
    // ERROR line naming the code. Here FLOAT is 2, INT is 4, and 112 is the TherapyMode code.
    EXPECT_EQ(variant_to_value<int>(variant), 0);
    variant.type = VALUE_VARIANT_INT;
    EXPECT_EQ(variant_to_value<float>(variant), 0.0f);
    EXPECT_FALSE(variant_to_value<bool>(variant));
    variant.type = 112;
    EXPECT_EQ(variant_to_value<std::string>(variant), "");
    EXPECT_EQ(capture.messages(), (std::vector<std::string>{"Unknown type '2'", "Unknown type '4'", "Unknown type '4'",
                                                            "Unknown type '112'"}));
    for (const auto& line : capture.all()) {
        EXPECT_EQ(LogCapture::level(line), "ERROR");
    }
}

TEST(ValueVariant, EnumerationTakesEveryCodeFromOneHundred)
{
    LogCapture capture;
    ValueVariant variant = filled();
    variant.intValue = 9;
    // Any code from 100 up is read as an enumeration, whichever enumeration it belongs to. For
    // example, 100 is BackgroundPicture's code, yet TherapyMode reads intValue 9 from it.
    for (const int32_t code : {100, 101, 112, 114, 500}) {
        variant.type = code;
        EXPECT_EQ(zelvo::code(variant_to_value<zelvo::TherapyMode>(variant)), 9) << code;
    }
    EXPECT_TRUE(capture.all().empty());

    // Below 100 the read gives value 0 and logs "Wrong enum type" followed by the unknown-code
    // line. The log is cleared for each code so that every code is checked against exactly those
    // two lines.
    for (const int32_t code : {99, 4, 0, -1}) {
        capture.clear();
        variant.type = code;
        EXPECT_EQ(zelvo::code(variant_to_value<Language>(variant)), 0) << code;
        EXPECT_EQ(capture.messages(),
                  (std::vector<std::string>{"Wrong enum type", "Unknown type '" + std::to_string(code) + "'"}));
    }
}

// A code fits bool, float, int and text only as 1, 2, 4 and 5, and an
// enumeration as any code from 100 up; any other gives nothing.
TEST(ValueVariant, FittingValueOnlyForTheCodesOfTheType)
{
    LogCapture capture;
    ValueVariant variant = filled();
    variant.boolValue = true;
    variant.floatValue = 2.5f;
    variant.intValue = 3;
    std::strcpy(variant.stringValue, "abc");
    // The loop runs from just below the fixed codes to past the highest enumeration code, 114.
    // Every code is tested against all five requested types at once.
    for (int32_t code = -2; code <= 120; ++code) {
        variant.type = code;
        EXPECT_EQ(variant_to_fitting_value<bool>(variant).has_value(), code == 1) << code;
        EXPECT_EQ(variant_to_fitting_value<float>(variant).has_value(), code == 2) << code;
        EXPECT_EQ(variant_to_fitting_value<int>(variant).has_value(), code == 4) << code;
        EXPECT_EQ(variant_to_fitting_value<std::string>(variant).has_value(), code == 5) << code;
        EXPECT_EQ(variant_to_fitting_value<zelvo::TherapyMode>(variant).has_value(), code >= 100) << code;
    }
    // The two extremes of int32_t check the code >= 100 rule at both ends. INT32_MAX gives the
    // TherapyMode whose value is intValue 3.
    variant.type = INT32_MIN;
    EXPECT_FALSE(variant_to_fitting_value<zelvo::TherapyMode>(variant));
    variant.type = INT32_MAX;
    EXPECT_EQ(variant_to_fitting_value<zelvo::TherapyMode>(variant), zelvo::TherapyMode{3});
}

TEST(ParameterIds, ListHoldsEveryIdOnceInByteOrder)
{
    const std::string list = parameter_id_list();
    // 79 ids joined by 78 commas make 1265 bytes.
    EXPECT_EQ(list.size(), 1265u);
    std::vector<std::string> ids;
    size_t start = 0;
    while (true) {
        const size_t comma = list.find(',', start);
        // When no comma is left, find gives npos, and substr then takes the rest of the list as
        // the last id before the loop ends.
        ids.push_back(list.substr(start, comma - start));
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    ASSERT_EQ(ids.size(), 79u);
    EXPECT_EQ(ids.front(), "activeProgram");
    EXPECT_EQ(ids.back(), "vtcEnabled");
    // std::string compares bytes, so the list must be sorted in byte order. The set size then
    // proves that no id appears twice.
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 79u);
}

TEST(ParameterIds, LookupByHashMatchesEveryIdAndNothingElse)
{
    zelvo::config::TherapyConfiguration configuration(zelvo::config::TherapyConfigurationContext{2});
    const std::string list = parameter_id_list();
    size_t start = 0;
    size_t found = 0;
    // Clamping a missing comma to the list size makes the last id end at the list's end. start
    // then passes size and stops the loop.
    while (start <= list.size()) {
        const size_t comma = std::min(list.find(',', start), list.size());
        const std::string id = list.substr(start, comma - start);
        std::string seenName;
        EXPECT_TRUE(visit_parameter(configuration, utils::hash(id.c_str()),
                                    [&](auto& parameter) { seenName = parameter.name(); }))
            << id;
        // Each id reaches the parameter of the same name.
        std::string expected = id;
        // A parameter's name is its id with the first letter upper-cased, as in activeProgram and
        // ActiveProgram.
        expected[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(expected[0])));
        EXPECT_EQ(seenName, expected);
        ++found;
        start = comma + 1;
    }
    EXPECT_EQ(found, 79u);
    // Fixed hash values pin utils::hash itself, so a change to the hash cannot pass just because
    // both sides changed together.
    EXPECT_EQ(utils::hash("cpap"), 0x71642F5Du);
    EXPECT_EQ(utils::hash("activeProgram"), 0x864B78D3u);
    // Lookup is exact on the id's bytes. A capitalised name, another case, the empty text and a
    // trailing blank all find nothing.
    for (const char* unknown : {"ActiveProgram", "", "Cpap", "CPAP", "cpap "}) {
        EXPECT_FALSE(visit_parameter(configuration, utils::hash(unknown), [](auto&) {})) << unknown;
    }
}

} // namespace
