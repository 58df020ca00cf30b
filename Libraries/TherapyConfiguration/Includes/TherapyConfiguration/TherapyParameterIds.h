#pragma once

#include "TherapyConfiguration/TherapyParameterList.h"

#include <array>
#include <cstddef>

namespace zelvo {
namespace config {

// Names of one parameter in both forms, and whether it is a program parameter.
struct TherapyParameterName {
    const char* id;
    const char* specificationName;
    bool program;
};

#define ZELVO_DEVICE_PARAMETER_NAME(id, Name, Type) TherapyParameterName{#id, #Name, false},
#define ZELVO_PROGRAM_PARAMETER_NAME(id, Name, Type) TherapyParameterName{#id, #Name, true},

// All 79 parameters in ascending byte order of their ids.
inline constexpr std::array<TherapyParameterName, 79> therapyParameterNames{
    {ZELVO_THERAPY_PARAMETERS(ZELVO_DEVICE_PARAMETER_NAME, ZELVO_PROGRAM_PARAMETER_NAME)}};

#undef ZELVO_DEVICE_PARAMETER_NAME
#undef ZELVO_PROGRAM_PARAMETER_NAME

} // namespace config
} // namespace zelvo
