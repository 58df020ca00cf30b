#pragma once

// The device family's fixed catalogue: one constant per alarm and per event,
// named like it, and one map per kind from id() to that constant. Built while
// the library loads, read only afterwards.

#include "Alarm/AlarmProperties.h"
#include "Alarm/EventProperties.h"

#include <functional>
#include <map>

namespace zelvo {

namespace alarmsystem::alarm {
#define WYST_ALARM(name, code, group, priority, flagA, flagB) extern const ::alarmsystem::AlarmProperties name;
#include "Alarm/AlarmRows.inc"
#undef WYST_ALARM

// 148 entries, keyed by id().
extern const std::map<unsigned, std::reference_wrapper<const ::alarmsystem::AlarmProperties>> specification;
} // namespace alarmsystem::alarm

namespace eventsystem::event {
#define WYST_EVENT(name, code, flagA, flagB, number, flagC) extern const ::eventsystem::EventProperties name;
#include "Alarm/EventRows.inc"
#undef WYST_EVENT

// 31 entries, keyed by id().
extern const std::map<unsigned, std::reference_wrapper<const ::eventsystem::EventProperties>> specification;
} // namespace eventsystem::event

} // namespace zelvo
