#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>

// Three-part version of the library, of device firmware and of stored data;
// ordered by major, then minor, then patch.
struct Version {
    std::uint8_t major;
    std::uint8_t minor;
    std::uint16_t patch;
};

// A number that orders as the version does: major in the highest byte, minor
// in the next, patch in the low 16 bits.
constexpr std::uint32_t version_number(const Version& v)
{
    return (static_cast<std::uint32_t>(v.major) << 24) | (static_cast<std::uint32_t>(v.minor) << 16) |
           static_cast<std::uint32_t>(v.patch);
}

constexpr bool operator==(const Version& a, const Version& b) { return version_number(a) == version_number(b); }
constexpr bool operator!=(const Version& a, const Version& b) { return version_number(a) != version_number(b); }
constexpr bool operator<(const Version& a, const Version& b) { return version_number(a) < version_number(b); }
constexpr bool operator>(const Version& a, const Version& b) { return version_number(a) > version_number(b); }
constexpr bool operator<=(const Version& a, const Version& b) { return version_number(a) <= version_number(b); }
constexpr bool operator>=(const Version& a, const Version& b) { return version_number(a) >= version_number(b); }

// The word the exported version() answers, packed the other way round:
// major in bits 0 to 7, minor in bits 8 to 15, patch in bits 16 to 31.
constexpr std::uint32_t version_word(const Version& v)
{
    return static_cast<std::uint32_t>(v.major) | (static_cast<std::uint32_t>(v.minor) << 8) |
           (static_cast<std::uint32_t>(v.patch) << 16);
}

inline std::string version_string(const Version& v, const std::string& prefix)
{
    return prefix + std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
}

// {"major", "minor", "patch"}. Reading needs "major"; "minor" and "patch"
// default to 0. Throws std::range_error "Version cannot be parsed from
// <compact JSON>" for a field beyond its width.
void to_json(nlohmann::json& j, const Version& value);
void from_json(const nlohmann::json& j, Version& value);
