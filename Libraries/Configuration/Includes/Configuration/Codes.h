#pragma once

#include <cstdint>

namespace config {

// State of one index of a parameter, in the order the tests are made.
enum class ValueState : std::int32_t {
    Unavailable = 0,
    Selectable = 1,
    OutOfRange = 2,
    Constrained = 3,
};

// Mark that a parameter table attaches to particular values; the framework
// stores and compares the codes and gives them no other meaning.
enum class SpecialValue : std::int32_t {
    None = 0,
    Off = 2,
    Auto = 3,
};

} // namespace config
