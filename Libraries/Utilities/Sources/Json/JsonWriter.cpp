/*
 * Writes JSON text into a ChunkedText through nested begin/end, key and value calls. filled_ keeps
 * one flag per open container: 0 until its first item, then 1, which decides whether separate
 * writes a comma and whether end breaks the line before the bracket. A negative indent gives
 * compact text with ":" and no line breaks; otherwise each item goes on its own line, indented by
 * indent blanks per open level. Text needing no escapes is copied between quotes directly, and any
 * other text goes through the JSON library's own string dump.
 */
#include "Utilities/JsonWriter.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace utils {

namespace {

// Empty text passes, so it is written as "" by appendQuoted.
bool needsNoEscape(std::string_view text)
{
    for (const char c : text) {
        if (!JsonWriter::isPlain(c)) {
            return false;
        }
    }
    return true;
}

// text between quotes, followed by `tail`, in one piece.
void appendQuoted(ChunkedText& out, std::string_view text, std::string_view tail = {})
{
    // One extend for the quotes, the text and the tail, so a key and its separator arrive in a
    // single piece.
    char* quoted = out.extend(text.size() + 2 + tail.size());
    *quoted++ = '"';
    if (!text.empty()) {
        std::memcpy(quoted, text.data(), text.size());
        quoted += text.size();
    }
    *quoted++ = '"';
    if (!tail.empty()) {
        std::memcpy(quoted, tail.data(), tail.size());
    }
}

} // namespace

JsonWriter::JsonWriter(ChunkedText& out, int indent)
    : out_(out), indent_(indent), separator_(indent >= 0 ? ": " : ":")
{
}

void JsonWriter::appendString(ChunkedText& out, std::string_view text)
{
    if (needsNoEscape(text)) {
        appendQuoted(out, text);
        return;
    }
    // Strict error handling makes the library throw on text that is not valid UTF-8 instead of
    // writing it; false keeps non-ASCII characters as they are instead of escaping them.
    out.append(nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::strict));
}

std::size_t JsonWriter::levelBlanks() const
{
    // Half the range leaves room for the line break and the comma before them.
    std::size_t blanks = 0;
    // The blanks are open levels times indent, e.g. two levels with indent 4 give 8.
    if (__builtin_mul_overflow(filled_.size(), static_cast<std::size_t>(indent_), &blanks) ||
        blanks > std::numeric_limits<std::size_t>::max() / 2) {
        throw std::length_error("JSON text too long");
    }
    return blanks;
}

void JsonWriter::separate()
{
    // Needs an open container: the flag of the innermost one tells whether an item came before
    // this one.
    const bool comma = filled_.back() != 0;
    filled_.back() = 1;
    if (indent_ < 0) {
        if (comma) {
            out_.append(',');
        }
        return;
    }
    // ",\n" or "\n", then the blanks of the level.
    const std::size_t blanks = levelBlanks();
    char* line = out_.extend((comma ? 2 : 1) + blanks);
    if (comma) {
        *line++ = ',';
    }
    *line++ = '\n';
    std::memset(line, ' ', blanks);
}

void JsonWriter::begin(char bracket)
{
    startValue();
    out_.append(bracket);
    filled_.push_back(0);
}

void JsonWriter::end(char bracket)
{
    // The level is popped before levelBlanks, so the bracket lines up with its parent's items; an
    // empty container gets no line break and closes as "{}" or "[]".
    const bool filled = filled_.back() != 0;
    filled_.pop_back();
    if (filled && indent_ >= 0) {
        out_.append('\n');
        out_.append(levelBlanks(), ' ');
    }
    out_.append(bracket);
}

void JsonWriter::beginObject()
{
    begin('{');
}

void JsonWriter::endObject()
{
    end('}');
}

void JsonWriter::beginArray()
{
    begin('[');
}

void JsonWriter::endArray()
{
    end(']');
}

void JsonWriter::key(std::string_view name)
{
    startValue();
    if (needsNoEscape(name)) {
        appendQuoted(out_, name, separator_);
    } else {
        appendString(out_, name);
        out_.append(separator_);
    }
    afterKey_ = true;
}

void JsonWriter::value(std::string_view text)
{
    startValue();
    appendString(out_, text);
}

void JsonWriter::value(double number)
{
    startValue();
    // NaN and infinities have no JSON form and are written as null.
    if (!std::isfinite(number)) {
        out_.append("null");
        return;
    }
    // The JSON library's own shortest round-trip digits, as its dump writes them.
    std::array<char, 64> digits{};
    const char* end = nlohmann::detail::to_chars(digits.data(), digits.data() + digits.size(), number);
    out_.append(digits.data(), static_cast<std::size_t>(end - digits.data()));
}

void JsonWriter::value(bool flag)
{
    startValue();
    out_.append(flag ? std::string_view("true") : std::string_view("false"));
}

void JsonWriter::null()
{
    startValue();
    out_.append("null");
}

} // namespace utils
