// Any bytes as the device database image. The handle first holds a valid
// image; a refused image leaves every answer as it was, an accepted one
// answers without harm and the same way twice.
#include "DeviceDatabase.h"
#include "FuzzSupport.h"

#include "DllHandleImpl.h"
#include "Storage/TimestampOffsetDao.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace {

// What a host can learn from a handle after a load. The readers of the
// history and statistic exports add their answers here.
struct Answers {
    const void* connection = nullptr;
    zelvo::config::TherapyConfigurationValues configuration;
    std::string clockChanges;

    bool operator==(const Answers& other) const
    {
        return connection == other.connection && fuzz::sameValues(configuration, other.configuration) &&
               clockChanges == other.clockChanges;
    }
};

std::string describeClockChanges(const std::shared_ptr<sql::DatabaseConnection>& connection)
{
    if (!connection) {
        return "no database";
    }
    try {
        std::string text;
        for (const auto& change : Storage::TimestampOffsetDao(connection).getAllClockChanges()) {
            text += std::to_string(change.timestamp.time_since_epoch().count()) + ":" + std::to_string(change.offset.count()) + ";";
        }
        return text;
    } catch (const std::exception& error) {
        return std::string("refused: ") + error.what();
    }
}

Answers observe(DllHandle handle)
{
    Answers answers;
    const auto& connection = toImpl(handle)->connection;
    answers.connection = connection.get();
    answers.configuration = fuzz::values(handle);
    answers.clockChanges = describeClockChanges(connection);
    return answers;
}

const std::vector<unsigned char>& validImage()
{
    static const std::vector<unsigned char> image = fuzz::deviceImage(true);
    return image;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    validImage();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Loads leave the configuration alone (checked below), so one handle serves.
    static fuzz::Handle handle;
    fuzz::check(loadDb(handle.get(), validImage().data(), validImage().size()), "the valid image does not load");
    const Answers before = observe(handle.get());

    // A copy of exactly size bytes, so that reading past the input is caught.
    const std::vector<unsigned char> image(data, data + size);
    const bool loaded = loadDb(handle.get(), image.empty() ? nullptr : image.data(), image.size());
    const Answers after = observe(handle.get());
    if (!loaded) {
        fuzz::check(after == before, "a refused image changed the handle's answers",
                    before.clockChanges + "\n---\n" + after.clockChanges);
        return 0;
    }
    fuzz::check(after.connection != before.connection, "an accepted image did not replace the database");
    fuzz::check(fuzz::sameValues(after.configuration, before.configuration),
                "loading an image changed the configuration");
    fuzz::check(observe(handle.get()) == after, "the same image answers differently twice");
    return 0;
}
