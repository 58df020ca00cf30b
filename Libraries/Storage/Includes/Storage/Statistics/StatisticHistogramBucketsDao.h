#pragma once

#include "Sql/SqlQuery.h"
#include "Statistic/Recording.h"
#include "Statistic/Histogram.h"
#include "Statistic/Record.h"
#include "Utilities/Ranges.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace sql {
class DatabaseConnection;
}

namespace Storage {

// (histogram id, definition text); throws StorageException unless the id is
// an integer in 0 to 4294967295 and the definition a text.
std::pair<std::uint32_t, std::string> parseHistogramBucketsRow(const sql::SqlRecord& row);

// Bucket definition text: segments "start:step:end" joined by ';', each one
// evenly spaced run of points from start to end, upwards or downwards; a
// segment whose ends are equal is that one point, whatever its step. Refused
// with StorageException: a segment without exactly three parts, an end that
// is not finite, between different ends a step that is not finite or a step
// count (end - start) / step that is negative, infinite or not a number (a
// zero step), and a definition of more than maxBucketPoints points. A part
// that is no float number raises std::invalid_argument("stof"), one beyond
// the float range std::out_of_range("stof"). Numbers are read independently
// of the locale.
range::Range<float> histogramBucketsFromString(const std::string& text);

using statistic::maxBucketPoints;

// Bucket definitions by histogram id (table statistic_histogram_buckets).
class StatisticHistogramBucketsDao {
public:
    explicit StatisticHistogramBucketsDao(const std::shared_ptr<sql::DatabaseConnection>& connection);
    virtual ~StatisticHistogramBucketsDao();

    // Creates the table with the default definitions, in one transaction.
    static void createTable(const std::shared_ptr<sql::DatabaseConnection>& connection);
    // Up to schema version 11: drops the retired ids and rewrites the
    // defaults, in one transaction. Later versions are up to date.
    static void updateTable(const std::shared_ptr<sql::DatabaseConnection>& connection, const int& version);

    // One empty histogram per stored definition; ids the record already
    // holds keep their histogram.
    void getHistogramBuckets(statistic::Record& record) const;
    // The same histograms, parsed once for use with many records.
    std::map<statistic::Histograms, statistic::Histogram> getEmptyHistograms() const;

private:
    std::shared_ptr<sql::DatabaseConnection> connection;
};

// One default bucket definition.
struct DefaultHistogramBuckets {
    const char* name;     // lower-camel name; the id hashes it with an upper-case first letter
    std::uint32_t id;
    const char* buckets;
};

// The seventeen default definitions, in the order they are written.
const std::vector<DefaultHistogramBuckets>& defaultHistogramBuckets();

} // namespace Storage
