#pragma once

#include "Configuration/Configuration.h"
#include "TherapyConfiguration/TherapyConfigurationProperties.h"
#include "TherapyConfiguration/TherapyConfigurationValues.h"
#include "TherapyConfiguration/TherapyParameterList.h"
#include "TherapyConfiguration/TherapyParameterSpecification.h"
#include "TherapyConfiguration/ZelvoTherapyConfigurationState.h"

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
// Every change is a change transaction; transactions nest, and the outermost
// end re-applies all values and then the rules that join the two stores:
// the viewed program, while it is the active one, stays enabled; the FiO2
// alarm limits are disabled unless the O2 cell control is 2; activeProgram
// only takes enabled programs.
//
// The stores and parameters refer back to this object, so it is never moved.
class TherapyConfiguration {
public:
    explicit TherapyConfiguration(const TherapyConfigurationContext& context);
    // A new configuration of product type 2 that takes the other's values;
    // it follows the active program whatever the other views.
    TherapyConfiguration(const TherapyConfiguration& other);
    // Takes the other's product type and values; not its view.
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
    const TherapyParameterSpecification& staticProperties() const { return programStore.specification; }

    // Opens and closes a change transaction; calls must pair up. The close of
    // the outermost one applies the cross-store rules. Neither puts anything
    // back: a change that must be whole or nothing runs through change().
    void pushState();
    void popState();
    // The callbacks of both stores: begin opens a transaction; end moves the
    // viewed program to the active one when following it, then closes.
    void beginChangeTransaction();
    void endChangeTransaction();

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
    // work(*this), rules included, and answers what it answers. What the
    // configuration was is kept aside first; when work returns, the change
    // is committed by dropping that, which takes no memory. Where work
    // throws, a shortage of memory included, the guard's destructor moves
    // it back (no rule runs, nothing is allocated, nothing throws) and the
    // exception goes on. A change inside a change runs as part of the outer
    // one.
    template <typename Work>
    decltype(auto) change(Work&& work)
    {
        if (changing) {
            return work(*this);
        }
        Rollback rollback(*this);
        if constexpr (std::is_void_v<decltype(work(*this))>) {
            work(*this);
            rollback.commit();
        } else {
            decltype(auto) result = work(*this);
            rollback.commit();
            return result;
        }
    }

    // Values (floats of programs within 0.0001), index and flags of every
    // parameter in every state, and the product type. Not the view.
    bool operator==(const TherapyConfiguration& other) const;
    bool operator!=(const TherapyConfiguration& other) const { return !(*this == other); }

    // Change transactions now open; 0 whenever no operation runs.
    unsigned openChangeTransactions() const { return changeDepth; }

private:
    class ChangeTransaction;

    // All a change can alter.
    struct Snapshot {
        TherapyConfigurationContext context;
        TherapyConfigurationContext deviceContext;
        decltype(DeviceConfigurationStore::states) deviceStates;
        unsigned deviceActiveState;
        TherapyConfigurationContext programContext;
        decltype(ProgramConfigurationStore::states) programStates;
        unsigned programActiveState;
        std::optional<unsigned> viewedProgramIndex;
        unsigned changeDepth;
    };
    Snapshot snapshot() const;
    void restore(Snapshot& before) noexcept;

    // Keeps what the configuration was while a change runs; puts it back
    // unless committed.
    class Rollback {
    public:
        explicit Rollback(TherapyConfiguration& configuration)
            : configuration_(configuration), before_(configuration.snapshot())
        {
            configuration_.changing = true;
        }
        ~Rollback()
        {
            if (!committed_) {
                configuration_.restore(before_);
            }
            configuration_.changing = false;
        }
        Rollback(const Rollback&) = delete;
        Rollback& operator=(const Rollback&) = delete;
        void commit() noexcept { committed_ = true; }

    private:
        TherapyConfiguration& configuration_;
        Snapshot before_;
        bool committed_ = false;
    };

    // Closes one transaction without any end work (an exception is unwinding).
    void abandonChangeTransaction() noexcept;
    void followActiveProgram();
    void applyCrossStoreRules();
    // setTherapyConfigurationValues without the way back, for a change that
    // runs inside another.
    void applyValues(const TherapyConfigurationValues& values);

    unsigned changeDepth = 0;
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
    // A change() runs.
    bool changing = false;
};

} // namespace config
} // namespace zelvo
