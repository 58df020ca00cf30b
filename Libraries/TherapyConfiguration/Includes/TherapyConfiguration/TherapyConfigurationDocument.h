#pragma once

#include "TherapyConfiguration/TherapyConfigurationValues.h"
#include "Utilities/JsonWriter.h"

#include <nlohmann/json.hpp>

#include <string>

namespace zelvo {
namespace config {

// The configuration document of a record (see ZelvoTherapyConfigurationJson.h)
// written token by token, byte for byte as the JSON library writes that
// document at any indent, without a document object: the library's values
// allocate in their destructors, which ends the process where memory has run
// out. Floats are written as their exact doubles, ints and value codes as
// signed numbers, the product type as an unsigned one, every member in
// ascending byte order of its key.
class TherapyConfigurationDocument {
public:
    // Takes the checksum of the document's data: std::range_error
    // "wstring_convert::from_bytes" for a program name the checksum cannot
    // encode.
    explicit TherapyConfigurationDocument(TherapyConfigurationValues values);

    const std::string& checksum() const { return checksum_; }

    // Throws the JSON library's type_error 316 for a program name that is not
    // valid UTF-8, and what the writer throws.
    void write(utils::JsonWriter& writer) const;

    // The document as a value of the JSON library, from the same calls; for
    // tests and tools.
    nlohmann::json value() const;

private:
    TherapyConfigurationValues values_;
    std::string checksum_;
};

} // namespace config
} // namespace zelvo
