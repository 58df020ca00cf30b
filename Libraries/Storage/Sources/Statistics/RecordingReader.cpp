// The read path of loadDb: every statistic table read once and merged into
// dense records by record id. A table is read in its stored order, which is
// grouped by record for anything the device writes; a table whose rows of
// one record are scattered is read again ordered by record.
#include "Storage/Statistics/StatisticDaos.h"

#include "Sql/DatabaseConnection.h"
#include "Statistic/Recording.h"
#include "Storage/RowReading.h"
#include "Storage/Statistics/StatisticDaosCommon.h"
#include "Storage/Statistics/StatisticHistogramBucketsDao.h"
#include "../Transaction.h"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Storage {

namespace {

using statistic::BinCount;
using statistic::DenseRecord;
using statistic::histogramSlots;

constexpr const char selectDurationsSql[] = R"(
    SELECT  recordId, durationId, value
    FROM    statistic_durations
)";

constexpr const char selectQuantitiesSql[] = R"(
    SELECT  recordId, quantityId, value
    FROM    statistic_quantities
)";

constexpr const char selectTherapiesSql[] = R"(
    SELECT  recordId, begin, end
    FROM    statistic_therapy_records
)";

constexpr const char selectCountsSql[] = R"(
    SELECT  recordId, histogramId, counts
    FROM    statistic_histogram_counts
)";

constexpr const char selectCountsByRecordSql[] = R"(
    SELECT      recordId, histogramId, counts
    FROM        statistic_histogram_counts
    ORDER BY    recordId ASC
)";

constexpr const char selectBucketsSql[] = R"(
    SELECT  histogramId, buckets
    FROM    statistic_histogram_buckets
)";

[[noreturn]] void overflowingSize(std::uint32_t size, std::uint32_t count)
{
    throw std::overflow_error("Increasing the size " + std::to_string(size) + " by " + std::to_string(count) +
                              " would overflow");
}

// The bucket definitions: a grid for every slot that has one, and the number
// of points of every other defined id, whose counts are checked but not kept.
struct Definitions {
    std::array<std::optional<statistic::BucketGrid>, histogramSlots.size()> grids;
    std::map<std::uint32_t, std::size_t> otherPoints;
};

Definitions readDefinitions(const std::shared_ptr<sql::DatabaseConnection>& connection)
{
    Definitions definitions;
    sql::SqlQuery query(connection, selectBucketsSql, false);
    forEachRow(query, [&definitions](const sql::SqlRecord& row) {
        expectColumns(row, 2);
        const auto id = integerAt<std::uint32_t>(row, 0);
        range::Range<float> buckets = histogramBucketsFromString(textAt(row, 1));
        // The first definition of an id holds.
        if (const auto slot = statistic::slotOf(histogramSlots, static_cast<statistic::Histograms>(id))) {
            if (!definitions.grids[*slot]) {
                definitions.grids[*slot].emplace(std::move(buckets));
            }
        } else {
            definitions.otherPoints.emplace(id, buckets.size());
        }
    });
    return definitions;
}

class RecordingReader {
public:
    RecordingReader(const std::shared_ptr<sql::DatabaseConnection>& connection_, std::vector<StoredScope> scopes)
        : connection(connection_)
    {
        records.reserve(scopes.size());
        byRecordId.reserve(scopes.size());
        for (StoredScope& stored : scopes) {
            byRecordId.emplace_back(stored.recordId, static_cast<std::uint32_t>(records.size()));
            records.emplace_back().scope = std::move(stored.scope);
        }
        std::sort(byRecordId.begin(), byRecordId.end());
    }

    statistic::Recording read()
    {
        Definitions definitions = readDefinitions(connection);
        grids = std::make_shared<const statistic::HistogramGrids>(std::move(definitions.grids));
        otherPoints = std::move(definitions.otherPoints);
        readValues(selectDurationsSql, [](DenseRecord& record, std::size_t slot, long long value) {
            record.sums.durations.set(slot, std::chrono::seconds(value));
        }, statistic::durationSlots);
        readValues(selectQuantitiesSql, [](DenseRecord& record, std::size_t slot, long long value) {
            // Stored counts outside 32 bits keep their low 32 bits.
            record.sums.quantities.set(slot, static_cast<std::uint32_t>(static_cast<unsigned long long>(value)));
        }, statistic::quantitySlots);
        readCounts();
        readTherapies();
        if (!statistic::orderByScope(records)) {
            violatesExpectation(); // two rows are the same scope
        }
        return statistic::Recording(std::move(grids), std::move(records), std::move(bins), std::move(therapies));
    }

private:
    // The records of a record id; none for rows of no scope, which are not
    // read further.
    std::pair<const std::pair<long long, std::uint32_t>*, const std::pair<long long, std::uint32_t>*>
    recordsOf(const sql::SqlRecord& row)
    {
        const sql::SqlValue& value = row.values.at(0);
        if (!value || value->index() != 0) {
            return {nullptr, nullptr};
        }
        return recordsOf(std::get<0>(*value));
    }

    std::pair<const std::pair<long long, std::uint32_t>*, const std::pair<long long, std::uint32_t>*>
    recordsOf(long long recordId)
    {
        // Rows come grouped by record: try the last match first.
        if (last.first != last.second && last.first->first == recordId) {
            return last;
        }
        const auto range = std::equal_range(byRecordId.data(), byRecordId.data() + byRecordId.size(),
                                            std::pair<long long, std::uint32_t>(recordId, 0),
                                            [](const auto& a, const auto& b) { return a.first < b.first; });
        last = {range.first, range.second};
        return last;
    }

    template <typename Set, typename Slots>
    void readValues(const char* text, Set&& set, const Slots& slots)
    {
        sql::SqlQuery query(connection, text, false);
        forEachRow(query, [&](const sql::SqlRecord& row) {
            const auto [first, end] = recordsOf(row);
            if (first == end) {
                return;
            }
            expectColumns(row, 3);
            const auto id = integerAt<std::uint32_t>(row, 1);
            const long long value = integerAt(row, 2);
            if (const auto slot = statistic::slotOf(slots, static_cast<typename Slots::value_type>(id))) {
                for (auto match = first; match != end; ++match) {
                    set(records[match->second], *slot, value);
                }
            }
        });
    }

    void readTherapies()
    {
        struct Row {
            std::uint32_t record;
            statistic::TherapyTimes times;
        };
        std::vector<Row> rows;
        sql::SqlQuery query(connection, selectTherapiesSql, false);
        forEachRow(query, [&](const sql::SqlRecord& row) {
            const auto [first, end] = recordsOf(row);
            if (first == end) {
                return;
            }
            expectColumns(row, 3);
            const long long begin = integerAt(row, 1);
            const long long finish = integerAt(row, 2);
            if (begin < 0 || finish < 0) {
                violatesExpectation();
            }
            for (auto match = first; match != end; ++match) {
                rows.push_back(Row{match->second, {std::chrono::seconds(begin), std::chrono::seconds(finish)}});
            }
        });
        // Each record's therapies in ascending begin.
        const auto before = [](const Row& a, const Row& b) {
            return a.record != b.record ? a.record < b.record : a.times.begin < b.times.begin;
        };
        if (!std::is_sorted(rows.begin(), rows.end(), before)) {
            std::stable_sort(rows.begin(), rows.end(), before);
        }
        therapies.reserve(rows.size());
        for (std::size_t i = 0; i < rows.size();) {
            DenseRecord& record = records[rows[i].record];
            record.therapiesBegin = static_cast<std::uint32_t>(therapies.size());
            for (; i < rows.size() && &records[rows[i].record] == &record; ++i) {
                therapies.push_back(rows[i].times);
            }
            record.therapiesEnd = static_cast<std::uint32_t>(therapies.size());
        }
    }

    // The counts of one record id, summed by value rank per slot until the
    // next record id comes.
    struct Open {
        long long recordId = 0;
        std::size_t position = 0;
        bool any = false;
        std::vector<std::uint32_t> counts; // by grids->offset(slot) + rank
        std::array<std::uint32_t, histogramSlots.size()> sizes{};
        // Per slot the ranks that hold counts lie in [lowest, highest].
        std::array<std::uint16_t, histogramSlots.size()> lowest{};
        std::array<std::uint16_t, histogramSlots.size()> highest{};
        std::uint32_t touched = 0;
        std::map<std::uint32_t, std::uint32_t> otherSizes;
    };

    void readCounts()
    {
        if (!readCountsWith(selectCountsSql)) {
            // Rows of a record were scattered: start over in record order.
            bins.clear();
            closedRecords = 0;
            for (DenseRecord& record : records) {
                record.binsBegin = record.binsEnd = 0;
            }
            readCountsWith(selectCountsByRecordSql);
        }
    }

    // False when a record id comes back after another one.
    bool readCountsWith(const char* text)
    {
        Open open;
        open.counts.assign(grids->totalValues(), 0);
        // By position in byRecordId: the record ids whose rows have ended.
        std::vector<bool> closed(byRecordId.size(), false);
        bool grouped = true;
        sql::SqlQuery query(connection, text, false);
        sql::SqlQuery::Result result = query.execute();
        // Columns are read straight from the statement: the counts texts are
        // most of the image, and are parsed where SQLite keeps them.
        for (; grouped && result.hasRecord(); result.next()) {
            const std::optional<long long> recordId = result.integerColumn(0);
            if (!recordId) {
                continue;
            }
            const auto [first, end] = recordsOf(*recordId);
            if (first == end) {
                continue;
            }
            const std::optional<long long> storedId = result.integerColumn(1);
            if (!storedId || *storedId < 0 || *storedId > std::numeric_limits<std::uint32_t>::max()) {
                violatesExpectation();
            }
            const auto id = static_cast<std::uint32_t>(*storedId);
            const std::optional<std::string_view> countsText = result.textColumn(2);
            if (!countsText) {
                violatesExpectation();
            }
            const auto slot = statistic::slotOf(histogramSlots, static_cast<statistic::Histograms>(id));
            const statistic::BucketGrid* grid = slot ? grids->grid(*slot) : nullptr;
            const auto other = otherPoints.find(id);
            if (grid == nullptr && other == otherPoints.end()) {
                continue; // no definition: the text is not looked at
            }
            if (!open.any || open.recordId != first->first) {
                if (open.any) {
                    closed[open.position] = true;
                    close(open);
                }
                const auto position = static_cast<std::size_t>(first - byRecordId.data());
                if (closed[position]) {
                    grouped = false;
                    break;
                }
                open.recordId = first->first;
                open.position = position;
                open.any = true;
            }
            if (grid != nullptr) {
                addCounts(open, *slot, *grid, *countsText);
            } else {
                // Checked as the histogram would be, then dropped.
                std::uint32_t& size = open.otherSizes[id];
                SizeCheck check;
                forEachCount(*countsText, other->second, [&](std::size_t, std::uint32_t count) {
                    if (check.fits(size, count)) {
                        size += count;
                    }
                });
                check.report();
            }
        }
        if (grouped && open.any) {
            close(open);
        }
        return grouped;
    }

    // count(point, value) for every count of a counts text, parsed in place;
    // the number of counts must be the number of points. Plain digits are
    // read here; any other piece goes to the full conversion with its errors.
    // Counts beyond the points are parsed, not handed on.
    template <typename Count>
    static void forEachCount(std::string_view text, std::size_t pointCount, Count&& count)
    {
        std::size_t parsed = 0;
        const char* at = text.data();
        const char* const end = at + text.size();
        while (at < end) {
            // Up to nine digits fit 32 bits whatever they are.
            const char* const start = at;
            const char* const nine = end - at > 9 ? at + 9 : end;
            std::uint32_t value = 0;
            for (; at < nine && static_cast<unsigned>(*at - '0') < 10; ++at) {
                value = value * 10 + static_cast<std::uint32_t>(*at - '0');
            }
            if (at == start || (at < end && *at != ';')) {
                at = std::find(start, end, ';');
                value = StatisticDaosCommon::parseUnsigned32(std::string_view(start, static_cast<std::size_t>(at - start)));
            }
            if (parsed < pointCount) {
                count(parsed, value);
            }
            ++parsed;
            if (at < end) {
                ++at; // the ';'
            }
        }
        if (parsed != pointCount) {
            violatesExpectation();
        }
    }

    // A histogram's size must stay within 32 bits. The first count that
    // would pass it is reported once the whole text is read, so that an
    // unreadable text or a wrong number of counts is reported first, as when
    // the counts were read before they were added.
    struct SizeCheck {
        std::optional<std::pair<std::uint32_t, std::uint32_t>> failed;

        bool fits(std::uint32_t size, std::uint32_t count)
        {
            if (failed || count > std::numeric_limits<std::uint32_t>::max() - size) {
                if (!failed) {
                    failed.emplace(size, count);
                }
                return false;
            }
            return true;
        }
        void report() const
        {
            if (failed) {
                overflowingSize(failed->first, failed->second);
            }
        }
    };

    void addCounts(Open& open, std::size_t slot, const statistic::BucketGrid& grid, std::string_view text)
    {
        std::uint32_t& size = open.sizes[slot];
        std::uint32_t* counts = open.counts.data() + grids->offset(slot);
        SizeCheck check;
        forEachCount(text, grid.pointCount(), [&](std::size_t point, std::uint32_t count) {
            if (count == 0 || !check.fits(size, count)) {
                return;
            }
            size += count;
            const std::uint16_t rank = grid.rankOfPoint(point);
            counts[rank] += count;
            if ((open.touched >> slot & 1U) == 0) {
                open.lowest[slot] = open.highest[slot] = rank;
                open.touched |= 1U << slot;
            } else {
                open.lowest[slot] = std::min(open.lowest[slot], rank);
                open.highest[slot] = std::max(open.highest[slot], rank);
            }
        });
        check.report();
    }

    // Once a few records are read, room for all of them at their average:
    // growing the largest array of the load by doubling costs a copy of it
    // and fresh pages each time.
    void reserveBins()
    {
        constexpr std::size_t sample = 64;
        ++closedRecords;
        if (closedRecords == sample && records.size() > sample) {
            bins.reserve(bins.size() / sample * records.size() * 9 / 8);
        }
    }

    // Hands the open record's counts to every record of its id and clears
    // them.
    void close(Open& open)
    {
        const auto range = std::equal_range(byRecordId.begin(), byRecordId.end(),
                                            std::pair<long long, std::uint32_t>(open.recordId, 0),
                                            [](const auto& a, const auto& b) { return a.first < b.first; });
        reserveBins();
        const auto begin = static_cast<std::uint32_t>(bins.size());
        for (std::size_t slot = 0; slot < histogramSlots.size(); ++slot) {
            const statistic::BucketGrid* grid = grids->grid(slot);
            if ((open.touched >> slot & 1U) == 0 || grid == nullptr) {
                continue;
            }
            const std::uint32_t* counts = open.counts.data() + grids->offset(slot);
            for (std::size_t rank = open.lowest[slot]; rank <= open.highest[slot]; ++rank) {
                if (counts[rank] != 0) {
                    bins.push_back(BinCount{static_cast<std::uint16_t>(slot), static_cast<std::uint16_t>(rank),
                                            counts[rank]});
                }
            }
        }
        const auto end = static_cast<std::uint32_t>(bins.size());
        for (auto match = range.first; match != range.second; ++match) {
            DenseRecord& record = records[match->second];
            if (match == range.first) {
                record.binsBegin = begin;
                record.binsEnd = end;
            } else {
                // Another scope row of the same record id: a copy of the bins.
                const std::vector<BinCount> copy(bins.begin() + begin, bins.begin() + end);
                record.binsBegin = static_cast<std::uint32_t>(bins.size());
                bins.insert(bins.end(), copy.begin(), copy.end());
                record.binsEnd = static_cast<std::uint32_t>(bins.size());
            }
        }
        for (std::size_t slot = 0; slot < histogramSlots.size(); ++slot) {
            if ((open.touched >> slot & 1U) != 0) {
                std::uint32_t* counts = open.counts.data() + grids->offset(slot);
                std::fill(counts + open.lowest[slot], counts + open.highest[slot] + 1, 0);
            }
        }
        open.sizes.fill(0);
        open.touched = 0;
        open.otherSizes.clear();
    }

    std::shared_ptr<sql::DatabaseConnection> connection;
    std::vector<DenseRecord> records;
    std::vector<std::pair<long long, std::uint32_t>> byRecordId;
    std::pair<const std::pair<long long, std::uint32_t>*, const std::pair<long long, std::uint32_t>*> last{nullptr,
                                                                                                            nullptr};
    std::shared_ptr<const statistic::HistogramGrids> grids;
    std::map<std::uint32_t, std::size_t> otherPoints;
    std::vector<BinCount> bins;
    std::size_t closedRecords = 0;
    std::vector<statistic::TherapyTimes> therapies;
};

} // namespace

statistic::Recording StatisticDaos::requestRecording() const
{
    return inTransaction(connection, [this] {
        std::vector<StoredScope> scopes = scopeDao.getStoredScopes();
        if (scopes.empty()) {
            // Without a scope no record is read, the bucket table included.
            return statistic::Recording();
        }
        return RecordingReader(connection, std::move(scopes)).read();
    });
}

} // namespace Storage
