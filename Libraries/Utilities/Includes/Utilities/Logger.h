#pragma once

#include "Utilities/ThreadState.h"

#include <atomic>
#include <cstddef>
#include <new>
#include <ostream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

extern "C" {
// Host sink for finished log lines; the text is valid only during the call.
// Same type as in the public WystTypes.h, calling convention included.
#if defined(_WIN32)
typedef void(__cdecl* log_callback)(const char*);
#else
typedef void (*log_callback)(const char*);
#endif

// Process-wide sink; null drops every line. Atomic: any thread may replace
// it while others log.
extern std::atomic<log_callback> global_log_callback;

void register_log_callback(log_callback callback);
}

namespace logging {

// Ends a line that a shortage of memory cut short; hosts match it as it is.
inline constexpr char cutMark[] = " [cut]";

// One log statement. The line is built in a buffer of its own and handed to
// the callback when the statement ends, so a callback that re-enters the
// library, or a statement that fails half way, cannot spoil other lines.
// A line that fits the buffer (2 KiB) takes no memory on its way to the host:
// out of memory, an export still writes its ERROR line. A longer line goes on
// in memory; where none is left, the line is written as far as it got, ending
// in cutMark, and the statement throws std::bad_alloc like any allocation of
// the call, so the call fails with its ERROR line instead of going on with a
// line the host cannot read whole.
class LogLine {
public:
    // ofCall: within an export, the function field is the export's fixed
    // signature (see CallSignatureScope); asWritten: always `function`.
    enum class Function { ofCall, asWritten };
    LogLine(const char* level, const char* file, const char* function, unsigned int line,
            Function field = Function::ofCall);
    ~LogLine();
    LogLine(const LogLine&) = delete;
    LogLine& operator=(const LogLine&) = delete;

    std::ostream& stream() { return stream_; }

private:
    // The line's text: on the stack while it fits, then on the heap.
    class Text : public std::streambuf {
    public:
        Text() { setp(fixed_, fixed_ + sizeof fixed_ - 1); }
        // The stream the text is written through: it passes on the
        // shortage of a cut line.
        void writtenThrough(std::ostream& stream) { stream_ = &stream; }
        // The text so far; a NUL follows it.
        const char* data();
        std::size_t size() const;
        // Makes each run of blanks that holds a line break one blank, in
        // place: a host reads one line per call, whatever a message quotes
        // (a query's text, a text the host passed).
        void foldLineBreaks() noexcept;

    protected:
        int_type overflow(int_type c) override;
        std::streamsize xsputn(const char* text, std::streamsize count) override;

    private:
        // Ends the line, within the memory it holds, with what fits of
        // `text` and the mark.
        void cut(const char* text, std::size_t count);

        std::ostream* stream_ = nullptr;
        char fixed_[2048];
        std::string spilled_;
        bool onHeap_ = false;
        bool cut_ = false;
    };

    // Hands the line to the recorders and the host.
    void finish() noexcept;

    Text text_;
    std::ostream stream_;
};

// Hands one finished line (a NUL follows its `size` characters) to every
// recorder alive and to the registered callback, if any.
void deliver(const char* line, std::size_t size) noexcept;
inline void deliver(const std::string& line) noexcept
{
    deliver(line.c_str(), line.size());
}

// Writes lines recorded earlier again, as they were.
void replay(const std::vector<std::string>& lines) noexcept;

// Keeps a copy of every line its thread delivers while it is the innermost
// one alive; an outer recorder sees the lines of the inner ones too.
// Recorders nest, each thread's on their own.
class LineRecorder {
public:
    // A silent recorder keeps the lines of its lifetime for later and
    // delivers none of them now, not even to the recorders around it.
    enum class Mode { pass, silent };
    explicit LineRecorder(Mode mode = Mode::pass) noexcept;
    ~LineRecorder();
    LineRecorder(const LineRecorder&) = delete;
    LineRecorder& operator=(const LineRecorder&) = delete;

    // False once a line could not be copied (no memory), and where the
    // thread's state could not be published, so that no line reaches it.
    bool complete() const { return complete_; }
    std::vector<std::string> take() noexcept { return std::move(lines_); }

    // The thread's innermost recorder; null outside any. Lines delivered
    // while a RecorderBarrier stands are recorded by the recorders made after
    // it only.
    static LineRecorder* innermost() noexcept;

private:
    friend void deliver(const char* line, std::size_t size) noexcept;
    friend class LogLine;
    void record(const char* line, std::size_t size) noexcept;
    void lost() noexcept;

    // Declared first: the state holds the chain the recorder joins.
    utils::ThreadStateScope thread_;
    LineRecorder* outer_;
    std::vector<std::string> lines_;
    bool complete_ = true;
    bool silent_;
};

// What `read` answers, the lines it writes held until it has answered and
// then written as they were; a read that throws drops them, for a caller
// that reports the cause in a line of its own. A line that could not be held
// (no memory) fails the read with std::bad_alloc: a shortage like any.
template <typename Read>
auto heldUntilAnswered(Read&& read)
{
    std::vector<std::string> lines;
    auto value = [&] {
        LineRecorder held(LineRecorder::Mode::silent);
        auto answer = read();
        if (!held.complete()) {
            throw std::bad_alloc();
        }
        lines = held.take();
        return answer;
    }();
    // Outside the recorder, which would hold them again.
    replay(lines);
    return value;
}

// Hides the recorders alive from the lines of its lifetime: an export that a
// log callback calls does not write into the recording of the export that
// logged. Within a ThreadStateScope.
class RecorderBarrier : utils::ThreadStateField<LineRecorder*, &utils::ThreadState::recorder> {
public:
    RecorderBarrier() noexcept : ThreadStateField(nullptr) {}
};

// Names the lines written on its thread during its lifetime after the export
// that runs: every line a host receives carries the fixed signature of the
// export it called, the same on every platform, wherever in the library the
// line is written. Restores the outer export's on return, for an export a
// log callback calls. Within a ThreadStateScope.
using CallSignatureScope = utils::ThreadStateField<const char*, &utils::ThreadState::callSignature>;

} // namespace logging

// A statement with a fixed line number: hosts see file, the export's
// signature and this number. The enclosing function names the line only
// outside an export (library tests, tools).
#define WYST_LOG_AT(level, line) ::logging::LogLine((level), __FILE__, __PRETTY_FUNCTION__, (line)).stream()
#define WYST_LOG(level) WYST_LOG_AT(level, __LINE__)

#define LOG_FATAL WYST_LOG("FATAL")
#define LOG_ERROR WYST_LOG("ERROR")
#define LOG_WARN WYST_LOG("WARN")
#define LOG_INFO WYST_LOG("INFO")
#define LOG_DEBUG WYST_LOG("DEBUG")
#define LOG_TRACE WYST_LOG("TRACE")
