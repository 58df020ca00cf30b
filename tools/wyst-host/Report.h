#pragma once

#include "Api.h"

#include <string>

namespace wysthost {

// The report of the loaded database: the sections the library answered, and
// those it refused a call of, with why.
struct Report {
    std::string text;
    // '"<section>": <what the library refused>' for each left out, joined
    // by "; "; empty when none was.
    std::string leftOut;
    // Whether a refused call logged why.
    bool logged = false;
};

// The loaded database as a clinician reads it, through the exports only:
// the configuration in force at the end, the recording period, compliance
// and usage of the last 30 days with a bar per day, and the therapy periods,
// alarms and events of the last week. Values the selection has none of (no
// oximetry, say) are left out of their section; a section with a refused
// call is left out whole. It ends with a selection of its own made.
Report reportText(const Api& api, DllHandle handle);

} // namespace wysthost
