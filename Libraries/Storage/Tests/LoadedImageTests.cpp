/*
 * Checks that a loaded image reads each part lazily on first use and keeps the result. The clock
 * changes are built once and returned by reference. A failed read, such as a missing table, gives
 * the same database message on every later call. The history's provider setup runs once across
 * repeated event writes and parameter queries. A default-constructed image has no database and an
 * empty recording.
 */
#include "SqlTestSupport.h"
#include "StorageTestSupport/DeviceSchema.h"
#include "Utilities/ChunkedText.h"
#include "Utilities/JsonWriter.h"
#include "Sql/DatabaseException.h"
#include "Storage/Incident/IncidentProvider.h"
#include "Storage/LoadedImage.h"
#include "Storage/StorageException.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

// Runs the call and returns the message of the sql::DatabaseException it throws, or an empty
// string when it returns normally; any other exception passes through to the test.
std::string errorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const sql::DatabaseException& error) {
        return error.what();
    }
    return "";
}

// Each part is read by the first call that needs it and kept: a value, or the
// error its read ended with, given again to every later call.
TEST(LoadedImage, EachPartKeepsItsValueOrItsError)
{
    int setUps = 0;
    Storage::LoadedImage::HistorySetup history{7, [&setUps](Storage::Incident::IncidentProvider&) { ++setUps; }};
    Storage::LoadedImage image(
        sqltest::openImage(sqltest::imageFrom(
            "CREATE TABLE timestampOffsets (timestamp INTEGER PRIMARY KEY, offset);"
            "INSERT INTO timestampOffsets VALUES (1000, 50), (3000, 'x');" +
            storagetest::incidentSchema)),
        {}, history);
    const Storage::ClockChanges& clock = image.clockChanges();
    // The same address on a second call shows the clock changes are kept, not built again.
    EXPECT_EQ(&image.clockChanges(), &clock);
    // 2000 falls after the row at 1000 with offset 50, so 50 is found; the row at 3000 holds a
    // text offset and is refused.
    EXPECT_EQ(clock.at(TickCount(std::chrono::nanoseconds(2000))).offset(), std::chrono::nanoseconds(50));
    EXPECT_THROW(clock.at(TickCount(std::chrono::nanoseconds(3000))), Storage::StorageException);

    const std::string missing = errorOf([&] { image.therapyTime(); });
    EXPECT_NE(missing.find("no such table: counters"), std::string::npos) << missing;
    EXPECT_EQ(errorOf([&] { image.therapyTime(); }), missing);
    EXPECT_NE(errorOf([&] { image.recorded(); }).find("no such table: recordings"), std::string::npos);

    // The history's provider is set up once, by the first answer that needs it.
    utils::ChunkedText text;
    for (int call = 0; call < 2; ++call) {
        text.clear();
        utils::JsonWriter writer(text, -1);
        image.writeEvents({TickCount(), TickCount::max()}, writer);
        EXPECT_EQ(text.str(), "{\"events\":[]}");
    }
    EXPECT_EQ(image.parameterValues({{1, std::nullopt}}, TickCount::max()),
              std::vector<Storage::Incident::ParameterValue>{0});
    // One setup across two event writes and one parameter query.
    EXPECT_EQ(setUps, 1);

    const Storage::LoadedImage none;
    EXPECT_FALSE(none.hasDatabase());
    EXPECT_TRUE(none.recording().records().empty());
}

} // namespace
