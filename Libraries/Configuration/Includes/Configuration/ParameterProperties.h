#pragma once

#include "Configuration/Codes.h"
#include "Configuration/Constraint.h"
#include "Configuration/Unit.h"
#include "Utilities/Ranges.h"

#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace config {

// Where a parameter stands in one state. A fresh record is available and
// enabled until a rule says otherwise.
template <typename T>
struct ParameterProperties {
    unsigned index = 0;
    bool enabled = true;
    bool available = true;
    std::vector<Constraint<T>> constraints;
};

// Default of a parameter for a context and a state index (the program slot
// on a multi-state store, 0 on a one-state store).
template <typename T, typename Ctx>
class ParameterDefault {
public:
    using Function = std::function<T(const Ctx&, const unsigned&)>;

    // Empty: calling it throws std::bad_function_call.
    ParameterDefault() = default;

    // The same value for every context and state (anything T can be made
    // from, so a text default may be given as a literal).
    template <typename U,
              std::enable_if_t<!std::is_invocable_v<U&, const Ctx&, const unsigned&> &&
                                   std::is_constructible_v<T, U&&> &&
                                   !std::is_same_v<std::decay_t<U>, ParameterDefault>,
                               int> = 0>
    ParameterDefault(U&& constant)
        : function_([value = T(std::forward<U>(constant))](const Ctx&, const unsigned&) { return value; })
    {
    }

    // Any callable of (const Ctx&, const unsigned&) returning T.
    template <typename F,
              std::enable_if_t<std::is_invocable_r_v<T, F&, const Ctx&, const unsigned&> &&
                                   !std::is_same_v<std::decay_t<F>, ParameterDefault>,
                               int> = 0>
    ParameterDefault(F function)
        : function_(std::move(function))
    {
    }

    T operator()(const Ctx& context, const unsigned& stateIndex) const { return function_(context, stateIndex); }

    explicit operator bool() const { return static_cast<bool>(function_); }

private:
    Function function_;
};

// The constant description of one parameter. Plain aggregate so that a
// specification table can list its rows with braces.
template <typename T, typename Ctx>
struct ParameterStaticProperties {
    std::string name;
    Unit unit = 0;
    ParameterDefault<T, Ctx> defaultValue;
    ::range::Range<T> range;
    std::map<T, SpecialValue> specialValues;
};

// One configuration state of a store: the values of all its parameters and
// their per-state properties, copied as a whole.
template <typename Values, typename Properties>
struct ConfigurationState {
    using ValuesType = Values;
    using PropertiesType = Properties;

    Values values{};
    Properties properties{};
};

} // namespace config
