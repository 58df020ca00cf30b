/*
 * Helpers shared by the engine tests: casts from int to mode, hose and patient codes, values taken
 * from a parameter table's defaults for a product type, and comparisons of configuration states.
 * ZELVO_THERAPY_PARAMETERS takes one macro for device parameters and one for program parameters;
 * each helper passes ZELVO_PARAMETER_IGNORE in the slot it skips, so a single parameter list
 * drives defaults and comparisons alike.
 */
#pragma once

#include "TherapyConfiguration/ZelvoTherapyConfigurationState.h"

#include <gtest/gtest.h>

#include <set>
#include <type_traits>
#include <string>

namespace enginetest {

using namespace zelvo::config;

inline zelvo::TherapyMode mode(int value) { return static_cast<zelvo::TherapyMode>(value); }
inline zelvo::HoseSystem hose(int value) { return static_cast<zelvo::HoseSystem>(value); }
inline zelvo::PatientType patient(int value) { return static_cast<zelvo::PatientType>(value); }

// The parameter table's defaults of one program or of the device.
inline ProgramParameterValues programDefaults(const TherapyParameterSpecification& s, DeviceProductType type,
                                              unsigned program = 0)
{
    const TherapyConfigurationContext context{type};
    ProgramParameterValues values;
// Expanded once per program parameter; program chooses whose default is taken, 0 unless given.
#define ZELVO_TEST_DEFAULT(id, Name, Type) values.id = s.Name.defaultValue(context, program);
    ZELVO_THERAPY_PARAMETERS(ZELVO_PARAMETER_IGNORE, ZELVO_TEST_DEFAULT)
#undef ZELVO_TEST_DEFAULT
    return values;
}

inline DeviceParameterValues deviceDefaults(const TherapyParameterSpecification& s, DeviceProductType type)
{
    const TherapyConfigurationContext context{type};
    DeviceParameterValues values;
// Device parameters take their defaults with program 0.
#define ZELVO_TEST_DEFAULT(id, Name, Type) values.id = s.Name.defaultValue(context, 0);
    ZELVO_THERAPY_PARAMETERS(ZELVO_TEST_DEFAULT, ZELVO_PARAMETER_IGNORE)
#undef ZELVO_TEST_DEFAULT
    return values;
}

// Names of the constraints of a list that reject a value.
template <typename T>
std::set<std::string> rejectingCauses(const ::config::ParameterProperties<T>& properties, const T& value)
{
    std::set<std::string> causes;
    for (const auto& constraint : properties.constraints) {
        // Each constraint whose check refuses the value adds every parameter it names; a value no
        // constraint refuses gives an empty set.
        if (!constraint.check(value)) {
            causes.insert(constraint.parameters.begin(), constraint.parameters.end());
        }
    }
    return causes;
}

template <typename T>
void expectSameProperties(const ::config::ParameterProperties<T>& a, const ::config::ParameterProperties<T>& b,
                          const char* name)
{
    SCOPED_TRACE(name);
    EXPECT_EQ(a.index, b.index);
    EXPECT_EQ(a.enabled, b.enabled);
    EXPECT_EQ(a.available, b.available);
    // ASSERT returns from this helper only, so unequal constraint counts skip the name comparison
    // while the test goes on.
    ASSERT_EQ(a.constraints.size(), b.constraints.size());
    for (std::size_t i = 0; i < a.constraints.size(); ++i) {
        // Constraints are compared in order by the parameters they name, not by what they check.
        EXPECT_EQ(a.constraints[i].parameters, b.constraints[i].parameters);
    }
}

template <typename State>
void expectSameStates(const State& a, const State& b)
{
#define ZELVO_TEST_SAME(id, Name, Type)                                  \
    EXPECT_EQ(a.values.id, b.values.id) << #id;                          \
    expectSameProperties(a.properties.id, b.properties.id, #id);
    // Program states compare program parameters; any other State is compared as a device state.
    if constexpr (std::is_same_v<State, ProgramConfigurationState>) {
        ZELVO_THERAPY_PARAMETERS(ZELVO_PARAMETER_IGNORE, ZELVO_TEST_SAME)
    } else {
        ZELVO_THERAPY_PARAMETERS(ZELVO_TEST_SAME, ZELVO_PARAMETER_IGNORE)
    }
#undef ZELVO_TEST_SAME
}

} // namespace enginetest
