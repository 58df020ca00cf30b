#pragma once

#include "TherapyConfiguration/DeviceProductType.h"
#include "TherapyConfiguration/TherapyParameterList.h"
#include "TherapyConfiguration/ValueEnumerations.h"
#include "TherapyConfiguration/ZelvoEnumerations.h"

#include <array>
#include <cstddef>
#include <string>

namespace zelvo {
namespace config {

// Plain value records: they accept any value of their field types. Which
// values a configuration may hold is decided by the parameter table and rules.

#define ZELVO_VALUE_FIELD(id, Name, Type) Type id{};

// Values of the 19 device parameters.
struct DeviceParameterValues {
    ZELVO_THERAPY_PARAMETERS(ZELVO_VALUE_FIELD, ZELVO_PARAMETER_IGNORE)
};

// Values of the 60 parameters of one therapy program.
struct ProgramParameterValues {
    ZELVO_THERAPY_PARAMETERS(ZELVO_PARAMETER_IGNORE, ZELVO_VALUE_FIELD)
};

#undef ZELVO_VALUE_FIELD

// Field by field, floats exactly: whether a write would change anything.
#define ZELVO_SAME_FIELD(id, Name, Type) &&lhs.id == rhs.id
inline bool operator==(const DeviceParameterValues& lhs, const DeviceParameterValues& rhs)
{
    return true ZELVO_THERAPY_PARAMETERS(ZELVO_SAME_FIELD, ZELVO_PARAMETER_IGNORE);
}
inline bool operator==(const ProgramParameterValues& lhs, const ProgramParameterValues& rhs)
{
    return true ZELVO_THERAPY_PARAMETERS(ZELVO_PARAMETER_IGNORE, ZELVO_SAME_FIELD);
}
#undef ZELVO_SAME_FIELD

constexpr std::size_t programCount = 4;
constexpr DeviceProductType defaultDeviceProductType = 2;

// Snapshot of a whole configuration; programs[i] is program number i + 1.
struct TherapyConfigurationValues {
    DeviceParameterValues device;
    std::array<ProgramParameterValues, programCount> programs;
    DeviceProductType deviceProductType = defaultDeviceProductType;
};

// Selects product-type dependent defaults and rules.
struct TherapyConfigurationContext {
    DeviceProductType deviceProductType = defaultDeviceProductType;
};

inline bool operator==(const TherapyConfigurationContext& lhs, const TherapyConfigurationContext& rhs) noexcept
{
    return lhs.deviceProductType == rhs.deviceProductType;
}

inline bool operator!=(const TherapyConfigurationContext& lhs, const TherapyConfigurationContext& rhs) noexcept
{
    return !(lhs == rhs);
}

} // namespace config
} // namespace zelvo
