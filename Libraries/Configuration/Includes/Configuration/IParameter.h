#pragma once

#include "Configuration/Codes.h"
#include "Configuration/IDataSignal.h"

#include <map>
#include <set>
#include <string>

namespace config {

// The operations whose signatures do not mention the value type, so that a
// caller can work with a parameter of any type.
class IParameterBase {
public:
    virtual ~IParameterBase() = default;
    virtual bool isAvailable() const = 0;
    // Only true when the parameter is also available.
    virtual bool isEnabled() const = 0;
    virtual bool isProgramParameter() const = 0;
    virtual ValueState stateOfIndex(unsigned index) const = 0;
    virtual bool is(const SpecialValue& specialValue) const = 0;
    virtual std::set<std::string> constrainingParameters(const unsigned& index) const = 0;
    virtual bool setIndex(const unsigned& index) = 0;
};

template <typename T>
class IParameter : public data::IDiscreteDataSignal<T>, public virtual IParameterBase {
public:
    // A request: true when the parameter holds the (fitted) value afterwards.
    virtual bool setValue(const T& value) = 0;
    virtual const std::map<T, SpecialValue>& specialValues() const = 0;
    virtual SpecialValue specialValueFromValue(T value) const = 0;
};

} // namespace config
