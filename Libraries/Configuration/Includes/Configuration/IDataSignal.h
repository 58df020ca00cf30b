#pragma once

#include "Configuration/Unit.h"

#include <string>

namespace data {

// A named value with a unit.
class IDataSignalBase {
public:
    virtual ~IDataSignalBase() = default;
    virtual std::string name() const = 0;
    virtual Unit unit() const = 0;
};

template <typename T>
class IDataSignal : public IDataSignalBase {
public:
    virtual T defaultValue() const = 0;
    virtual T value() const = 0;
};

// A signal whose possible values form an indexed list.
template <typename T>
class IDiscreteDataSignal : public IDataSignal<T> {
public:
    virtual unsigned indexCount() const = 0;
    virtual unsigned defaultIndex() const = 0;
    virtual unsigned index() const = 0;
    virtual T valueOfIndex(const unsigned& index) const = 0;

    T defaultValue() const override { return valueOfIndex(defaultIndex()); }
    T value() const override { return valueOfIndex(index()); }
};

} // namespace data
