#pragma once

#include "Configuration/Codes.h"
#include "Configuration/ConfigurationStore.h"
#include "Configuration/IParameter.h"
#include "Configuration/ParameterProperties.h"
#include "Utilities/Ranges.h"

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <type_traits>

namespace config {

// Whether the parameters of a store belong to a program. By default a store
// with several states is the program store; a model may specialise this.
template <typename Store>
struct IsProgramStore : std::bool_constant<(Store::stateCount > 1)> {};

// The one implementation of IParameter: a handle that owns and caches
// nothing and answers every call from the store's active state (value,
// index, flags, constraints) and its static properties (name, unit,
// default, range, special values).
template <typename T, typename Store>
class Parameter final : public IParameter<T> {
public:
    using Values = typename Store::Values;
    using Properties = typename Store::Properties;
    using Context = typename Store::Context;
    using StaticProperties = ParameterStaticProperties<T, Context>;

    Parameter(Store& store, T Values::*valueMember, ParameterProperties<T> Properties::*propertiesMember,
              const StaticProperties* staticProperties)
        : store_(store)
        , valueMember_(valueMember)
        , propertiesMember_(propertiesMember)
        , staticProperties_(staticProperties)
    {
    }

    std::string name() const override { return staticProperties_->name; }
    Unit unit() const override { return staticProperties_->unit; }

    // The stored value itself; a text need not be a value of its range.
    T value() const override { return store_.active().values.*valueMember_; }

    unsigned indexCount() const override { return static_cast<unsigned>(range().size()); }

    // The default for the store's context and the state in view, placed on
    // the grid by the range's search; 0 when a list value is not in the range.
    unsigned defaultIndex() const override
    {
        const T configured = staticProperties_->defaultValue(store_.context(), store_.activeIndex());
        return static_cast<unsigned>(range().find(configured).index);
    }

    unsigned index() const override { return properties().index; }

    T valueOfIndex(const unsigned& index) const override { return range().at(index); }

    // Refuses integer, enumeration and bool values off the grid and values a
    // constraint of the active state rejects; floats are fitted to the grid
    // first (infinities to its ends), texts are not tested against the range.
    // A NaN throws NotANumber. Availability is not looked at. A request that
    // gets through always recalculates the store. What throws here, the NaN
    // included, goes through the owner's entry, which fails the change the
    // owner has open, caught further out or not.
    bool setValue(const T& requested) override
    {
        return store_.step([&] {
            if constexpr (std::is_floating_point_v<T>) {
                if (std::isnan(requested)) {
                    throw NotANumber(staticProperties_->name);
                }
            }
            return set(requested);
        });
    }

    const std::map<T, SpecialValue>& specialValues() const override { return staticProperties_->specialValues; }

    SpecialValue specialValueFromValue(T candidate) const override
    {
        if constexpr (std::is_floating_point_v<T>) {
            // NaN is unordered: a map search would land on some entry.
            if (std::isnan(candidate)) {
                return SpecialValue::None;
            }
        }
        const auto& map = staticProperties_->specialValues;
        const auto found = map.find(candidate);
        return found == map.end() ? SpecialValue::None : found->second;
    }

    bool isEnabled() const override { return isAvailable() && properties().enabled; }
    bool isAvailable() const override { return properties().available; }
    bool isProgramParameter() const override { return IsProgramStore<Store>::value; }

    // An index at or beyond the end leaves the range's FATAL line and
    // changes nothing.
    bool setIndex(const unsigned& index) override
    {
        return store_.step([&] {
            const T requested = valueOfIndex(index);
            if (index >= indexCount()) {
                return false;
            }
            return set(requested);
        });
    }

    ValueState stateOfIndex(unsigned index) const override
    {
        if (!isAvailable()) {
            return ValueState::Unavailable;
        }
        if (index >= indexCount()) {
            return ValueState::OutOfRange;
        }
        return isConstraint(valueOfIndex(index)) ? ValueState::Constrained : ValueState::Selectable;
    }

    // Neither availability nor the bound of the index is tested.
    std::set<std::string> constrainingParameters(const unsigned& index) const override
    {
        std::set<std::string> causes;
        for (const auto& constraint : properties().constraints) {
            if (!constraint.check(valueOfIndex(index))) {
                causes.insert(constraint.parameters.begin(), constraint.parameters.end());
            }
        }
        return causes;
    }

    bool is(const SpecialValue& specialValue) const override
    {
        return isAvailable() && specialValueFromValue(value()) == specialValue;
    }

    // Whether a constraint of the active state rejects the value.
    bool isConstraint(const T& candidate) const { return isExcluded(properties().constraints, candidate); }

    const StaticProperties& staticProperties() const { return *staticProperties_; }

private:
    bool set(const T& requested)
    {
        T fitted = requested;
        if constexpr (std::is_floating_point_v<T>) {
            fitted = range().at(range().find(requested).index);
        } else if constexpr (!std::is_same_v<T, std::string>) {
            if (!range().find(requested).found) {
                return false;
            }
        }
        if (isConstraint(fitted)) {
            return false;
        }
        Values next = store_.active().values;
        next.*valueMember_ = fitted;
        store_.updateStateFromValues(next);
        return value() == fitted;
    }

    const ParameterProperties<T>& properties() const { return store_.active().properties.*propertiesMember_; }
    const ::range::Range<T>& range() const { return staticProperties_->range; }

    Store& store_;
    T Values::*valueMember_;
    ParameterProperties<T> Properties::*propertiesMember_;
    const StaticProperties* staticProperties_;
};

} // namespace config
