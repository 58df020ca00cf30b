#pragma once

#include "Statistic/DateTime.h"
#include "Statistic/Evaluation.h"
#include "Statistic/Recording.h"
#include "Storage/ClockChanges.h"
#include "Storage/Incident/IncidentProvider.h"
#include "Time/Clocks.h"
#include "Utilities/JsonWriter.h"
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
#include <vector>

namespace sql {
class DatabaseConnection;
}

namespace Storage {

// What one loadDb read from a database image, and the answers the exports
// read from it later: the statistic recording, read at the load, and every
// other answer from what the first call that needs it reads, once per image
// (see utils::Kept). The image never changes, so neither does a part once
// read. A handle holds one at a time; without a database it holds the empty
// one.
class LoadedImage {
public:
    using Recording = statistic::Recording;

    // How the history reads every image: the stored id of the active program
    // and the registration of the catalogue and the parameter names.
    struct HistorySetup {
        std::uint32_t activeProgramId = 0;
        std::function<void(Incident::IncidentProvider&)> registration;
    };

    LoadedImage();
    LoadedImage(std::shared_ptr<sql::DatabaseConnection> connection, Recording recording, HistorySetup history);
    // Opens a copy of the database image and reads its statistic recording.
    // Throws what opening or reading threw.
    static std::shared_ptr<LoadedImage> open(const unsigned char* data, std::size_t size, HistorySetup history);
    ~LoadedImage();
    LoadedImage(const LoadedImage&) = delete;
    LoadedImage& operator=(const LoadedImage&) = delete;

    bool hasDatabase() const { return connection_ != nullptr; }

    // Every stored scope with its record, and the period they span.
    const Recording& recording() const { return recording_; }
    const statistic::Period<statistic::DateTime>& recordingPeriod() const { return recordingPeriod_; }
    // The evaluations of a selected period and of the whole recording (the
    // latter made once per pair of times of day and kept with the recording).
    statistic::Selection select(const statistic::DateTime& begin, const statistic::DateTime& end) const
    {
        return statistic::Selection(recording_, begin, end);
    }

    // The clock changes, which turn ticks into times and times into ticks.
    // Throws the read's error when the table cannot be read; a damaged row
    // fails only the conversions that need it.
    const ClockChanges& clockChanges();

    // The device's total therapy time counter and the end of its last ended
    // data recording. Throw the read's error.
    std::chrono::nanoseconds therapyTime();
    std::chrono::nanoseconds recorded();

    // The history lists of a window, written onto the writer.
    void writeAlarms(const Incident::TickWindow& window, utils::JsonWriter& writer);
    void writeEvents(const Incident::TickWindow& window, utils::JsonWriter& writer);
    void writeParameters(const Incident::TickWindow& window, utils::JsonWriter& writer);

    // The stored value of each parameter in force at a tick (the int 0 where
    // none was stored).
    std::vector<Incident::ParameterValue> parameterValues(const std::vector<Incident::ParameterKey>& keys,
                                                          const TickCount& at);

private:
    // The history's read service, made by the first call that asks and kept
    // with its lists' indexes for the life of the image.
    Incident::IncidentProvider& incidents();

    std::shared_ptr<sql::DatabaseConnection> connection_;
    Recording recording_;
    statistic::Period<statistic::DateTime> recordingPeriod_ = recording_.period();
    HistorySetup history_;
    utils::Kept<ClockChanges> clock_;
    utils::Kept<std::chrono::nanoseconds> therapyTime_;
    utils::Kept<std::chrono::nanoseconds> recorded_;
    std::unique_ptr<Incident::IncidentProvider> incidents_;
};

} // namespace Storage
