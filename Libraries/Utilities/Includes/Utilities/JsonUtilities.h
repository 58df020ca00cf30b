#pragma once

#include <nlohmann/json.hpp>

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

// True when the document is an object with a string "checksum" and an object
// "data" whose checksum it is. Throws only what json_sha256 throws.
bool verify_hashed_json(const json& document);

// {"checksum": json_sha256(value), "data": value}.
json hash_json(const json& value);

// The object "data" of the document, or null; verifies nothing.
json unhash_json(const json& document);

} // namespace utils
