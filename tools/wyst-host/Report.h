#pragma once

#include "Api.h"

#include <ostream>

namespace wysthost {

// The loaded database as a clinician reads it, through the exports only:
// the configuration in force at the end, the recording period, compliance
// and usage of the last 30 days with a bar per day, and the therapy periods,
// alarms and events of the last week. Returns the exit status.
int printReport(const Api& api, DllHandle handle, std::ostream& out);

} // namespace wysthost
