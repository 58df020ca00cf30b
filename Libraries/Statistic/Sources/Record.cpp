/*
 * Combines records. accumulate adds one record into a running sum, summarize folds in every record
 * the filter accepts, and period spans the accepted records.
 */
#include "Statistic/Record.h"

namespace statistic {

void accumulate(Record& sum, const Record& record)
{
    // Therapies are appended, so the sum keeps them in the order the records are added.
    sum.therapies.insert(sum.therapies.end(), record.therapies.begin(), record.therapies.end());
    for (const auto& [id, value] : record.durations) {
        // operator[] creates a default entry for an id seen the first time, and the value is then
        // added to it.
        increment(sum.durations[id], value);
    }
    for (const auto& [id, count] : record.quantities) {
        increment(sum.quantities[id], count);
    }
    for (const auto& [id, histogram] : record.histograms) {
        const auto found = sum.histograms.find(id);
        if (found == sum.histograms.end()) {
            // A histogram new to the sum is copied, and later ones with the same id are added with
            // +=.
            sum.histograms.emplace_hint(found, id, histogram);
        } else {
            found->second += histogram;
        }
    }
}

Period<DateTime> period(const Records& records, const Filter<Scope>& filter)
{
    bool any = false;
    Period<DateTime> result{DateTime(), DateTime()};
    for (const auto& [scope, record] : records) {
        // Records of zero or reversed length are ignored; when none remain, the result stays the
        // default pair.
        if (!accepts(filter, scope) || scope.end <= scope.begin) {
            continue;
        }
        if (!any) {
            result = {scope.begin, scope.end};
            any = true;
        } else {
            if (scope.begin < result.first) {
                result.first = scope.begin;
            }
            if (result.second < scope.end) {
                result.second = scope.end;
            }
        }
    }
    return result;
}

Record summarize(const Records& records, const Filter<Scope>& filter)
{
    Record sum;
    for (const auto& [scope, record] : records) {
        if (accepts(filter, scope)) {
            accumulate(sum, record);
        }
    }
    return sum;
}

} // namespace statistic
