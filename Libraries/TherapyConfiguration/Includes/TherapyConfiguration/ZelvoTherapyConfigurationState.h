#pragma once

#include "TherapyConfiguration/TherapyConfigurationProperties.h"
#include "TherapyConfiguration/TherapyConfigurationValues.h"
#include "TherapyConfiguration/TherapyParameterSpecification.h"

namespace zelvo {
namespace config {

// Rule engines of the two parameter stores. Each builds a complete new state
// from scratch: the requested values fitted to their ranges, then the rules
// between the parameters (availability, enabled flags, constraints). Pure:
// equal arguments give equal states, and nothing is kept between calls.

// The device rules never read the current values.
DeviceConfigurationState CalculateNewDeviceConfigurationState(const DeviceParameterValues& current,
                                                              const DeviceParameterValues& requested,
                                                              const TherapyParameterSpecification& specification,
                                                              const TherapyConfigurationContext& context);

// The program rules read the current values only to tell which inspiration
// times a change touched.
ProgramConfigurationState CalculateNewProgramConfigurationState(const ProgramParameterValues& current,
                                                                const ProgramParameterValues& requested,
                                                                const TherapyParameterSpecification& specification,
                                                                const TherapyConfigurationContext& context);

} // namespace config
} // namespace zelvo
