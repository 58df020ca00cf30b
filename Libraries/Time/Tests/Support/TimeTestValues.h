#pragma once

#include <cstdint>
#include <limits>

// Raw nanosecond counts the time tests build their values from.
namespace timetest {

inline constexpr std::int64_t second = 1000000000LL;
inline constexpr std::int64_t day = 86400LL * second;
inline constexpr std::int64_t maxNs = std::numeric_limits<std::int64_t>::max();
inline constexpr std::int64_t minNs = std::numeric_limits<std::int64_t>::min();

} // namespace timetest
