#include "Alarm/Catalogue.h"

#include <initializer_list>

// The constants and the maps that refer to them live in this one translation
// unit, so the constants are always built before the maps and destroyed after
// them, whatever order the linker gives the object files.

namespace zelvo {

namespace {

template <class Properties>
std::map<unsigned, std::reference_wrapper<const Properties>> byId(
    std::initializer_list<std::reference_wrapper<const Properties>> entries)
{
    std::map<unsigned, std::reference_wrapper<const Properties>> map;
    for (const auto& entry : entries) {
        // The first entry of an id stays.
        map.emplace(entry.get().id(), entry);
    }
    return map;
}

} // namespace

namespace alarmsystem::alarm {
using ::alarmsystem::AlarmGroup;
using ::alarmsystem::AlarmPriority;
using ::alarmsystem::AlarmProperties;

#define WYST_ALARM(name, code, group, priority, flagA, flagB) \
    const AlarmProperties name{#name, code, AlarmGroup{group}, AlarmPriority{priority}, flagA, flagB};
#include "Alarm/AlarmRows.inc"
#undef WYST_ALARM

const std::map<unsigned, std::reference_wrapper<const AlarmProperties>> specification = byId<AlarmProperties>({
#define WYST_ALARM(name, code, group, priority, flagA, flagB) std::cref(name),
#include "Alarm/AlarmRows.inc"
#undef WYST_ALARM
});
} // namespace alarmsystem::alarm

namespace eventsystem::event {
using ::eventsystem::EventProperties;

#define WYST_EVENT(name, code, flagA, flagB, number, flagC) \
    const EventProperties name{#name, code, flagA, flagB, number, flagC};
#include "Alarm/EventRows.inc"
#undef WYST_EVENT

const std::map<unsigned, std::reference_wrapper<const EventProperties>> specification = byId<EventProperties>({
#define WYST_EVENT(name, code, flagA, flagB, number, flagC) std::cref(name),
#include "Alarm/EventRows.inc"
#undef WYST_EVENT
});
} // namespace eventsystem::event

} // namespace zelvo
