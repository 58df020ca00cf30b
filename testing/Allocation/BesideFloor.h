#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

namespace benchsupport {

// Runs a path and its floor back to back in every iteration, so that their
// ratio sees one machine load, taking turns at which runs first, so that
// neither always meets the caches the other warmed. Both are called with the
// iteration's number. The iteration time is the path's (register with
// UseManualTime); the median of the iterations' ratios is the counter
// "ratio".
template <typename Path, typename Floor>
void besideFloor(benchmark::State& state, Path&& path, Floor&& floor)
{
    using Clock = std::chrono::steady_clock;
    std::vector<double> ratios;
    std::size_t iteration = 0;
    for (auto _ : state) {
        const std::size_t i = iteration++;
        const bool pathFirst = (i & 2u) == 0;
        const auto start = Clock::now();
        pathFirst ? path(i) : floor(i);
        const auto middle = Clock::now();
        pathFirst ? floor(i) : path(i);
        const auto end = Clock::now();
        const std::chrono::duration<double> first = middle - start;
        const std::chrono::duration<double> second = end - middle;
        const double way = (pathFirst ? first : second).count();
        const double least = (pathFirst ? second : first).count();
        state.SetIterationTime(way);
        ratios.push_back(way / least);
    }
    if (ratios.empty()) {
        return;
    }
    std::nth_element(ratios.begin(), ratios.begin() + static_cast<std::ptrdiff_t>(ratios.size() / 2), ratios.end());
    state.counters["ratio"] = ratios[ratios.size() / 2];
}

} // namespace benchsupport
