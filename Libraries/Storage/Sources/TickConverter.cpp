#include "Storage/TickConverter.h"

#include "Sql/SqlQuery.h"
#include "Storage/RowReading.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <variant>

namespace Storage {

namespace {

// The single-tick query takes the newest row whose timestamp is at or below
// the tick. A text or blob timestamp never is, so those rows are left out;
// an offset that is no integer is read as NULL, which marks the row.
constexpr char selectChangesSql[] = R"(
    SELECT      timestamp, CASE WHEN typeof(offset) = 'integer' THEN offset END
    FROM        timestampOffsets
    WHERE       typeof(timestamp) IN ('integer', 'real')
    ORDER BY    timestamp ASC
)";

using Limits = std::numeric_limits<std::int64_t>;

// The first tick at or above a stored real: a tick t is at or above r exactly
// when it is at or above ceil(r). Empty when no tick is.
std::optional<std::int64_t> firstTickFrom(double real)
{
    constexpr double two63 = 9223372036854775808.0;
    if (real >= two63) {
        return std::nullopt;
    }
    if (real < -two63) {
        return Limits::min();
    }
    return static_cast<std::int64_t>(std::ceil(real));
}

} // namespace

TickConverter::TickConverter(std::shared_ptr<sql::DatabaseConnection> connection) : connection_(std::move(connection))
{
}

void TickConverter::read()
{
    read_ = true;
    try {
        sql::SqlQuery query(connection_, selectChangesSql, true);
        forEachRow(query, [this](const sql::SqlRecord& record) {
            const sql::SqlValue& timestamp = record.values.at(0);
            const sql::SqlValue& offset = record.values.at(1);
            std::optional<std::int64_t> from;
            // A real timestamp can be the row in force, but it is no well-formed row.
            bool wellFormed = offset.has_value();
            if (timestamp && timestamp->index() == 0) {
                from = std::get<0>(*timestamp);
            } else if (timestamp && timestamp->index() == 1) {
                from = firstTickFrom(std::get<1>(*timestamp));
                wellFormed = false;
            }
            if (from) {
                changes_.push_back({TickCount(std::chrono::nanoseconds(*from)),
                                    std::chrono::nanoseconds(wellFormed ? std::get<0>(*offset) : 0), wellFormed});
            }
        });
    } catch (...) {
        changes_.clear();
        readFailure_ = std::current_exception();
    }
}

rtc::TimePoint TickConverter::at(const TickCount& ticks)
{
    if (!read_) {
        read();
    }
    if (readFailure_) {
        std::rethrow_exception(readFailure_);
    }
    const auto after = std::upper_bound(changes_.begin(), changes_.end(), ticks,
                                        [](const TickCount& value, const Change& change) { return value < change.from; });
    if (after == changes_.begin()) {
        return rtc::TimePoint(ticks, std::chrono::nanoseconds(0));
    }
    const Change& change = *std::prev(after);
    if (!change.wellFormed) {
        violatesExpectation();
    }
    return rtc::TimePoint(ticks, change.offset);
}

} // namespace Storage
