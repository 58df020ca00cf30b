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

// Written again after clear(), in pieces of other sizes than before (one
// larger than any chunk it kept), and after a move.
TEST(ChunkedText, ClearedTextIsWrittenAgainInItsOwnChunks)
{
    utils::ChunkedText text;
    for (int round = 0; round < 3; ++round) {
        text.clear();
        EXPECT_TRUE(text.empty());
        std::string expected;
        for (std::size_t length = 1 + round; length < 200000; length = length * (5 + round) + round) {
            const std::string piece(length, static_cast<char>('a' + (length + round) % 26));
            text.append(piece);
            expected += piece;
        }
        ASSERT_EQ(text.size(), expected.size()) << round;
        EXPECT_EQ(text.str(), expected) << round;
    }
    utils::ChunkedText moved = std::move(text);
    text.clear();
    text.append("after");
    EXPECT_EQ(text.str(), "after");
    moved.clear();
    moved.append('x');
    EXPECT_EQ(moved.str(), "x");
}

} // namespace
