/*
 * Checks the library's 32-bit FNV-1a hash against a plain per-byte form: utils::hash also folds in
 * the terminating zero, the count given to fnv1a_32 is the index of the last byte hashed, and
 * bytes above 0x7F enter as sign-extended chars.
 */
#include "Utilities/Hash.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The well-known FNV-1a: start from the 32-bit offset basis, then for each unsigned byte XOR it in
// and multiply by the FNV prime, wrapping modulo 2^32.
std::uint32_t textbookFnv1a(const std::string& bytes)
{
    std::uint32_t h = 2166136261u;
    for (unsigned char c : bytes) {
        h = (h ^ c) * 16777619u;
    }
    return h;
}

TEST(Hash, WorkedExampleAndCompileTimeForm)
{
    static_assert(utils::fnv1a_32("activeProgram", 13) == 2253093075u);
    using utils::operator""_hash;
    static_assert("activeProgram"_hash == 2253093075u, "");
    EXPECT_EQ(utils::hash("activeProgram"), 2253093075u);
    EXPECT_NE(utils::hash("ActiveProgram"), utils::hash("activeProgram"));
}

TEST(Hash, IncludesTerminatorForAscii)
{
    for (const std::string text : {"", "a", "cpap", "ActiveProgram"}) {
        // Hashing the terminator XORs in zero, which leaves h unchanged, so only one more multiply
        // by the prime remains.
        EXPECT_EQ(utils::hash(text.c_str()), textbookFnv1a(text) * 16777619u) << text;
    }
    EXPECT_EQ(utils::hash(""), 2166136261u * 16777619u);
}

TEST(Hash, CountSelectsInclusiveEnd)
{
    // A count of 0 still hashes one byte, "x".
    EXPECT_EQ(utils::fnv1a_32("xyz", 0), textbookFnv1a("x"));
    EXPECT_EQ(utils::fnv1a_32("xyz", 1), textbookFnv1a("xy"));
}

TEST(Hash, HighBytesAreSignExtended)
{
    const std::string text = "caf\xE9";
    const std::string withZero = text + std::string(1, '\0');
    EXPECT_NE(utils::hash(text.c_str()), textbookFnv1a(withZero));
    // Sign extension sets the upper 24 bits of the XOR operand.
    std::uint32_t h = textbookFnv1a("caf");
    h = (h ^ 0xFFFFFFE9u) * 16777619u;
    h = h * 16777619u;
    EXPECT_EQ(utils::hash(text.c_str()), h);
}

} // namespace
