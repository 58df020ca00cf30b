#pragma once

// JSON answers rendered once for the two calls a host makes: one with a small
// buffer to learn the size, one with a buffer of that size for the text.

#include "CallerBuffer.h"

#include "Utilities/ChunkedText.h"
#include "Utilities/JsonText.h"
#include "Utilities/JsonWriter.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

// A JSON answer at one indent: kept as written for indents up to 1, and in
// its one-blank form above, widened only while it is copied out.
class RenderedAnswer {
public:
    // The text JsonWriter wrote at writtenIndent(indent), answering `key`.
    // Throws std::length_error when a size_t cannot hold the text.
    RenderedAnswer(std::string key, utils::ChunkedText text, int indent)
        : key_(std::move(key)), text_(std::move(text)), indent_(indent)
    {
        if (indent_ > 1) {
            widened_ = utils::IndentedJsonText::fromOneBlank(text_.str());
            text_ = utils::ChunkedText();
            length_ = widened_->length(indent_);
        } else {
            length_ = text_.size();
        }
    }

    // Wider indents are written at 1 and widened on the way out.
    static int writtenIndent(int indent) { return std::min(indent, 1); }

    const std::string& key() const { return key_; }
    size_t length() const { return length_; }
    // Whether copyTo writes the text into that buffer.
    bool fits(const char* buffer, size_t size) const { return buffer != nullptr && size > length_; }

    // The text's memory, for the next answer.
    utils::ChunkedText release()
    {
        widened_.reset();
        return std::move(text_);
    }

    // Copies the text as copy_string_to_buffer does; returns its length + 1.
    size_t copyTo(char* buffer, size_t size) const
    {
        if (buffer != nullptr && size > length_) {
            if (widened_) {
                widened_->write(indent_, buffer);
            } else {
                text_.copyTo(buffer);
            }
            std::memset(buffer + length_, 0, size - length_);
        } else {
            log_buffer_too_small(length_ + 1);
        }
        return length_ + 1;
    }

private:
    std::string key_;
    utils::ChunkedText text_;
    std::optional<utils::IndentedJsonText> widened_;
    int indent_;
    size_t length_ = 0;
};

// The answer render(utils::JsonWriter&) writes, at the indent, into `text`
// (emptied first; its memory is reused).
template <typename Render>
RenderedAnswer render_answer(std::string key, int indent, Render&& render, utils::ChunkedText text = {})
{
    text.clear();
    utils::JsonWriter writer(text, RenderedAnswer::writtenIndent(indent));
    render(writer);
    return RenderedAnswer(std::move(key), std::move(text), indent);
}

// A delivered answer longer than this gives its memory back: a handle keeps
// what short windows need again, never what one long list once needed.
inline constexpr size_t keptAnswerBytes = 256 * 1024;
