#pragma once

#include "Configuration/ParameterProperties.h"
#include "TherapyConfiguration/TherapyConfigurationValues.h"

#include <utility>

namespace zelvo {
namespace config {

// Default rule of a parameter whose default differs under product type 3:
// OrbelUs<T>(valueFor3).other(valueForEveryOtherType).
template <typename T>
class OrbelUs {
public:
    explicit OrbelUs(T forProductType3)
        : variant_(std::move(forProductType3))
    {
    }

    ::config::ParameterDefault<T, TherapyConfigurationContext> other(T forOtherProductTypes) const
    {
        return [variant = variant_, value = std::move(forOtherProductTypes)](
                   const TherapyConfigurationContext& context, const unsigned&) {
            return context.deviceProductType == 3 ? variant : value;
        };
    }

private:
    T variant_;
};

// Static properties of all 79 parameters: name, unit, default rule, value
// range and special values. Each store builds and owns one; it never changes.
// Each row is named by its parameter table name ("ActiveProgram").
struct TherapyParameterSpecification {
    template <typename T>
    using Row = ::config::ParameterStaticProperties<T, TherapyConfigurationContext>;

#define ZELVO_SPECIFICATION_ROW(id, Name, Type) Row<Type> Name;
    ZELVO_THERAPY_PARAMETERS(ZELVO_SPECIFICATION_ROW, ZELVO_SPECIFICATION_ROW)
#undef ZELVO_SPECIFICATION_ROW

    TherapyParameterSpecification();

    // Default of "ProgramEnabled": only the first program is enabled.
    static bool programEnabled(const TherapyConfigurationContext& context, const unsigned& stateIndex);
};

} // namespace config
} // namespace zelvo
