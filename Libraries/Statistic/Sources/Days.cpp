#include "Days.h"

#include "Statistic/Samples.h"

#include <limits>
#include <stdexcept>

namespace statistic::byDay {

DateTime shifted(const DateTime& t, std::int64_t amount)
{
    using std::chrono::seconds;
    constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t smallest = std::numeric_limits<std::int64_t>::min();
    const std::int64_t c = t.count();
    if (amount > 0 && c > largest - amount) {
        return DateTime(Timestamp(seconds(largest)));
    }
    if (amount < 0 && c < smallest - amount) {
        return DateTime(Timestamp(seconds(smallest)));
    }
    return DateTime(Timestamp(seconds(c + amount)));
}

std::pair<Period<DateTime>, std::uint32_t> bestWindow(const Period<DateTime>& period, std::uint32_t days,
                                                      const std::vector<std::uint8_t>& accepted)
{
    if (days == 0) {
        throw std::invalid_argument("Window size is zero");
    }
    if (accepted.empty()) {
        throw std::invalid_argument("View has no days to choose a window from");
    }
    const bool backward = period.second < period.first;
    const std::int64_t sign = backward ? -1 : 1;
    const DateTime& f = period.first;

    // The first window runs `days` days from the starting end, shortened to
    // the period.
    const std::uint64_t windowSeconds = static_cast<std::uint64_t>(days) * secondsPerDay;
    const DateTime& other = period.second;
    const DateTime firstEnd = windowSeconds >= (backward ? distance(other, f) : distance(f, other))
                                  ? other
                                  : shifted(f, sign * static_cast<std::int64_t>(windowSeconds));
    std::pair<Period<DateTime>, std::uint32_t> best{Period<DateTime>{f, firstEnd}, 0};

    const std::size_t n = accepted.size();
    const std::size_t w = days;
    std::uint32_t count = 0;
    for (std::size_t i = 0; i < w && i < n; ++i) {
        increment(count, accepted[i]);
    }
    best.second = count;
    for (std::size_t i = 1; w < n && i <= n - w; ++i) {
        decrement(count, accepted[i - 1]);
        increment(count, accepted[i + w - 1]);
        if (count > best.second) {
            const auto at = [&](std::uint64_t dayNumber) {
                return shifted(f, sign * static_cast<std::int64_t>(dayNumber * secondsPerDay));
            };
            best = {Period<DateTime>{at(i), at(i + w)}, count};
        }
    }
    return best;
}

} // namespace statistic::byDay
