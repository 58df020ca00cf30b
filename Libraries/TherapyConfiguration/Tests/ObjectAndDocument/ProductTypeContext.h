#pragma once

#include "TherapyConfiguration/ZelvoTherapyConfiguration.h"

namespace objecttest {

// The configuration context of a device of one product type.
inline zelvo::config::TherapyConfigurationContext productType(DeviceProductType type)
{
    zelvo::config::TherapyConfigurationContext context;
    context.deviceProductType = type;
    return context;
}

} // namespace objecttest
