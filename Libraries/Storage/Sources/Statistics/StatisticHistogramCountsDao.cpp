/*
 * Stores each record's sample counts per histogram as semicolon-joined text, one count per bucket
 * point, in rows that reference a scope and are deleted with it. Writing turns a histogram's
 * samples into a count vector aligned to its bucket points. Reading parses the text back and bins
 * each non-zero count at its point. The record must already hold histograms with buckets, as the
 * buckets table provides, because rows whose id has no histogram are skipped. A count list whose
 * length differs from the number of points is rejected.
 */
#include "Storage/Statistics/StatisticHistogramCountsDao.h"

#include "RecordTables.h"
#include "Sql/DatabaseConnection.h"
#include "../Transaction.h"
#include "Utilities/Logger.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace Storage {

// Defined here for the recordTables declaration; the other tables' queries read a record's rows
// through it as well.
constexpr char recordTables::selectHistogramCountsSql[] = R"(
    SELECT  histogramId, counts
    FROM    statistic_histogram_counts
    WHERE   recordId = :recordId
)";

namespace {

constexpr char createTableSql[] = R"(
    CREATE TABLE statistic_histogram_counts
    (
        recordId                INTEGER NOT NULL REFERENCES statistic_scope (recordId) ON DELETE CASCADE,
        histogramId             INTEGER NOT NULL,
        counts                  TEXT NOT NULL,
        PRIMARY KEY(recordId ASC, histogramId ASC)
    )
)";

constexpr char replaceSql[] = R"(
    REPLACE INTO statistic_histogram_counts
    (
        recordId,
        histogramId,
        counts
    )
    VALUES
    (
        :recordId,
        :histogramId,
        :counts
    )
)";

// Checks a row and hands out its text without copying it.
std::pair<std::uint32_t, const std::string&> countsColumns(const sql::SqlRecord& row)
{
    expectColumns(row, 2);
    const std::uint32_t id = integerAt<std::uint32_t>(row, 0);
    return {id, textAt(row, 1)};
}

// Clears the vector first, so a vector reused across rows keeps no counts from the row before.
void countsFromText(std::string_view text, std::vector<unsigned int>& counts)
{
    counts.clear();
    StatisticDaosCommon::forEachPiece(text, ';', [&counts](std::string_view piece) {
        counts.push_back(StatisticDaosCommon::parseUnsigned32(piece));
    });
}

} // namespace

std::pair<std::uint32_t, std::string> parseHistogramCountsRow(const sql::SqlRecord& row)
{
    const auto [id, counts] = countsColumns(row);
    return {id, counts};
}

std::vector<unsigned int> histogramCountsFromString(const std::string& text)
{
    std::vector<unsigned int> counts;
    countsFromText(text, counts);
    return counts;
}

// For example {3, 0, 7} becomes "3;0;7", and an empty vector becomes empty text.
std::string histogramCountsToString(const std::vector<unsigned int>& counts)
{
    std::string text;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        if (i != 0) {
            text += ';';
        }
        text += std::to_string(counts[i]);
    }
    return text;
}

// With buckets 0, 0.5 and 1 and counts "0;2;0", two samples are binned at 0.5 and nothing else.
void insertCounts(statistic::Histogram& histogram, const std::vector<unsigned int>& counts)
{
    const range::Range<float>& buckets = histogram.buckets();
    const std::size_t points = buckets.size();
    if (counts.size() != points) {
        violatesExpectation();
    }
    for (std::size_t i = 0; i < points; ++i) {
        // Binning nothing changes nothing; most points of a day hold no sample.
        if (counts[i] != 0) {
            histogram.bin(buckets.at(i), counts[i]);
        }
    }
}

std::vector<unsigned int> getCounts(const statistic::Histogram& histogram)
{
    const range::Range<float>& buckets = histogram.buckets();
    // Counts are looked up by exact float equality with each bucket point, so a sample whose key
    // is not exactly a point gets no count in the output.
    const std::map<float, std::uint32_t> samples(histogram.samples().begin(), histogram.samples().end());
    std::vector<unsigned int> counts(buckets.size(), 0);
    for (std::size_t i = 0; i < counts.size(); ++i) {
        const auto found = samples.find(buckets.at(i));
        if (found != samples.end()) {
            counts[i] = found->second;
        }
    }
    return counts;
}

void recordTables::readHistogramCounts(RecordQuery& query, StatisticDaosCommon::RecordId recordId,
                                       statistic::Record& record, std::vector<unsigned int>& counts)
{
    // The counts vector is reused for every row, so its storage is allocated once for the whole
    // read.
    query.forEachRow(recordId, [&record, &counts](const sql::SqlRecord& row) {
        const auto [id, text] = countsColumns(row);
        const auto histogram = record.histograms.find(static_cast<statistic::Histograms>(id));
        if (histogram == record.histograms.end()) {
            return;
        }
        countsFromText(text, counts);
        insertCounts(histogram->second, counts);
    });
}

StatisticHistogramCountsDao::StatisticHistogramCountsDao(const std::shared_ptr<sql::DatabaseConnection>& connection_)
    : connection(connection_)
{
}

StatisticHistogramCountsDao::~StatisticHistogramCountsDao() = default;

// Runs without its own transaction.
void StatisticHistogramCountsDao::createTable(const std::shared_ptr<sql::DatabaseConnection>& connection)
{
    LOG_TRACE << "Creating statistic histogram counts table";
    sql::SqlQuery(connection, createTableSql, false).execute();
}

void StatisticHistogramCountsDao::getHistogramCounts(StatisticDaosCommon::RecordId recordId,
                                                     statistic::Record& record) const
{
    RecordQuery query(connection, recordTables::selectHistogramCountsSql);
    std::vector<unsigned int> counts;
    recordTables::readHistogramCounts(query, recordId, record, counts);
}

void StatisticHistogramCountsDao::setHistogramCounts(StatisticDaosCommon::RecordId recordId,
                                                     const statistic::Record& record) const
{
    // All rows of the record commit together. The writer is created lazily, so a record whose
    // histograms are all empty prepares no statement.
    inTransaction(connection, [&] {
        std::optional<RecordWriter> writer;
        for (const auto& [id, histogram] : record.histograms) {
            // An empty histogram writes no row, so any row already stored for that id stays
            // unchanged.
            if (histogram.samples().size() == 0) {
                continue;
            }
            if (!writer) {
                writer.emplace(connection, replaceSql, recordId);
            }
            bindInteger(writer->statement(), ":histogramId", static_cast<long long>(id));
            bindText(writer->statement(), ":counts", histogramCountsToString(getCounts(histogram)));
            writer->write();
        }
    });
}

} // namespace Storage
