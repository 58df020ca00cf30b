#include "TherapyConfiguration/ZelvoTherapyConfiguration.h"

#include "ProductTypeContext.h"
#include "TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>

using config::ValueState;
using zelvo::config::TherapyConfiguration;
using zelvo::config::TherapyConfigurationContext;
using zelvo::config::TherapyConfigurationValues;

namespace {

using objecttest::productType;

// Programs marked by their brightness (10, 20, 30, 40), so that the viewed
// program can be told from any program parameter.
void markPrograms(TherapyConfiguration& configuration, bool enableAll = false)
{
    TherapyConfigurationValues values = configuration.therapyConfigurationValues();
    for (std::size_t i = 0; i < values.programs.size(); ++i) {
        values.programs[i].displayBrightness = 10 * static_cast<int>(i + 1);
        values.programs[i].programEnabled = enableAll || values.programs[i].programEnabled;
    }
    configuration.setTherapyConfigurationValues(values);
}

// Index of the program the program parameters work on (after markPrograms).
int viewedIndex(const TherapyConfiguration& configuration)
{
    return configuration.displayBrightness().value() / 10 - 1;
}

std::set<std::string> causes(const config::IParameterBase& parameter, unsigned index)
{
    return parameter.constrainingParameters(index);
}

// Program index 1 viewed explicitly and no program enabled: every
// outermost end of an operation then writes its warning.
std::unique_ptr<TherapyConfiguration> withoutEnabledProgram()
{
    auto configuration = std::make_unique<TherapyConfiguration>(TherapyConfigurationContext{2});
    configuration->viewProgram(1);
    TherapyConfigurationValues values = configuration->therapyConfigurationValues();
    values.device.activeProgram = 3;
    for (auto& program : values.programs) {
        program.programEnabled = false;
    }
    configuration->setTherapyConfigurationValues(values);
    return configuration;
}

} // namespace

TEST(ConfigurationObject, DefaultsForProductType2)
{
    const TherapyConfiguration configuration(productType(2));
    EXPECT_FALSE(configuration.viewedProgram().has_value());
    EXPECT_EQ(2u, configuration.deviceProductType());
    EXPECT_EQ(2u, configuration.context().deviceProductType);
    EXPECT_EQ(0u, configuration.openRuleScopes());
    EXPECT_EQ(1, configuration.activeProgram().value());

    // Every device parameter holds its default.
#define EXPECT_DEVICE_DEFAULT(id, Name, Type)                                                                         \
    EXPECT_TRUE(configuration.id().value() == configuration.id().defaultValue()) << #id;                              \
    EXPECT_EQ(configuration.id().defaultIndex(), configuration.id().index()) << #id;
    ZELVO_THERAPY_PARAMETERS(EXPECT_DEVICE_DEFAULT, ZELVO_PARAMETER_IGNORE)
#undef EXPECT_DEVICE_DEFAULT

    const TherapyConfigurationValues values = configuration.therapyConfigurationValues();
    EXPECT_EQ(2u, values.deviceProductType);
    EXPECT_EQ(0, zelvo::code(values.device.guiDateFormat));
    EXPECT_EQ(0, zelvo::code(values.device.guiTimeFormat));
    EXPECT_EQ(1, zelvo::code(values.device.pressureUnit));
    EXPECT_EQ(1, zelvo::code(values.device.o2CellControl));
    EXPECT_TRUE(values.programs[0].programEnabled);
    for (std::size_t i = 1; i < values.programs.size(); ++i) {
        EXPECT_FALSE(values.programs[i].programEnabled) << i;
        // Programs that were never viewed hold their defaults as written.
        EXPECT_EQ(6, zelvo::code(values.programs[i].therapyMode)) << i;
        EXPECT_EQ(50, values.programs[i].displayBrightness) << i;
        EXPECT_EQ(1.7f, values.programs[i].tiMax) << i;
    }
    EXPECT_EQ(6, zelvo::code(configuration.therapyMode().value()));
    EXPECT_EQ("ProgramEnabled", configuration.programEnabled().name());
    EXPECT_EQ("ActiveProgram", configuration.staticProperties().ActiveProgram.name);
}

TEST(ConfigurationObject, DefaultsForProductType3)
{
    const TherapyConfiguration configuration(productType(3));
    EXPECT_EQ(3u, configuration.deviceProductType());
    const TherapyConfigurationValues values = configuration.therapyConfigurationValues();
    EXPECT_EQ(3u, values.deviceProductType);
    EXPECT_EQ(1, zelvo::code(values.device.guiDateFormat));
    EXPECT_EQ(1, zelvo::code(values.device.guiTimeFormat));
    EXPECT_EQ(2, zelvo::code(values.device.pressureUnit));
    EXPECT_EQ(0u, configuration.pressureUnit().index());
    for (std::size_t i = 1; i < values.programs.size(); ++i) {
        EXPECT_EQ(15, zelvo::code(values.programs[i].therapyMode)) << i;
        EXPECT_EQ(2.0f, values.programs[i].tiMax) << i;
        EXPECT_TRUE(values.programs[i].vtcEnabled) << i;
    }
    EXPECT_EQ(15, zelvo::code(configuration.therapyMode().value()));
}

TEST(ConfigurationObject, CrossStoreRulesHoldFromConstruction)
{
    TherapyConfiguration configuration(productType(2));
    auto& programEnabled = configuration.programEnabled();
    EXPECT_TRUE(programEnabled.value());
    EXPECT_TRUE(programEnabled.isAvailable());
    EXPECT_FALSE(programEnabled.isEnabled());
    EXPECT_EQ(ValueState::Constrained, programEnabled.stateOfIndex(0));
    EXPECT_EQ(std::set<std::string>{"ActiveProgram"}, causes(programEnabled, 0));
    EXPECT_FALSE(programEnabled.setValue(false));
    EXPECT_TRUE(programEnabled.value());

    auto& activeProgram = configuration.activeProgram();
    EXPECT_EQ(ValueState::Selectable, activeProgram.stateOfIndex(0));
    for (unsigned i = 1; i < 4; ++i) {
        EXPECT_EQ(ValueState::Constrained, activeProgram.stateOfIndex(i)) << i;
        EXPECT_EQ(std::set<std::string>{"ProgramEnabled"}, causes(activeProgram, i)) << i;
    }
    // A disabled program cannot become the active one.
    EXPECT_FALSE(activeProgram.setValue(3));
    EXPECT_EQ(1, activeProgram.value());

    EXPECT_TRUE(configuration.alarmLimitFiO2High().isAvailable());
    EXPECT_FALSE(configuration.alarmLimitFiO2High().isEnabled());
    EXPECT_TRUE(configuration.alarmLimitFiO2Low().isAvailable());
    EXPECT_FALSE(configuration.alarmLimitFiO2Low().isEnabled());
    EXPECT_EQ(0u, configuration.openRuleScopes());
}

TEST(ConfigurationObject, OxygenCellControlEnablesTheFiO2LimitsWithinTheChange)
{
    TherapyConfiguration configuration(productType(2));
    ASSERT_TRUE(configuration.o2CellControl().setValue(static_cast<zelvo::StatusControl>(2)));
    EXPECT_TRUE(configuration.alarmLimitFiO2High().isEnabled());
    EXPECT_TRUE(configuration.alarmLimitFiO2Low().isEnabled());
    // Only the viewed program is affected, and every viewed program is.
    configuration.viewProgram(2);
    EXPECT_TRUE(configuration.alarmLimitFiO2High().isEnabled());

    ASSERT_TRUE(configuration.o2CellControl().setValue(static_cast<zelvo::StatusControl>(1)));
    EXPECT_FALSE(configuration.alarmLimitFiO2High().isEnabled());
    EXPECT_FALSE(configuration.alarmLimitFiO2Low().isEnabled());
    EXPECT_EQ(0u, configuration.openRuleScopes());
}

TEST(ConfigurationObject, ExplicitViewLetsAnotherProgramBeEnabledAndActivated)
{
    TherapyConfiguration configuration(productType(2));
    markPrograms(configuration);
    configuration.viewProgram(1);
    EXPECT_EQ(1u, configuration.viewedProgram().value());
    EXPECT_EQ(1, viewedIndex(configuration));
    auto& programEnabled = configuration.programEnabled();
    EXPECT_TRUE(programEnabled.isEnabled());
    ASSERT_TRUE(programEnabled.setValue(true));
    EXPECT_EQ(ValueState::Selectable, configuration.activeProgram().stateOfIndex(1));
    ASSERT_TRUE(configuration.activeProgram().setValue(2));
    // The explicit view stays; at the next end the viewed program is the
    // active one, so its flag is held.
    EXPECT_EQ(1, viewedIndex(configuration));
    ASSERT_TRUE(configuration.displayBrightness().setValue(70));
    EXPECT_FALSE(programEnabled.isEnabled());
    EXPECT_FALSE(programEnabled.setValue(false));

    // Program 1 is no longer active and can be switched off through a view.
    configuration.viewProgram(0);
    EXPECT_TRUE(configuration.programEnabled().setValue(false));
    EXPECT_EQ(ValueState::Constrained, configuration.activeProgram().stateOfIndex(0));
    EXPECT_EQ(0u, configuration.openRuleScopes());
}

TEST(ConfigurationObject, FollowingTheActiveProgramMovesTheViewWithinTheChange)
{
    TherapyConfiguration configuration(productType(2));
    markPrograms(configuration);
    configuration.viewProgram(1);
    ASSERT_TRUE(configuration.programEnabled().setValue(true));
    configuration.viewActiveProgram();
    EXPECT_FALSE(configuration.viewedProgram().has_value());
    EXPECT_EQ(0, viewedIndex(configuration));

    auto& brightness = configuration.displayBrightness();
    ASSERT_TRUE(configuration.activeProgram().setValue(2));
    // The reference taken before works on the new viewed program.
    EXPECT_EQ(20, brightness.value());
    EXPECT_FALSE(configuration.programEnabled().isEnabled());
    EXPECT_FALSE(configuration.programEnabled().setValue(false));

    ASSERT_TRUE(configuration.activeProgram().setValue(1));
    EXPECT_EQ(0, viewedIndex(configuration));
    EXPECT_EQ(0u, configuration.openRuleScopes());
}

TEST(ConfigurationObject, ViewChanges)
{
    TherapyConfiguration configuration(productType(2));
    markPrograms(configuration, true);

    configuration.viewProgram(4);
    configuration.viewProgram(100);
    EXPECT_FALSE(configuration.viewedProgram().has_value());
    EXPECT_EQ(0, viewedIndex(configuration));

    configuration.viewProgram(2);
    configuration.viewProgram(2);
    EXPECT_EQ(2u, configuration.viewedProgram().value());
    ASSERT_TRUE(configuration.programName().setValue("Walk"));
    ASSERT_TRUE(configuration.activeProgram().setValue(4));
    EXPECT_EQ(2, viewedIndex(configuration));
    EXPECT_EQ("Walk", configuration.programName().value());
    EXPECT_EQ("Walk", configuration.therapyConfigurationValues().programs[2].programName);

    configuration.viewProgram(3);
    ASSERT_TRUE(configuration.activeProgram().setValue(2));
    configuration.viewActiveProgram();
    EXPECT_FALSE(configuration.viewedProgram().has_value());
    EXPECT_EQ(1, viewedIndex(configuration));
    configuration.viewActiveProgram();
    EXPECT_EQ(1, viewedIndex(configuration));

    // Viewing the active program explicitly holds its flag as well.
    configuration.viewProgram(1);
    EXPECT_FALSE(configuration.programEnabled().isEnabled());

    // A reset keeps the explicit view.
    configuration.reset();
    EXPECT_EQ(1u, configuration.viewedProgram().value());
    EXPECT_EQ(50, configuration.displayBrightness().value());
    EXPECT_FALSE(configuration.programEnabled().value());
    EXPECT_EQ(1, configuration.activeProgram().value());
    EXPECT_EQ(0u, configuration.openRuleScopes());
}

TEST(ConfigurationObject, RecordWithDisabledActiveProgram)
{
    TherapyConfiguration configuration(productType(2));
    TherapyConfigurationValues values = configuration.therapyConfigurationValues();
    values.device.activeProgram = 2;
    values.programs[1].programEnabled = false;
    values.programs[2].programEnabled = true;
    values.programs[3].programEnabled = true;

    // Following the active program: the active program is enabled again.
    configuration.setTherapyConfigurationValues(values);
    EXPECT_EQ(2, configuration.activeProgram().value());
    EXPECT_TRUE(configuration.programEnabled().value());
    EXPECT_TRUE(configuration.therapyConfigurationValues().programs[1].programEnabled);

    // Viewing another enabled program: activeProgram moves to the smallest
    // enabled number.
    TherapyConfiguration viewing(productType(2));
    viewing.viewProgram(3);
    values.programs[0].programEnabled = false;
    viewing.setTherapyConfigurationValues(values);
    EXPECT_EQ(3, viewing.activeProgram().value());
    EXPECT_FALSE(viewing.therapyConfigurationValues().programs[1].programEnabled);
    EXPECT_EQ(0u, viewing.openRuleScopes());
}

TEST(ConfigurationObject, NoEnabledProgramLeavesActiveProgramAndWarns)
{
    TherapyConfiguration configuration(productType(2));
    configuration.viewProgram(1);
    TherapyConfigurationValues values = configuration.therapyConfigurationValues();
    values.device.activeProgram = 3;
    for (auto& program : values.programs) {
        program.programEnabled = false;
    }
    testsupport::LogCapture capture;
    configuration.setTherapyConfigurationValues(values);
    EXPECT_EQ(3, configuration.activeProgram().value());
    EXPECT_EQ(0u, configuration.openRuleScopes());
    ASSERT_FALSE(capture.all().empty());
    EXPECT_EQ("WARN", testsupport::LogCapture::level(capture.all().back()));
    EXPECT_NE(std::string::npos, capture.all().back().find("no program is enabled"));
    // Every number stays selectable, and enabling a program fixes it again.
    EXPECT_EQ(ValueState::Selectable, configuration.activeProgram().stateOfIndex(0));
    ASSERT_TRUE(configuration.programEnabled().setValue(true));
    EXPECT_EQ(2, configuration.activeProgram().value());
}

TEST(ConfigurationObject, UnviewedProgramsKeepTheirValuesUntilViewed)
{
    TherapyConfiguration configuration(productType(2));
    TherapyConfigurationValues values = configuration.therapyConfigurationValues();
    values.programs[2].displayBrightness = 55;
    values.programs[2].ti = 100.0f;
    values.programs[2].programName = "Hello World!";
    configuration.setTherapyConfigurationValues(values);
    const auto stored = configuration.therapyConfigurationValues().programs[2];
    EXPECT_EQ(55, stored.displayBrightness);
    EXPECT_EQ(100.0f, stored.ti);
    EXPECT_EQ("Hello World!", stored.programName);

    configuration.viewProgram(2);
    const auto fitted = configuration.therapyConfigurationValues().programs[2];
    EXPECT_NE(55, fitted.displayBrightness);
    EXPECT_LE(fitted.ti, 4.0f);
    EXPECT_EQ("Hello Wo", fitted.programName);
}

TEST(ConfigurationObject, CopyProgram)
{
    TherapyConfiguration configuration(productType(2));
    markPrograms(configuration);
    const TherapyConfiguration before(configuration);
    configuration.copyProgram(1, 1);
    configuration.copyProgram(0, 4);
    configuration.copyProgram(7, 0);
    EXPECT_TRUE(configuration == before);
    EXPECT_EQ(20, configuration.therapyConfigurationValues().programs[1].displayBrightness);

    configuration.copyProgram(2, 3);
    const auto values = configuration.therapyConfigurationValues();
    EXPECT_EQ(30, values.programs[3].displayBrightness);

    // Copying a disabled program onto the active one keeps the active one
    // enabled.
    configuration.copyProgram(1, 0);
    EXPECT_EQ(20, configuration.displayBrightness().value());
    EXPECT_TRUE(configuration.programEnabled().value());
    EXPECT_EQ(1, configuration.activeProgram().value());
    EXPECT_EQ(0u, configuration.openRuleScopes());
}

TEST(ConfigurationObject, EqualityToleratesSmallFloatDifferencesOnly)
{
    TherapyConfiguration lhs(productType(2));
    TherapyConfiguration rhs(productType(2));
    EXPECT_TRUE(lhs == rhs);

    const auto withApnea = [](TherapyConfiguration& configuration, float value) {
        TherapyConfigurationValues values = configuration.therapyConfigurationValues();
        values.programs[3].alarmLimitApnea = value;
        configuration.setTherapyConfigurationValues(values);
    };
    withApnea(lhs, 10.0f);
    withApnea(rhs, 10.00005f);
    EXPECT_TRUE(lhs == rhs);
    withApnea(lhs, 0.0f);
    withApnea(rhs, 0.0001f);
    EXPECT_FALSE(lhs == rhs);
    EXPECT_TRUE(lhs != rhs);

    // The view is not compared.
    TherapyConfiguration viewing(productType(2));
    viewing.viewProgram(0);
    EXPECT_TRUE(viewing == TherapyConfiguration(productType(2)));
    EXPECT_FALSE(TherapyConfiguration(productType(3)) == TherapyConfiguration(productType(2)));
}

TEST(ConfigurationObject, ProductTypeChangeKeepsValuesWhileDefaultsChange)
{
    TherapyConfiguration configuration(productType(2));
    configuration.viewProgram(0);
    ASSERT_TRUE(configuration.audioLevelAlarm().setValue(3));
    const TherapyConfiguration before(configuration);

    configuration.setDeviceProductType(2);
    EXPECT_TRUE(configuration == before);

    configuration.setDeviceProductType(3);
    EXPECT_EQ(3u, configuration.deviceProductType());
    EXPECT_EQ(3, configuration.audioLevelAlarm().value());
    EXPECT_EQ(0, zelvo::code(configuration.guiDateFormat().value()));
    EXPECT_EQ(1, zelvo::code(configuration.guiDateFormat().defaultValue()));
    EXPECT_EQ(1, zelvo::code(configuration.pressureUnit().value()));
    EXPECT_EQ(2, zelvo::code(configuration.pressureUnit().defaultValue()));
    EXPECT_EQ(0u, configuration.viewedProgram().value());

    // Codes that a document may not carry are taken here.
    configuration.setDeviceProductType(7);
    EXPECT_EQ(7u, configuration.deviceProductType());
    EXPECT_EQ(7u, configuration.therapyConfigurationValues().deviceProductType);
    EXPECT_EQ(0u, configuration.openRuleScopes());
}

TEST(ConfigurationObject, CopyAndAssignment)
{
    TherapyConfiguration source(productType(3));
    markPrograms(source, true);
    source.viewProgram(2);
    ASSERT_TRUE(source.activeProgram().setValue(4));
    ASSERT_TRUE(source.programName().setValue("Copy"));

    // A copy takes product type and values and follows the active program.
    const TherapyConfiguration copy(source);
    EXPECT_EQ(3u, copy.deviceProductType());
    EXPECT_FALSE(copy.viewedProgram().has_value());
    EXPECT_EQ(3, viewedIndex(copy));
    EXPECT_EQ("Copy", copy.therapyConfigurationValues().programs[2].programName);
    EXPECT_EQ(0u, copy.openRuleScopes());

    // The copy's own view recalculates the active program: a disabled
    // program copied onto it while another was viewed is enabled there.
    TherapyConfiguration unfitted(productType(2));
    unfitted.viewProgram(1);
    unfitted.copyProgram(2, 0);
    ASSERT_FALSE(unfitted.therapyConfigurationValues().programs[0].programEnabled);
    const TherapyConfiguration fitted(unfitted);
    EXPECT_TRUE(fitted.therapyConfigurationValues().programs[0].programEnabled);
    EXPECT_FALSE(fitted == unfitted);

    // Assignment keeps the target's view.
    TherapyConfiguration target(productType(2));
    target.viewProgram(2);
    target = source;
    EXPECT_EQ(2u, target.viewedProgram().value());
    EXPECT_EQ(3u, target.deviceProductType());
    EXPECT_EQ("Copy", target.programName().value());
    EXPECT_EQ(4, target.activeProgram().value());
    EXPECT_TRUE(target == source);

    // Changing the copy leaves the source alone: nothing is shared.
    ASSERT_TRUE(target.programName().setValue("Other"));
    EXPECT_EQ("Copy", source.programName().value());
    // Through a reference, as a self-assignment comes in real code.
    const TherapyConfiguration& self = target;
    target = self;
    EXPECT_EQ("Other", target.programName().value());
    EXPECT_EQ(0u, target.openRuleScopes());
}

TEST(ConfigurationObject, AnOperationAppliesTheCrossStoreRulesOnceAtItsOutermostEnd)
{
    // With no program enabled under an explicit view, every outermost end
    // writes its warning. A record of another product type runs several
    // store operations (both contexts, the device state, the viewed
    // program); they nest, so the rules run, and warn, once.
    const auto configuration = withoutEnabledProgram();
    TherapyConfigurationValues values = configuration->therapyConfigurationValues();
    values.deviceProductType = 3;
    values.device.o2CellControl = static_cast<zelvo::StatusControl>(2);
    testsupport::LogCapture capture;
    configuration->setTherapyConfigurationValues(values);
    EXPECT_EQ(1u, capture.all().size());
    EXPECT_EQ(0u, configuration->openRuleScopes());
    EXPECT_TRUE(configuration->alarmLimitFiO2High().isEnabled());
}

TEST(ConfigurationObject, ActiveProgramMovedOntoTheViewedProgramIsHeldFromTheNextChangeOn)
{
    // Program index 1 viewed explicitly; the record disables the active
    // program 1 and enables program 2, so the last rule moves activeProgram
    // onto the viewed program. The rule for the active program's flag ran
    // before that move and runs again only at the next outermost end.
    TherapyConfiguration configuration(productType(2));
    configuration.viewProgram(1);
    TherapyConfigurationValues values = configuration.therapyConfigurationValues();
    values.programs[0].programEnabled = false;
    values.programs[1].programEnabled = true;
    configuration.setTherapyConfigurationValues(values);
    EXPECT_EQ(2, configuration.activeProgram().value());
    EXPECT_TRUE(configuration.programEnabled().isEnabled());

    ASSERT_TRUE(configuration.displayBrightness().setValue(40));
    EXPECT_FALSE(configuration.programEnabled().isEnabled());
    EXPECT_FALSE(configuration.programEnabled().setValue(false));
}

TEST(ConfigurationObject, OperationsThatChangeNothingOpenNoTransaction)
{
    // With no program enabled under an explicit view of another program,
    // every outermost end writes its warning; the operations below must not
    // get that far.
    const auto configuration = withoutEnabledProgram();
    const auto equal = withoutEnabledProgram();
    ASSERT_TRUE(*configuration == *equal);

    testsupport::LogCapture capture;
    *configuration = *equal;
    configuration->viewProgram(1);
    configuration->viewProgram(4);
    configuration->setDeviceProductType(2);
    configuration->copyProgram(3, 3);
    configuration->copyProgram(0, 4);
    EXPECT_TRUE(capture.all().empty());

    // The same configuration does warn when a change does run.
    configuration->viewProgram(3);
    EXPECT_EQ(1u, capture.all().size());
    EXPECT_EQ(0u, configuration->openRuleScopes());
}

namespace zelvo {
namespace config {

// Reaches into a change the way a fault in the way back would.
struct TherapyConfigurationProbe {
    // The stores forget what the change replaced so far.
    static void breakWayBack(TherapyConfiguration& configuration)
    {
        configuration.deviceStore.dropWayBack();
        configuration.programStore.dropWayBack();
    }
};

} // namespace config
} // namespace zelvo

// Where assertions are checked, a failed change that does not give back what
// it began with stops the program: the digest taken before the change differs
// from the one after the way back.
TEST(ConfigurationObjectDeathTest, AFailedChangeWithABrokenWayBackFailsTheDigestCheck)
{
#ifdef NDEBUG
    GTEST_SKIP() << "the digest check runs only where assertions are checked";
#else
    const auto failing = [](bool broken) {
        TherapyConfiguration configuration(TherapyConfigurationContext{2});
        try {
            configuration.change([broken](TherapyConfiguration& c) {
                c.ipap().setValue(9.0f);
                if (broken) {
                    zelvo::config::TherapyConfigurationProbe::breakWayBack(c);
                }
                throw std::runtime_error("the work fails");
            });
        } catch (const std::runtime_error&) {
        }
        std::exit(configuration.ipap().value() == 9.0f ? 2 : 0);
    };
    EXPECT_EXIT(failing(false), ::testing::ExitedWithCode(0), "");
    EXPECT_DEATH(failing(true), "digest");
#endif
}
