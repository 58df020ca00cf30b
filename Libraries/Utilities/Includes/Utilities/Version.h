#pragma once

#include <cstdint>
#include <string>

// Three-part version; field order and widths are part of the exported word
// returned by version() (major in the lowest byte).
struct Version {
    std::uint8_t major;
    std::uint8_t minor;
    std::uint16_t patch;
};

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

inline std::string version_string(const Version& v, const std::string& prefix)
{
    return prefix + std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
}
