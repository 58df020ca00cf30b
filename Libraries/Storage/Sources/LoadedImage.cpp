/*
 * Wraps one database image read from memory: open builds the connection over the given bytes,
 * reads the statistic recording at once and keeps it with the history setup. Clock changes,
 * therapy time and the recorded duration are each fetched through a member's get, which is handed
 * a reader over the shared connection. The incident provider is made on first use and serves the
 * alarm, event and parameter writers and parameterValues.
 */
#include "Storage/LoadedImage.h"

#include "Sql/DatabaseConnection.h"
#include "Statistic/Ids.h"
#include "Storage/Incident/HistoryJson.h"
#include "Storage/Incident/IncidentProvider.h"
#include "Storage/Statistics/CounterDao.h"
#include "Storage/Statistics/DataRecordingDao.h"
#include "Storage/Statistics/StatisticDaos.h"

namespace Storage {

LoadedImage::LoadedImage(std::shared_ptr<sql::DatabaseConnection> connection, Recording recording,
                         HistorySetup history)
    : connection_(std::move(connection)), recording_(std::move(recording)), history_(std::move(history))
{
}

LoadedImage::LoadedImage() = default;

std::shared_ptr<LoadedImage> LoadedImage::open(const unsigned char* data, std::size_t size, HistorySetup history)
{
    auto connection = std::make_shared<sql::DatabaseConnection>(data, size);
    Recording recording = StatisticDaos(connection).requestRecording();
    return std::make_shared<LoadedImage>(std::move(connection), std::move(recording), std::move(history));
}

LoadedImage::~LoadedImage() = default;

const ClockChanges& LoadedImage::clockChanges()
{
    return clock_.get([this] { return ClockChanges::read(connection_); });
}

std::chrono::nanoseconds LoadedImage::therapyTime()
{
    // A missing counter reads as 0 nanoseconds, since CounterDao::get falls back to 0.
    return therapyTime_.get(
        [this] { return std::chrono::nanoseconds(CounterDao(connection_).get(statistic::therapyTimeCounter)); });
}

std::chrono::nanoseconds LoadedImage::recorded()
{
    return recorded_.get([this] { return DataRecordingDao(connection_).recorded(); });
}

Incident::IncidentProvider& LoadedImage::incidents()
{
    if (!incidents_) {
        // The provider reaches clock changes through a lambda that captures this, so it must not
        // be used after this image is destroyed.
        auto provider = std::make_unique<Incident::IncidentProvider>(
            connection_, history_.activeProgramId, [this]() -> const ClockChanges& { return clockChanges(); });
        // The registration hook runs once, before the provider is stored, and is skipped when
        // empty.
        if (history_.registration) {
            history_.registration(*provider);
        }
        incidents_ = std::move(provider);
    }
    return *incidents_;
}

void LoadedImage::writeAlarms(const Incident::TickWindow& window, utils::JsonWriter& writer)
{
    Incident::writeAlarmList(incidents(), window, writer);
}

void LoadedImage::writeEvents(const Incident::TickWindow& window, utils::JsonWriter& writer)
{
    Incident::writeEventList(incidents(), window, writer);
}

void LoadedImage::writeParameters(const Incident::TickWindow& window, utils::JsonWriter& writer)
{
    Incident::writeParameterList(incidents(), window, writer);
}

std::vector<Incident::ParameterValue> LoadedImage::parameterValues(const std::vector<Incident::ParameterKey>& keys,
                                                                   const TickCount& at)
{
    return incidents().parameterValues(keys, at);
}

} // namespace Storage
