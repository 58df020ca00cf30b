/*
 * Keeps a therapy configuration in two stores: a device store read through state 0, and a program
 * store holding programCount program states, of which one is the active or viewed state. Every
 * public change runs inside change() under a ChangeGuard, which opens a way back on both stores
 * and restores them, the context and the view unless the change commits. Operations nest in rule
 * scopes counted by ruleScopeDepth. Closing the outermost scope runs applyCrossStoreRules, which
 * reapplies all values and adds the constraints that link the stores. The stores call
 * openRuleScope when one of their own operations begins and endStoreOperation when it ends, so
 * store edits close through the same rules.
 */
#include "TherapyConfiguration/ZelvoTherapyConfiguration.h"

#include "Utilities/Logger.h"

#include <array>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstddef>
#include <exception>
#include <string>
#include <type_traits>
#include <utility>

namespace zelvo {
namespace config {

// One cross-store rule scope around an operation. close() ends it normally
// (closing the outermost then applies the cross-store rules); a scope left
// without close(), by an exception, only gives the depth back: it runs no
// rule, so a failed operation never leaves a scope open and its destructor
// never throws.
class TherapyConfiguration::RuleScope {
public:
    explicit RuleScope(TherapyConfiguration& configuration) : configuration_(configuration)
    {
        configuration_.openRuleScope();
    }
    // Takes over a scope the stores' begin callback opened.
    enum AlreadyOpen { alreadyOpen };
    // Does not raise the depth, because the begin callback already did. The scope only takes over
    // the duty to give it back.
    RuleScope(TherapyConfiguration& configuration, AlreadyOpen) noexcept : configuration_(configuration) {}
    // A scope left without close() only lowers the depth, so no rule runs while an exception
    // unwinds.
    ~RuleScope()
    {
        if (open_) {
            configuration_.abandonRuleScope();
        }
    }
    RuleScope(const RuleScope&) = delete;
    RuleScope& operator=(const RuleScope&) = delete;

    void close()
    {
        // open_ is cleared before closeRuleScope runs, because closeRuleScope gives the depth back
        // itself even when the rules throw. Otherwise the destructor would lower the depth a
        // second time.
        open_ = false;
        configuration_.closeRuleScope();
    }

private:
    TherapyConfiguration& configuration_;
    bool open_ = true;
};

namespace {

template <typename T>
bool sameValue(const T& lhs, const T& rhs)
{
    return lhs == rhs;
}

// Program floats compare with a tolerance; NaN differs from everything.
bool sameValue(float lhs, float rhs)
{
    // Example: 1.00005 and 1.0 count as the same. With a NaN on either side, fabs gives NaN and
    // the comparison fails.
    return std::fabs(lhs - rhs) < 0.0001f;
}

template <typename T>
bool sameProperties(const ::config::ParameterProperties<T>& lhs, const ::config::ParameterProperties<T>& rhs)
{
    // Constraint lists are not compared, only index, enabled and available.
    return lhs.index == rhs.index && lhs.enabled == rhs.enabled && lhs.available == rhs.available;
}

// The enabled program numbers, captured by the activeProgram constraint.
struct EnabledPrograms {
    // Filled with at most one number per program, so count never exceeds programCount.
    std::array<int, programCount> numbers{};
    std::size_t count = 0;

    bool contains(int number) const
    {
        for (std::size_t i = 0; i < count; ++i) {
            if (numbers[i] == number) {
                return true;
            }
        }
        return false;
    }
    // Needs count > 0. applyCrossStoreRules returns before building the constraint when no program
    // is enabled.
    int smallest() const
    {
        int result = numbers[0];
        for (std::size_t i = 1; i < count; ++i) {
            result = numbers[i] < result ? numbers[i] : result;
        }
        return result;
    }
};

constexpr std::int32_t o2CellControlOn = 2;

} // namespace

#define ZELVO_BIND_DEVICE(id, Name, Type)                                                                             \
    , id##Parameter(deviceStore, &DeviceParameterValues::id, &DeviceParameterProperties::id,                          \
                    &deviceStore.specification().Name)
#define ZELVO_BIND_PROGRAM(id, Name, Type)                                                                            \
    , id##Parameter(programStore, &ProgramParameterValues::id, &ProgramParameterProperties::id,                       \
                    &programStore.specification().Name)

// The stores receive entry_ and the two callbacks that open a rule scope and end a store
// operation. Each parameter object is then bound to its field, its properties and its
// specification by the macros.
TherapyConfiguration::TherapyConfiguration(const TherapyConfigurationContext& context)
    // A setter called outside any change is a change of its own.
    : entry_(this,
             [](void* owner, const ::config::ChangeEntry::Call& call) {
                 return static_cast<TherapyConfiguration*>(owner)->change(
                     [&call](TherapyConfiguration&) { return call(); });
             })
    , configurationContext(context)
    , deviceStore(entry_, CalculateNewDeviceConfigurationState, configurationContext, [this] { openRuleScope(); },
                  [this] { endStoreOperation(); })
    , programStore(entry_, CalculateNewProgramConfigurationState, configurationContext, [this] { openRuleScope(); },
                   [this] { endStoreOperation(); })
    ZELVO_THERAPY_PARAMETERS(ZELVO_BIND_DEVICE, ZELVO_PARAMETER_IGNORE)
    ZELVO_THERAPY_PARAMETERS(ZELVO_PARAMETER_IGNORE, ZELVO_BIND_PROGRAM)
{
    // No change is open yet, and none is needed: nothing to give back.
    resetToDefaults();
}

#undef ZELVO_BIND_DEVICE
#undef ZELVO_BIND_PROGRAM

// Starts from a configuration built with a default context and then assigns, so the copy's state
// goes through change() and the cross-store rules.
TherapyConfiguration::TherapyConfiguration(const TherapyConfiguration& other)
    : TherapyConfiguration(TherapyConfigurationContext{})
{
    *this = other;
}

TherapyConfiguration& TherapyConfiguration::operator=(const TherapyConfiguration& other)
{
    // Equality tolerates program floats within 0.0001, so an assignment from such a near-equal
    // configuration keeps this configuration's own values.
    if (&other == this || *this == other) {
        return *this;
    }
    // The scope wraps the replacement of both stores and the context, so the cross-store rules run
    // once on the finished pair. A throw inside restores all three.
    change([&other](TherapyConfiguration& c) {
        RuleScope scope(c);
        c.configurationContext = other.configurationContext;
        c.deviceStore = other.deviceStore;
        c.programStore = other.programStore;
        scope.close();
    });
    return *this;
}

TherapyConfiguration::~TherapyConfiguration() = default;

void TherapyConfiguration::reset()
{
    change([](TherapyConfiguration& c) { c.resetToDefaults(); });
}

void TherapyConfiguration::resetToDefaults()
{
    // Each program takes defaults for its own index i, and the device takes those of index 0, all
    // under the current product type.
    TherapyConfigurationValues values{};
    values.deviceProductType = configurationContext.deviceProductType;
#define ZELVO_DEVICE_DEFAULT(id, Name, Type)                                                                          \
    values.device.id = id##Parameter.staticProperties().defaultValue(configurationContext, 0);
#define ZELVO_PROGRAM_DEFAULT(id, Name, Type)                                                                         \
    values.programs[i].id = id##Parameter.staticProperties().defaultValue(configurationContext, i);
    ZELVO_THERAPY_PARAMETERS(ZELVO_DEVICE_DEFAULT, ZELVO_PARAMETER_IGNORE)
    for (unsigned i = 0; i < programCount; ++i) {
        ZELVO_THERAPY_PARAMETERS(ZELVO_PARAMETER_IGNORE, ZELVO_PROGRAM_DEFAULT)
    }
#undef ZELVO_DEVICE_DEFAULT
#undef ZELVO_PROGRAM_DEFAULT
    applyValues(values);
}

void TherapyConfiguration::viewProgram(const unsigned& programIndex)
{
    // An index out of range, or the one already viewed, changes nothing.
    if (programIndex >= programCount || viewedProgramIndex == programIndex) {
        return;
    }
    change([programIndex](TherapyConfiguration& c) {
        RuleScope scope(c);
        c.viewedProgramIndex = programIndex;
        c.programStore.setActiveState(programIndex);
        scope.close();
    });
}

void TherapyConfiguration::viewActiveProgram()
{
    // Without an explicit view the store already follows activeProgram, so there is nothing to do.
    if (!viewedProgramIndex) {
        return;
    }
    change([](TherapyConfiguration& c) {
        RuleScope scope(c);
        c.viewedProgramIndex.reset();
        // The program store goes back to the index named by the activeProgram parameter.
        c.programStore.setActiveState(c.activeProgramParameter.index());
        scope.close();
    });
}

void TherapyConfiguration::setDeviceProductType(DeviceProductType deviceProductType)
{
    // An unchanged product type is a no-op. Otherwise every value is applied again under the new
    // type, so all store rules see it.
    if (deviceProductType == configurationContext.deviceProductType) {
        return;
    }
    change([deviceProductType](TherapyConfiguration& c) {
        TherapyConfigurationValues values = c.therapyConfigurationValues();
        values.deviceProductType = deviceProductType;
        c.applyValues(values);
    });
}

void TherapyConfiguration::openRuleScope() noexcept
{
    ++ruleScopeDepth;
}

void TherapyConfiguration::closeRuleScope()
{
    // A depth of 0 ignores the close. A depth above 1 only lowers it. Only the outermost close
    // runs the cross-store rules.
    if (ruleScopeDepth == 0) {
        // An unmatched close must not wrap the depth round.
        return;
    }
    if (ruleScopeDepth > 1) {
        --ruleScopeDepth;
        return;
    }
    // The depth stays 1 while the rules run, so their own operations nest;
    // it is given back however they end, without a catch on the way.
    struct GiveBack {
        unsigned& depth;
        ~GiveBack() { --depth; }
    } giveBack{ruleScopeDepth};
    applyCrossStoreRules();
}

void TherapyConfiguration::endStoreOperation()
{
    // Closing through a scope means that a throw from followActiveProgram still gives back the
    // depth the begin callback took.
    RuleScope scope(*this, RuleScope::alreadyOpen);
    followActiveProgram();
    scope.close();
}

void TherapyConfiguration::abandonRuleScope() noexcept
{
    // The counterpart of closeRuleScope for a failed operation: it lowers the depth only and never
    // runs a rule.
    if (ruleScopeDepth > 0) {
        --ruleScopeDepth;
    }
}

void TherapyConfiguration::followActiveProgram()
{
    // Only when no program is viewed explicitly does the program store switch to the program named
    // by activeProgram.
    if (!viewedProgramIndex && programStore.activeIndex() != activeProgramParameter.index()) {
        programStore.setActiveState(activeProgramParameter.index());
    }
}

void TherapyConfiguration::applyCrossStoreRules()
{
    // Recomputing both viewed states drops what the previous end attached.
    applyValues(therapyConfigurationValues());

    // When the viewed program is the active one, its programEnabled gets a constraint caused by
    // activeProgram that keeps its value, and the field is locked against editing.
    if (programStore.activeIndex() == activeProgramParameter.index()) {
        programStore.addExternalConstraint(&ProgramParameterValues::programEnabled,
                                           &ProgramParameterProperties::programEnabled,
                                           ::config::Constraint<bool>(activeProgramParameter.name(),
                                                                      [](const bool&) { return true; }));
        programStore.editable(programStore.activeIndex()).properties.programEnabled.enabled = false;
    }

    // Both FiO2 alarm limits of the viewed program are disabled unless the device's o2CellControl
    // code is 2.
    if (zelvo::code(deviceStore.active().values.o2CellControl) != o2CellControlOn) {
        auto& properties = programStore.editable(programStore.activeIndex()).properties;
        properties.alarmLimitFiO2High.enabled = false;
        properties.alarmLimitFiO2Low.enabled = false;
    }

    EnabledPrograms enabled;
    for (unsigned i = 0; i < programCount; ++i) {
        if (programStore.state(i).values.programEnabled) {
            // Program numbers come from activeProgram's valueOfIndex, not from the raw index i.
            enabled.numbers[enabled.count++] = activeProgramParameter.valueOfIndex(i);
        }
    }
    if (enabled.count == 0) {
        // Reachable under an explicit view: there is no enabled program to
        // move to, so activeProgram keeps its value.
        LOG_WARN << "no program is enabled, activeProgram stays " << deviceStore.active().values.activeProgram;
        return;
    }
    deviceStore.addExternalConstraint(&DeviceParameterValues::activeProgram, &DeviceParameterProperties::activeProgram,
                                      ::config::Constraint<int>(programEnabledParameter.name(), [enabled](const int& v) {
                                          // Example: with programs 1 and 3 enabled, an
                                          // activeProgram of 3 stays 3, while 2 becomes the
                                          // smallest enabled program, 1.
                                          return enabled.contains(v) ? v : enabled.smallest();
                                      }));
}

TherapyConfigurationValues TherapyConfiguration::therapyConfigurationValues() const
{
    // A snapshot of the stored values, with the product type taken from the context rather than
    // the stores.
    TherapyConfigurationValues values;
    values.device = deviceStore.state(0).values;
    for (unsigned i = 0; i < programCount; ++i) {
        values.programs[i] = programStore.state(i).values;
    }
    values.deviceProductType = configurationContext.deviceProductType;
    return values;
}

void TherapyConfiguration::setTherapyConfigurationValues(const TherapyConfigurationValues& values)
{
    change([&values](TherapyConfiguration& configuration) { configuration.applyValues(values); });
}

void TherapyConfiguration::applyValues(const TherapyConfigurationValues& values)
{
    RuleScope scope(*this);
    // The context is set on both stores before any values, so each store evaluates its values
    // under the new product type.
    configurationContext.deviceProductType = values.deviceProductType;
    deviceStore.setContext(configurationContext);
    programStore.setContext(configurationContext);
    deviceStore.updateStateFromValues(values.device);
    // The other programs take the values as they are; the viewed one is
    // recalculated from them as if it had held them all along.
    const unsigned viewed = programStore.activeIndex();
    for (unsigned i = 0; i < programCount; ++i) {
        if (i != viewed) {
            programStore.writeValues(i, values.programs[i]);
        }
    }
    // Runs after the other programs are written, so the viewed program is recalculated against
    // their final values.
    programStore.resetStateToValues(values.programs[viewed]);
    // At the outermost level this close runs the cross-store rules. Nested inside another scope,
    // it only lowers the depth.
    scope.close();
}

void TherapyConfiguration::copyProgram(const unsigned& sourceIndex, const unsigned& destinationIndex)
{
    // A copy onto itself, or an index out of range, is ignored.
    if (sourceIndex == destinationIndex || sourceIndex >= programCount || destinationIndex >= programCount) {
        return;
    }
    change([sourceIndex, destinationIndex](TherapyConfiguration& c) {
        TherapyConfigurationValues values = c.therapyConfigurationValues();
        // Works on a full snapshot and applies it again, so a destination that is the viewed
        // program is recalculated by the store rules.
        values.programs[destinationIndex] = values.programs[sourceIndex];
        c.applyValues(values);
    });
}

namespace {

// A 64-bit FNV-1a digest of everything a configuration holds, taken without
// memory: the check of a failed change in builds with assertions.
class Digest {
public:
    template <typename T>
    void add(const T& value)
    {
        if constexpr (std::is_same_v<T, std::string>) {
            // The length goes in before the bytes, so the causes "ab" and "c" hash differently
            // from "a" and "bc".
            add(value.size());
            bytes(value.data(), value.size());
        } else {
            static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T>, "a value without padding");
            // Floats are hashed bit for bit, so -0.0 and 0.0, or two NaNs with different payloads,
            // give different digests.
            bytes(&value, sizeof value);
        }
    }

    template <typename T>
    void add(const ::config::ParameterProperties<T>& properties)
    {
        add(properties.index);
        add(properties.enabled);
        add(properties.available);
        // Each constraint contributes its count of cause strings followed by the strings
        // themselves, so constraint lists count where operator== ignores them.
        add(properties.constraints.size());
        for (const auto& constraint : properties.constraints) {
            add(constraint.parameters.size());
            for (const std::string& cause : constraint.parameters) {
                add(cause);
            }
        }
    }

    void add(const DeviceConfigurationState& state)
    {
#define ZELVO_DIGEST_FIELD(id, Name, Type)                                                                            \
    add(state.values.id);                                                                                             \
    add(state.properties.id);
        ZELVO_THERAPY_PARAMETERS(ZELVO_DIGEST_FIELD, ZELVO_PARAMETER_IGNORE)
    }

    void add(const ProgramConfigurationState& state)
    {
        ZELVO_THERAPY_PARAMETERS(ZELVO_PARAMETER_IGNORE, ZELVO_DIGEST_FIELD)
#undef ZELVO_DIGEST_FIELD
    }

    std::uint64_t value() const { return hash_; }

private:
    void bytes(const void* data, std::size_t size)
    {
        const auto* at = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            hash_ = (hash_ ^ at[i]) * 1099511628211ull;
        }
    }

    std::uint64_t hash_ = 14695981039346656037ull;
};

} // namespace

// Every state's values (floats to the bit) and properties (constraint causes
// included), both stores' contexts, the active indexes, the view and the
// rule scope depth: what operator== leaves out included.
std::uint64_t TherapyConfiguration::digest() const noexcept
{
    // The order of the fields below is part of the digest. Two configurations compare equal only
    // if both add the same fields in the same order.
    Digest digest;
    for (const auto& state : deviceStore.states()) {
        digest.add(state);
    }
    for (const auto& state : programStore.states()) {
        digest.add(state);
    }
    digest.add(deviceStore.context().deviceProductType);
    digest.add(programStore.context().deviceProductType);
    digest.add(programStore.activeIndex());
    digest.add(configurationContext.deviceProductType);
    digest.add(viewedProgramIndex.has_value());
    digest.add(viewedProgramIndex.value_or(0u));
    // Including the depth makes the debug check in ~ChangeGuard fail if a failed change leaves a
    // rule scope open.
    digest.add(ruleScopeDepth);
    return digest.value();
}

// Remembers the context and the view, takes the debug digest before anything moves, and then opens
// the way back on both stores and the change entry.
TherapyConfiguration::ChangeGuard::ChangeGuard(TherapyConfiguration& configuration) noexcept
    : configuration_(configuration)
    , context_(configuration.configurationContext)
    , viewedProgramIndex_(configuration.viewedProgramIndex)
{
#ifndef NDEBUG
    before_ = configuration_.digest();
#endif
    configuration_.deviceStore.openWayBack();
    configuration_.programStore.openWayBack();
    configuration_.entry_.open();
}

void TherapyConfiguration::ChangeGuard::commit()
{
    // A failure recorded by entry_ during the change is thrown again instead of committing. The
    // guard's destructor then restores the earlier state.
    if (configuration_.entry_.failure()) {
        std::rethrow_exception(configuration_.entry_.failure());
    }
    committed_ = true;
}

TherapyConfiguration::ChangeGuard::~ChangeGuard()
{
    // The entry is closed first, so a setter called after this point starts a change of its own.
    configuration_.entry_.close();
    if (committed_) {
        configuration_.deviceStore.dropWayBack();
        configuration_.programStore.dropWayBack();
        return;
    }
    // The states were consistent when the change began; no rule runs again.
    configuration_.deviceStore.restoreWayBack();
    configuration_.programStore.restoreWayBack();
    configuration_.configurationContext = context_;
    configuration_.viewedProgramIndex = viewedProgramIndex_;
#ifndef NDEBUG
    // The restored configuration must hash exactly as it did before the change, with the depth,
    // the constraints and the float bits all included.
    assert(configuration_.digest() == before_);
#endif
}

bool TherapyConfiguration::operator==(const TherapyConfiguration& other) const
{
    const auto& device = deviceStore.state(0);
    const auto& otherDevice = other.deviceStore.state(0);
#define ZELVO_SAME_DEVICE(id, Name, Type)                                                                             \
    if (!(device.values.id == otherDevice.values.id) ||                                                               \
        !sameProperties(device.properties.id, otherDevice.properties.id)) {                                           \
        return false;                                                                                                 \
    }
    ZELVO_THERAPY_PARAMETERS(ZELVO_SAME_DEVICE, ZELVO_PARAMETER_IGNORE)
#undef ZELVO_SAME_DEVICE
    if (deviceStore.context() != other.deviceStore.context()) {
        return false;
    }
    for (unsigned i = 0; i < programCount; ++i) {
        const auto& program = programStore.state(i);
        const auto& otherProgram = other.programStore.state(i);
#define ZELVO_SAME_PROGRAM(id, Name, Type)                                                                            \
    if (!sameValue(program.values.id, otherProgram.values.id) ||                                                      \
        !sameProperties(program.properties.id, otherProgram.properties.id)) {                                         \
        return false;                                                                                                 \
    }
        ZELVO_THERAPY_PARAMETERS(ZELVO_PARAMETER_IGNORE, ZELVO_SAME_PROGRAM)
#undef ZELVO_SAME_PROGRAM
    }
    // The contexts are compared after all states, both the program store's and the configuration's
    // own.
    return programStore.context() == other.programStore.context() &&
           configurationContext == other.configurationContext;
}

} // namespace config
} // namespace zelvo
