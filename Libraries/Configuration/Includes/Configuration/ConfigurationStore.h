#pragma once

#include "Configuration/ChangeEntry.h"
#include "Configuration/Constraint.h"
#include "Configuration/ParameterProperties.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace config {

// N states of one group of parameters. Every change recalculates a whole
// state through the rule function and is bracketed by the owner's begin and
// end callbacks, where they are set; changes that turn out to be no-ops call
// neither.
//
// A change computes all it puts in place before the begin callback, and
// puts it in place by moves that take no memory: a throwing rule function or
// begin callback leaves the store as it was. The end callback is called
// explicitly, never from a destructor, so what it throws reaches the caller
// with the new state in place.
//
// The way back: while the owner has one open (openWayBack), the first time a
// change replaces a state, the context or the active index, what it replaces
// is moved aside instead of dropped. restoreWayBack moves it all back,
// dropWayBack lets it go; neither allocates, calls a rule or throws. So a
// change keeps exactly what it replaces, and one that replaces nothing keeps
// nothing.
//
// The parameter setters run through the owner's ChangeEntry (step), which
// the store takes when it is made and keeps for good; the store's own
// operations are the owner's to call, from its own operations (its changes,
// or its constructor).
//
// Everyone reads the states, context, active index and rule function; they
// are written only by the store's own operations and by writeValues and
// editable, which keep the way back too (a written state keeps its
// properties until it is recalculated), so a write around the way back does
// not compile. Table is the parameter table the rule function reads: ranges,
// defaults and special values of every parameter.
template <typename State, typename Table, typename Ctx, unsigned N>
class ConfigurationStore {
    static_assert(N >= 1, "a store holds at least one state");
    static_assert(std::is_nothrow_move_assignable_v<State> && std::is_nothrow_move_constructible_v<State>,
                  "a computed state is put in place, and kept aside, without memory");
    static_assert(std::is_nothrow_copy_assignable_v<Ctx> && std::is_nothrow_copy_constructible_v<Ctx>,
                  "a context is set, kept aside and put back without memory");

public:
    using StateType = State;
    using Values = decltype(State::values);
    using Properties = decltype(State::properties);
    using Specification = Table;
    using Context = Ctx;
    static constexpr unsigned stateCount = N;

    using Calculate = std::function<State(const Values& current, const Values& requested, const Table&, const Ctx&)>;
    using Callback = std::function<void()>;

    // Builds the states and calculates state 0 without opening a change.
    // entry is the owner's and outlives the store.
    ConfigurationStore(ChangeEntry& entry, Calculate rule, const Ctx& initialContext, Callback begin, Callback end)
        : entry_(entry)
        , calculate_(std::move(rule))
        , context_(initialContext)
        , onBegin_(std::move(begin))
        , onEnd_(std::move(end))
    {
        states_[0] = calculate_(states_[0].values, states_[0].values, specification_, context_);
    }

    // Parameters keep references to the store and to its static property rows,
    // so a store is never copied or moved as an object; assignment copies
    // the content and keeps the own entry, callbacks and static properties.
    ConfigurationStore(const ConfigurationStore&) = delete;
    ~ConfigurationStore() = default;

    ConfigurationStore& operator=(const ConfigurationStore& other)
    {
        if (&other == this) {
            return *this;
        }
        Calculate nextCalculate = other.calculate_;
        std::array<State, N> nextStates = other.states_;
        nextStates[activeState_] = nextCalculate(nextStates[activeState_].values, nextStates[activeState_].values,
                                                 specification_, other.context_);
        putInPlace([&]() noexcept {
            if (wayBack_.open && !wayBack_.calculate) {
                wayBack_.calculate.emplace(std::move(calculate_));
            }
            calculate_ = std::move(nextCalculate);
            replaceContext(other.context_);
            for (unsigned i = 0; i < N; ++i) {
                replaceState(i, std::move(nextStates[i]));
            }
        });
        return *this;
    }

    // Read access; the owner writes through writeValues and editable.
    const std::array<State, N>& states() const noexcept { return states_; }
    const State& state(unsigned index) const { return states_[index]; }
    const State& active() const noexcept { return states_[activeState_]; }
    unsigned activeIndex() const noexcept { return activeState_; }
    const Ctx& context() const noexcept { return context_; }
    const Calculate& rule() const noexcept { return calculate_; }
    const Table& specification() const noexcept { return specification_; }

    // Recalculates the active state for the requested values, also when they
    // equal the active ones.
    void updateStateFromValues(const Values& requested)
    {
        State next = calculate_(states_[activeState_].values, requested, specification_, context_);
        putInPlace([&]() noexcept { replaceState(activeState_, std::move(next)); });
    }

    // Recalculates the active state as if its values had been the requested
    // ones all along: the rule sees no change from them.
    void resetStateToValues(const Values& requested)
    {
        State next = calculate_(requested, requested, specification_, context_);
        putInPlace([&]() noexcept { replaceState(activeState_, std::move(next)); });
    }

    // Only the active state is recalculated under a new context; the others
    // follow when they become active.
    void setContext(const Ctx& newContext)
    {
        if (newContext == context_) {
            return;
        }
        State next =
            calculate_(states_[activeState_].values, states_[activeState_].values, specification_, newContext);
        putInPlace([&]() noexcept {
            replaceContext(newContext);
            replaceState(activeState_, std::move(next));
        });
    }

    // An index outside the states is ignored like the active one: nothing
    // outside the states may be touched.
    void setActiveState(unsigned index)
    {
        if (index >= N || index == activeState_) {
            return;
        }
        State next = calculate_(states_[index].values, states_[index].values, specification_, context_);
        putInPlace([&]() noexcept {
            if (wayBack_.open && !wayBack_.activeState) {
                wayBack_.activeState = activeState_;
            }
            activeState_ = index;
            replaceState(index, std::move(next));
        });
    }

    // Forces the active value through a constraint from outside the rules and
    // attaches the constraint to the active state until it is recalculated.
    template <typename T>
    void addExternalConstraint(T Values::*valueMember, ParameterProperties<T> Properties::*propertiesMember,
                               Constraint<T> constraint)
    {
        const Values& current = states_[activeState_].values;
        T constrained = constraint.constrain(current.*valueMember);
        if (constrained == current.*valueMember) {
            (editable(activeState_).properties.*propertiesMember).constraints.push_back(std::move(constraint));
            return;
        }
        Values requested = current;
        requested.*valueMember = std::move(constrained);
        State next = calculate_(current, requested, specification_, context_);
        (next.properties.*propertiesMember).constraints.push_back(std::move(constraint));
        putInPlace([&]() noexcept { replaceState(activeState_, std::move(next)); });
    }

    // Writes the values of a state without recalculating it; equal values
    // change nothing. No callback runs.
    void writeValues(unsigned index, const Values& values)
    {
        if (index >= N || states_[index].values == values) {
            return;
        }
        Values next = values;
        if (wayBack_.open && !wayBack_.states[index] && !wayBack_.values[index]) {
            wayBack_.values[index].emplace(std::move(states_[index].values));
        }
        states_[index].values = std::move(next);
    }

    // A state the owner edits in place. Under an open way back, a state this
    // change has not replaced yet is first replaced by a copy of itself, so
    // that the original is what is kept.
    State& editable(unsigned index)
    {
        if (wayBack_.open && !wayBack_.states[index]) {
            State copy = states_[index];
            replaceState(index, std::move(copy));
        }
        return states_[index];
    }

    std::array<Values, N> allParameterValues() const
    {
        std::array<Values, N> result{};
        for (unsigned i = 0; i < N; ++i) {
            result[i] = states_[i].values;
        }
        return result;
    }

    // Runs a parameter setter through the owner's entry: inside the owner's
    // open change, or as a change of its own.
    template <typename Step>
    bool step(Step&& work)
    {
        return entry_.step(std::forward<Step>(work));
    }

    // From here on, what a change replaces is kept until restoreWayBack or
    // dropWayBack. Opening an open way back keeps the older one.
    void openWayBack() noexcept { wayBack_.open = true; }
    bool wayBackOpen() const noexcept { return wayBack_.open; }

    // Puts back everything replaced since openWayBack, as it was.
    void restoreWayBack() noexcept
    {
        for (unsigned i = 0; i < N; ++i) {
            if (wayBack_.states[i]) {
                states_[i] = std::move(*wayBack_.states[i]);
            } else if (wayBack_.values[i]) {
                states_[i].values = std::move(*wayBack_.values[i]);
            }
        }
        if (wayBack_.context) {
            context_ = *wayBack_.context;
        }
        if (wayBack_.activeState) {
            activeState_ = *wayBack_.activeState;
        }
        if (wayBack_.calculate) {
            calculate_ = std::move(*wayBack_.calculate);
        }
        dropWayBack();
    }

    // Keeps the changes: what was replaced goes, as it would have without a
    // way back.
    void dropWayBack() noexcept
    {
        // Member by member: a whole new WayBack would clear every slot's
        // storage on each change.
        for (unsigned i = 0; i < N; ++i) {
            wayBack_.states[i].reset();
            wayBack_.values[i].reset();
        }
        wayBack_.context.reset();
        wayBack_.activeState.reset();
        wayBack_.calculate.reset();
        wayBack_.open = false;
    }

private:
    struct WayBack {
        bool open = false;
        // A whole state, or only the values where only they were written.
        std::array<std::optional<State>, N> states{};
        std::array<std::optional<Values>, N> values{};
        std::optional<Ctx> context;
        std::optional<unsigned> activeState;
        std::optional<Calculate> calculate;
    };

    // Puts next in place of state index; the first state replaced under an
    // open way back is kept whole (its values as they were before any write).
    void replaceState(unsigned index, State&& next) noexcept
    {
        if (wayBack_.open && !wayBack_.states[index]) {
            wayBack_.states[index].emplace(std::move(states_[index]));
            if (wayBack_.values[index]) {
                wayBack_.states[index]->values = std::move(*wayBack_.values[index]);
                wayBack_.values[index].reset();
            }
        }
        states_[index] = std::move(next);
    }

    void replaceContext(const Ctx& next) noexcept
    {
        if (wayBack_.open && !wayBack_.context) {
            wayBack_.context.emplace(context_);
        }
        context_ = next;
    }

    // The one bracket of a change: begin, the computed parts put in place,
    // end. An owner may leave either callback unset.
    template <typename Apply>
    void putInPlace(Apply&& apply)
    {
        if (onBegin_) {
            onBegin_();
        }
        apply();
        if (onEnd_) {
            onEnd_();
        }
    }

    // A reference: no assignment can take another store's.
    ChangeEntry& entry_;
    Calculate calculate_;
    Ctx context_;
    Callback onBegin_;
    Callback onEnd_;
    Table specification_;
    unsigned activeState_ = 0;
    std::array<State, N> states_{};
    WayBack wayBack_;
};

} // namespace config
