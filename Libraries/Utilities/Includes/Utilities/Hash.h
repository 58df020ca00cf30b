#pragma once

#include <cstdint>
#include <cstring>

namespace utils {

// FNV-1a over text[0..count] inclusive, bytes widened as signed characters.
// Ids stored in device databases depend on exactly this variant, including
// the hashed terminating zero and the sign extension.
constexpr std::uint32_t fnv1a_32(const char* text, unsigned int count)
{
    std::uint32_t h = 2166136261u;
    for (unsigned int i = 0; i <= count; ++i) {
        const auto widened = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(text[i])));
        h = (h ^ widened) * 16777619u;
    }
    return h;
}

// Hash of a NUL-terminated text including its terminator; text must not be null.
inline std::uint32_t hash(const char* text)
{
    return fnv1a_32(text, static_cast<unsigned int>(std::strlen(text)));
}

constexpr std::uint32_t operator""_hash(const char* text, std::size_t length)
{
    return fnv1a_32(text, static_cast<unsigned int>(length));
}

} // namespace utils
