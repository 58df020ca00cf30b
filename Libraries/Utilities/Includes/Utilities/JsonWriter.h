#pragma once

#include "Utilities/ChunkedText.h"

#include <charconv>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace utils {

// Writes a JSON text token by token onto the end of a text, byte for byte
// as the JSON library's dump(indent, ' ', false, strict) writes the same
// document: for an indent of 0 or more one element per line, indented by that
// many blanks per level, ": " after a key and "{}" or "[]" for an empty
// container; for a negative indent one compact line. The caller writes the
// members of an object in the order the library would (ascending key text).
// Wide indents are better written at indent 1 and widened by IndentedJsonText.
class JsonWriter {
public:
    JsonWriter(ChunkedText& out, int indent);

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();

    // A member name; the next token is its value.
    void key(std::string_view name);

    // Strings are escaped as the JSON library escapes them, non-ASCII UTF-8
    // unescaped; text that is not valid UTF-8 throws the library's type error.
    void value(std::string_view text);
    void value(const char* text) { value(std::string_view(text)); }
    void value(const std::string& text) { value(std::string_view(text)); }

    // Integers in decimal digits, a minus sign for negative ones.
    template <typename Integer, typename = std::enable_if_t<std::is_integral_v<Integer> && !std::is_same_v<Integer, bool>>>
    void value(Integer number)
    {
        startValue();
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
        out_.append(digits, static_cast<std::size_t>(end - digits));
    }

    // The quoted, escaped text of a string as the JSON library writes it.
    static void appendString(ChunkedText& out, std::string_view text);

private:
    // Separator and line start before a value or a key.
    void startValue();
    void begin(char bracket);
    void end(char bracket);

    ChunkedText& out_;
    int indent_;
    // After a key: ": " when indented, ":" in the compact form.
    std::string_view separator_;
    // Whether the open container at each level has an element yet.
    std::vector<unsigned char> filled_;
    bool afterKey_ = false;
};

} // namespace utils
