#include "TherapyConfiguration/ZelvoTherapyConfigurationJson.h"

#include "TherapyConfiguration/ZelvoTherapyConfiguration.h"
#include "Utilities/Logger.h"
#include "Utilities/SecureJsonObject.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

namespace zelvo {
namespace config {

namespace {

// Hosts match these lines by their signature and line number, which stay
// those of earlier builds whatever the layout of this file.
constexpr char fromJsonSignature[] =
    "void zelvo::config::from_json(const Json&, zelvo::config::TherapyConfigurationValues&)";
constexpr char loadAndUpgradeSignature[] =
    "bool zelvo::config::loadAndUpgrade(zelvo::config::TherapyConfiguration&, const Json&, bool)";
constexpr unsigned invalidProductTypeLine = 76;
constexpr unsigned productTypeMismatchLine = 122;
constexpr unsigned versionNotFoundLine = 137;

using json = nlohmann::json;
using InvalidFormat = utils::SecureJsonObject::InvalidFormat;

[[noreturn]] void throwDoesNotFit(const char* key, const json& member)
{
    throw InvalidFormat(std::string("number does not fit the field '") + key + "': " + member.dump());
}

// Reading. Integers keep their low 32 bits and booleans count as 0 and 1, as
// the JSON library converts them; a floating value is cut toward zero, and one
// that the field cannot hold is a format error instead of an undefined cast.
// Any other JSON type gets the library's own type error.

std::uint32_t lowBits(const json& member)
{
    if (member.is_number_unsigned()) {
        return static_cast<std::uint32_t>(member.get<std::uint64_t>());
    }
    return static_cast<std::uint32_t>(member.get<std::int64_t>());
}

std::int32_t toSigned(std::uint32_t bits)
{
    return bits <= static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())
               ? static_cast<std::int32_t>(bits)
               : static_cast<std::int32_t>(bits - 2147483648u) - 2147483647 - 1;
}

std::int32_t readSigned(const json& member, const char* key)
{
    if (member.is_number_integer()) {
        return toSigned(lowBits(member));
    }
    if (member.is_number_float()) {
        const double number = member.get<double>();
        if (!(number > -2147483649.0 && number < 2147483648.0)) {
            throwDoesNotFit(key, member);
        }
        return static_cast<std::int32_t>(number);
    }
    return member.get<std::int32_t>();
}

std::uint32_t readUnsigned(const json& member, const char* key)
{
    if (member.is_number_integer()) {
        return lowBits(member);
    }
    if (member.is_number_float()) {
        const double number = member.get<double>();
        if (!(number >= 0.0 && number < 4294967296.0)) {
            throwDoesNotFit(key, member);
        }
        return static_cast<std::uint32_t>(number);
    }
    return member.get<std::uint32_t>();
}

void take(const json& object, const char* key, float& field)
{
    const json& member = object.at(key);
    if (member.is_number_float()) {
        const double number = member.get<double>();
        if (std::isfinite(number) && std::fabs(number) > static_cast<double>(std::numeric_limits<float>::max())) {
            throwDoesNotFit(key, member);
        }
    }
    field = member.get<float>();
}

void take(const json& object, const char* key, int& field)
{
    field = readSigned(object.at(key), key);
}

void take(const json& object, const char* key, bool& field)
{
    field = object.at(key).get<bool>();
}

void take(const json& object, const char* key, std::string& field)
{
    field = object.at(key).get<std::string>();
}

template <typename E, std::enable_if_t<std::is_enum_v<E>, int> = 0>
void take(const json& object, const char* key, E& field)
{
    const json& member = object.at(key);
    if (!member.is_number()) {
        // No boolean here: the library's type error names what was found.
        field = member.get<E>();
        return;
    }
    field = static_cast<E>(readSigned(member, key));
}

// Content of version 0 lacks the background picture and the CO2 limits.
void upgradeFromVersion0(json& content)
{
    json& device = content["device"];
    device["guiBackgroundPicture"] = 0;
    for (std::size_t i = 0; i < programCount; ++i) {
        json& program = content["programs"][i];
        program["alarmLimitCO2High"] = -1.0;
        program["alarmLimitCO2Low"] = -1.0;
    }
}

#define ZELVO_READ_FIELD(id, Name, Type) take(object, #id, values.id);

void readDevice(const json& object, DeviceParameterValues& values)
{
    ZELVO_THERAPY_PARAMETERS(ZELVO_READ_FIELD, ZELVO_PARAMETER_IGNORE)
}

void readProgram(const json& object, ProgramParameterValues& values)
{
    ZELVO_THERAPY_PARAMETERS(ZELVO_PARAMETER_IGNORE, ZELVO_READ_FIELD)
}

#undef ZELVO_READ_FIELD

} // namespace

void from_json(const json& document, TherapyConfigurationValues& values)
{
    utils::SecureJsonObject envelope(therapyConfigurationDocumentType, therapyConfigurationDocumentVersion, json());
    envelope << document;
    json& content = envelope.content();
    try {
        if (envelope.version() == 0) {
            upgradeFromVersion0(content);
        }
        const DeviceProductType productType = readUnsigned(content.at("deviceProductType"), "deviceProductType");
        if (!isAcceptedDeviceProductType(productType)) {
            WYST_LOG_AS("WARN", fromJsonSignature, invalidProductTypeLine)
                << "product type not found";
            throw InvalidDeviceProductType(productType);
        }
        values.deviceProductType = productType;

        readDevice(content.at("device"), values.device);
        const json& programs = content.at("programs");
        for (std::size_t i = 0; i < programCount; ++i) {
            readProgram(programs.at(i), values.programs[i]);
        }
    } catch (const json::exception& error) {
        throw InvalidFormat(error.what());
    }
}

bool loadAndUpgrade(TherapyConfiguration& configuration, const json& document, bool adoptDeviceProductType)
{
    TherapyConfigurationValues values;
    from_json(document, values);

    if (!adoptDeviceProductType && configuration.deviceProductType() != values.deviceProductType) {
        WYST_LOG_AS("WARN", loadAndUpgradeSignature, productTypeMismatchLine)
            << "invalid DPT, from json: " << toSigned(values.deviceProductType)
            << ", from config: " << toSigned(configuration.deviceProductType());
        throw InvalidDeviceProductType(values.deviceProductType);
    }

    // Settled before anything is applied, so that a document whose version
    // cannot be read leaves the configuration as it was.
    bool upgraded = false;
    try {
        upgraded = utils::SecureJsonObject::version(document) < therapyConfigurationDocumentVersion;
    } catch (const utils::SecureJsonObject::InvalidVersion&) {
        WYST_LOG_AS("WARN", loadAndUpgradeSignature, versionNotFoundLine)
            << "Invalid json or unexpected: " << document.dump(2, ' ', false, json::error_handler_t::replace);
        upgraded = false;
    }

    if (adoptDeviceProductType) {
        configuration.setDeviceProductType(values.deviceProductType);
    }
    configuration.setTherapyConfigurationValues(values);
    return upgraded;
}

} // namespace config
} // namespace zelvo
