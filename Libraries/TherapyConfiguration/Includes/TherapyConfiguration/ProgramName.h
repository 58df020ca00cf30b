#pragma once

#include <cstddef>
#include <string>

namespace zelvo {
namespace config {

// Longest program name the device shows, in bytes.
constexpr std::size_t programNameLength = 8;

// The name the device can show for a requested program name: the first eight
// bytes, without every byte other than blank, digit and Latin letter, and
// without the run of blanks that ends those eight bytes. Same result as
// replacing "[^ 0-9A-Za-z]|[ ]+$" (ECMAScript) by nothing in the truncated
// text, without building a regular expression.
std::string cleanProgramName(const std::string& name);

} // namespace config
} // namespace zelvo
