#pragma once

// History functions of the exported layer that other exports use.

#include "Statistic/DateTime.h"
#include "Time/TimePoint.h"

#include <memory>
#include <set>

struct DllHandleImpl;

namespace Storage::Incident {
class IncidentProvider;
}

// The handle's incident provider, made on the handle's current connection
// when it has none or one made on an earlier connection; empty (after a
// DEBUG line) for a null handle or a handle without database.
std::shared_ptr<Storage::Incident::IncidentProvider> initIncidentProvider(DllHandleImpl* handle);

// The periods of constant clock offset of the handle's database, earliest
// first; empty for a null handle or a handle without database.
std::set<statistic::Period<rtc::TimePoint>> history_clockPeriods(void* handle);
