#pragma once

namespace zelvo {
namespace config {
namespace rules {

// The FATAL line of a rule function that meets a cause value it does not
// handle: the function's signature, a fixed line number and no message. The
// rules belong to the rule engine, and the line names the engine's source
// file, so it is written there.
void logUnhandledCause(const char* signature, unsigned int line);

} // namespace rules
} // namespace config
} // namespace zelvo
