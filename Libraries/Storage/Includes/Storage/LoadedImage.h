#pragma once

#include "Statistic/DateTime.h"
#include "Statistic/Recording.h"
#include "Storage/ClockChanges.h"
#include "Utilities/Kept.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <utility>

namespace sql {
class DatabaseConnection;
}

namespace Storage {

namespace Incident {
class IncidentProvider;
}

// What one loadDb read from a database image, and what the exports read from
// it later: the statistic recording, read at the load, and every other part
// read by the first call that needs it, once per image. The image never
// changes, so neither does a part once read. A handle holds one at a time;
// without a database it holds the empty one.
class LoadedImage {
public:
    using Recording = statistic::Recording;

    LoadedImage();
    LoadedImage(std::shared_ptr<sql::DatabaseConnection> connection, Recording recording);
    // Opens a copy of the database image and reads its statistic recording.
    // Throws what opening or reading threw.
    static std::shared_ptr<LoadedImage> open(const unsigned char* data, std::size_t size);
    ~LoadedImage();
    LoadedImage(const LoadedImage&) = delete;
    LoadedImage& operator=(const LoadedImage&) = delete;

    // Empty without a database.
    const std::shared_ptr<sql::DatabaseConnection>& connection() const { return connection_; }
    bool hasDatabase() const { return connection_ != nullptr; }

    // Every stored scope with its record, and the period they span.
    const Recording& recording() const { return recording_; }
    const statistic::Period<statistic::DateTime>& recordingPeriod() const { return recordingPeriod_; }

    // The clock changes. Throws the read's error when the table cannot be
    // read; a damaged row fails only the conversions that need it.
    const ClockChanges& clockChanges();

    // The device's total therapy time counter and the end of its last ended
    // data recording. Throw the read's error.
    std::chrono::nanoseconds therapyTime();
    std::chrono::nanoseconds recorded();

    // The history's read service, made by the first call that asks, set up
    // by `setUp` (the registered properties), and kept with its lists'
    // indexes for the life of the image.
    Incident::IncidentProvider& incidents(std::uint32_t activeProgramId,
                                          const std::function<void(Incident::IncidentProvider&)>& setUp);

private:
    std::shared_ptr<sql::DatabaseConnection> connection_;
    Recording recording_;
    statistic::Period<statistic::DateTime> recordingPeriod_ = recording_.period();
    utils::Kept<ClockChanges> clock_;
    utils::Kept<std::chrono::nanoseconds> therapyTime_;
    utils::Kept<std::chrono::nanoseconds> recorded_;
    std::unique_ptr<Incident::IncidentProvider> incidents_;
};

} // namespace Storage
