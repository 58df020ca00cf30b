#pragma once

#include "Utilities/JsonChecksum.h"
#include "Utilities/JsonUtilities.h"
#include "Utilities/JsonValue.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace utils {

// A typed, versioned JSON document in an envelope that carries the checksum
// of its data:
//   {"checksum": json_sha256(data), "data": {"content", "type", "version"}, "version": 1}
// Reading also accepts the older layout {"checksum", "data": content} without
// a top-level "version" (or with 0), which has no type and version 0.
class SecureJsonObject {
public:
    class Exception : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
        ~Exception() override;
    };
    class IntegrityException : public Exception {
    public:
        using Exception::Exception;
        ~IntegrityException() override;
    };
    class InvalidFormat : public Exception {
    public:
        using Exception::Exception;
        ~InvalidFormat() override;
    };
    class InvalidType : public Exception {
    public:
        using Exception::Exception;
        ~InvalidType() override;
    };
    class InvalidVersion : public Exception {
    public:
        using Exception::Exception;
        ~InvalidVersion() override;
    };

    // Deepest nesting of "data" a read accepts. Copying a value is recursive
    // in the JSON library, so a document from outside is refused before that.
    static constexpr std::size_t maxNestingDepth = 256;
    // Deepest document text that can hold such data: the envelope's level
    // above it.
    static constexpr std::size_t maxDocumentDepth = maxNestingDepth + 1;

    // 1-based position of the first bracket of text that opens a level
    // beyond limit, 0 when there is none. Parsing recurses per level too, so
    // a text from outside is scanned before it is parsed. Exact for
    // well-formed JSON; any other text fails to parse either way.
    static std::size_t firstTooDeepByte(std::string_view text, std::size_t limit = maxDocumentDepth);

    // A reader passes the type it expects and the highest version it can
    // upgrade from; the content is replaced by a successful read.
    SecureJsonObject(const std::string& type, const std::uint32_t& version, const json& content);
    // Goes without memory (see dismantle).
    ~SecureJsonObject();
    SecureJsonObject(const SecureJsonObject&) = default;
    SecureJsonObject& operator=(const SecureJsonObject&) = default;

    const std::string& type() const { return type_; }
    const std::uint32_t& version() const { return version_; }
    const json& content() const { return content_; }
    json& content() { return content_; }

    // The envelope written token by token into a sink that takes the calls of
    // a JsonWriter, with no document object: writeContent(sink) writes the
    // content into any such sink, once for the checksum (which throws
    // std::range_error "wstring_convert::from_bytes" for a text it cannot
    // encode) and once for the envelope. The two steps are apart, so that a
    // caller settles the checksum before it starts to write.
    template <typename WriteContent>
    static std::string checksum(std::string_view type, std::uint32_t version, const WriteContent& writeContent)
    {
        JsonChecksum sum;
        writeData(sum, type, version, writeContent);
        return sum.hex();
    }
    template <typename Sink, typename WriteContent>
    static void write(Sink& sink, std::string_view checksum, std::string_view type, std::uint32_t version,
                      const WriteContent& writeContent)
    {
        sink.beginObject();
        sink.key("checksum");
        sink.value(checksum);
        sink.key("data");
        writeData(sink, type, version, writeContent);
        sink.key("version");
        sink.value(envelopeVersion);
        sink.endObject();
    }

    // Replaces target by the envelope (only once the checksum is computed).
    json& operator>>(json& target) const;
    json operator>>(json&& target) const;

    // Checks the envelope and takes its version and content. Throws
    // InvalidFormat, IntegrityException, InvalidType or InvalidVersion (in
    // that order of checks), or std::range_error from the checksum; on a
    // throw the object is unchanged. Reads as open() does.
    SecureJsonObject& operator<<(const json& envelope);

    // The content of an envelope and its version.
    struct Opened {
        std::uint32_t version;
        // Inside the envelope.
        const JsonValue& content;
    };
    // Checks the envelope for a reader of that type that upgrades from
    // versions up to highestVersion, and throws as operator<< does.
    static Opened open(const JsonValue& envelope, const std::string& type, std::uint32_t highestVersion);
    // The same for an envelope whose checksum is verified already: it is not
    // taken again, and no IntegrityException comes.
    static Opened open(const VerifiedJson& envelope, const std::string& type, std::uint32_t highestVersion);

    // "data"/"type" and "data"/"version" of an envelope, unchecked. Throw
    // InvalidType "Type not found" / InvalidVersion "Version not found" when
    // absent; JSON library errors pass through.
    static std::string type(const JsonValue& envelope);
    static std::uint32_t version(const JsonValue& envelope);
    static std::string type(const json& envelope);
    static std::uint32_t version(const json& envelope);

private:
    static constexpr std::uint32_t envelopeVersion = 1;

    static Opened open(const JsonValue& envelope, const std::string& type, std::uint32_t highestVersion,
                       bool takeChecksum);

    // The data whose checksum the envelope carries, members in key order.
    template <typename Sink, typename WriteContent>
    static void writeData(Sink& sink, std::string_view type, std::uint32_t version, const WriteContent& writeContent)
    {
        sink.beginObject();
        sink.key("content");
        writeContent(sink);
        sink.key("type");
        sink.value(type);
        sink.key("version");
        sink.value(version);
        sink.endObject();
    }

    std::string type_;
    std::uint32_t version_;
    json content_;
};

} // namespace utils
