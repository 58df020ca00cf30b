#pragma once

// Stored parameter values into a configuration snapshot: which stored
// alternative each field type accepts, and the 79 keys of the configuration
// read from the history.

#include "Storage/Incident/ParameterTimeline.h"
#include "TherapyConfiguration/TherapyConfigurationValues.h"
#include "Utilities/Logger.h"

#include <cmath>
#include <string>
#include <type_traits>
#include <variant>

// Copies a stored value into a field of its type. int and the enumerations
// take the int unchanged, bool is true only for the int 1, float takes a
// finite float and text the text; anything else leaves the field as it was
// and is reported. Values are never converted between int, float and text.
template <typename T>
void set_value_from_db(T& field, const Storage::Incident::ParameterValue& value, const std::string& key)
{
    bool taken = false;
    if constexpr (std::is_same_v<T, bool>) {
        if (const int* stored = std::get_if<int>(&value)) {
            field = *stored == 1;
            taken = true;
        }
    } else if constexpr (std::is_same_v<T, int> || std::is_enum_v<T>) {
        if (const int* stored = std::get_if<int>(&value)) {
            field = static_cast<T>(*stored);
            taken = true;
        }
    } else if constexpr (std::is_same_v<T, float>) {
        // A stored number beyond the float range reads as infinity, which no
        // configuration document can hold.
        if (const float* stored = std::get_if<float>(&value); stored != nullptr && std::isfinite(*stored)) {
            field = *stored;
            taken = true;
        }
    } else {
        static_assert(std::is_same_v<T, std::string>, "no stored form for this field type");
        if (const std::string* stored = std::get_if<std::string>(&value)) {
            field = *stored;
            taken = true;
        }
    }
    if (!taken) {
        LOG_WARN << "Missing value for '" << key << "'";
    }
}
