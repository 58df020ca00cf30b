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
#include <cstring>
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
    using RecordRange =
        std::pair<const std::pair<long long, std::uint32_t>*, const std::pair<long long, std::uint32_t>*>;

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
    RecordRange recordsOf(long long recordId)
    {
        // Rows come grouped by record: try the last match first.
        if (last.first != last.second && last.first->first == recordId) {
            return last;
        }
        // ... then the next record id.
        const auto* const ids = byRecordId.data() + byRecordId.size();
        if (last.second != nullptr && last.second != ids && last.second->first == recordId) {
            const auto* end = last.second + 1;
            while (end != ids && end->first == recordId) {
                ++end;
            }
            last = {last.second, end};
            return last;
        }
        const auto range = std::equal_range(byRecordId.data(), byRecordId.data() + byRecordId.size(),
                                            std::pair<long long, std::uint32_t>(recordId, 0),
                                            [](const auto& a, const auto& b) { return a.first < b.first; });
        last = {range.first, range.second};
        return last;
    }

    // Calls visit(first, end, a, b) for every row (recordId, a, b) of a
    // record, the columns read in place. A row of no record is skipped; a
    // row of a record whose a or b is no INTEGER is refused. Such rows are
    // read once more as a record first, which fails as the reading of whole
    // records fails (a textual real beyond a double, say).
    template <typename Visit>
    void forEachIntegerRow(const char* text, Visit&& visit)
    {
        sql::SqlQuery query(connection, text, false);
        sql::SqlQuery::Result result = query.execute();
        for (; result.hasRecord(); result.next()) {
            const std::optional<long long> recordId = result.integerColumn(0);
            const auto [first, end] = recordId ? recordsOf(*recordId) : RecordRange{nullptr, nullptr};
            if (first == end) {
                result.record(scratch);
                continue;
            }
            const std::optional<long long> a = result.integerColumn(1);
            const std::optional<long long> b = result.integerColumn(2);
            if (!a || !b) {
                result.record(scratch);
                violatesExpectation();
            }
            visit(first, end, *a, *b);
        }
    }

    template <typename Set, typename Slots>
    void readValues(const char* text, Set&& set, const Slots& slots)
    {
        forEachIntegerRow(text, [&](const auto* first, const auto* end, long long id, long long value) {
            if (id < 0 || id > std::numeric_limits<std::uint32_t>::max()) {
                violatesExpectation();
            }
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
        forEachIntegerRow(selectTherapiesSql, [&](const auto* first, const auto* end, long long begin, long long finish) {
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

    // A histogram id the bucket table defines: its slot and grid, or none
    // for an id no answer reads, whose counts are checked but not kept.
    struct Kind {
        std::uint32_t id = 0;
        std::size_t slot = 0;
        const statistic::BucketGrid* grid = nullptr;
        std::size_t points = 0;
        std::size_t follower = 0; // the kind of the row that came after the last row of this kind
    };

    void makeKinds()
    {
        kinds.clear();
        for (std::size_t slot = 0; slot < histogramSlots.size(); ++slot) {
            if (const statistic::BucketGrid* grid = grids->grid(slot)) {
                kinds.push_back(Kind{static_cast<std::uint32_t>(histogramSlots[slot]), slot, grid, grid->pointCount(),
                                     0});
            }
        }
        for (const auto& [id, points] : otherPoints) {
            kinds.push_back(Kind{id, histogramSlots.size(), nullptr, points, 0});
        }
        std::sort(kinds.begin(), kinds.end(), [](const Kind& a, const Kind& b) { return a.id < b.id; });
    }

    // The kind of a histogram id, or nothing without a definition. Rows of a
    // record come in the same order of ids for every record, so the kind
    // that followed the previous row's kind is tried first.
    const Kind* kindOf(std::uint32_t id, const Kind* previous)
    {
        if (kinds.empty()) {
            return nullptr;
        }
        if (previous != nullptr && kinds[previous->follower].id == id) {
            return &kinds[previous->follower];
        }
        const auto found = std::lower_bound(kinds.begin(), kinds.end(), id,
                                            [](const Kind& kind, std::uint32_t value) { return kind.id < value; });
        if (found == kinds.end() || found->id != id) {
            return nullptr;
        }
        if (previous != nullptr) {
            kinds[static_cast<std::size_t>(previous - kinds.data())].follower =
                static_cast<std::size_t>(found - kinds.begin());
        }
        return &*found;
    }

    // The counts of one record id, summed by value rank per slot until the
    // next record id comes.
    struct Open {
        const std::pair<long long, std::uint32_t>* first = nullptr; // its records in byRecordId
        const std::pair<long long, std::uint32_t>* end = nullptr;
        std::vector<std::uint32_t> counts; // by grids->offset(slot) + rank
        std::vector<std::uint32_t> sizes;  // by kind
        std::vector<BinCount> staged;      // room for one record's bins
        // Per slot the ranks that hold counts lie in [lowest, highest].
        std::array<std::uint16_t, histogramSlots.size()> lowest{};
        std::array<std::uint16_t, histogramSlots.size()> highest{};
        std::uint32_t touched = 0;
    };

    void readCounts()
    {
        makeKinds();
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
        open.sizes.assign(kinds.size(), 0);
        open.staged.resize(grids->totalValues());
        open.lowest.fill(std::numeric_limits<std::uint16_t>::max());
        // By position in byRecordId: the record ids whose rows have ended.
        std::vector<bool> closed(byRecordId.size(), false);
        const Kind* previous = nullptr;
        sql::SqlQuery query(connection, text, false);
        sql::SqlQuery::Result result = query.execute();
        // Columns are read straight from the statement: the counts texts are
        // most of the image, and are parsed where SQLite keeps them.
        // A row that is not read as expected is read once more as a record,
        // which fails as the reading of whole records fails (a textual real
        // beyond a double, say) before the row is refused or skipped.
        const auto unexpected = [&result, this] { result.record(scratch); };
        for (; result.hasRecord(); result.next()) {
            const std::optional<long long> recordId = result.integerColumn(0);
            if (!recordId) {
                unexpected();
                continue;
            }
            const auto [first, end] = recordsOf(*recordId);
            if (first == end) {
                unexpected();
                continue;
            }
            const std::optional<long long> storedId = result.integerColumn(1);
            if (!storedId || *storedId < 0 || *storedId > std::numeric_limits<std::uint32_t>::max()) {
                unexpected();
                violatesExpectation();
            }
            const std::optional<std::string_view> countsText = result.storedText(2);
            if (!countsText) {
                unexpected();
                violatesExpectation();
            }
            const Kind* kind = kindOf(static_cast<std::uint32_t>(*storedId), previous);
            if (kind == nullptr) {
                // No definition: the text is not parsed, but must be one.
                if (!result.textColumn(2)) {
                    unexpected();
                    violatesExpectation();
                }
                continue;
            }
            previous = kind;
            if (open.first != first) {
                if (open.first != nullptr) {
                    closed[static_cast<std::size_t>(open.first - byRecordId.data())] = true;
                    close(open);
                }
                if (closed[static_cast<std::size_t>(first - byRecordId.data())]) {
                    return false;
                }
                open.first = first;
                open.end = end;
            }
            std::uint32_t& size = open.sizes[static_cast<std::size_t>(kind - kinds.data())];
            if (kind->grid != nullptr) {
                addCounts(open, kind->slot, *kind->grid, size, *countsText, unexpected);
            } else {
                // Checked as the histogram would be, then dropped.
                SizeCheck check;
                forEachCount(*countsText, kind->points, [&](std::size_t, std::uint32_t count) {
                    if (check.fits(size, count)) {
                        size += count;
                    }
                }, unexpected);
                check.report();
            }
        }
        if (open.first != nullptr) {
            close(open);
        }
        return true;
    }

    // count(point, value) for every count but zero of a counts text, parsed
    // in place from the stored text, which ends at its first NUL; the number
    // of counts must be the number of points. Plain digits are read here;
    // any other piece goes to the full conversion with its errors, and a
    // textual real is no text (unexpected() first). Counts beyond the points
    // are parsed, not handed on.
    template <typename Count, typename Unexpected>
    static void forEachCount(std::string_view stored, std::size_t pointCount, Count&& count, Unexpected&& unexpected)
    {
        std::size_t parsed = 0;
        const char* at = stored.data();
        const char* end = at + stored.size();
        bool endFound = false;
        while (at < end) {
            // Most counts of a day are zero, in runs: four at a time.
            while (end - at >= 8 && std::memcmp(at, "0;0;0;0;", 8) == 0) {
                parsed += 4;
                at += 8;
            }
            if (at == end) {
                break;
            }
            if (*at == '0' && (at + 1 == end || at[1] == ';')) {
                ++parsed;
                if (at + 1 == end) {
                    break;
                }
                at += 2;
                continue;
            }
            // Up to nine digits fit 32 bits whatever they are.
            const char* const start = at;
            const char* const nine = end - at > 9 ? at + 9 : end;
            std::uint32_t value = 0;
            for (; at < nine && static_cast<unsigned>(*at - '0') < 10; ++at) {
                value = value * 10 + static_cast<std::uint32_t>(*at - '0');
            }
            if (at == start || (at < end && *at != ';')) {
                // Anything else than digits: the first time, where the text
                // ends (a NUL is no digit, so it lies at or after `at`).
                if (!endFound) {
                    endFound = true;
                    if (const void* nul = std::memchr(start, 0, static_cast<std::size_t>(end - start))) {
                        end = static_cast<const char*>(nul);
                    }
                    if (start == stored.data() &&
                        sql::isTextualReal(std::string_view(start, static_cast<std::size_t>(end - start)))) {
                        unexpected();
                        violatesExpectation();
                    }
                    if (start == end) {
                        break;
                    }
                }
                if (at == start || (at < end && *at != ';')) {
                    at = std::find(start, end, ';');
                    value = StatisticDaosCommon::parseUnsigned32(
                        std::string_view(start, static_cast<std::size_t>(at - start)));
                }
            }
            if (parsed < pointCount && value != 0) {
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

    template <typename Unexpected>
    void addCounts(Open& open, std::size_t slot, const statistic::BucketGrid& grid, std::uint32_t& size,
                   std::string_view text, Unexpected&& unexpected)
    {
        std::uint32_t* const counts = open.counts.data() + grids->offset(slot);
        const std::uint16_t* const ranks = grid.ranksOfPoints();
        // Only the first and the last point that hold a count are noted; the
        // ranks between them bound the ranks that hold counts.
        std::size_t firstPoint = std::numeric_limits<std::size_t>::max();
        std::size_t lastPoint = 0;
        SizeCheck check;
        forEachCount(text, grid.pointCount(), [&](std::size_t point, std::uint32_t count) {
            if (!check.fits(size, count)) {
                return;
            }
            size += count;
            counts[ranks[point]] += count;
            firstPoint = std::min(firstPoint, point);
            lastPoint = point;
        }, unexpected);
        if (firstPoint <= lastPoint) {
            std::uint16_t lowest = ranks[firstPoint];
            std::uint16_t highest = ranks[lastPoint];
            if (lowest > highest || !grid.ranksAscend()) {
                const auto [low, high] = std::minmax_element(ranks + firstPoint, ranks + lastPoint + 1);
                lowest = *low;
                highest = *high;
            }
            open.lowest[slot] = std::min(open.lowest[slot], lowest);
            open.highest[slot] = std::max(open.highest[slot], highest);
        }
        open.touched |= 1U << slot;
        check.report();
    }

    // Hands the open record's counts to every record of its id and clears
    // them.
    void close(Open& open)
    {
        reserveBins();
        // Every rank of a slot's span is written, and kept when it holds a
        // count: no branch on the counts.
        BinCount* const staged = open.staged.data();
        BinCount* out = staged;
        for (std::uint32_t touched = open.touched; touched != 0; touched &= touched - 1) {
            const auto slot = static_cast<std::uint16_t>(lowestBit(touched));
            std::uint32_t* const counts = open.counts.data() + grids->offset(slot);
            const std::size_t highest = open.highest[slot];
            for (std::size_t rank = open.lowest[slot]; rank <= highest; ++rank) {
                const std::uint32_t count = counts[rank];
                *out = BinCount{slot, static_cast<std::uint16_t>(rank), count};
                out += count != 0 ? 1 : 0;
                counts[rank] = 0;
            }
            open.lowest[slot] = std::numeric_limits<std::uint16_t>::max();
            open.highest[slot] = 0;
        }
        open.touched = 0;
        std::fill(open.sizes.begin(), open.sizes.end(), 0);
        const auto begin = static_cast<std::uint32_t>(bins.size());
        bins.insert(bins.end(), staged, out);
        const auto end = static_cast<std::uint32_t>(bins.size());
        for (auto match = open.first; match != open.end; ++match) {
            DenseRecord& record = records[match->second];
            if (match == open.first) {
                record.binsBegin = begin;
                record.binsEnd = end;
            } else {
                // Another scope row of the same record id: a copy of the bins.
                record.binsBegin = static_cast<std::uint32_t>(bins.size());
                for (std::uint32_t bin = begin; bin < end; ++bin) {
                    bins.push_back(bins[bin]);
                }
                record.binsEnd = static_cast<std::uint32_t>(bins.size());
            }
        }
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

    static unsigned lowestBit(std::uint32_t bits)
    {
        unsigned bit = 0;
        while ((bits >> bit & 1U) == 0) {
            ++bit;
        }
        return bit;
    }

    std::shared_ptr<sql::DatabaseConnection> connection;
    std::vector<DenseRecord> records;
    std::vector<std::pair<long long, std::uint32_t>> byRecordId;
    std::pair<const std::pair<long long, std::uint32_t>*, const std::pair<long long, std::uint32_t>*> last{nullptr,
                                                                                                            nullptr};
    std::shared_ptr<const statistic::HistogramGrids> grids;
    std::map<std::uint32_t, std::size_t> otherPoints;
    std::vector<Kind> kinds;
    std::vector<BinCount> bins;
    std::size_t closedRecords = 0;
    sql::SqlRecord scratch; // a counts row read whole, for its errors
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
