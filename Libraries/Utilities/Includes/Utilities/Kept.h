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

// A data error kept with the lines its read wrote, raised again with them.
struct KeptError {
    std::exception_ptr error;
    std::vector<std::string> lines;

    [[noreturn]] void raise() const
    {
        logging::replay(lines);
        std::rethrow_exception(error);
    }
};

// The error a read under `recorder` ended with, as kept. A shortage is
// thrown again instead, and a read one of whose lines was lost throws
// std::bad_alloc: it is a shortage too.
KeptError keepError(const std::exception_ptr& error, logging::LineRecorder& recorder);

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
                error_ = keepError(std::current_exception(), recorder);
            }
            // Its lines were written as it read.
            std::rethrow_exception(error_->error);
        }
        if (error_) {
            error_->raise();
        }
        logging::replay(lines_);
        return *value_;
    }

    bool kept() const { return value_ || error_; }

private:
    std::optional<T> value_;
    // The lines of the read that gave the value.
    std::vector<std::string> lines_;
    std::optional<KeptError> error_;
};

} // namespace utils
