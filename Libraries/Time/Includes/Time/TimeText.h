#pragma once

#include "Time/Clocks.h"

#include <cstddef>
#include <string>

namespace rtc {

// Length of a time text: "YYYY-MM-DDTHH:MM:SS".
inline constexpr std::size_t timeTextLength = 19;

// Writes the "%FT%T" text of a wall-clock time cut toward zero to whole
// seconds, byte for byte as toString<std::chrono::seconds>(time, "%FT%T")
// writes it, into out (timeTextLength bytes, no terminating zero), without
// streams. The 64-bit nanosecond range spans the years 1677 to 2262, so every
// year has four digits.
void writeTimeText(const Timestamp& wallClock, char* out);

// Appends the time text of a wall-clock time to out.
void appendTimeText(std::string& out, const Timestamp& wallClock);

} // namespace rtc
