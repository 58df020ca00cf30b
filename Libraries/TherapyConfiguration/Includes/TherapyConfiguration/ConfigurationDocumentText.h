#pragma once

// A configuration document handed over as text, loaded whole or refused with
// the one line that says why.

#include "TherapyConfiguration/ZelvoTherapyConfigurationJson.h"

#include "Utilities/JsonUtilities.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <iosfwd>
#include <optional>

namespace zelvo {
namespace config {

class TherapyConfiguration;

// Why a document text was not loaded: the level of its line ("ERROR" for a
// wrong checksum, "WARN" for the rest) and the line's text, written by <<
// straight into the line, so that nothing is built for it beforehand.
class DocumentRefusal {
public:
    enum class Kind {
        checksum,       // "invalid checksum"
        parse,          // the reader's error, or a document nested too deep
        values,         // any other error of the JSON library
        format,         // content that cannot be read
        integrity,      // the envelope's checksum taken again
        version,        // the envelope's version
        type,           // the envelope's type
        productType,    // a product type a document may not carry
        unknown,        // anything else, bar a shortage of memory
    };

    // The refusal for the exception now being handled.
    static DocumentRefusal ofCurrentException() noexcept;
    static DocumentRefusal ofWrongChecksum() noexcept { return DocumentRefusal(Kind::checksum); }

    Kind kind() const noexcept { return kind_; }
    const char* level() const noexcept { return kind_ == Kind::checksum ? "ERROR" : "WARN"; }

    friend std::ostream& operator<<(std::ostream& out, const DocumentRefusal& refusal);

private:
    explicit DocumentRefusal(Kind kind) noexcept : kind_(kind) {}

    Kind kind_;
    // What the exception says; kept alive by error_.
    int id_ = 0;
    const char* what_ = "";
    DeviceProductType productType_ = 0;
    std::exception_ptr error_;
};

namespace detail {
using DocumentChange = void (*)(void* changer, const utils::VerifiedJson& document);
std::optional<DocumentRefusal> loadDocumentText(const char* text, std::size_t size, void* changer,
                                                DocumentChange change);
} // namespace detail

// Loads the document text into the configuration that changer.change(work)
// changes (a TherapyConfiguration; a test's stand-in may throw instead),
// product type included, in one change. The text ends at its first zero
// byte or after size bytes. Answers empty when loaded; otherwise the
// configuration is as it was. A shortage of memory is no refusal:
// std::bad_alloc goes on.
template <typename Changer>
std::optional<DocumentRefusal> loadDocumentText(Changer& changer, const char* text, std::size_t size)
{
    return detail::loadDocumentText(text, size, &changer, [](void* target, const utils::VerifiedJson& document) {
        static_cast<Changer*>(target)->change(
            [&document](TherapyConfiguration& configuration) { loadAndUpgrade(configuration, document, true); });
    });
}

} // namespace config
} // namespace zelvo
