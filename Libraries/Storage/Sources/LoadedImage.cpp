#include "Storage/LoadedImage.h"

#include "Sql/DatabaseConnection.h"
#include "Statistic/Ids.h"
#include "Storage/Incident/IncidentProvider.h"
#include "Storage/Statistics/CounterDao.h"
#include "Storage/Statistics/DataRecordingDao.h"
#include "Storage/Statistics/StatisticDaos.h"

namespace Storage {

LoadedImage::LoadedImage(std::shared_ptr<sql::DatabaseConnection> connection, Recording recording)
    : connection_(std::move(connection)), recording_(std::move(recording))
{
}

LoadedImage::LoadedImage() = default;

std::shared_ptr<LoadedImage> LoadedImage::open(const unsigned char* data, std::size_t size)
{
    auto connection = std::make_shared<sql::DatabaseConnection>(data, size);
    Recording recording = StatisticDaos(connection).requestRecording();
    return std::make_shared<LoadedImage>(std::move(connection), std::move(recording));
}

LoadedImage::~LoadedImage() = default;

const ClockChanges& LoadedImage::clockChanges()
{
    return clock_.get([this] { return ClockChanges::read(connection_); });
}

std::chrono::nanoseconds LoadedImage::therapyTime()
{
    return therapyTime_.get(
        [this] { return std::chrono::nanoseconds(CounterDao(connection_).get(statistic::therapyTimeCounter)); });
}

std::chrono::nanoseconds LoadedImage::recorded()
{
    return recorded_.get([this] { return DataRecordingDao(connection_).recorded(); });
}

Incident::IncidentProvider& LoadedImage::incidents(std::uint32_t activeProgramId,
                                                   const std::function<void(Incident::IncidentProvider&)>& setUp)
{
    if (!incidents_) {
        auto provider = std::make_unique<Incident::IncidentProvider>(
            connection_, activeProgramId, [this]() -> const ClockChanges& { return clockChanges(); });
        setUp(*provider);
        incidents_ = std::move(provider);
    }
    return *incidents_;
}

} // namespace Storage
