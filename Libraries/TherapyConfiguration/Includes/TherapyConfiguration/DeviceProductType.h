#pragma once

#include <cstdint>
#include <exception>

// Product-type code of a device. The codes have no names; 3 selects the
// variant defaults and rules.
using DeviceProductType = std::uint32_t;

namespace zelvo {
namespace config {

// Whether a configuration document may carry the product type: 0, 1, 2, 3, 11
// and 12. The shift is only taken for codes up to 12.
constexpr bool isAcceptedDeviceProductType(DeviceProductType type) noexcept
{
    return type <= 12u && ((0x180Fu >> type) & 1u) != 0u;
}

// A product type that a configuration document may not carry, or may not carry
// for the configuration it is loaded into. The code travels in the member only.
class InvalidDeviceProductType : public std::exception {
public:
    explicit InvalidDeviceProductType(DeviceProductType type) noexcept : deviceProductType(type) {}

    DeviceProductType deviceProductType;
};

} // namespace config
} // namespace zelvo
