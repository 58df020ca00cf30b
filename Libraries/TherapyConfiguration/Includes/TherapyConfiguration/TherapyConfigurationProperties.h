#pragma once

#include "Configuration/ParameterProperties.h"
#include "TherapyConfiguration/TherapyConfigurationValues.h"

namespace zelvo {
namespace config {

#define ZELVO_PROPERTIES_FIELD(id, Name, Type) ::config::ParameterProperties<Type> id;

// Per-state properties of the device parameters, one per values field.
struct DeviceParameterProperties {
    ZELVO_THERAPY_PARAMETERS(ZELVO_PROPERTIES_FIELD, ZELVO_PARAMETER_IGNORE)
};

// Per-state properties of the parameters of one program.
struct ProgramParameterProperties {
    ZELVO_THERAPY_PARAMETERS(ZELVO_PARAMETER_IGNORE, ZELVO_PROPERTIES_FIELD)
};

#undef ZELVO_PROPERTIES_FIELD

using DeviceConfigurationState = ::config::ConfigurationState<DeviceParameterValues, DeviceParameterProperties>;
using ProgramConfigurationState = ::config::ConfigurationState<ProgramParameterValues, ProgramParameterProperties>;

} // namespace config
} // namespace zelvo
