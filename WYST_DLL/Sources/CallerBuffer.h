#pragma once

// Text answers: the caller-buffer convention and JSON answers written with the
// handle's "json.indent" option.

#include "DllHandleImpl.h"

#include "Utilities/Logger.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

// Copies text and its terminator into a caller buffer that is larger than the
// text; answers the size the buffer needs in every case.
inline size_t copy_string_to_buffer(const std::string& text, char* buffer, size_t size)
{
    const size_t needed = text.size() + 1;
    if (buffer != nullptr && size > text.size()) {
        std::memset(buffer, 0, size);
        // Up to the first zero byte, as for a C text.
        std::memcpy(buffer, text.c_str(), std::strlen(text.c_str()));
    } else {
        // The signature text is the one hosts know from earlier builds.
        WYST_LOG_AS("ERROR", "size_t copy_string_to_buffer(const string&, char*, size_t)", __LINE__)
            << "buffer to small, should be at least " << needed;
    }
    return needed;
}

// The JSON library's text with that indent. The library pads from a buffer of
// 512 blanks that it widens only once per level, so a wider indent would read
// past it; such texts are widened from the one-blank form instead, where every
// leading blank of a line is one level (a newline only ever ends a line).
inline std::string dump_json(const nlohmann::json& document, int indent)
{
    constexpr int libraryIndentLimit = 512;
    constexpr auto strict = nlohmann::json::error_handler_t::strict;
    if (indent <= libraryIndentLimit) {
        return document.dump(indent, ' ', false, strict);
    }
    const std::string narrow = document.dump(1, ' ', false, strict);
    const size_t width = static_cast<size_t>(indent);
    std::string wide;
    size_t position = 0;
    while (position < narrow.size()) {
        const size_t textStart = std::min(narrow.find_first_not_of(' ', position), narrow.size());
        const size_t levels = textStart - position;
        if (levels > wide.max_size() / width) {
            throw std::length_error("JSON text too long");
        }
        wide.append(levels * width, ' ');
        const size_t lineEnd = narrow.find('\n', textStart);
        const size_t next = lineEnd == std::string::npos ? narrow.size() : lineEnd + 1;
        wide.append(narrow, textStart, next - textStart);
        position = next;
    }
    return wide;
}

// Serialises a JSON answer with the handle's "json.indent" option and copies
// it into the caller's buffer. Throws for a bad indent or invalid UTF-8.
inline size_t export_json_to_buffer(void* handle, const nlohmann::json& document, char* buffer, size_t size)
{
    int indent = 0;
    if (handle != nullptr) {
        auto& options = toImpl(handle)->options;
        const auto found = options.find("json.indent");
        if (found != options.end()) {
            indent = std::stoi(found->second);
        } else {
            options.emplace("json.indent", "0");
        }
    }
    return copy_string_to_buffer(dump_json(document, indent), buffer, size);
}
