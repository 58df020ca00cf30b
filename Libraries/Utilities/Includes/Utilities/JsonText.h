#pragma once

#include <cstddef>
#include <string>

namespace utils {

// The indented text of a JSON value, held only in its one-blank form. In the
// JSON library's indented text every line starts with one indent per nesting
// level and a line break only ever ends a line (breaks inside strings are
// escaped), so the text at any indent is the one-blank form with each line's
// leading blanks widened. It is therefore sized and written for any indent
// without being built: memory stays that of the one-blank form however wide
// the indent. Byte for byte the JSON library's dump(indent, ' ', false,
// strict).
class IndentedJsonText {
public:
    // A text the JSON library's way of writing at indent 1 wrote, as
    // JsonWriter does at that indent.
    static IndentedJsonText fromOneBlank(std::string text);

    // Length in bytes of the text at this indent (at least 1, below
    // SIZE_MAX); std::length_error when a size_t cannot hold it.
    std::size_t length(int indent) const;

    // Writes exactly length(indent) bytes, without a terminating zero.
    void write(int indent, char* out) const;

private:
    IndentedJsonText() = default;
    void countLevels();

    std::string oneBlank_;
    // Sum of the nesting levels of all lines, the blanks that widen.
    std::size_t levels_ = 0;
};

} // namespace utils
