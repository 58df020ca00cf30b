#include "TherapyConfiguration/ConfigurationDocumentText.h"

#include "TherapyConfiguration/DeviceProductType.h"
#include "Utilities/JsonValue.h"
#include "Utilities/SecureJsonObject.h"

#include <nlohmann/json.hpp>

#include <cstring>
#include <new>
#include <ostream>
#include <string>
#include <string_view>

namespace zelvo {
namespace config {

DocumentRefusal DocumentRefusal::ofCurrentException() noexcept
{
    using json = nlohmann::json;
    using utils::SecureJsonObject;
    const auto with = [](Kind kind, int id, const char* what) {
        DocumentRefusal refusal(kind);
        refusal.id_ = id;
        refusal.what_ = what;
        refusal.error_ = std::current_exception();
        return refusal;
    };
    // In the order of specificity: a parse error is a JSON library error,
    // and each of the envelope's is an InvalidFormat's sibling.
    try {
        throw;
    } catch (const json::parse_error& error) {
        return with(Kind::parse, error.id, error.what());
    } catch (const json::exception& error) {
        return with(Kind::values, error.id, error.what());
    } catch (const SecureJsonObject::InvalidFormat& error) {
        return with(Kind::format, 0, error.what());
    } catch (const SecureJsonObject::IntegrityException&) {
        return with(Kind::integrity, 0, "");
    } catch (const SecureJsonObject::InvalidVersion&) {
        return with(Kind::version, 0, "");
    } catch (const SecureJsonObject::InvalidType&) {
        return with(Kind::type, 0, "");
    } catch (const InvalidDeviceProductType& error) {
        DocumentRefusal refusal = with(Kind::productType, 0, "");
        refusal.productType_ = error.deviceProductType;
        return refusal;
    } catch (...) {
        return with(Kind::unknown, 0, "");
    }
}

std::ostream& operator<<(std::ostream& out, const DocumentRefusal& refusal)
{
    using Kind = DocumentRefusal::Kind;
    switch (refusal.kind_) {
    case Kind::checksum:
        return out << "invalid checksum";
    case Kind::parse:
        return out << "Error parsing therapy configuration: " << refusal.id_ << ":" << refusal.what_;
    case Kind::values:
        return out << "Invalid values in therapy configuration: " << refusal.id_ << ":" << refusal.what_;
    case Kind::format:
        return out << "Invalid format in therapy configuration: " << refusal.what_;
    case Kind::integrity:
        return out << "Invalid checksum in therapy configuration";
    case Kind::version:
        return out << "Invalid version";
    case Kind::type:
        return out << "Invalid Type";
    case Kind::productType:
        return out << "InvalidProductType: " << refusal.productType_;
    case Kind::unknown:
        break;
    }
    // Hosts match the line as it always read.
    return out << "Unknown execption";
}

namespace detail {

std::optional<DocumentRefusal> loadDocumentText(const char* text, std::size_t size, void* changer,
                                                DocumentChange change)
{
    try {
        // Never past the caller's size: a text without a zero within it is
        // taken as exactly those bytes.
        const void* terminator = std::memchr(text, 0, size);
        const std::string_view whole(
            text, terminator != nullptr ? static_cast<std::size_t>(static_cast<const char*>(terminator) - text) : size);

        using utils::SecureJsonObject;
        if (const std::size_t byte = SecureJsonObject::firstTooDeepByte(whole); byte != 0) {
            throw nlohmann::json::parse_error::create(
                101, byte,
                "document nests deeper than " + std::to_string(SecureJsonObject::maxDocumentDepth) + " levels",
                nullptr);
        }
        // Read into a value that a shortage can unwind without memory.
        const utils::JsonValue parsed = utils::JsonValue::parse(whole);
        // The checksum is taken here once; the load does not take it again.
        const std::optional<utils::VerifiedJson> document = utils::VerifiedJson::of(parsed);
        if (!document) {
            return DocumentRefusal::ofWrongChecksum();
        }
        change(changer, *document);
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        // A shortage says nothing of the document.
        throw;
    } catch (...) {
        return DocumentRefusal::ofCurrentException();
    }
}

} // namespace detail

} // namespace config
} // namespace zelvo
