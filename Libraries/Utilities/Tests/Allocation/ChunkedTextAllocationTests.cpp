// A JSON answer written into a fresh text takes memory by its size: a handle
// keeps its answer's memory for the next one, so a block larger than a short
// answer would stay with every handle.
#include "AllocationProbe.h"
#include "Utilities/ChunkedText.h"
#include "Utilities/JsonWriter.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace {

// The peak of live bytes while a list of `entries` objects is written into a
// fresh text, and the text's size.
struct Written {
    std::size_t peak;
    std::size_t size;
};

Written writeList(std::size_t entries)
{
    const std::size_t live = testsupport::liveBytes();
    testsupport::resetPeakLiveBytes();
    std::size_t size = 0;
    {
        utils::ChunkedText text;
        utils::JsonWriter writer(text, -1);
        writer.beginArray();
        for (std::size_t i = 0; i < entries; ++i) {
            writer.beginObject();
            writer.key("day");
            writer.value("2021-01-01");
            writer.key("minutes");
            writer.value(static_cast<int>(300 + i % 180));
            writer.endObject();
        }
        writer.endArray();
        size = text.size();
    }
    return Written{testsupport::peakLiveBytes() - live, size};
}

TEST(ChunkedTextAllocation, ATextTakesMemoryByItsSize)
{
    const Written empty = writeList(0);
    EXPECT_EQ(empty.size, 2u);
    EXPECT_LE(empty.peak, 512u) << "an empty list";
    // Short, longer than a small block, and much longer than the largest
    // chunk: at most twice the text and a small block above it.
    for (const std::size_t entries : {30, 300, 30000}) {
        const Written written = writeList(entries);
        EXPECT_LE(written.peak, 2 * written.size + 512) << entries << " entries, " << written.size << " bytes";
        EXPECT_GE(written.peak, written.size) << entries;
    }
}

} // namespace
