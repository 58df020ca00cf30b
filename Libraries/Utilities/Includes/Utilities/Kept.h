#pragma once

// What a loaded image keeps, and what it never keeps. A value or an error
// that the image's content decides is kept for the life of the image and
// answered again with the log lines its read wrote, so a later call reads
// exactly as the first did. A failure of resources (no memory, a full disk,
// an I/O error, an interrupted statement) says nothing about the image: it
// fails the call that met it and the next call reads again.

#include "Utilities/Logger.h"

#include <exception>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace utils {

// Implemented by an error type whose instances can tell whether the machine
// ran short rather than the data being wrong.
class FailureCause {
public:
    virtual bool resourceFailure() const noexcept = 0;

protected:
    FailureCause() = default;
    FailureCause(const FailureCause&) = default;
    FailureCause& operator=(const FailureCause&) = default;
    ~FailureCause() = default;
};

// std::bad_alloc, or a FailureCause that says so.
bool isResourceFailure(const std::exception_ptr& error) noexcept;

// A result read on first use and kept with the log lines of its read: a
// value, or the error the read ended with. Nothing kept changes once set,
// and nothing is set before the read is complete.
template <typename T>
class Kept {
public:
    // The kept value, or `read()`'s on first use. A kept error is thrown
    // again; either way the read's log lines are written again first.
    template <typename Read>
    const T& get(Read&& read)
    {
        if (!value_ && !error_) {
            logging::LineRecorder recorder;
            std::exception_ptr error;
            try {
                std::optional<T> value(read());
                // A line that could not be kept (no memory) fails the call
                // like any shortage: the next call reads again.
                if (!recorder.complete()) {
                    throw std::bad_alloc();
                }
                lines_ = recorder.take();
                value_ = std::move(value);
                return *value_;
            } catch (...) {
                error = std::current_exception();
            }
            if (!recorder.complete() || isResourceFailure(error)) {
                std::rethrow_exception(error);
            }
            lines_ = recorder.take();
            error_ = error;
            std::rethrow_exception(error_);
        }
        logging::replay(lines_);
        if (error_) {
            std::rethrow_exception(error_);
        }
        return *value_;
    }

    bool kept() const { return value_ || error_; }

private:
    std::optional<T> value_;
    std::exception_ptr error_;
    std::vector<std::string> lines_;
};

} // namespace utils
