#pragma once

#include "Statistic/DateTime.h"
#include "Statistic/Histogram.h"
#include "Statistic/Ids.h"
#include "Statistic/Scope.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <vector>

namespace statistic {

// The data of one scope as the device writes and reads it record by record
// (the evaluation reads the dense Recording instead): therapy times within
// the day, durations, counters and histograms by id.
struct Record {
    std::vector<Period<TimeOfDay>> therapies;
    std::map<Durations, std::chrono::seconds> durations;
    std::map<Quantities, std::uint32_t> quantities;
    std::map<Histograms, Histogram> histograms;
};

} // namespace statistic
