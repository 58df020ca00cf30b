/*
 * Checks the plain records and related types that hold a therapy configuration. It covers
 * enumeration storage, default contents, how constraint lists behave when copied, and field counts
 * and order against the parameter X-macro. It also covers the accepted product types and their
 * exception, and equality of the configuration context. A second block checks the generated
 * parameter-name table: ids sorted, id and specification name differing only in the case of the
 * first letter, the program count and the joined id length.
 */
#include "TherapyConfiguration/TherapyConfigurationProperties.h"
#include "TherapyConfiguration/TherapyConfigurationValues.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <type_traits>

namespace {

using namespace zelvo::config;

// Fold expression: true only if every listed enumeration has std::int32_t as its underlying type.
template <typename... E>
constexpr bool allSigned32() { return (std::is_same_v<std::underlying_type_t<E>, std::int32_t> && ...); }
// With a signed 32-bit base, an enumeration can hold any int32 code, even one no enumerator names;
// AnyCodeIsStored relies on this.
static_assert(allSigned32<DateFormat, TimeFormat, Language, PressureUnit, zelvo::TherapyMode, zelvo::PatientType,
                          zelvo::HoseSystem, zelvo::InspRamp, zelvo::ExpRamp, zelvo::RateVtc,
                          zelvo::TriggerSensitivityInsp, zelvo::StatusControl, zelvo::BackgroundPicture,
                          zelvo::SystemInterfaceClient, zelvo::DisplayOrientationControl>(),
              "every value enumeration stores any signed 32-bit code");

TEST(Records, DefaultSnapshotIsZeroWithProductType2)
{
    const TherapyConfigurationValues values;
    EXPECT_EQ(values.deviceProductType, 2u);
    EXPECT_EQ(values.device.activeProgram, 0);
    EXPECT_FALSE(values.device.offlineMode);
    EXPECT_EQ(zelvo::code(values.device.o2CellControl), 0);  // not a valid code, still held
    EXPECT_EQ(values.device.pressureUnit, static_cast<PressureUnit>(0));
    // Every program slot starts zeroed with an empty name.
    for (const auto& program : values.programs) {
        EXPECT_EQ(program.alarmLimitApnea, 0.0f);
        EXPECT_EQ(program.displayBrightness, 0);
        EXPECT_FALSE(program.vtcEnabled);
        EXPECT_EQ(zelvo::code(program.therapyMode), 0);
        EXPECT_TRUE(program.programName.empty());
    }
}

TEST(Records, CopiedPropertiesAreIndependentOfTheirSource)
{
    ProgramParameterProperties source;
    // A constraint pairs the names of the parameters it depends on with the function that corrects
    // the value.
    source.ipap.constraints.emplace_back("HoseSystem", [](const float& v) { return v > 50.0f ? 50.0f : v; });
    ProgramConfigurationState state;
    // state takes its own copy before any of the edits below.
    state.properties = source;

    ProgramParameterProperties copy = source;
    copy.ipap.constraints.emplace_back("Ipap", [](const float&) { return 0.0f; });
    // Replacing the copy's function must leave the source's function working, as the checks below
    // require.
    copy.ipap.constraints.front().constrain = [](const float&) { return 1.0f; };
    source.epap.constraints.emplace_back("Ipap", [](const float& v) { return v; });

    ASSERT_EQ(source.ipap.constraints.size(), 1u);
    EXPECT_EQ(source.ipap.constraints[0].constrain(60.0f), 50.0f);
    EXPECT_EQ(source.ipap.constraints[0].parameters, std::set<std::string>{"HoseSystem"});
    EXPECT_EQ(copy.ipap.constraints.size(), 2u);
    EXPECT_TRUE(copy.epap.constraints.empty());
    ASSERT_EQ(state.properties.ipap.constraints.size(), 1u);
    EXPECT_EQ(state.properties.ipap.constraints[0].constrain(60.0f), 50.0f);
    EXPECT_TRUE(state.properties.epap.constraints.empty());

    ProgramParameterValues values;
    values.programName = "Home";
    ProgramParameterValues copiedValues = values;
    copiedValues.programName[0] = 'R';
    EXPECT_EQ(values.programName, "Home");
}

TEST(Records, FieldsFollowTheParameterList)
{
    int device = 0;
    int program = 0;
#define COUNT_DEVICE(id, Name, Type) ++device;
#define COUNT_PROGRAM(id, Name, Type) ++program;
    // The X-macro calls the first callback once per device row and the second once per program
    // row.
    ZELVO_THERAPY_PARAMETERS(COUNT_DEVICE, COUNT_PROGRAM)
#undef COUNT_DEVICE
#undef COUNT_PROGRAM
    EXPECT_EQ(device, 19);
    EXPECT_EQ(program, 60);
    // Field order is the byte order of the ids.
    EXPECT_LT(offsetof(DeviceParameterValues, o2CellControl), offsetof(DeviceParameterValues, offlineMode));
    EXPECT_LT(offsetof(ProgramParameterValues, alarmLimitCO2High), offsetof(ProgramParameterValues, alarmLimitCO2Low));
    EXPECT_LT(offsetof(ProgramParameterValues, programEnabled), offsetof(ProgramParameterValues, programName));
}

TEST(Records, AnyCodeIsStored)
{
    DeviceParameterValues values;
    // INT32_MIN is written as -2147483647 - 1 because 2147483648 does not fit in an int literal.
    values.guiLanguagePrimary = static_cast<Language>(-2147483647 - 1);
    values.displayOrientationControl = static_cast<zelvo::DisplayOrientationControl>(2147483647);
    EXPECT_EQ(static_cast<std::int32_t>(values.guiLanguagePrimary), -2147483647 - 1);
    EXPECT_EQ(zelvo::code(values.displayOrientationControl), 2147483647);
}

TEST(Records, AcceptedProductTypes)
{
    for (DeviceProductType type = 0; type < 40; ++type) {
        // The only accepted codes are 0-3, 11 and 12.
        const bool accepted = type == 0 || type == 1 || type == 2 || type == 3 || type == 11 || type == 12;
        EXPECT_EQ(isAcceptedDeviceProductType(type), accepted) << type;
    }
    EXPECT_FALSE(isAcceptedDeviceProductType(0xFFFFFFFFu));
    EXPECT_FALSE(isAcceptedDeviceProductType(32u + 1u));  // would alias bit 1 if shifted unchecked

    const InvalidDeviceProductType error(7);
    EXPECT_EQ(error.deviceProductType, 7u);
    const std::exception& base = error;
    // The code travels as a field; what() is checked against a plain std::exception's text.
    EXPECT_STREQ(base.what(), std::exception().what());
}

TEST(Records, ContextEquality)
{
    EXPECT_EQ(TherapyConfigurationContext{3}, TherapyConfigurationContext{3});
    EXPECT_NE(TherapyConfigurationContext{3}, TherapyConfigurationContext{2});
    // The context's default product type matches the default in TherapyConfigurationValues.
    EXPECT_EQ(TherapyConfigurationContext{}.deviceProductType, 2u);
}

} // namespace

#include "TherapyConfiguration/TherapyParameterIds.h"

#include <cstring>
#include <string>

namespace {

TEST(ParameterNames, IdsAreSortedAndNamesDifferInTheFirstCharacterOnly)
{
    using zelvo::config::therapyParameterNames;
    std::string joined;
    int programs = 0;
    for (std::size_t i = 0; i < therapyParameterNames.size(); ++i) {
        const auto& name = therapyParameterNames[i];
        if (i > 0) {
            // Strictly increasing byte order, which also proves the ids are unique.
            EXPECT_LT(std::strcmp(therapyParameterNames[i - 1].id, name.id), 0) << name.id;
            joined += ',';
        }
        joined += name.id;
        programs += name.program ? 1 : 0;
        const std::string id = name.id;
        const std::string specificationName = name.specificationName;
        ASSERT_EQ(id.size(), specificationName.size());
        EXPECT_TRUE(id[0] >= 'a' && id[0] <= 'z') << id;
        // Adding 'A' - 'a' maps 'a'..'z' to 'A'..'Z', so the specification name is the id with its
        // first letter upper-cased.
        EXPECT_EQ(specificationName[0], id[0] - 'a' + 'A') << id;
        EXPECT_EQ(specificationName.substr(1), id.substr(1));
    }
    EXPECT_EQ(programs, 60);
    EXPECT_EQ(joined.size() + 1, 1266u);  // the comma-separated id list and its terminator
}

} // namespace
