#pragma once

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace config {

// A limit that other parameters put on a value. The constrain function maps
// a value to the value the limit allows in its place; a value is acceptable
// exactly when the function leaves it unchanged.
template <typename ValueType>
struct Constraint {
    using Function = std::function<ValueType(const ValueType&)>;

    std::set<std::string> parameters;
    Function constrain;

    Constraint(std::set<std::string> causes, Function function)
        : parameters(std::move(causes))
        , constrain(std::move(function))
    {
    }
    Constraint(std::string cause, Function function)
        : parameters{std::move(cause)}
        , constrain(std::move(function))
    {
    }
    Constraint(const char* cause, Function function)
        : Constraint(std::string(cause), std::move(function))
    {
    }

    // Plain equality of the value type: a float NaN is never accepted.
    bool check(const ValueType& value) const { return constrain(value) == value; }
};

// Whether a constraint of the list rejects the value. Stops at the first one
// that does; functions after it are not called.
template <typename ValueType>
bool isExcluded(const std::vector<Constraint<ValueType>>& constraints, const ValueType& value)
{
    for (const auto& constraint : constraints) {
        if (!constraint.check(value)) {
            return true;
        }
    }
    return false;
}

} // namespace config
