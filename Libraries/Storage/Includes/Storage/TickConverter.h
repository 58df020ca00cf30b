#pragma once

#include "Time/TimePoint.h"

#include <chrono>
#include <exception>
#include <memory>
#include <vector>

namespace sql {
class DatabaseConnection;
}

namespace Storage {

// Turns tick counts into time points as TimestampOffsetDao::reconstructTimepoint
// does, from one read of the clock changes made at the first conversion. A
// conversion fails exactly where that single-tick query would: when the table
// cannot be read, or when the change in force at the tick is a row of the
// wrong shape. Rows that no conversion needs are never in the way, and a
// caller that converts nothing needs no table.
class TickConverter {
public:
    explicit TickConverter(std::shared_ptr<sql::DatabaseConnection> connection);

    // Throws StorageException "Predicate violates expectation" for a change
    // in force that is no pair of integers, and the read's own error when the
    // table could not be read.
    rtc::TimePoint at(const TickCount& ticks);

private:
    struct Change {
        // First tick at which the row is the newest change.
        TickCount from;
        std::chrono::nanoseconds offset;
        bool wellFormed;
    };

    void read();

    std::shared_ptr<sql::DatabaseConnection> connection_;
    bool read_ = false;
    std::exception_ptr readFailure_;
    // Ascending by from, in the table query's order.
    std::vector<Change> changes_;
};

} // namespace Storage
