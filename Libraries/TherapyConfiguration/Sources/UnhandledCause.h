#pragma once

namespace zelvo {
namespace config {
namespace rules {

// The FATAL line of a rule function that meets a cause value it does not
// handle: a fixed line number and no message, under the export's signature.
// The rules belong to the rule engine, and the line names the engine's
// source file, so it is written there.
void logUnhandledCause(unsigned int line);

} // namespace rules
} // namespace config
} // namespace zelvo
