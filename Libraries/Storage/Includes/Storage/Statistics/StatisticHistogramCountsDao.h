#pragma once

#include "Sql/SqlQuery.h"
#include "Statistic/Histogram.h"
#include "Statistic/Record.h"
#include "Storage/Statistics/StatisticDaosCommon.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace sql {
class DatabaseConnection;
}

namespace Storage {

// (histogram id, counts text); throws StorageException unless the id is an
// integer in 0 to 4294967295 and the counts a text.
std::pair<std::uint32_t, std::string> parseHistogramCountsRow(const sql::SqlRecord& row);

// Counts text: one decimal count per bucket point, joined by ';'. Pieces are
// read by StatisticDaosCommon::parseUnsigned32 ("stoul" errors).
std::vector<unsigned int> histogramCountsFromString(const std::string& text);
std::string histogramCountsToString(const std::vector<unsigned int>& counts);

// Adds counts[i] samples at bucket point i; the number of counts must equal
// the number of points (StorageException otherwise, histogram unchanged).
void insertCounts(statistic::Histogram& histogram, const std::vector<unsigned int>& counts);
// The number of samples at every bucket point.
std::vector<unsigned int> getCounts(const statistic::Histogram& histogram);

// Per scope and histogram, the samples counted at each bucket point (table
// statistic_histogram_counts). The bucket points come from the bucket table.
class StatisticHistogramCountsDao {
public:
    explicit StatisticHistogramCountsDao(const std::shared_ptr<sql::DatabaseConnection>& connection);
    virtual ~StatisticHistogramCountsDao();

    static void createTable(const std::shared_ptr<sql::DatabaseConnection>& connection);

    // Adds the stored counts to the record's histograms of the same ids;
    // rows of ids the record does not hold are skipped unread.
    void getHistogramCounts(StatisticDaosCommon::RecordId recordId, statistic::Record& record) const;
    // Writes every histogram that holds samples, in one transaction.
    void setHistogramCounts(StatisticDaosCommon::RecordId recordId, const statistic::Record& record) const;

private:
    std::shared_ptr<sql::DatabaseConnection> connection;
};

} // namespace Storage
