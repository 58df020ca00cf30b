#pragma once

// The frame every export runs in: per-call entry and exit work, the guard
// that ends any exception below an export as its one ERROR line and neutral
// result, so that none crosses the interface, and for the exports on a
// handle the call frame, the only way to the handle's state.
//
// A handle serves one call at a time. A call on a handle that is in a call
// already (from its log callback, or from another thread) is refused with
// one ERROR line under its own row and its neutral result; a call refused
// while its thread delivers a refusal's line is refused without one, so a
// callback that calls in on every line cannot recurse without end. A refused
// call touches the handle no more once refused: the call it is in may free
// the handle meanwhile. freeHandle on a handle in a call frees nothing then:
// the handle goes when the call returns.

#include "CallerBuffer.h"
#include "DllHandleImpl.h"
#include "RenderedAnswer.h"

#include "Utilities/ChunkedText.h"
#include "Utilities/ExtendedPrecision.h"
#include "Utilities/FloatingPointEnvironment.h"
#include "Utilities/Logger.h"
#include "Utilities/ThreadState.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <utility>

namespace wyst {

// One constant row per export. Hosts match its log lines by the signature
// text, so it is fixed here rather than taken from the compiler, which would
// spell it differently on each platform; file and line are those of the row,
// in the export's source.
struct ExportRow {
    // Starts the exception line: name + " threw exception: " + what().
    const char* name;
    const char* signature;
    // Message for a null handle or argument; null writes no line.
    const char* invalidInput;
    // Stands for what() of an exception that is no std::exception.
    const char* unknownException;
    const char* file;
    unsigned line;
};

#define WYST_EXPORT_ROW(name, signature, invalidInput, unknownException)                                               \
    ::wyst::ExportRow                                                                                                  \
    {                                                                                                                  \
        name, signature, invalidInput, unknownException, __FILE__, __LINE__                                            \
    }

// A log statement on behalf of an export, with the row's signature text; file
// and line are those of the statement.
#define WYST_LOG_EXPORT(level, row)                                                                                    \
    ::logging::LogLine((level), __FILE__, (row).signature, __LINE__, ::logging::LogLine::Function::asWritten).stream()
// A statement of shared frame code: file and line are those of the row.
#define WYST_LOG_ROW(level, row)                                                                                       \
    ::logging::LogLine(level, (row).file, (row).signature, (row).line, ::logging::LogLine::Function::asWritten)       \
        .stream()

// What follows the export's name in the line of a refused call.
inline constexpr char refusedCall[] = " refused: the handle is in a call";

// Work done on entry to every export and undone on its return, whichever way
// it returns: no floating-point exception traps whatever the host unmasked,
// and the grid arithmetic runs at x87 extended precision whatever precision
// the host runs at. The host gets its environment back as it was. The
// outermost one holds the thread's state for the call.
class ExportCallScope {
public:
    explicit ExportCallScope(const ExportRow& row) noexcept : signature_(row.signature) {}
    ExportCallScope(const ExportCallScope&) = delete;
    ExportCallScope& operator=(const ExportCallScope&) = delete;

    // False where the thread's state could not be published (on Windows, no
    // memory for a TLS index above the first 64): the call ends as a
    // shortage before it begins.
    bool ready() const noexcept { return thread_.published(); }

private:
    utils::ThreadStateScope thread_;
    // Lines from deeper code carry the export's signature.
    logging::CallSignatureScope signature_;
    // Restores after all but the thread state, over the precision word as
    // well.
    utils::MaskedFloatingPointScope floatingPoint_;
    utils::ExtendedPrecisionScope precision_;
    // An export that a log callback calls writes nothing into the recording
    // of what the calling export reads.
    logging::RecorderBarrier recorders_;
};

namespace detail {

inline void logAtRow(const ExportRow& row, const char* first, const char* second, const char* third) noexcept
{
    try {
        WYST_LOG_ROW("ERROR", row) << first << second << third;
    } catch (...) {
        // Nothing left to report with.
    }
}

inline void logException(const ExportRow& row, const std::exception* error) noexcept
{
    logAtRow(row, row.name, " threw exception: ", error != nullptr ? error->what() : row.unknownException);
}

// The refusal names the export as its signature does: the word before '('.
inline void logRefusal(const ExportRow& row) noexcept
{
    const char* open = std::strchr(row.signature, '(');
    const char* name = open;
    while (name != nullptr && name != row.signature && name[-1] != ' ' && name[-1] != '*') {
        --name;
    }
    try {
        if (name == nullptr) {
            WYST_LOG_ROW("ERROR", row) << row.name << refusedCall;
        } else {
            WYST_LOG_ROW("ERROR", row).write(name, open - name) << refusedCall;
        }
    } catch (...) {
        // Nothing left to report with.
    }
}

// The line of a call that cannot begin for want of memory.
inline void logShortage(const ExportRow& row) noexcept
{
    const std::bad_alloc shortage;
    logException(row, &shortage);
}

// run()'s result; an exception ends as the row's ERROR line and the neutral
// result.
template <typename Result, typename Run>
Result caught(const ExportRow& row, Result neutral, Run&& run) noexcept
{
    try {
        return run();
    } catch (const std::exception& error) {
        logException(row, &error);
    } catch (...) {
        logException(row, nullptr);
    }
    return neutral;
}

} // namespace detail

// The row's invalid-input line, if it has one.
inline void logInvalidInput(const ExportRow& row) noexcept
{
    if (row.invalidInput != nullptr) {
        detail::logAtRow(row, row.invalidInput, "", "");
    }
}

// Runs run() inside the call scope; an exception ends as the row's ERROR line
// and the neutral result. For the exports without a handle.
template <typename Result, typename Run>
Result guarded(const ExportRow& row, Result neutral, Run&& run) noexcept
{
    const ExportCallScope scope(row);
    if (!scope.ready()) {
        detail::logShortage(row);
        return neutral;
    }
    return detail::caught<Result>(row, neutral, run);
}

// For exports that return nothing.
template <typename Run>
void guarded(const ExportRow& row, Run&& run) noexcept
{
    guarded<bool>(row, false, [&] {
        run();
        return true;
    });
}

// One call on a handle: it holds the handle for the call, and with it the
// image, the selection and the answer the call reads, until the call ends,
// whatever the call itself replaces for the calls after it. The handle's
// state is reachable through it alone.
class CallFrame {
public:
    CallFrame(const CallFrame&) = delete;
    CallFrame& operator=(const CallFrame&) = delete;

    // The handle's configuration, to read.
    const zelvo::config::TherapyConfiguration& configuration() const { return handle_.configuration_; }
    // To change it: each changing operation of the configuration, a
    // parameter's setter included, is a change of its own, whole or the
    // configuration as it was; several run whole together through its
    // change().
    zelvo::config::TherapyConfiguration& configurationToChange() { return handle_.configuration_; }

    // The image the handle held when the call began.
    Storage::LoadedImage& image() const { return *image_; }
    // The number of its load.
    std::uint64_t load() const { return load_; }
    // Replaces the handle's image for the calls after this one.
    void replaceImage(std::shared_ptr<Storage::LoadedImage> image) noexcept
    {
        handle_.image_.swap(image);
        ++handle_.loads_;
    }

    // The selection in force when the call began.
    const statistic::Selection& selection() const { return *selection_; }
    // Replaces it for the calls after this one.
    void select(statistic::Selection selection)
    {
        handle_.selection_ = std::make_shared<const statistic::Selection>(std::move(selection));
    }

    // The "json.indent" option as json_indent reads it; "0" is stored on
    // first use.
    int jsonIndent()
    {
        const auto found = handle_.options_.find("json.indent");
        if (found != handle_.options_.end()) {
            return json_indent(found->second);
        }
        handle_.options_.emplace("json.indent", "0");
        return 0;
    }
    // The value is made before the option is added: a shortage never leaves
    // a new option empty.
    void setOption(const std::string& key, const std::string& value) { handle_.options_.insert_or_assign(key, value); }
    const std::map<std::string, std::string>& options() const { return handle_.options_; }

    // Answers a fill from the handle's last rendered answer when that answers
    // the same export, arguments and indent from the image this call holds,
    // and renders the answer with render(utils::JsonWriter&) for any other
    // call. The answer stays on the handle only until a call copies it out,
    // so a handle holds at most one answer, and only between a size probe and
    // its fill; every probe renders, so a probe logs the same lines whatever
    // came before it. The text's memory stays on the handle for the next
    // answer up to keptAnswerBytes.
    template <typename Render>
    size_t answerOnce(const char* name, const std::string& arguments, int indent, Render&& render, char* buffer,
                      size_t size)
    {
        std::string key =
            std::string(name) + ' ' + std::to_string(load_) + ' ' + arguments + ' ' + std::to_string(indent);
        std::shared_ptr<RenderedAnswer>& kept = handle_.renderedAnswer_;
        if (!kept || kept->key() != key || !kept->fits(buffer, size)) {
            dropAnswer();
            kept = std::make_shared<RenderedAnswer>(render_answer(std::move(key), indent,
                                                                  std::forward<Render>(render),
                                                                  std::move(handle_.answerText_)));
        }
        answer_ = kept;
        const size_t needed = answer_->copyTo(buffer, size);
        if (answer_->fits(buffer, size)) {
            const bool large = answer_->length() > keptAnswerBytes;
            dropAnswer();
            if (large) {
                handle_.answerText_ = utils::ChunkedText();
            }
        }
        return needed;
    }

    // Drops the handle's rendered answer and keeps its memory.
    void dropAnswer() noexcept
    {
        if (handle_.renderedAnswer_) {
            handle_.answerText_ = handle_.renderedAnswer_->release();
            handle_.renderedAnswer_.reset();
        }
    }
    // Drops the answer and its memory.
    void dropAnswerAndMemory() noexcept
    {
        dropAnswer();
        handle_.answerText_ = utils::ChunkedText();
    }

private:
    template <typename Result, typename Run>
    friend Result withAnyHandle(const ExportRow&, DllHandle, Result, Run&&) noexcept;
    template <typename Run>
    friend void release(const ExportRow&, DllHandle, Run&&) noexcept;

    // How the call came: as an export on the handle, or as freeHandle.
    enum class Entry { call, release };
    enum class Outcome { entered, refused, released };

    // The handle's calls_ bits.
    static constexpr unsigned inCall = 1;
    static constexpr unsigned releasing = 2;

    CallFrame(const ExportRow& row, DllHandleImpl& handle, Entry entry) noexcept
        : handle_(handle), outcome_(enter(row, handle, entry))
    {
        if (outcome_ == Outcome::entered) {
            image_ = handle_.image_;
            load_ = handle_.loads_;
            selection_ = handle_.selection_;
        }
    }

    // What it held goes while the handle is still in the call; then the
    // handle is free again, or gone when freeHandle asked for it.
    ~CallFrame()
    {
        if (outcome_ != Outcome::entered) {
            return;
        }
        answer_.reset();
        selection_.reset();
        image_.reset();
        if ((handle_.calls_.fetch_and(~inCall, std::memory_order_acq_rel) & releasing) != 0) {
            delete &handle_;
        }
    }

    // entered: the call runs on the handle. released (freeHandle on a
    // handle in a call): marked to go when that call ends. refused: after
    // the refusal's line.
    static Outcome enter(const ExportRow& row, DllHandleImpl& handle, Entry entry) noexcept
    {
        unsigned state = handle.calls_.load(std::memory_order_relaxed);
        unsigned wanted = 0;
        do {
            const bool busy = (state & inCall) != 0;
            if (entry == Entry::call ? busy : (state & releasing) != 0) {
                refuse(row);
                return Outcome::refused;
            }
            wanted = state | (entry == Entry::release ? releasing : 0) | inCall;
        } while (!handle.calls_.compare_exchange_weak(state, wanted, std::memory_order_acquire,
                                                      std::memory_order_relaxed));
        return (state & inCall) != 0 ? Outcome::released : Outcome::entered;
    }

    // Marked on the thread, never on the handle: once the host's callback
    // has the line, the call the handle is in may have ended and freed it.
    static void refuse(const ExportRow& row) noexcept
    {
        utils::ThreadState* state = utils::currentThreadState();
        if (state == nullptr || state->refusing) {
            return;
        }
        state->refusing = true;
        detail::logRefusal(row);
        state->refusing = false;
    }

    DllHandleImpl& handle_;
    Outcome outcome_;
    std::shared_ptr<Storage::LoadedImage> image_;
    std::uint64_t load_ = 0;
    std::shared_ptr<const statistic::Selection> selection_;
    // The answer being copied out.
    std::shared_ptr<RenderedAnswer> answer_;
};

// An export on a handle that tests its arguments itself: run gets the call
// frame, or null for a null handle. An exception ends as the row's ERROR line
// and the neutral result; a refused call answers the neutral result.
template <typename Result, typename Run>
Result withAnyHandle(const ExportRow& row, DllHandle handle, Result neutral, Run&& run) noexcept
{
    const ExportCallScope scope(row);
    if (!scope.ready()) {
        detail::logShortage(row);
        return neutral;
    }
    if (handle == nullptr) {
        return detail::caught<Result>(row, neutral, [&]() -> Result { return run(static_cast<CallFrame*>(nullptr)); });
    }
    CallFrame frame(row, *static_cast<DllHandleImpl*>(handle), CallFrame::Entry::call);
    if (frame.outcome_ != CallFrame::Outcome::entered) {
        return neutral;
    }
    return detail::caught<Result>(row, neutral, [&]() -> Result { return run(&frame); });
}

// An export on a handle, after the handle and argument test: a null handle or
// argumentsValid false gives the row's invalid-input line and the neutral
// result. run gets the call frame.
template <typename Result, typename Run>
Result withHandle(const ExportRow& row, DllHandle handle, bool argumentsValid, Result neutral, Run&& run) noexcept
{
    return withAnyHandle<Result>(row, handle, neutral, [&](CallFrame* frame) -> Result {
        if (frame == nullptr || !argumentsValid) {
            logInvalidInput(row);
            return neutral;
        }
        return run(*frame);
    });
}

// For exports that return nothing.
template <typename Run>
void withHandle(const ExportRow& row, DllHandle handle, bool argumentsValid, Run&& run) noexcept
{
    withHandle<bool>(row, handle, argumentsValid, false, [&](CallFrame& frame) {
        run(frame);
        return true;
    });
}

// freeHandle: run() writes its line, and the handle goes when the call on it
// ends, at once where none runs. A null handle gives the row's invalid-input
// line; a handle that goes already is refused.
template <typename Run>
void release(const ExportRow& row, DllHandle handle, Run&& run) noexcept
{
    const ExportCallScope scope(row);
    if (!scope.ready()) {
        detail::logShortage(row);
        return;
    }
    if (handle == nullptr) {
        logInvalidInput(row);
        return;
    }
    const CallFrame frame(row, *static_cast<DllHandleImpl*>(handle), CallFrame::Entry::release);
    if (frame.outcome_ != CallFrame::Outcome::refused) {
        detail::caught<bool>(row, false, [&] {
            run();
            return true;
        });
    }
}

} // namespace wyst
