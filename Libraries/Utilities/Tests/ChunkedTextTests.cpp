#include "Utilities/ChunkedText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Pieces of every size, some longer than a chunk, end to end.
TEST(ChunkedText, HoldsWhatWasAppendedInOrder)
{
    utils::ChunkedText text;
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(text.str(), "");
    std::string expected;
    for (std::size_t length = 0; length < 300000; length = length * 3 + 1) {
        const std::string piece(length, static_cast<char>('a' + length % 26));
        text.append(piece);
        text.append('|');
        text.append(length % 70000, ' ');
        expected += piece + '|' + std::string(length % 70000, ' ');
    }
    ASSERT_EQ(text.size(), expected.size());
    EXPECT_EQ(text.str(), expected);
    std::string copy(expected.size() + 1, '#');
    text.copyTo(copy.data());
    EXPECT_EQ(copy, expected + '#');
}

} // namespace
