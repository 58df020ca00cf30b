#pragma once

#include "Utilities/ChunkedText.h"

#include <charconv>
#include <cstring>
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

    // Printable ASCII other than the quote and the backslash: the JSON library
    // copies such bytes unchanged.
    static bool isPlain(char c)
    {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x20 && byte < 0x80 && c != '"' && c != '\\';
    }

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();

    // A member name; the next token is its value.
    void key(std::string_view name);
    // A member name given as a string literal, written without a count of
    // its length or a call to copy it.
    template <std::size_t N>
    void key(const char (&name)[N])
    {
        constexpr std::size_t length = N - 1;
        for (std::size_t i = 0; i < length; ++i) {
            if (!isPlain(name[i])) {
                key(std::string_view(name, length));
                return;
            }
        }
        startValue();
        const bool blank = indent_ >= 0;
        char* quoted = out_.extend(length + 3 + (blank ? 1 : 0));
        quoted[0] = '"';
        std::memcpy(quoted + 1, name, length);
        quoted[length + 1] = '"';
        quoted[length + 2] = ':';
        if (blank) {
            quoted[length + 3] = ' ';
        }
        afterKey_ = true;
    }

    // Strings are escaped as the JSON library escapes them, non-ASCII UTF-8
    // unescaped; text that is not valid UTF-8 throws the library's type error.
    void value(std::string_view text);
    void value(const char* text) { value(std::string_view(text)); }
    void value(const std::string& text) { value(std::string_view(text)); }

    // A string value of `length` bytes that need no escaping (printable ASCII
    // without quote or backslash), which the caller writes where this points.
    char* plainValue(std::size_t length)
    {
        startValue();
        char* quoted = out_.extend(length + 2);
        quoted[0] = '"';
        quoted[length + 1] = '"';
        return quoted + 1;
    }

    // Integers in decimal digits, a minus sign for negative ones.
    template <typename Integer, typename = std::enable_if_t<std::is_integral_v<Integer> && !std::is_same_v<Integer, bool>>>
    void value(Integer number)
    {
        startValue();
        // Room for the longest number, the rest given back.
        constexpr std::size_t room = 24;
        char* digits = out_.extend(room);
        const char* end = std::to_chars(digits, digits + room, number).ptr;
        out_.takeBack(room - static_cast<std::size_t>(end - digits));
    }

    // A number as the JSON library writes a float: the shortest text that
    // reads back as the same double, with ".0" after a whole number; "null"
    // for a NaN or an infinity.
    void value(double number);
    void value(bool flag);
    void null();

    // The quoted, escaped text of a string as the JSON library writes it.
    static void appendString(ChunkedText& out, std::string_view text);

private:
    // Separator and line start before a value or a key.
    void startValue()
    {
        if (afterKey_) {
            afterKey_ = false;
        } else if (!filled_.empty()) {
            separate();
        }
    }
    void separate();
    // Blanks before an element of the open container; std::length_error
    // where a size_t cannot count a line of them.
    std::size_t levelBlanks() const;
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
