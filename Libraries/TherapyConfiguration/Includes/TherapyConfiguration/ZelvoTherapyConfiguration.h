#pragma once

#include "Configuration/Configuration.h"
#include "TherapyConfiguration/TherapyConfigurationProperties.h"
#include "TherapyConfiguration/TherapyConfigurationValues.h"
#include "TherapyConfiguration/TherapyParameterList.h"
#include "TherapyConfiguration/TherapyParameterSpecification.h"
#include "TherapyConfiguration/ZelvoTherapyConfigurationState.h"

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

namespace zelvo {
namespace config {

using DeviceConfigurationStore =
    ::config::ConfigurationStore<DeviceConfigurationState, TherapyParameterSpecification, TherapyConfigurationContext, 1>;
using ProgramConfigurationStore =
    ::config::ConfigurationStore<ProgramConfigurationState, TherapyParameterSpecification, TherapyConfigurationContext,
                                 static_cast<unsigned>(programCount)>;

// The configuration of one device: 19 device parameters in a store with one
// state and four therapy programs in a store with one state per program.
// Program parameters work on the viewed program: the active program unless
// one is viewed explicitly.
//
// Each of the object's own changing operations (reset, the view, the product
// type, a record, a copied program, assignment) is a change() of its own:
// whole, or the configuration as it was. So is a parameter setter called
// outside any change; several of them are whole together inside one
// change().
//
// Every store operation runs in a cross-store rule scope; scopes nest, and
// the end of the outermost one re-applies all values and then the rules that
// join the two stores: the viewed program, while it is the active one, stays
// enabled; the FiO2 alarm limits are disabled unless the O2 cell control is
// 2; activeProgram only takes enabled programs.
//
// The stores and parameters refer back to this object, so it is never moved.
class TherapyConfiguration {
public:
    explicit TherapyConfiguration(const TherapyConfigurationContext& context);
    // A fresh configuration (product type 2) assigned the other, so it
    // follows the active program whatever the other views. Where the other
    // views another program, the copy's view recalculates the active
    // program: its flags, and the values a record or copyProgram left there
    // unfitted, follow the rules under the copy's view, not the other's
    // (after copyProgram of a disabled program onto the active one while
    // another is viewed, the other's active program holds programEnabled
    // false and the copy's true), and the copy need not equal the other.
    TherapyConfiguration(const TherapyConfiguration& other);
    // Takes the other's product type and the values and flags of the device
    // and of every program, keeps its own view, and recalculates the program
    // that view then shows, as the copy above does.
    TherapyConfiguration& operator=(const TherapyConfiguration& other);
    virtual ~TherapyConfiguration();

    // Every parameter to its default for the product type; keeps the view.
    void reset();

    // One accessor pair per parameter, named by its id.
#define ZELVO_CONFIGURATION_ACCESSORS(id, Name, Type)                                                                 \
    ::config::IParameter<Type>& id() { return id##Parameter; }                                                        \
    const ::config::IParameter<Type>& id() const { return id##Parameter; }
    ZELVO_THERAPY_PARAMETERS(ZELVO_CONFIGURATION_ACCESSORS, ZELVO_CONFIGURATION_ACCESSORS)
#undef ZELVO_CONFIGURATION_ACCESSORS

    // The explicitly viewed program index, empty while following the active
    // program.
    std::optional<unsigned> viewedProgram() const { return viewedProgramIndex; }
    // Views program index 0 to 3 explicitly; a larger index is ignored.
    void viewProgram(const unsigned& programIndex);
    // Ends an explicit view and views the active program.
    void viewActiveProgram();

    DeviceProductType deviceProductType() const { return configurationContext.deviceProductType; }
    // Any code is taken; the values are carried over through the new rules.
    void setDeviceProductType(DeviceProductType deviceProductType);
    const TherapyConfigurationContext& context() const { return configurationContext; }
    const TherapyParameterSpecification& staticProperties() const { return programStore.specification(); }

    TherapyConfigurationValues therapyConfigurationValues() const;
    // Applies a whole record in one change, or nothing where it throws (a
    // shortage of memory for the rules included). Only the device values and
    // the viewed program are fitted to the rules; the other programs keep the
    // record's values until they are viewed.
    void setTherapyConfigurationValues(const TherapyConfigurationValues& values);
    // Copies program source onto destination (indices 0 to 3; anything else,
    // or equal indices, changes nothing).
    void copyProgram(const unsigned& sourceIndex, const unsigned& destinationIndex);

    // The one way to change a configuration whole or not at all: runs
    // work(*this), rules included, and answers what it answers. While work
    // runs, the stores keep aside what it replaces (moved, not copied: a
    // change keeps exactly what it changes, and one that changes nothing
    // keeps nothing). When work returns, the change is committed by letting
    // that go. Where work throws, a shortage of memory included, the guard's
    // destructor moves it back (no rule runs, nothing is allocated, nothing
    // throws) and the exception goes on.
    //
    // A failure is sticky: an exception that leaves a parameter setter or an
    // operation of the configuration (a refused NaN, a shortage of memory, a
    // change inside this one whose work throws) fails the change, also where
    // work catches it. work itself, every such call and every change inside
    // this one are entries of the change: what leaves an entry is noted into
    // the change's one slot, and the first one noted wins. Once the change
    // has failed, a call still runs, and whatever leaves an entry goes on as
    // that first failure, the very exception the change throws, everything
    // put back. An exception work throws of its own, outside any call into
    // the configuration, fails the change the same way: it goes on as it is
    // where nothing failed before it, as the first failure where something
    // did. A forced unwinding (a cancelled thread) is no failure: it goes on
    // as it is through every entry, everything put back.
    //
    // A change inside a change is part of the outer one and has no way back
    // of its own: its work's calls note into the outer change's slot as the
    // outer work's do, and an exception that leaves its work fails the outer
    // change too, also where the outer work catches it (where the outer
    // change had failed before, the inner change throws that failure).
    template <typename Work>
    decltype(auto) change(Work&& work)
    {
        const auto run = [&]() -> decltype(auto) { return work(*this); };
        if (entry_.isOpen()) {
            return entry_.enter(run);
        }
        ChangeGuard guard(*this);
        if constexpr (std::is_void_v<decltype(work(*this))>) {
            entry_.enter(run);
            guard.commit();
        } else {
            decltype(auto) result = entry_.enter(run);
            guard.commit();
            return result;
        }
    }

    // Values (floats of programs within 0.0001), index and flags of every
    // parameter in every state, and the product type. Not the view.
    bool operator==(const TherapyConfiguration& other) const;
    bool operator!=(const TherapyConfiguration& other) const { return !(*this == other); }

    // Cross-store rule scopes now open; 0 whenever no operation runs.
    unsigned openRuleScopes() const { return ruleScopeDepth; }

private:
    class RuleScope;
    // The tests' way in, to break the way back on purpose.
    friend struct TherapyConfigurationProbe;

    // Opens a rule scope: the stores' begin callback.
    void openRuleScope() noexcept;
    // Closes one; closing the outermost applies the cross-store rules (the
    // depth stays 1 while they run, so their own operations nest).
    void closeRuleScope();
    // Closes one without any end work (an exception is unwinding).
    void abandonRuleScope() noexcept;
    // The stores' end callback: the viewed program follows the active one
    // where no program is viewed explicitly, then the scope closes.
    void endStoreOperation();
    void followActiveProgram();
    void applyCrossStoreRules();
    // A whole record in one rule scope: the work of
    // setTherapyConfigurationValues and of the operations built on it, of
    // reset and of the cross-store rules.
    void applyValues(const TherapyConfigurationValues& values);
    void resetToDefaults();

    // The way back of the change now running: the stores keep what they
    // replace; this keeps the object's own small fields.
    class ChangeGuard {
    public:
        explicit ChangeGuard(TherapyConfiguration& configuration) noexcept;
        ~ChangeGuard();
        ChangeGuard(const ChangeGuard&) = delete;
        ChangeGuard& operator=(const ChangeGuard&) = delete;
        // Lets the way back go; throws the first failure instead when
        // anything failed inside the change, which leaves the guard to put
        // everything back.
        void commit();

    private:
        TherapyConfiguration& configuration_;
        TherapyConfigurationContext context_;
        std::optional<unsigned> viewedProgramIndex_;
        // The digest of the configuration before the change, taken only
        // where assertions are checked: a failed change must give back
        // exactly what it describes. Unread where assertions are off.
        [[maybe_unused]] std::uint64_t before_ = 0;
        bool committed_ = false;
    };

    // A digest of all the configuration holds, taken without memory.
    std::uint64_t digest() const noexcept;

    unsigned ruleScopeDepth = 0;
    // Where work calls in: the parameters' setters (through the stores) and
    // the changes inside a change. It holds the open change's failure. Made
    // before the stores, which take it when they are made.
    ::config::ChangeEntry entry_;
    TherapyConfigurationContext configurationContext;
    DeviceConfigurationStore deviceStore;
    ProgramConfigurationStore programStore;

#define ZELVO_DEVICE_MEMBER(id, Name, Type) ::config::Parameter<Type, DeviceConfigurationStore> id##Parameter;
#define ZELVO_PROGRAM_MEMBER(id, Name, Type) ::config::Parameter<Type, ProgramConfigurationStore> id##Parameter;
    ZELVO_THERAPY_PARAMETERS(ZELVO_DEVICE_MEMBER, ZELVO_PARAMETER_IGNORE)
    ZELVO_THERAPY_PARAMETERS(ZELVO_PARAMETER_IGNORE, ZELVO_PROGRAM_MEMBER)
#undef ZELVO_DEVICE_MEMBER
#undef ZELVO_PROGRAM_MEMBER

    std::optional<unsigned> viewedProgramIndex;
};

} // namespace config
} // namespace zelvo
