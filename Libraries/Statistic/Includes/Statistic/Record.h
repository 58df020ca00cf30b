#pragma once

#include "Statistic/DateTime.h"
#include "Statistic/Filter.h"
#include "Statistic/Histogram.h"
#include "Statistic/Ids.h"
#include "Statistic/Scope.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <vector>

namespace statistic {

// The data of one scope: therapy times within the day, durations, counters
// and histograms by id.
struct Record {
    std::vector<Period<TimeOfDay>> therapies;
    std::map<Durations, std::chrono::seconds> durations;
    std::map<Quantities, std::uint32_t> quantities;
    std::map<Histograms, Histogram> histograms;
};

// Every stored record, by scope.
using Records = std::map<Scope, Record, ScopeOrder>;

// Adds `record` to `sum`: therapies appended, durations and counters added
// with overflow checks, histograms added (equal buckets required) or copied in.
void accumulate(Record& sum, const Record& record);

// {earliest begin, latest end} of the accepted records of positive length;
// {1970-01-01, 1970-01-01} when there is none.
Period<DateTime> period(const Records& records, const Filter<Scope>& filter);

// The sum of the accepted records in map order. Overlapping records are all
// summed. Throws the overflow, underflow and "Histogram buckets differ"
// errors of the sums.
Record summarize(const Records& records, const Filter<Scope>& filter);

} // namespace statistic
