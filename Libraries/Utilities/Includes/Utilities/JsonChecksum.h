#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

class Sha256Calculator;

namespace utils {

// The salted checksum of a JSON value (see json_sha256) taken token by token,
// in the calls a JsonWriter takes, so that a document is checksummed while it
// is written and no document object is built for it. The caller gives the
// members of an object in ascending byte-wise key order, the order of the
// JSON library's objects, on which the checksum depends.
class JsonChecksum {
public:
    JsonChecksum();
    ~JsonChecksum();
    JsonChecksum(const JsonChecksum&) = delete;
    JsonChecksum& operator=(const JsonChecksum&) = delete;

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    void key(std::string_view name);

    // Texts throw std::range_error "wstring_convert::from_bytes" where they
    // are not well-formed UTF-8 or hold a character above U+FFFF.
    void value(std::string_view text);
    void value(const char* text) { value(std::string_view(text)); }
    void value(const std::string& text) { value(std::string_view(text)); }
    template <typename Integer, typename = std::enable_if_t<std::is_integral_v<Integer> && !std::is_same_v<Integer, bool>>>
    void value(Integer number)
    {
        if constexpr (std::is_signed_v<Integer>) {
            integer(static_cast<std::uint64_t>(static_cast<std::int64_t>(number)));
        } else {
            integer(static_cast<std::uint64_t>(number));
        }
    }
    void value(double number);
    void value(bool flag);
    // A null adds nothing but its place; inside a container it is a value
    // the checksum has no bytes for, reported with a FATAL line.
    void null();
    // A value of a kind without bytes (the JSON library's binary values):
    // reported with a FATAL line wherever it stands.
    void unknown();

    // 64 lower-case hex digits; the checksum is complete after this.
    std::string hex();

private:
    // Before a value or a container: its place in the container around it.
    void item();
    // Before a scalar: its place, or the empty key of a scalar whole value.
    void scalar();
    void integer(std::uint64_t bits);
    void reportUnknown();

    std::unique_ptr<Sha256Calculator> calculator_;
    // The next index of each open container; objects hold notArray.
    static constexpr std::size_t notArray = static_cast<std::size_t>(-1);
    std::vector<std::size_t> open_;
};

} // namespace utils
