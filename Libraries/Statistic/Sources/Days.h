#pragma once

// Day arithmetic of the views: distances and moves of instants that may come
// from corrupt data, and the best window of days.

#include "Statistic/DateTime.h"

#include <date/date.h>

#include <chrono>
#include <cstdint>
#include <utility>
#include <vector>

namespace statistic::byDay {

inline constexpr std::chrono::seconds oneDay = date::days(1);

// Seconds without sign: the distance of two far-apart instants fits them.
using UnsignedSeconds = std::chrono::duration<std::uint64_t>;

// to - from for to at or after from; never overflows.
inline UnsignedSeconds distance(const DateTime& from, const DateTime& to)
{
    return UnsignedSeconds(static_cast<std::uint64_t>(to.count()) - static_cast<std::uint64_t>(from.count()));
}

// The instant moved by `amount`, held at the ends of the 64-bit range.
DateTime shifted(const DateTime& t, const std::chrono::seconds& amount);

// The window of `days` consecutive days of `period` (cut from `first`
// towards `second`) with the most accepted days, one flag a day; among equal
// windows the first in day order. Throws std::invalid_argument for a zero
// window or no day.
std::pair<Period<DateTime>, std::uint32_t> bestWindow(const Period<DateTime>& period, std::uint32_t days,
                                                      const std::vector<std::uint8_t>& accepted);

} // namespace statistic::byDay
