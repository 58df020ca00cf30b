#include "Utilities/Logger.h"

#include "Utilities/FloatingPointEnvironment.h"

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
    xsputn(&character, 1);
    return c;
}

std::streamsize LogLine::Text::xsputn(const char* text, std::streamsize count)
{
    if (!onHeap_) {
        if (count <= epptr() - pptr()) {
            return std::streambuf::xsputn(text, count);
        }
        // Throws std::bad_alloc, which the stream turns into its bad bit.
        spilled_.assign(pbase(), static_cast<std::size_t>(pptr() - pbase()));
        onHeap_ = true;
        setp(nullptr, nullptr);
    }
    spilled_.append(text, static_cast<std::size_t>(count));
    return count;
}

LogLine::LogLine(const char* level, const char* file, const char* function, unsigned int line) : stream_(&text_)
{
    stream_ << level << '|' << file << ':' << function << ':' << line << '|';
}

LogLine::~LogLine()
{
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
