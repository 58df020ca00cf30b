#include "Utilities/JsonWriter.h"

#include <nlohmann/json.hpp>

namespace utils {

namespace {

// Printable ASCII other than the quote and the backslash: the JSON library
// copies such text unchanged.
bool needsNoEscape(std::string_view text)
{
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x80 || c == '"' || c == '\\') {
            return false;
        }
    }
    return true;
}

} // namespace

JsonWriter::JsonWriter(std::string& out, int indent) : out_(out), indent_(indent) {}

void JsonWriter::appendString(std::string& out, std::string_view text)
{
    if (needsNoEscape(text)) {
        out += '"';
        out.append(text.data(), text.size());
        out += '"';
        return;
    }
    out += nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
}

void JsonWriter::startValue()
{
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (filled_.empty()) {
        return;
    }
    if (filled_.back()) {
        out_ += ',';
    }
    filled_.back() = true;
    if (indent_ >= 0) {
        out_ += '\n';
        out_.append(filled_.size() * static_cast<std::size_t>(indent_), ' ');
    }
}

void JsonWriter::begin(char bracket)
{
    startValue();
    out_ += bracket;
    filled_.push_back(false);
}

void JsonWriter::end(char bracket)
{
    const bool filled = filled_.back();
    filled_.pop_back();
    if (filled && indent_ >= 0) {
        out_ += '\n';
        out_.append(filled_.size() * static_cast<std::size_t>(indent_), ' ');
    }
    out_ += bracket;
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
    appendString(out_, name);
    out_ += indent_ >= 0 ? ": " : ":";
    afterKey_ = true;
}

void JsonWriter::value(std::string_view text)
{
    startValue();
    appendString(out_, text);
}

} // namespace utils
