#pragma once

#include "Utilities/JsonValue.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace utils {

using json = nlohmann::json;

// Salted SHA-256 over a canonical byte stream of the value (not of its text):
// member order, indentation and number spelling do not change it. It detects
// corruption; it does not authenticate. The salt is fixed at build time, so
// checksums agree only between builds that use the same salt.
//
// Returns 64 lower-case hex digits. Throws std::range_error
// "wstring_convert::from_bytes" for a key or string that is not well-formed
// UTF-8 or holds a character above U+FFFF.
std::string json_sha256(const json& value);
std::string json_sha256(const JsonValue& value);

// True when the document is an object with a string "checksum" and an object
// "data" whose checksum it is. Throws only what json_sha256 throws.
bool verify_hashed_json(const JsonValue& document);
// The same for a library value, read as a JsonValue (which refuses binary
// values with std::invalid_argument).
bool verify_hashed_json(const json& document);

// A document verify_hashed_json holds for, so that a reader after the check
// does not take the checksum again (it costs as much as reading the text).
class VerifiedJson {
public:
    // The document when verify_hashed_json holds for it, otherwise none.
    // Throws only what json_sha256 throws.
    static std::optional<VerifiedJson> of(const JsonValue& document);

    const JsonValue& document() const { return *document_; }

private:
    explicit VerifiedJson(const JsonValue& document) : document_(&document) {}

    const JsonValue* document_;
};

// {"checksum": json_sha256(value), "data": value}.
json hash_json(const json& value);

// The object "data" of the document, or null; verifies nothing.
json unhash_json(const json& document);

// A JSON number as an unsigned 64-bit value: a fraction is cut toward zero,
// a negative value wraps as two's complement, as integers do, and anything a
// 64-bit unsigned number cannot hold becomes the largest one (callers refuse
// it as out of range). Other kinds, booleans too, throw the JSON library's
// type_error 302.
std::uint64_t json_unsigned(const json& number);

// Empties a value from its leaves up. The JSON library allocates while it
// destroys a non-empty array or object, and a destructor that runs out of
// memory ends the process; an emptied value is destroyed without memory.
void dismantle(json& value) noexcept;

// Dismantles a value when it goes, also on the way out of an exception.
class DismantleOnExit {
public:
    explicit DismantleOnExit(json& value) noexcept : value_(value) {}
    ~DismantleOnExit() { dismantle(value_); }
    DismantleOnExit(const DismantleOnExit&) = delete;
    DismantleOnExit& operator=(const DismantleOnExit&) = delete;

private:
    json& value_;
};

} // namespace utils
