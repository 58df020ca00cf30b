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

// Hosts see these lines under the export's signature with these line
// numbers, which stay those of earlier builds whatever the layout of this
// file.
constexpr unsigned invalidProductTypeLine = 76;
constexpr unsigned productTypeMismatchLine = 122;
constexpr unsigned versionNotFoundLine = 137;

using json = nlohmann::json;
using utils::JsonValue;
using InvalidFormat = utils::SecureJsonObject::InvalidFormat;

[[noreturn]] void throwDoesNotFit(const char* key, const JsonValue& member)
{
    throw InvalidFormat(std::string("number does not fit the field '") + key + "': " + member.dump());
}

// Reading. Integers keep their low 32 bits and booleans count as 0 and 1, as
// the JSON library converts them; a floating value is cut toward zero, and one
// that the field cannot hold is a format error instead of an undefined cast.
// Any other JSON type gets the library's own type error.

std::uint32_t lowBits(const JsonValue& member)
{
    if (member.isNumberUnsigned()) {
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

std::int32_t readSigned(const JsonValue& member, const char* key)
{
    if (member.isNumberInteger()) {
        return toSigned(lowBits(member));
    }
    if (member.isNumberFloat()) {
        const double number = member.get<double>();
        if (!(number > -2147483649.0 && number < 2147483648.0)) {
            throwDoesNotFit(key, member);
        }
        return static_cast<std::int32_t>(number);
    }
    return member.get<std::int32_t>();
}

std::uint32_t readUnsigned(const JsonValue& member, const char* key)
{
    if (member.isNumberInteger()) {
        return lowBits(member);
    }
    if (member.isNumberFloat()) {
        const double number = member.get<double>();
        if (!(number >= 0.0 && number < 4294967296.0)) {
            throwDoesNotFit(key, member);
        }
        return static_cast<std::uint32_t>(number);
    }
    return member.get<std::uint32_t>();
}

void take(const JsonValue& object, const char* key, float& field)
{
    const JsonValue& member = object.at(key);
    if (member.isNumberFloat()) {
        const double number = member.get<double>();
        if (std::isfinite(number) && std::fabs(number) > static_cast<double>(std::numeric_limits<float>::max())) {
            throwDoesNotFit(key, member);
        }
    }
    field = member.get<float>();
}

void take(const JsonValue& object, const char* key, int& field)
{
    field = readSigned(object.at(key), key);
}

void take(const JsonValue& object, const char* key, bool& field)
{
    field = object.at(key).get<bool>();
}

void take(const JsonValue& object, const char* key, std::string& field)
{
    field = object.at(key).get<std::string>();
}

template <typename E, std::enable_if_t<std::is_enum_v<E>, int> = 0>
void take(const JsonValue& object, const char* key, E& field)
{
    const JsonValue& member = object.at(key);
    if (!member.isNumber()) {
        // No boolean here: the library's type error names what was found.
        field = member.get<E>();
        return;
    }
    field = static_cast<E>(readSigned(member, key));
}

// Content of version 0 lacks the background picture and the CO2 limits.
// As the JSON library's operator[] would (a missing or null container is
// made), on a copy of the content.
void upgradeFromVersion0(JsonValue& content)
{
    content["device"]["guiBackgroundPicture"] = JsonValue(0);
    for (std::size_t i = 0; i < programCount; ++i) {
        JsonValue& program = content["programs"][i];
        program["alarmLimitCO2High"] = JsonValue(-1.0);
        program["alarmLimitCO2Low"] = JsonValue(-1.0);
    }
}

#define ZELVO_READ_FIELD(id, Name, Type) take(object, #id, values.id);

void readDevice(const JsonValue& object, DeviceParameterValues& values)
{
    ZELVO_THERAPY_PARAMETERS(ZELVO_READ_FIELD, ZELVO_PARAMETER_IGNORE)
}

void readProgram(const JsonValue& object, ProgramParameterValues& values)
{
    ZELVO_THERAPY_PARAMETERS(ZELVO_PARAMETER_IGNORE, ZELVO_READ_FIELD)
}

#undef ZELVO_READ_FIELD

} // namespace

namespace {

void readContent(const JsonValue& content, TherapyConfigurationValues& values)
{
    const DeviceProductType productType = readUnsigned(content.at("deviceProductType"), "deviceProductType");
    if (!isAcceptedDeviceProductType(productType)) {
        WYST_LOG_AT("WARN", invalidProductTypeLine)
            << "product type not found";
        throw InvalidDeviceProductType(productType);
    }
    values.deviceProductType = productType;

    readDevice(content.at("device"), values.device);
    const JsonValue& programs = content.at("programs");
    for (std::size_t i = 0; i < programCount; ++i) {
        readProgram(programs.at(i), values.programs[i]);
    }
}

void readOpened(const utils::SecureJsonObject::Opened& envelope, TherapyConfigurationValues& values)
{
    try {
        if (envelope.version == 0) {
            JsonValue content = envelope.content;
            upgradeFromVersion0(content);
            readContent(content, values);
        } else {
            readContent(envelope.content, values);
        }
    } catch (const json::exception& error) {
        throw InvalidFormat(error.what());
    }
}

} // namespace

void from_json(const JsonValue& document, TherapyConfigurationValues& values)
{
    readOpened(utils::SecureJsonObject::open(document, therapyConfigurationDocumentType,
                                             therapyConfigurationDocumentVersion),
               values);
}

void from_json(const utils::VerifiedJson& document, TherapyConfigurationValues& values)
{
    readOpened(utils::SecureJsonObject::open(document, therapyConfigurationDocumentType,
                                             therapyConfigurationDocumentVersion),
               values);
}

void from_json(const json& document, TherapyConfigurationValues& values)
{
    from_json(JsonValue::from(document), values);
}

namespace {

// Read is the document itself, or the document verified already.
template <typename Read>
bool load(TherapyConfiguration& configuration, const Read& read, const JsonValue& document,
          bool adoptDeviceProductType)
{
    TherapyConfigurationValues values;
    from_json(read, values);

    if (!adoptDeviceProductType && configuration.deviceProductType() != values.deviceProductType) {
        WYST_LOG_AT("WARN", productTypeMismatchLine)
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
        // Written before the line starts, so that a shortage leaves no line cut short.
        const std::string text = document.dump(2);
        WYST_LOG_AT("WARN", versionNotFoundLine) << "Invalid json or unexpected: " << text;
        upgraded = false;
    }

    // A load that fails half way, out of memory, is no load at all.
    configuration.change([&values, adoptDeviceProductType](TherapyConfiguration& target) {
        if (adoptDeviceProductType) {
            target.setDeviceProductType(values.deviceProductType);
        }
        target.setTherapyConfigurationValues(values);
    });
    return upgraded;
}

} // namespace

bool loadAndUpgrade(TherapyConfiguration& configuration, const JsonValue& document, bool adoptDeviceProductType)
{
    return load(configuration, document, document, adoptDeviceProductType);
}

bool loadAndUpgrade(TherapyConfiguration& configuration, const utils::VerifiedJson& document,
                    bool adoptDeviceProductType)
{
    return load(configuration, document, document.document(), adoptDeviceProductType);
}

bool loadAndUpgrade(TherapyConfiguration& configuration, const json& document, bool adoptDeviceProductType)
{
    return loadAndUpgrade(configuration, JsonValue::from(document), adoptDeviceProductType);
}

} // namespace config
} // namespace zelvo
