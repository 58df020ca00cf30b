#pragma once

#include "TherapyConfiguration/ValueEnumerations.h"

#include <cstdint>
#include <type_traits>

namespace zelvo {

// Device-family value enumerations. The codes are the contract; the valid
// codes of each are the values of its parameter's range.
enum class TherapyMode : std::int32_t {};
enum class PatientType : std::int32_t {};
enum class HoseSystem : std::int32_t {};
enum class InspRamp : std::int32_t {};
enum class ExpRamp : std::int32_t {};
enum class RateVtc : std::int32_t {};
enum class TriggerSensitivityInsp : std::int32_t {};
enum class StatusControl : std::int32_t {};
enum class BackgroundPicture : std::int32_t {};
enum class SystemInterfaceClient : std::int32_t {};
enum class DisplayOrientationControl : std::int32_t {};

// Code of an enumeration value.
template <typename E>
constexpr std::int32_t code(E value) noexcept
{
    static_assert(std::is_enum<E>::value, "code() takes a value enumeration");
    return static_cast<std::int32_t>(value);
}

} // namespace zelvo
