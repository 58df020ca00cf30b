#pragma once

#include "Api.h"

#include <stdexcept>
#include <string>

namespace wysthost {

// A call of the report that the library refused (a selection, a list it
// gave no answer for); the text names it.
class Refused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The loaded database as a clinician reads it, through the exports only:
// the configuration in force at the end, the recording period, compliance
// and usage of the last 30 days with a bar per day, and the therapy periods,
// alarms and events of the last week. Values the selection has none of (no
// oximetry, say) are left out; a refused call throws Refused.
std::string reportText(const Api& api, DllHandle handle);

} // namespace wysthost
