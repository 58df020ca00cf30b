#pragma once

// Text answers: the caller-buffer convention and the "json.indent" option of
// the JSON answers. A text answer returns the size its buffer needs,
// terminator included, whether or not the buffer held it; a buffer too small
// is left as it was.

#include "Utilities/Logger.h"

#include <cstring>
#include <stdexcept>
#include <string>

// The ERROR line of an answer that does not fit the caller's buffer; the
// signature text and line are those hosts know from earlier builds.
inline void log_buffer_too_small(size_t needed)
{
    ::logging::LogLine("ERROR", __FILE__, "size_t copy_string_to_buffer(const string&, char*, size_t)", 22,
                       ::logging::LogLine::Function::asWritten)
            .stream()
        << "buffer to small, should be at least " << needed;
}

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
        log_buffer_too_small(needed);
    }
    return needed;
}

// The "json.indent" option read as std::stoi reads it: blanks, a sign and
// digits, anything after them ignored ("2.5" is 2, "1e3" is 1). A text
// without a number there ("nan", "inf") or out of the int range fails every
// JSON answer until the host sets another; the error names the option and
// its text.
inline int json_indent(const std::string& text)
{
    try {
        return std::stoi(text);
    } catch (const std::invalid_argument&) {
        throw std::invalid_argument("stoi: json.indent '" + text + "' is not a whole number");
    } catch (const std::out_of_range&) {
        throw std::out_of_range("stoi: json.indent '" + text + "' is out of the int range");
    }
}
