/*
 * Wraps a typed, versioned JSON content in an envelope holding "version", "data" and "checksum".
 * operator>> computes the checksum and builds the envelope from one content callback, handed first
 * a checksum sink and then a builder, so both see the same calls. operator<< and open read an
 * envelope back: they check its layout, its nesting depth, its checksum (unless the envelope is
 * already verified), then the type and the highest version accepted. The content is dismantled on
 * destruction and before it is replaced.
 */
#include "Utilities/SecureJsonObject.h"

#include "JsonMember.h"

#include "Utilities/JsonBuilder.h"

#include <utility>
#include <vector>

namespace utils {

SecureJsonObject::Exception::~Exception() = default;
SecureJsonObject::IntegrityException::~IntegrityException() = default;
SecureJsonObject::InvalidFormat::~InvalidFormat() = default;
SecureJsonObject::InvalidType::~InvalidType() = default;
SecureJsonObject::InvalidVersion::~InvalidVersion() = default;

namespace {

// A version as the JSON library converts it (integers wrap, fractions are
// cut, booleans are 0 or 1), except that a float outside the 32-bit range
// would be undefined and is refused.
std::uint32_t toVersion(const JsonValue& value)
{
    // Comparisons with NaN are false, so NaN is refused too; 4294967296.0 is refused, and 3.7
    // passes and becomes 3.
    if (value.isNumberFloat()) {
        const double number = value.get<double>();
        if (!(number >= 0.0 && number <= 4294967295.0)) {
            throw SecureJsonObject::InvalidFormat("version must be a number from 0 to 4294967295, but is " +
                                                  value.dump());
        }
    }
    return value.get<std::uint32_t>();
}

void writeValue(JsonChecksum& checksum, const json& value)
{
    checksumValue(value, checksum);
}

void writeValue(JsonBuilder& builder, const json& value)
{
    builder.value(value);
}

} // namespace

// Returns one past the offset of the first bracket that opens a level beyond limit, so 0 can mean
// none; "[[1]]" with limit 1 gives 2. Brackets inside strings, escaped quotes included, do not
// count, and a closer at depth 0 is ignored.
std::size_t SecureJsonObject::firstTooDeepByte(std::string_view text, std::size_t limit)
{
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) {
                return i + 1;
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return 0;
}

SecureJsonObject::SecureJsonObject(const std::string& type, const std::uint32_t& version, const json& content)
    : type_(type), version_(version), content_(content)
{
}

SecureJsonObject::~SecureJsonObject()
{
    dismantle(content_);
}

json& SecureJsonObject::operator>>(json& target) const
{
    // The envelope the exports write, built as a value from the same calls.
    const auto content = [this](auto& sink) { writeValue(sink, content_); };
    const std::string sum = checksum(type_, version_, content);
    JsonBuilder builder;
    write(builder, sum, type_, version_, content);
    target = builder.take();
    return target;
}

json SecureJsonObject::operator>>(json&& target) const
{
    *this >> target;
    return std::move(target);
}

SecureJsonObject& SecureJsonObject::operator<<(const json& envelope)
{
    // Everything that can throw runs before content_ and version_ change, so a refused envelope
    // leaves this object as it was.
    const JsonValue value = JsonValue::from(envelope);
    const Opened opened = open(value, type_, version_);
    json content = opened.content.toJson();
    version_ = opened.version;
    dismantle(content_);
    content_ = std::move(content);
    return *this;
}

SecureJsonObject::Opened SecureJsonObject::open(const JsonValue& envelope, const std::string& type,
                                                std::uint32_t highestVersion)
{
    return open(envelope, type, highestVersion, true);
}

SecureJsonObject::Opened SecureJsonObject::open(const VerifiedJson& envelope, const std::string& type,
                                                std::uint32_t highestVersion)
{
    return open(envelope.document(), type, highestVersion, false);
}

SecureJsonObject::Opened SecureJsonObject::open(const JsonValue& envelope, const std::string& type,
                                                std::uint32_t highestVersion, bool takeChecksum)
{
    std::string foundType;
    std::uint32_t foundVersion = 0;
    const JsonValue* foundContent = nullptr;
    try {
        const std::uint32_t layout =
            (!envelope.isObject() || envelope.contains("version")) ? toVersion(envelope.at("version")) : 0;
        const JsonValue& data = envelope.at("data");
        const std::string& storedChecksum = envelope.at("checksum").text();

        // Depth is checked before the checksum, so data nesting too deep is refused without being
        // hashed.
        if (data.nestsDeeperThan(maxNestingDepth)) {
            throw InvalidFormat("data nests deeper than " + std::to_string(maxNestingDepth) + " levels");
        }

        // False only for a VerifiedJson, whose checksum is not taken again here.
        if (takeChecksum) {
            const std::string computedChecksum = json_sha256(data);
            if (computedChecksum != storedChecksum) {
                throw IntegrityException("checksum of data must be '" + computedChecksum + "', but is '" +
                                         storedChecksum + "'");
            }
        }

        if (layout == 0) {
            // The older layout: the data is the content, untyped and unversioned.
            foundType = type;
            foundVersion = 0;
            foundContent = &data;
        } else {
            foundType = data.at("type").get<std::string>();
            foundVersion = toVersion(data.at("version"));
            foundContent = &data.at("content");
        }
    } catch (const json::exception& error) {
        // Missing members and wrong member types all surface as InvalidFormat; the type and
        // version checks below run outside this handler.
        throw InvalidFormat(error.what());
    }

    if (foundType != type) {
        throw InvalidType("type must be '" + type + "', but is '" + foundType + "'");
    }
    if (foundVersion > highestVersion) {
        throw InvalidVersion("version must be updatable to " + std::to_string(highestVersion) + ", but is " +
                             std::to_string(foundVersion));
    }
    // The content is a reference into envelope and is only valid while envelope lives.
    return Opened{foundVersion, *foundContent};
}

namespace {

// "data"/name of an envelope, looked up without any check of the envelope.
const JsonValue* dataMember(const JsonValue& envelope, const char* name)
{
    // Gives null when "data" is missing or is not an object, since find answers null for anything
    // but an object.
    const JsonValue* data = envelope.find("data");
    return data == nullptr ? nullptr : data->find(name);
}

} // namespace

std::string SecureJsonObject::type(const JsonValue& envelope)
{
    if (const JsonValue* found = dataMember(envelope, "type")) {
        return found->get<std::string>();
    }
    throw InvalidType("Type not found");
}

std::uint32_t SecureJsonObject::version(const JsonValue& envelope)
{
    if (const JsonValue* found = dataMember(envelope, "version")) {
        return toVersion(*found);
    }
    throw InvalidVersion("Version not found");
}

std::string SecureJsonObject::type(const json& envelope)
{
    // Converts the whole envelope, not just its type, before looking it up.
    return type(JsonValue::from(envelope));
}

std::uint32_t SecureJsonObject::version(const json& envelope)
{
    return version(JsonValue::from(envelope));
}

} // namespace utils
