#pragma once

#include "Configuration/ParameterProperties.h"
#include "Utilities/Ranges.h"

#include <string>
#include <type_traits>
#include <utility>

namespace config {

// Gives a parameter its value and index in a state that a rule function is
// building: the requested value runs through the parameter's constraints in
// list order, then is fitted to the range. Numbers go to the grid point the
// range's search picks (which may lie beyond a constraint's limit); other
// kinds keep an exact match or fall back to the first value of the range;
// text is stored as the constraints left it, at index 0. Flags and the
// constraint list are left alone. Nothing is written before every
// constraint has run.
template <typename T, typename Ctx>
void updateParameterState(T& value, ParameterProperties<T>& properties,
                          const ParameterStaticProperties<T, Ctx>& staticProperties, T requested)
{
    for (const auto& constraint : properties.constraints) {
        requested = constraint.constrain(requested);
    }
    if constexpr (std::is_same_v<T, std::string>) {
        properties.index = 0;
        value = std::move(requested);
    } else {
        const range::FindResult found = staticProperties.range.find(requested);
        properties.index = static_cast<unsigned>(found.index);
        value = staticProperties.range.at(found.index);
    }
}

} // namespace config
