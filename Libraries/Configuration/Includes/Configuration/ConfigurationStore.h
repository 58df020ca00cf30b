#pragma once

#include "Configuration/Constraint.h"
#include "Configuration/ParameterProperties.h"

#include <array>
#include <exception>
#include <functional>
#include <utility>

namespace config {

// N states of one group of parameters. Every change recalculates a whole
// state through the rule function and is bracketed by the owner's begin and
// end callbacks; changes that turn out to be no-ops call neither.
//
// The owner and the parameters read the fields directly; the owner may also
// write values into any state (a written state keeps its properties until it
// is recalculated). Table is the parameter table the rule function reads:
// ranges, defaults and special values of every parameter.
template <typename State, typename Table, typename Ctx, unsigned N>
class ConfigurationStore {
    static_assert(N >= 1, "a store holds at least one state");

public:
    using StateType = State;
    using Values = decltype(State::values);
    using Properties = decltype(State::properties);
    using Specification = Table;
    using Context = Ctx;
    static constexpr unsigned stateCount = N;

    using Calculate = std::function<State(const Values& current, const Values& requested, const Table&, const Ctx&)>;
    using Callback = std::function<void()>;

    // The bracket of one change: calls onBegin when made and its own copy of
    // the end callback when destroyed, so a change closes on every path,
    // exceptions included, even if the owner swaps the store's callback.
    class StoreTransaction {
    public:
        explicit StoreTransaction(ConfigurationStore& store)
            : onEnd(store.onEnd)
        {
            store.onBegin();
        }
        // An end callback that throws while no other exception is in flight
        // reaches the caller; during unwinding it is dropped, since two
        // exceptions at once would end the process.
        ~StoreTransaction() noexcept(false)
        {
            if (!onEnd) {
                return;
            }
            if (std::uncaught_exceptions() > uncaught_) {
                try {
                    onEnd();
                } catch (...) {
                }
            } else {
                onEnd();
            }
        }
        StoreTransaction(const StoreTransaction&) = delete;
        StoreTransaction& operator=(const StoreTransaction&) = delete;

        Callback onEnd;

    private:
        int uncaught_ = std::uncaught_exceptions();
    };

    Calculate calculate;
    Ctx context;
    Callback onBegin;
    Callback onEnd;
    Table specification;
    unsigned activeState = 0;
    std::array<State, N> states{};

    // Builds the states and calculates state 0 without opening a change.
    ConfigurationStore(Calculate rule, const Ctx& initialContext, Callback begin, Callback end)
        : calculate(std::move(rule))
        , context(initialContext)
        , onBegin(std::move(begin))
        , onEnd(std::move(end))
    {
        states[0] = calculate(states[0].values, states[0].values, specification, context);
    }

    // Parameters keep references to the store and to its static property rows,
    // so a store is never copied or moved as an object; assignment copies
    // the content and keeps the own callbacks and static properties.
    ConfigurationStore(const ConfigurationStore&) = delete;
    ~ConfigurationStore() = default;

    ConfigurationStore& operator=(const ConfigurationStore& other)
    {
        if (&other == this) {
            return *this;
        }
        StoreTransaction transaction(*this);
        calculate = other.calculate;
        context = other.context;
        states = other.states;
        recalculate(activeState);
        return *this;
    }

    const State& active() const { return states[activeState]; }
    State& active() { return states[activeState]; }

    // Recalculates the active state for the requested values, also when they
    // equal the active ones. A throwing rule function leaves the store as it
    // was and runs no callback.
    void updateStateFromValues(const Values& requested)
    {
        State next = calculate(states[activeState].values, requested, specification, context);
        StoreTransaction transaction(*this);
        states[activeState] = std::move(next);
    }

    // Only the active state is recalculated under a new context; the others
    // follow when they become active.
    void setContext(const Ctx& newContext)
    {
        if (newContext == context) {
            return;
        }
        StoreTransaction transaction(*this);
        context = newContext;
        recalculate(activeState);
    }

    // An index outside the states is ignored like the active one: nothing
    // outside the states may be touched.
    void setActiveState(unsigned index)
    {
        if (index >= N || index == activeState) {
            return;
        }
        StoreTransaction transaction(*this);
        activeState = index;
        recalculate(index);
    }

    // Forces the active value through a constraint from outside the rules and
    // attaches the constraint to the active state until it is recalculated.
    template <typename T>
    void addExternalConstraint(T Values::*valueMember, ParameterProperties<T> Properties::*propertiesMember,
                               Constraint<T> constraint)
    {
        T constrained = constraint.constrain(states[activeState].values.*valueMember);
        if (!(constrained == states[activeState].values.*valueMember)) {
            states[activeState].values.*valueMember = std::move(constrained);
            updateStateFromValues(states[activeState].values);
        }
        (states[activeState].properties.*propertiesMember).constraints.push_back(std::move(constraint));
    }

    std::array<Values, N> allParameterValues() const
    {
        std::array<Values, N> result{};
        for (unsigned i = 0; i < N; ++i) {
            result[i] = states[i].values;
        }
        return result;
    }

private:
    // Re-evaluates state s from its own values; a throwing rule function
    // leaves the state as it was.
    void recalculate(unsigned s)
    {
        State next = calculate(states[s].values, states[s].values, specification, context);
        states[s] = std::move(next);
    }
};

} // namespace config
