#include "TherapyConfiguration/ZelvoTherapyConfiguration.h"

#include "Utilities/Logger.h"

#include <array>
#include <cmath>
#include <exception>
#include <type_traits>
#include <utility>

namespace zelvo {
namespace config {

// Opens a change transaction for one operation. close() ends it normally
// (the outermost end then applies the cross-store rules); a guard destroyed
// without close(), by an exception, only gives the depth back: it runs no
// rule, so a failed operation never leaves the configuration inside a
// transaction and its destructor never throws.
class TherapyConfiguration::ChangeTransaction {
public:
    explicit ChangeTransaction(TherapyConfiguration& configuration) : configuration_(configuration)
    {
        configuration_.pushState();
    }
    ~ChangeTransaction()
    {
        if (open_) {
            configuration_.abandonChangeTransaction();
        }
    }
    ChangeTransaction(const ChangeTransaction&) = delete;
    ChangeTransaction& operator=(const ChangeTransaction&) = delete;

    void close()
    {
        open_ = false;
        configuration_.popState();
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
    return std::fabs(lhs - rhs) < 0.0001f;
}

template <typename T>
bool sameProperties(const ::config::ParameterProperties<T>& lhs, const ::config::ParameterProperties<T>& rhs)
{
    return lhs.index == rhs.index && lhs.enabled == rhs.enabled && lhs.available == rhs.available;
}

// The enabled program numbers, captured by the activeProgram constraint.
struct EnabledPrograms {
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
                    &deviceStore.specification.Name)
#define ZELVO_BIND_PROGRAM(id, Name, Type)                                                                            \
    , id##Parameter(programStore, &ProgramParameterValues::id, &ProgramParameterProperties::id,                       \
                    &programStore.specification.Name)

TherapyConfiguration::TherapyConfiguration(const TherapyConfigurationContext& context)
    : configurationContext(context)
    , deviceStore(CalculateNewDeviceConfigurationState, configurationContext, [this] { beginChangeTransaction(); },
                  [this] { endChangeTransaction(); })
    , programStore(CalculateNewProgramConfigurationState, configurationContext, [this] { beginChangeTransaction(); },
                   [this] { endChangeTransaction(); })
    ZELVO_THERAPY_PARAMETERS(ZELVO_BIND_DEVICE, ZELVO_PARAMETER_IGNORE)
    ZELVO_THERAPY_PARAMETERS(ZELVO_PARAMETER_IGNORE, ZELVO_BIND_PROGRAM)
{
    reset();
}

#undef ZELVO_BIND_DEVICE
#undef ZELVO_BIND_PROGRAM

TherapyConfiguration::TherapyConfiguration(const TherapyConfiguration& other)
    : TherapyConfiguration(TherapyConfigurationContext{})
{
    *this = other;
}

TherapyConfiguration& TherapyConfiguration::operator=(const TherapyConfiguration& other)
{
    if (&other == this || *this == other) {
        return *this;
    }
    ChangeTransaction transaction(*this);
    configurationContext = other.configurationContext;
    deviceStore = other.deviceStore;
    programStore = other.programStore;
    transaction.close();
    return *this;
}

TherapyConfiguration::~TherapyConfiguration() = default;

void TherapyConfiguration::reset()
{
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
    if (programIndex >= programCount || viewedProgramIndex == programIndex) {
        return;
    }
    ChangeTransaction transaction(*this);
    viewedProgramIndex = programIndex;
    programStore.setActiveState(programIndex);
    transaction.close();
}

void TherapyConfiguration::viewActiveProgram()
{
    if (!viewedProgramIndex) {
        return;
    }
    ChangeTransaction transaction(*this);
    viewedProgramIndex.reset();
    programStore.setActiveState(activeProgramParameter.index());
    transaction.close();
}

void TherapyConfiguration::setDeviceProductType(DeviceProductType deviceProductType)
{
    if (deviceProductType == configurationContext.deviceProductType) {
        return;
    }
    TherapyConfigurationValues values = therapyConfigurationValues();
    values.deviceProductType = deviceProductType;
    setTherapyConfigurationValues(values);
}

void TherapyConfiguration::pushState()
{
    ++changeDepth;
}

void TherapyConfiguration::popState()
{
    if (changeDepth == 0) {
        // An unmatched close must not wrap the depth round.
        return;
    }
    if (changeDepth > 1) {
        --changeDepth;
        return;
    }
    // The depth stays 1 while the rules run, so their own changes nest.
    try {
        applyCrossStoreRules();
    } catch (...) {
        --changeDepth;
        throw;
    }
    --changeDepth;
}

void TherapyConfiguration::beginChangeTransaction()
{
    pushState();
}

void TherapyConfiguration::endChangeTransaction()
{
    try {
        followActiveProgram();
    } catch (...) {
        abandonChangeTransaction();
        throw;
    }
    popState();
}

void TherapyConfiguration::abandonChangeTransaction() noexcept
{
    if (changeDepth > 0) {
        --changeDepth;
    }
}

void TherapyConfiguration::followActiveProgram()
{
    if (!viewedProgramIndex && programStore.activeState != activeProgramParameter.index()) {
        programStore.setActiveState(activeProgramParameter.index());
    }
}

void TherapyConfiguration::applyCrossStoreRules()
{
    // Recomputing both viewed states drops what the previous end attached.
    applyValues(therapyConfigurationValues());

    if (programStore.activeState == activeProgramParameter.index()) {
        programStore.addExternalConstraint(&ProgramParameterValues::programEnabled,
                                           &ProgramParameterProperties::programEnabled,
                                           ::config::Constraint<bool>(activeProgramParameter.name(),
                                                                      [](const bool&) { return true; }));
        programStore.active().properties.programEnabled.enabled = false;
    }

    if (zelvo::code(deviceStore.active().values.o2CellControl) != o2CellControlOn) {
        auto& properties = programStore.active().properties;
        properties.alarmLimitFiO2High.enabled = false;
        properties.alarmLimitFiO2Low.enabled = false;
    }

    EnabledPrograms enabled;
    for (unsigned i = 0; i < programCount; ++i) {
        if (programStore.states[i].values.programEnabled) {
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
                                          return enabled.contains(v) ? v : enabled.smallest();
                                      }));
}

TherapyConfigurationValues TherapyConfiguration::therapyConfigurationValues() const
{
    TherapyConfigurationValues values;
    values.device = deviceStore.states[0].values;
    for (unsigned i = 0; i < programCount; ++i) {
        values.programs[i] = programStore.states[i].values;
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
    ChangeTransaction transaction(*this);
    configurationContext.deviceProductType = values.deviceProductType;
    deviceStore.setContext(configurationContext);
    programStore.setContext(configurationContext);
    deviceStore.updateStateFromValues(values.device);
    for (unsigned i = 0; i < programCount; ++i) {
        programStore.states[i].values = values.programs[i];
    }
    programStore.updateStateFromValues(values.programs[programStore.activeState]);
    transaction.close();
}

void TherapyConfiguration::copyProgram(const unsigned& sourceIndex, const unsigned& destinationIndex)
{
    if (sourceIndex == destinationIndex || sourceIndex >= programCount || destinationIndex >= programCount) {
        return;
    }
    TherapyConfigurationValues values = therapyConfigurationValues();
    values.programs[destinationIndex] = values.programs[sourceIndex];
    setTherapyConfigurationValues(values);
}

TherapyConfiguration::Snapshot TherapyConfiguration::snapshot() const
{
    return Snapshot{configurationContext,     deviceStore.context,       deviceStore.states,
                    deviceStore.activeState,  programStore.context,      programStore.states,
                    programStore.activeState, viewedProgramIndex,      changeDepth};
}

static_assert(std::is_nothrow_move_assignable_v<decltype(DeviceConfigurationStore::states)> &&
                  std::is_nothrow_move_assignable_v<decltype(ProgramConfigurationStore::states)> &&
                  std::is_nothrow_copy_assignable_v<TherapyConfigurationContext>,
              "a configuration goes back to a snapshot without memory");

void TherapyConfiguration::restore(Snapshot& before) noexcept
{
    // The states were consistent when taken; no rule runs again.
    configurationContext = before.context;
    deviceStore.context = before.deviceContext;
    deviceStore.states = std::move(before.deviceStates);
    deviceStore.activeState = before.deviceActiveState;
    programStore.context = before.programContext;
    programStore.states = std::move(before.programStates);
    programStore.activeState = before.programActiveState;
    viewedProgramIndex = before.viewedProgramIndex;
    changeDepth = before.changeDepth;
}

bool TherapyConfiguration::operator==(const TherapyConfiguration& other) const
{
    const auto& device = deviceStore.states[0];
    const auto& otherDevice = other.deviceStore.states[0];
#define ZELVO_SAME_DEVICE(id, Name, Type)                                                                             \
    if (!(device.values.id == otherDevice.values.id) ||                                                               \
        !sameProperties(device.properties.id, otherDevice.properties.id)) {                                           \
        return false;                                                                                                 \
    }
    ZELVO_THERAPY_PARAMETERS(ZELVO_SAME_DEVICE, ZELVO_PARAMETER_IGNORE)
#undef ZELVO_SAME_DEVICE
    if (deviceStore.context != other.deviceStore.context) {
        return false;
    }
    for (unsigned i = 0; i < programCount; ++i) {
        const auto& program = programStore.states[i];
        const auto& otherProgram = other.programStore.states[i];
#define ZELVO_SAME_PROGRAM(id, Name, Type)                                                                            \
    if (!sameValue(program.values.id, otherProgram.values.id) ||                                                      \
        !sameProperties(program.properties.id, otherProgram.properties.id)) {                                         \
        return false;                                                                                                 \
    }
        ZELVO_THERAPY_PARAMETERS(ZELVO_PARAMETER_IGNORE, ZELVO_SAME_PROGRAM)
#undef ZELVO_SAME_PROGRAM
    }
    return programStore.context == other.programStore.context && configurationContext == other.configurationContext;
}

} // namespace config
} // namespace zelvo
