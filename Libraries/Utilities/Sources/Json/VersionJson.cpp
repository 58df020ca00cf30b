/*
 * Converts a Version to and from a JSON object of "major", "minor" and "patch". Reading requires
 * "major", defaults a missing "minor" or "patch" to 0, and refuses a major or minor above 255 or a
 * patch above 65535 with range_error; {"major": 1} gives 1.0.0, {"major": 256} throws.
 */
#include "Utilities/JsonUtilities.h"
#include "Utilities/Version.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

void to_json(nlohmann::json& j, const Version& value)
{
    j["major"] = static_cast<unsigned>(value.major);
    j["minor"] = static_cast<unsigned>(value.minor);
    j["patch"] = static_cast<unsigned>(value.patch);
}

void from_json(const nlohmann::json& j, Version& value)
{
    const std::uint64_t major = utils::json_unsigned(j.at("major"));
    const auto optionalField = [&j](const char* key) -> std::uint64_t {
        const auto found = j.find(key);
        return found == j.end() ? 0 : utils::json_unsigned(*found);
    };
    const std::uint64_t minor = optionalField("minor");
    const std::uint64_t patch = optionalField("patch");
    // All three are checked before any narrowing cast, so no field wraps and value stays untouched
    // on error.
    if (major > 0xFF || minor > 0xFF || patch > 0xFFFF) {
        throw std::range_error("Version cannot be parsed from " + j.dump());
    }
    value = Version{static_cast<std::uint8_t>(major), static_cast<std::uint8_t>(minor),
                    static_cast<std::uint16_t>(patch)};
}
