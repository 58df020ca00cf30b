/*
 * Keeps one row of bucket text per 32-bit histogram id and turns that text into float ranges.
 * Creating the table runs the version-0 update. That update deletes the retired ids and writes
 * every default definition in one REPLACE statement built from the default list, so its
 * placeholders and the names bound to them come from the same entries. Reading selects all rows
 * and adds one empty histogram per row to a record. Bucket text such as "0:0.5:5;6:1:50" holds
 * semicolon-separated "start:step:end" segments. A malformed segment, or more than maxBucketPoints
 * points in total, ends in violatesExpectation.
 */
#include "Storage/Statistics/StatisticHistogramBucketsDao.h"

#include "Storage/RowReading.h"
#include "Sql/DatabaseConnection.h"
#include "Storage/Statistics/StatisticDaosCommon.h"
#include "../Transaction.h"
#include "Utilities/Logger.h"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string_view>

namespace Storage {

namespace {

constexpr char createTableSql[] = R"(
    CREATE TABLE statistic_histogram_buckets
    (
        histogramId             INTEGER NOT NULL PRIMARY KEY ASC,
        buckets                 TEXT NOT NULL
    )
)";

constexpr char selectAllSql[] = R"(
    SELECT  histogramId, buckets
    FROM    statistic_histogram_buckets
)";

constexpr char deleteSql[] = R"(
    DELETE
    FROM    statistic_histogram_buckets
    WHERE   histogramId = :histogramId
)";

// Histograms the device no longer records.
constexpr std::uint32_t retiredHistogramIds[] = {0x4a133af2u, 0x31fbddc7u};

// Builds a single multi-row REPLACE with the placeholders ":<name>_Id" and ":<name>_Buckets" for
// each default. With two defaults there are two value tuples: the first ends in ",\n" and the last
// in "\n". updateTable binds these same names, so every default name must be usable inside a
// placeholder.
std::string replaceDefaultsSql()
{
    std::string text = "\n    REPLACE INTO statistic_histogram_buckets\n    (\n        histogramId,\n        buckets\n"
                       "    )\n    VALUES\n";
    const auto& defaults = defaultHistogramBuckets();
    for (std::size_t i = 0; i < defaults.size(); ++i) {
        text += std::string("        (:") + defaults[i].name + "_Id, :" + defaults[i].name + "_Buckets)" +
                (i + 1 < defaults.size() ? ",\n" : "\n");
    }
    return text;
}

// A float as the standard conversion reads it (leading blanks, optional sign,
// the longest number at the start), but always with '.' as decimal point.
float floatPart(std::string_view part)
{
    std::size_t position = 0;
    // Skips a space and the characters '\t' through '\r', which are tab, newline, vertical tab,
    // form feed and carriage return.
    while (position < part.size() && (part[position] == ' ' || (part[position] >= '\t' && part[position] <= '\r'))) {
        ++position;
    }
    // std::from_chars takes a '-' but no '+', so one '+' is skipped here; "+-1" is then rejected,
    // as std::stof does.
    if (position < part.size() && part[position] == '+') {
        ++position;
        if (position < part.size() && part[position] == '-') {
            throw std::invalid_argument("stof");
        }
    }
    float value = 0.0f;
    // from_chars stops at the first character that cannot extend the number, so "1.5abc" gives 1.5
    // and the rest is ignored; text with no number at all gives invalid_argument.
    const auto [end, error] = std::from_chars(part.data() + position, part.data() + part.size(), value);
    if (error == std::errc::invalid_argument) {
        throw std::invalid_argument("stof");
    }
    if (error == std::errc::result_out_of_range) {
        throw std::out_of_range("stof");
    }
    return value;
}

// One segment "start:step:end" as a run of points; total counts the points
// of the definition so far.
range::LinearRange<float> segmentFrom(std::string_view segment, std::size_t& total)
{
    // Only the first three pieces are kept, but every piece is counted, so "1:2:3:4" is rejected.
    std::string_view parts[3];
    std::size_t count = 0;
    StatisticDaosCommon::forEachPiece(segment, ':', [&parts, &count](std::string_view part) {
        if (count < 3) {
            parts[count] = part;
        }
        ++count;
    });
    if (count != 3) {
        violatesExpectation();
    }
    const float step = floatPart(parts[1]);
    const float end = floatPart(parts[2]);
    const float start = floatPart(parts[0]);
    // A step that is not above zero, or a run that goes backwards, would
    // otherwise give a wrapped count of billions of points.
    if (!(step > 0.0f) || !std::isfinite(step) || !std::isfinite(start) || !std::isfinite(end) || end < start) {
        violatesExpectation();
    }
    // For "0:0.5:5" the quotient is (5-0)/0.5 = 10 steps, or 11 points. "6:1:50" then adds 44
    // steps, or 45 points, for a total of 56. Long double and rounding absorb float error, so a
    // quotient of 9.9999 still gives 10 steps.
    std::size_t steps = 0;
    // When start equals end the segment is one point with zero steps.
    if (start != end) {
        const long double quotient =
            (static_cast<long double>(end) - static_cast<long double>(start)) / static_cast<long double>(step);
        const long double rounded = std::round(quotient);
        // Checked before the cast, so a huge quotient never reaches the size_t conversion.
        if (rounded >= static_cast<long double>(maxBucketPoints)) {
            violatesExpectation();
        }
        steps = static_cast<std::size_t>(rounded);
    }
    // total carries over from segment to segment, so the cap applies to the whole definition and
    // not to each segment.
    total += steps + 1;
    if (total > maxBucketPoints) {
        violatesExpectation();
    }
    return range::LinearRange<float>(start, end, steps);
}

// The returned text is a reference into the row and is valid only while the row lives.
std::pair<std::uint32_t, const std::string&> bucketColumns(const sql::SqlRecord& row)
{
    expectColumns(row, 2);
    const std::uint32_t id = integerAt<std::uint32_t>(row, 0);
    return {id, textAt(row, 1)};
}

} // namespace

// Built on the first call and shared after that. Each entry holds a name, a histogram id and the
// bucket text.
const std::vector<DefaultHistogramBuckets>& defaultHistogramBuckets()
{
    static const std::vector<DefaultHistogramBuckets> defaults{
        {"minuteVolume", 0xa1e70859u, "0:0.5:5;6:1:50"},
        {"minuteVolumeInsp", 0x9fd76a91u, "0:0.5:5;6:1:50"},
        {"minuteVolumeExp", 0xf9aae31eu, "0:0.5:5;6:1:50"},
        {"frequency", 0x7de06f73u, "0:1:99"},
        {"volumeTidal", 0x4dbc919bu, "0:50:500;600:100:3000"},
        {"volumeTidalInsp", 0xa6e07e53u, "0:50:500;600:100:3000"},
        {"volumeTidalExp", 0x21283214u, "0:50:500;600:100:3000"},
        {"ti", 0xcd96983au, "0:0.1:4"},
        {"te", 0x358cae96u, "0:0.15:10.5"},
        {"ti2T", 0x9be10490u, "20:2:70"},
        {"flowLeakage", 0x297353d3u, "0:2.5:20;25:5:50;60:10:200"},
        {"pressureSetpointInsp", 0xf0a416a8u, "0:0.5:60"},
        {"pressureSetpointExp", 0x92de4f49u, "0:0.5:25"},
        {"spO2", 0xac2a14d1u, "50:1:100"},
        {"pulse", 0xd97c859au, "10:5:255"},
        {"fiO2", 0xf09ef737u, "20:1:100"},
        {"etCO2", 0xd5433a74u, "1:1:20"},
    };
    return defaults;
}

// Copies the text, so the result outlives the row.
std::pair<std::uint32_t, std::string> parseHistogramBucketsRow(const sql::SqlRecord& row)
{
    const auto [id, buckets] = bucketColumns(row);
    return {id, buckets};
}

// Segments are appended in text order. A failing segment throws out of the whole parse, so no
// partial result is returned.
range::Range<float> histogramBucketsFromString(const std::string& text)
{
    range::Range<float> result;
    std::size_t total = 0;
    StatisticDaosCommon::forEachPiece(text, ';', [&result, &total](std::string_view segment) {
        result.ranges.push_back(segmentFrom(segment, total));
    });
    return result;
}

StatisticHistogramBucketsDao::StatisticHistogramBucketsDao(const std::shared_ptr<sql::DatabaseConnection>& connection_)
    : connection(connection_)
{
}

StatisticHistogramBucketsDao::~StatisticHistogramBucketsDao() = default;

void StatisticHistogramBucketsDao::createTable(const std::shared_ptr<sql::DatabaseConnection>& connection)
{
    inTransaction(connection, [&] {
        LOG_TRACE << "Creating statistic histogram buckets table";
        sql::SqlQuery(connection, createTableSql, false).execute();
        // Running the update from version 0 means a new table starts with every default
        // definition.
        updateTable(connection, 0);
    });
}

void StatisticHistogramBucketsDao::updateTable(const std::shared_ptr<sql::DatabaseConnection>& connection,
                                               const int& version)
{
    LOG_TRACE << "Updating statistic histogram buckets table from version " << version;
    // Only versions up to 11 are migrated; a later version returns without any change.
    if (version > 11) {
        return;
    }
    inTransaction(connection, [&] {
        for (const std::uint32_t id : retiredHistogramIds) {
            sql::SqlQuery remove(connection, deleteSql, false);
            bindInteger(remove, ":histogramId", static_cast<long long>(id));
            remove.execute();
        }
        // REPLACE overwrites any row that has a default id, resetting its stored buckets; rows
        // with other ids stay as they are.
        sql::SqlQuery replace(connection, replaceDefaultsSql(), false);
        for (const DefaultHistogramBuckets& definition : defaultHistogramBuckets()) {
            const std::string name = std::string(":") + definition.name;
            bindInteger(replace, name + "_Id", static_cast<long long>(definition.id));
            bindText(replace, name + "_Buckets", definition.buckets);
        }
        replace.execute();
    });
}

void StatisticHistogramBucketsDao::getHistogramBuckets(statistic::Record& record) const
{
    sql::SqlQuery query(connection, selectAllSql, false);
    forEachRow(query, [&record](const sql::SqlRecord& row) {
        const auto [id, text] = bucketColumns(row);
        // The id is cast to the enum without a range check, and emplace leaves a histogram already
        // in the record unchanged.
        record.histograms.emplace(static_cast<statistic::Histograms>(id),
                                  statistic::Histogram(histogramBucketsFromString(text)));
    });
}

// Returns one histogram with buckets but no samples for each stored row.
std::map<statistic::Histograms, statistic::Histogram> StatisticHistogramBucketsDao::getEmptyHistograms() const
{
    statistic::Record record;
    getHistogramBuckets(record);
    return std::move(record.histograms);
}

} // namespace Storage
