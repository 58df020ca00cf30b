#include "SqlTestSupport.h"
#include "Sql/DatabaseException.h"
#include "Storage/Incident/IncidentProvider.h"
#include "Storage/LoadedImage.h"
#include "Storage/StorageException.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

namespace {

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
    Storage::LoadedImage image(
        sqltest::openImage(sqltest::imageFrom("CREATE TABLE timestampOffsets (timestamp INTEGER PRIMARY KEY, offset);"
                                              "INSERT INTO timestampOffsets VALUES (1000, 50), (3000, 'x');")),
        {});
    const Storage::ClockChanges& clock = image.clockChanges();
    EXPECT_EQ(&image.clockChanges(), &clock);
    EXPECT_EQ(clock.at(TickCount(std::chrono::nanoseconds(2000))).offset(), std::chrono::nanoseconds(50));
    EXPECT_THROW(clock.at(TickCount(std::chrono::nanoseconds(3000))), Storage::StorageException);

    const std::string missing = errorOf([&] { image.therapyTime(); });
    EXPECT_NE(missing.find("no such table: counters"), std::string::npos) << missing;
    EXPECT_EQ(errorOf([&] { image.therapyTime(); }), missing);
    EXPECT_NE(errorOf([&] { image.recorded(); }).find("no such table: recordings"), std::string::npos);

    int setUps = 0;
    const auto setUp = [&setUps](Storage::Incident::IncidentProvider&) { ++setUps; };
    Storage::Incident::IncidentProvider& provider = image.incidents(7, setUp);
    EXPECT_EQ(&image.incidents(7, setUp), &provider);
    EXPECT_EQ(setUps, 1);

    const Storage::LoadedImage none;
    EXPECT_FALSE(none.hasDatabase());
    EXPECT_TRUE(none.recording().records().empty());
}

} // namespace
