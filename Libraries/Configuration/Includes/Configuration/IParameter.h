#pragma once

#include "Configuration/Codes.h"
#include "Configuration/IDataSignal.h"

#include <map>
#include <set>
#include <stdexcept>
#include <string>

namespace config {

// A float request that is no number. Fitting it to the grid would put the
// range's first value in place of whatever the caller meant, so it is
// refused before anything changes.
class NotANumber : public std::invalid_argument {
public:
    explicit NotANumber(const std::string& parameter)
        : std::invalid_argument(parameter + ": NaN is not a value, nothing changed")
    {
    }
};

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
    // A float NaN is refused with NotANumber before anything changes.
    virtual bool setValue(const T& value) = 0;
    virtual const std::map<T, SpecialValue>& specialValues() const = 0;
    virtual SpecialValue specialValueFromValue(T value) const = 0;
};

} // namespace config
