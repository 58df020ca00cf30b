#include "Utilities/Logger.h"

#include "Utilities/FloatingPointEnvironment.h"
#include "Utilities/ThreadState.h"

extern "C" {
log_callback global_log_callback = nullptr;

void register_log_callback(log_callback callback)
{
    global_log_callback = callback;
}
}

namespace logging {

LogLine::LogLine(const char* level, const char* file, const char* function, unsigned int line)
{
    stream_ << level << '|' << file << ':' << function << ':' << line << '|';
}

LogLine::~LogLine()
{
    // A stream that failed may hold a line cut short by a shortage of
    // memory (or a null text): written as it stands, but no recording
    // keeps it.
    bool whole = !stream_.bad();
    try {
        deliver(stream_.str());
    } catch (...) {
        // A line that cannot be built (no memory) is lost, never thrown.
        whole = false;
    }
    if (!whole) {
        for (LineRecorder* recorder = LineRecorder::innermost(); recorder != nullptr; recorder = recorder->outer_) {
            recorder->lost();
            if (recorder->silent_) {
                break;
            }
        }
    }
}

void deliver(const std::string& line) noexcept
{
    for (LineRecorder* recorder = LineRecorder::innermost(); recorder != nullptr; recorder = recorder->outer_) {
        recorder->record(line);
        if (recorder->silent_) {
            return;
        }
    }
    if (log_callback callback = global_log_callback) {
        const utils::HostCallScope hostCall;
        callback(line.c_str());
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
LineRecorder*& LineRecorder::innermost() noexcept
{
    static WYST_THREAD_STATE LineRecorder* recorder = nullptr;
    return recorder;
}

LineRecorder::LineRecorder(Mode mode) noexcept : outer_(innermost()), silent_(mode == Mode::silent)
{
    innermost() = this;
}

LineRecorder::~LineRecorder()
{
    innermost() = outer_;
}

void LineRecorder::lost() noexcept
{
    complete_ = false;
    lines_.clear();
}

void LineRecorder::record(const std::string& line) noexcept
{
    if (!complete_) {
        return;
    }
    try {
        lines_.push_back(line);
    } catch (...) {
        complete_ = false;
    }
}

} // namespace logging
