#pragma once

// A small configuration model for the framework tests: a float, an int, an
// enumeration, a bool and a text parameter on a store with several states,
// with a rule that caps one parameter by another.
#include "Configuration/Configuration.h"

#include <cstdint>
#include <string>

namespace testmodel {

enum class Mode : std::int32_t { Off = 0, Low = 1, High = 2, Boost = 7 };

struct Context {
    std::uint32_t product = 0;
    bool operator==(const Context& other) const { return product == other.product; }
};

struct Values {
    float pressure;
    int level;
    Mode mode;
    bool enabled;
    bool locked;
    std::string label;
    float limit;

    bool operator==(const Values& other) const
    {
        return pressure == other.pressure && level == other.level && mode == other.mode &&
               enabled == other.enabled && locked == other.locked && label == other.label && limit == other.limit;
    }
};

struct Properties {
    config::ParameterProperties<float> pressure;
    config::ParameterProperties<int> level;
    config::ParameterProperties<Mode> mode;
    config::ParameterProperties<bool> enabled;
    config::ParameterProperties<bool> locked;
    config::ParameterProperties<std::string> label;
    config::ParameterProperties<float> limit;
};

using State = config::ConfigurationState<Values, Properties>;

struct Specification {
    // 0 .. 20 in steps of 0.5; -1 switches it off.
    config::ParameterStaticProperties<float, Context> pressure{
        "Pressure",
        1,
        config::ParameterDefault<float, Context>(
            [](const Context& context, const unsigned&) { return context.product == 3 ? 8.0f : 5.0f; }),
        {range::LinearRange<float>{-1.0f, -1.0f, 0}, range::LinearRange<float>::fromInterval(0.0f, 20.0f, 0.5f)},
        {{-1.0f, config::SpecialValue::Off}}};
    // 0, 3, 5, 8, 10 (rounded grid).
    config::ParameterStaticProperties<int, Context> level{"Level", 14, 5, {{0, 10, 4}}, {}};
    // Listed out of code order on purpose.
    config::ParameterStaticProperties<Mode, Context> mode{
        "Mode", 0, Mode::Low, {Mode::High, Mode::Low, Mode::Off}, {{Mode::Off, config::SpecialValue::Off}}};
    // Program 0 is on by default, the others off.
    config::ParameterStaticProperties<bool, Context> enabled{
        "Enabled",
        0,
        config::ParameterDefault<bool, Context>([](const Context&, const unsigned& state) { return state == 0; }),
        {false, true},
        {}};
    // Only one admissible value.
    config::ParameterStaticProperties<bool, Context> locked{"Locked", 0, false, {false}, {}};
    config::ParameterStaticProperties<std::string, Context> label{"Label", 0, "Program", {std::string("Program")}, {}};
    config::ParameterStaticProperties<float, Context> limit{
        "Limit", 1, 15.0f, {range::LinearRange<float>::fromInterval(0.0f, 20.0f, 1.0f)}, {}};
};

// The rules: the pressure may not exceed the limit; a label has at most 8
// characters; in mode Off the pressure is unavailable and the level is held
// at 0; the level is enabled with the program; product 3 has no High mode.
inline State calculate(const Values&, const Values& requested, const Specification& table, const Context& context)
{
    State next;
    auto& v = next.values;
    auto& p = next.properties;
    config::updateParameterState(v.limit, p.limit, table.limit, requested.limit);
    config::updateParameterState(v.pressure, p.pressure, table.pressure, requested.pressure);
    config::updateParameterState(v.level, p.level, table.level, requested.level);
    config::updateParameterState(v.mode, p.mode, table.mode, requested.mode);
    config::updateParameterState(v.enabled, p.enabled, table.enabled, requested.enabled);
    config::updateParameterState(v.locked, p.locked, table.locked, requested.locked);
    config::updateParameterState(v.label, p.label, table.label, requested.label);

    const float limit = v.limit;
    p.pressure.constraints.emplace_back("Limit", [limit](const float& x) { return x > limit ? limit : x; });
    config::updateParameterState(v.pressure, p.pressure, table.pressure, v.pressure);

    p.label.constraints.emplace_back("Level", [](const std::string& x) { return x.substr(0, 8); });
    config::updateParameterState(v.label, p.label, table.label, v.label);

    if (v.mode == Mode::Off) {
        p.pressure.available = false;
        config::updateParameterState(v.level, p.level, table.level, 0);
    }
    p.level.enabled = v.enabled;
    if (context.product == 3) {
        p.mode.constraints.emplace_back("DeviceProductType",
                                        [](const Mode& m) { return m == Mode::High ? Mode::Low : m; });
        config::updateParameterState(v.mode, p.mode, table.mode, v.mode);
    }
    return next;
}

using Store = config::ConfigurationStore<State, Specification, Context, 4>;
using SingleStore = config::ConfigurationStore<State, Specification, Context, 1>;

// The entry of an owner whose tests look at a store and its parameters, not
// at changes: a setter called outside any change runs as it is.
inline config::ChangeEntry inPlaceEntry()
{
    return config::ChangeEntry(nullptr, [](void*, const config::ChangeEntry::Call& call) { return call(); });
}

// The model's parameters on one store.
template <typename StoreType>
struct Parameters {
    explicit Parameters(StoreType& store)
        : pressure(store, &Values::pressure, &Properties::pressure, &store.specification().pressure)
        , level(store, &Values::level, &Properties::level, &store.specification().level)
        , mode(store, &Values::mode, &Properties::mode, &store.specification().mode)
        , enabled(store, &Values::enabled, &Properties::enabled, &store.specification().enabled)
        , locked(store, &Values::locked, &Properties::locked, &store.specification().locked)
        , label(store, &Values::label, &Properties::label, &store.specification().label)
        , limit(store, &Values::limit, &Properties::limit, &store.specification().limit)
    {
    }
    config::Parameter<float, StoreType> pressure;
    config::Parameter<int, StoreType> level;
    config::Parameter<Mode, StoreType> mode;
    config::Parameter<bool, StoreType> enabled;
    config::Parameter<bool, StoreType> locked;
    config::Parameter<std::string, StoreType> label;
    config::Parameter<float, StoreType> limit;
};

} // namespace testmodel
