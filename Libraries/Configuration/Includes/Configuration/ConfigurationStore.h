#pragma once

#include "Configuration/Constraint.h"
#include "Configuration/ParameterProperties.h"

#include <array>
#include <functional>
#include <type_traits>
#include <utility>

namespace config {

// N states of one group of parameters. Every change recalculates a whole
// state through the rule function and is bracketed by the owner's begin and
// end callbacks; changes that turn out to be no-ops call neither.
//
// A change computes all it puts in place before the begin callback, and
// puts it in place by moves that take no memory: a throwing rule function or
// begin callback leaves the store as it was. The end callback is called
// explicitly, never from a destructor, so what it throws reaches the caller
// with the new state in place; the owner keeps its own way back.
//
// The owner and the parameters read the fields directly; the owner may also
// write values into any state (a written state keeps its properties until it
// is recalculated). Table is the parameter table the rule function reads:
// ranges, defaults and special values of every parameter.
template <typename State, typename Table, typename Ctx, unsigned N>
class ConfigurationStore {
    static_assert(N >= 1, "a store holds at least one state");
    static_assert(std::is_nothrow_move_assignable_v<State>, "a computed state is put in place without memory");

public:
    using StateType = State;
    using Values = decltype(State::values);
    using Properties = decltype(State::properties);
    using Specification = Table;
    using Context = Ctx;
    static constexpr unsigned stateCount = N;

    using Calculate = std::function<State(const Values& current, const Values& requested, const Table&, const Ctx&)>;
    using Callback = std::function<void()>;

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
        Calculate nextCalculate = other.calculate;
        std::array<State, N> nextStates = other.states;
        nextStates[activeState] = nextCalculate(nextStates[activeState].values, nextStates[activeState].values,
                                                specification, other.context);
        const Ctx nextContext = other.context;
        putInPlace([&]() noexcept {
            calculate.swap(nextCalculate);
            context = nextContext;
            states = std::move(nextStates);
        });
        return *this;
    }

    const State& active() const { return states[activeState]; }
    State& active() { return states[activeState]; }

    // Recalculates the active state for the requested values, also when they
    // equal the active ones.
    void updateStateFromValues(const Values& requested)
    {
        State next = calculate(states[activeState].values, requested, specification, context);
        putInPlace([&]() noexcept { states[activeState] = std::move(next); });
    }

    // Only the active state is recalculated under a new context; the others
    // follow when they become active.
    void setContext(const Ctx& newContext)
    {
        if (newContext == context) {
            return;
        }
        State next = calculate(states[activeState].values, states[activeState].values, specification, newContext);
        putInPlace([&]() noexcept {
            context = newContext;
            states[activeState] = std::move(next);
        });
    }

    // An index outside the states is ignored like the active one: nothing
    // outside the states may be touched.
    void setActiveState(unsigned index)
    {
        if (index >= N || index == activeState) {
            return;
        }
        State next = calculate(states[index].values, states[index].values, specification, context);
        putInPlace([&]() noexcept {
            activeState = index;
            states[index] = std::move(next);
        });
    }

    // Forces the active value through a constraint from outside the rules and
    // attaches the constraint to the active state until it is recalculated.
    template <typename T>
    void addExternalConstraint(T Values::*valueMember, ParameterProperties<T> Properties::*propertiesMember,
                               Constraint<T> constraint)
    {
        const Values& current = states[activeState].values;
        T constrained = constraint.constrain(current.*valueMember);
        if (constrained == current.*valueMember) {
            (states[activeState].properties.*propertiesMember).constraints.push_back(std::move(constraint));
            return;
        }
        Values requested = current;
        requested.*valueMember = std::move(constrained);
        State next = calculate(current, requested, specification, context);
        (next.properties.*propertiesMember).constraints.push_back(std::move(constraint));
        putInPlace([&]() noexcept { states[activeState] = std::move(next); });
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
    // The one bracket of a change: begin, the computed parts put in place,
    // end.
    template <typename Apply>
    void putInPlace(Apply&& apply)
    {
        onBegin();
        apply();
        onEnd();
    }
};

} // namespace config
