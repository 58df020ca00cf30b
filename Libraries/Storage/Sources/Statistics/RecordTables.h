#pragma once

// Readers of the record tables over statements prepared once, for reading
// the records of many scopes in one pass.

#include "RecordQuery.h"
#include "Statistic/Record.h"

#include <string>
#include <vector>

namespace Storage::recordTables {

extern const char selectDurationsSql[];
extern const char selectQuantitiesSql[];
extern const char selectHistogramCountsSql[];
extern const char selectTherapiesSql[];

void readDurations(RecordQuery& query, StatisticDaosCommon::RecordId recordId, statistic::Record& record);
void readQuantities(RecordQuery& query, StatisticDaosCommon::RecordId recordId, statistic::Record& record);
// counts is scratch space, reused from call to call.
void readHistogramCounts(RecordQuery& query, StatisticDaosCommon::RecordId recordId, statistic::Record& record,
                         std::vector<unsigned int>& counts);
void readTherapies(RecordQuery& query, StatisticDaosCommon::RecordId recordId, statistic::Record& record);

} // namespace Storage::recordTables
