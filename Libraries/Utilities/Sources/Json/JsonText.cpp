/*
 * Widens JSON text that was laid out with one blank per nesting level to any indent above 1.
 * fromOneBlank counts the leading blanks of every line once, length gives the widened size from
 * that count, and write fills a caller's buffer of that size, line by line.
 */
#include "Utilities/JsonText.h"

#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

namespace utils {

namespace {

// The run of blanks from position to the first other character, or to the end of the text.
std::size_t blanksAt(const std::string& text, std::size_t position)
{
    const std::size_t first = text.find_first_not_of(' ', position);
    return (first == std::string::npos ? text.size() : first) - position;
}

std::size_t nextLine(const std::string& text, std::size_t position)
{
    const std::size_t lineEnd = text.find('\n', position);
    return lineEnd == std::string::npos ? text.size() : lineEnd + 1;
}

} // namespace

IndentedJsonText IndentedJsonText::fromOneBlank(std::string text)
{
    IndentedJsonText indented;
    indented.oneBlank_ = std::move(text);
    indented.countLevels();
    return indented;
}

void IndentedJsonText::countLevels()
{
    for (std::size_t position = 0; position < oneBlank_.size(); position = nextLine(oneBlank_, position)) {
        levels_ += blanksAt(oneBlank_, position);
    }
}

std::size_t IndentedJsonText::length(int indent) const
{
    if (indent <= 1) {
        throw std::invalid_argument("indented JSON text needs an indent above 1");
    }
    // Below SIZE_MAX, so that the length with a terminating zero fits too.
    constexpr std::size_t limit = std::numeric_limits<std::size_t>::max() - 1;
    const std::size_t widening = static_cast<std::size_t>(indent) - 1;
    // Checked by division so that the product cannot overflow; e.g. 10 bytes with 3 levels at
    // indent 4 give 10 + 3 * 3 = 19.
    if (levels_ != 0 && widening > (limit - oneBlank_.size()) / levels_) {
        throw std::length_error("JSON text too long");
    }
    return oneBlank_.size() + levels_ * widening;
}

void IndentedJsonText::write(int indent, char* out) const
{
    static_cast<void>(length(indent)); // the indent is valid and the text fits in memory
    const std::size_t width = static_cast<std::size_t>(indent);
    std::size_t position = 0;
    while (position < oneBlank_.size()) {
        const std::size_t levels = blanksAt(oneBlank_, position);
        // Each leading blank becomes width blanks, and the rest of the line, its newline included,
        // is copied as it stands; out must hold length(indent) bytes, and no terminating zero is
        // written.
        std::memset(out, ' ', levels * width);
        out += levels * width;
        const std::size_t textStart = position + levels;
        const std::size_t next = nextLine(oneBlank_, textStart);
        std::memcpy(out, oneBlank_.data() + textStart, next - textStart);
        out += next - textStart;
        position = next;
    }
}

} // namespace utils
