#pragma once

// Conversions between the host's ValueVariant and the typed values of the
// therapy configuration.

#include "TherapyConfiguration/ValueEnumerations.h"
#include "TherapyConfiguration/ZelvoEnumerations.h"
#include "Utilities/Logger.h"
#include "WystTypes.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace detail {

template <typename E>
struct EnumTypeCode; // only the value enumerations have a code

#define WYST_ENUM_TYPE_CODE(Enum, code)                                                                                \
    template <>                                                                                                        \
    struct EnumTypeCode<Enum> : std::integral_constant<std::int32_t, code> {                                           \
    };
WYST_ENUM_TYPE_CODE(zelvo::BackgroundPicture, VALUE_VARIANT_BACKGROUND_PICTURE)
WYST_ENUM_TYPE_CODE(::DateFormat, VALUE_VARIANT_DATE_FORMAT)
WYST_ENUM_TYPE_CODE(zelvo::DisplayOrientationControl, VALUE_VARIANT_DISPLAY_ORIENTATION_CONTROL)
WYST_ENUM_TYPE_CODE(zelvo::ExpRamp, VALUE_VARIANT_EXP_RAMP)
WYST_ENUM_TYPE_CODE(zelvo::HoseSystem, VALUE_VARIANT_HOSE_SYSTEM)
WYST_ENUM_TYPE_CODE(zelvo::InspRamp, VALUE_VARIANT_INSP_RAMP)
WYST_ENUM_TYPE_CODE(::Language, VALUE_VARIANT_LANGUAGE)
WYST_ENUM_TYPE_CODE(zelvo::PatientType, VALUE_VARIANT_PATIENT_TYPE)
WYST_ENUM_TYPE_CODE(::PressureUnit, VALUE_VARIANT_PRESSURE_UNIT)
WYST_ENUM_TYPE_CODE(zelvo::RateVtc, VALUE_VARIANT_RATE_VTC)
WYST_ENUM_TYPE_CODE(zelvo::StatusControl, VALUE_VARIANT_STATUS_CONTROL)
WYST_ENUM_TYPE_CODE(zelvo::SystemInterfaceClient, VALUE_VARIANT_SYSTEM_INTERFACE_CLIENT)
WYST_ENUM_TYPE_CODE(zelvo::TherapyMode, VALUE_VARIANT_THERAPY_MODE)
WYST_ENUM_TYPE_CODE(::TimeFormat, VALUE_VARIANT_TIME_FORMAT)
WYST_ENUM_TYPE_CODE(zelvo::TriggerSensitivityInsp, VALUE_VARIANT_TRIGGER_SENSITIVITY_INSP)
#undef WYST_ENUM_TYPE_CODE

} // namespace detail

// Type code of a value enumeration in ValueVariant::type.
template <typename E>
constexpr std::int32_t enumType()
{
    return detail::EnumTypeCode<E>::value;
}

// Writes the value and its unit; clears the text field and leaves every other
// field but the value's own as the host left it.
template <typename T>
void value_to_configvariant(const T& value, Unit unit, ValueVariant* variant)
{
    std::memset(variant->stringValue, 0, sizeof variant->stringValue);
    variant->unit = unit;
    if constexpr (std::is_same_v<T, bool>) {
        variant->type = VALUE_VARIANT_BOOL;
        variant->boolValue = value;
    } else if constexpr (std::is_same_v<T, float>) {
        variant->type = VALUE_VARIANT_FLOAT;
        variant->floatValue = value;
    } else if constexpr (std::is_same_v<T, int>) {
        variant->type = VALUE_VARIANT_INT;
        variant->intValue = value;
    } else if constexpr (std::is_enum_v<T>) {
        variant->type = enumType<T>();
        variant->intValue = zelvo::code(value);
    } else {
        static_assert(std::is_same_v<T, std::string>, "no ValueVariant form for this type");
        if (value.size() < sizeof variant->stringValue) {
            variant->type = VALUE_VARIANT_STRING;
            // Up to an embedded zero byte, as a C text would end there.
            std::memcpy(variant->stringValue, value.c_str(), std::strlen(value.c_str()));
        } else {
            LOG_ERROR << "String to long, increase string size";
            LOG_ERROR << "Unkown type";
            variant->type = VALUE_VARIANT_NONE;
        }
    }
}

// Reads a value of type T, or nothing when the type code does not fit T: 1
// bool, 2 float, 4 int, 5 text, any code from 100 up for an enumeration (the
// parameter judges the value). A code that does not fit gives ERROR lines.
// Reads no field but the one of T.
template <typename T>
std::optional<T> variant_to_fitting_value(const ValueVariant& variant)
{
    const std::int32_t type = variant.type;
    if constexpr (std::is_enum_v<T>) {
        if (type >= VALUE_VARIANT_BACKGROUND_PICTURE) {
            return static_cast<T>(variant.intValue);
        }
        LOG_ERROR << "Wrong enum type";
    } else if constexpr (std::is_same_v<T, bool>) {
        if (type == VALUE_VARIANT_BOOL) {
            // A host may leave any byte here; reading it as bool would be
            // undefined for values other than 0 and 1.
            unsigned char byte = 0;
            std::memcpy(&byte, &variant.boolValue, 1);
            return byte != 0;
        }
    } else if constexpr (std::is_same_v<T, float>) {
        if (type == VALUE_VARIANT_FLOAT) {
            return variant.floatValue;
        }
    } else if constexpr (std::is_same_v<T, int>) {
        if (type == VALUE_VARIANT_INT) {
            return variant.intValue;
        }
    } else {
        static_assert(std::is_same_v<T, std::string>, "no ValueVariant form for this type");
        if (type == VALUE_VARIANT_STRING) {
            // Never past the field, also when the host left no zero byte.
            const void* end = std::memchr(variant.stringValue, 0, sizeof variant.stringValue);
            const std::size_t length =
                end != nullptr ? static_cast<std::size_t>(static_cast<const char*>(end) - variant.stringValue)
                               : sizeof variant.stringValue;
            return std::string(variant.stringValue, length);
        }
    }
    LOG_ERROR << "Unknown type '" << type << "'";
    return std::nullopt;
}

// The same, with the type's zero value where the code does not fit.
template <typename T>
T variant_to_value(const ValueVariant& variant)
{
    std::optional<T> value = variant_to_fitting_value<T>(variant);
    return value ? std::move(*value) : T{};
}
