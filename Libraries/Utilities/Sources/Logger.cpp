#include "Utilities/Logger.h"

#include "Utilities/FloatingPointEnvironment.h"

#include <algorithm>
#include <cstring>

extern "C" {
std::atomic<log_callback> global_log_callback{nullptr};

void register_log_callback(log_callback callback)
{
    global_log_callback = callback;
}
}

namespace logging {

const char* LogLine::Text::data()
{
    if (onHeap_) {
        return spilled_.c_str();
    }
    *pptr() = '\0';
    return pbase();
}

std::size_t LogLine::Text::size() const
{
    return onHeap_ ? spilled_.size() : static_cast<std::size_t>(pptr() - pbase());
}

LogLine::Text::int_type LogLine::Text::overflow(int_type c)
{
    if (traits_type::eq_int_type(c, traits_type::eof())) {
        return traits_type::not_eof(c);
    }
    const char character = traits_type::to_char_type(c);
    return xsputn(&character, 1) == 1 ? c : traits_type::eof();
}

std::streamsize LogLine::Text::xsputn(const char* text, std::streamsize count)
{
    if (cut_) {
        return 0;
    }
    const auto length = static_cast<std::size_t>(count);
    try {
        if (!onHeap_) {
            if (count <= epptr() - pptr()) {
                return std::streambuf::xsputn(text, count);
            }
            const auto used = static_cast<std::size_t>(pptr() - pbase());
            spilled_.reserve(used + length);
            spilled_.assign(pbase(), used);
            onHeap_ = true;
            setp(nullptr, nullptr);
        }
        spilled_.append(text, length);
        return count;
    } catch (...) {
        cut(text, length);
        // The stream turns an exception of its buffer into its bad bit, and
        // throws it on only where told to: told here, so that a null text
        // still only sets the bad bit.
        if (stream_ != nullptr) {
            stream_->exceptions(std::ios_base::badbit);
        }
        throw;
    }
}

void LogLine::Text::foldLineBreaks() noexcept
{
    char* const begin = onHeap_ ? &spilled_[0] : pbase();
    const std::size_t length = size();
    // Most lines hold no break: two scans and done.
    if (std::memchr(begin, '\n', length) == nullptr && std::memchr(begin, '\r', length) == nullptr) {
        return;
    }
    const auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    const char* const end = begin + length;
    char* out = begin;
    for (const char* in = begin; in != end;) {
        if (!blank(*in)) {
            *out++ = *in++;
            continue;
        }
        const char* const run = in;
        bool breaks = false;
        for (; in != end && blank(*in); ++in) {
            breaks = breaks || *in == '\n' || *in == '\r';
        }
        if (breaks) {
            *out++ = ' ';
        } else {
            std::memmove(out, run, static_cast<std::size_t>(in - run));
            out += in - run;
        }
    }
    const auto folded = static_cast<std::size_t>(out - begin);
    if (onHeap_) {
        // Shorter: within the capacity, takes no memory.
        spilled_.resize(folded);
    } else {
        setp(fixed_, fixed_ + sizeof fixed_ - 1);
        pbump(static_cast<int>(folded));
    }
}

void LogLine::Text::cut(const char* text, std::size_t count)
{
    constexpr std::size_t markLength = sizeof cutMark - 1;
    char* const line = onHeap_ ? &spilled_[0] : pbase();
    const std::size_t used = onHeap_ ? spilled_.size() : static_cast<std::size_t>(pptr() - pbase());
    // What the memory the line has can hold, its NUL aside; the text went
    // past it, or it would not have run short.
    const std::size_t room = onHeap_ ? spilled_.capacity() : sizeof fixed_ - 1;
    std::size_t end = std::min(used + count, room - markLength);
    // A character of several bytes stays whole or goes.
    const auto byteAt = [&](std::size_t at) {
        return static_cast<unsigned char>(at < used ? line[at] : text[at - used]);
    };
    if (end < used + count) {
        while (end > 0 && (byteAt(end) & 0xC0) == 0x80) {
            --end;
        }
    }
    if (onHeap_) {
        // Within the capacity: takes no memory.
        if (end <= used) {
            spilled_.resize(end);
        } else {
            spilled_.append(text, end - used);
        }
        spilled_.append(cutMark, markLength);
    } else {
        if (end > used) {
            std::memcpy(line + used, text, end - used);
        }
        std::memcpy(line + end, cutMark, markLength);
        setp(fixed_, fixed_ + sizeof fixed_ - 1);
        pbump(static_cast<int>(end + markLength));
    }
    cut_ = true;
}

LogLine::LogLine(const char* level, const char* file, const char* function, unsigned int line, Function field)
    : stream_(&text_)
{
    if (field == Function::ofCall) {
        const utils::ThreadState* state = utils::currentThreadState();
        if (state != nullptr && state->callSignature != nullptr) {
            function = state->callSignature;
        }
    }
    text_.writtenThrough(stream_);
    try {
        stream_ << level << '|' << file << ':' << function << ':' << line << '|';
    } catch (...) {
        // No destructor runs for a line not made: its cut text goes now.
        finish();
        throw;
    }
}

LogLine::~LogLine()
{
    finish();
}

void LogLine::finish() noexcept
{
    text_.foldLineBreaks();
    // A stream that failed may hold a line cut short by a shortage of
    // memory (or a null text): written as it stands, but no recording
    // keeps it.
    if (stream_.bad()) {
        for (LineRecorder* recorder = LineRecorder::innermost(); recorder != nullptr; recorder = recorder->outer_) {
            recorder->lost();
            if (recorder->silent_) {
                break;
            }
        }
    }
    deliver(text_.data(), text_.size());
}

void deliver(const char* line, std::size_t size) noexcept
{
    for (LineRecorder* recorder = LineRecorder::innermost(); recorder != nullptr; recorder = recorder->outer_) {
        recorder->record(line, size);
        if (recorder->silent_) {
            return;
        }
    }
    if (log_callback callback = global_log_callback) {
        const utils::HostCallScope hostCall;
        callback(line);
    }
}

void replay(const std::vector<std::string>& lines) noexcept
{
    for (const std::string& line : lines) {
        deliver(line);
    }
}

// Per thread: a call on one handle never records the lines of a call on
// another handle in another thread.
LineRecorder* LineRecorder::innermost() noexcept
{
    const utils::ThreadState* state = utils::currentThreadState();
    return state != nullptr ? state->recorder : nullptr;
}

LineRecorder::LineRecorder(Mode mode) noexcept
    : outer_(thread_.state().recorder), complete_(thread_.published()), silent_(mode == Mode::silent)
{
    thread_.state().recorder = this;
}

LineRecorder::~LineRecorder()
{
    thread_.state().recorder = outer_;
}

void LineRecorder::lost() noexcept
{
    complete_ = false;
    lines_.clear();
}

void LineRecorder::record(const char* line, std::size_t size) noexcept
{
    if (!complete_) {
        return;
    }
    try {
        lines_.emplace_back(line, size);
    } catch (...) {
        lost();
    }
}

} // namespace logging
