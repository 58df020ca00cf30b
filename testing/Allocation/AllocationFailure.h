#pragma once

namespace testsupport {

// How allocations fail from the one a test chooses: that one only (a host
// that gets its memory back at once), that one and every later one until the
// failure is cancelled (a host at the end of its address space, where a
// failed allocation keeps failing until something is freed), or that one
// and the fifth after it.
enum class FailureMode { once, persistent, pair };

// The allocations a pair's second failure lies after its first.
inline constexpr long long pairDistance = 5;

} // namespace testsupport
