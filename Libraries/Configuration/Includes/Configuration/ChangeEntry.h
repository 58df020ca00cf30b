#pragma once

#include "Configuration/IParameter.h"

#include <exception>
#include <optional>
#include <string>

namespace config {

// Where a change's work calls into its owner: the parameter setters, and
// the owner's changes inside a change, run through enter(). While a change
// is open, every entry notes a failure that leaves it into the change's one
// slot, at any depth, so a work that catches it cannot make the change
// whole. The first failure wins: once the slot holds one, a failure that
// leaves an entry goes on as that first one, and the change throws it.
// Outside a change an entry only runs its work.
class ChangeEntry {
public:
    // A change opens the entry when it begins and closes it when it ends,
    // which lets its failure go: what fails after it is no part of it.
    void open() noexcept { open_ = true; }
    void close() noexcept
    {
        open_ = false;
        failure_ = nullptr;
    }
    bool isOpen() const noexcept { return open_; }
    // The open change's first failure, empty while none was noted.
    const std::exception_ptr& failure() const noexcept { return failure_; }

    template <typename Work>
    decltype(auto) enter(Work&& work)
    {
        if (!open_) {
            return work();
        }
        try {
            return work();
        } catch (...) {
            note(std::current_exception());
        }
        // Thrown once the catch is left: a throw from inside it would cost
        // the unwinder one more start, to end the catch on the way out.
        std::rethrow_exception(failure_);
    }

    // A NaN refused before anything changed: its error, made once, noted as
    // any failure and kept here. The setter throws a copy of it (the same
    // text, no memory of its own) from its own frame, so that nothing is
    // caught or destroyed on its way out and this frame is gone: each stop
    // costs the unwinder about as much as the throw itself. A shortage while
    // making it is the failure instead, and once the change has failed, that
    // first failure is thrown from here. The error is kept until the next
    // refusal replaces it.
    const NotANumber& refuseNotANumber(const std::string& parameter)
    {
        if (failure_) {
            std::rethrow_exception(failure_);
        }
        if (!open_) {
            return refusal_.emplace(parameter);
        }
        if (!noteRefusal(parameter)) {
            std::rethrow_exception(failure_);
        }
        return *refusal_;
    }

private:
    // The one way into the slot: the first failure wins.
    void note(const std::exception_ptr& failure) noexcept
    {
        if (!failure_) {
            failure_ = failure;
        }
    }

    // Whether the refusal was made and noted; a shortage is noted instead.
    bool noteRefusal(const std::string& parameter) noexcept
    {
        try {
            refusal_.emplace(parameter);
            note(std::make_exception_ptr(*refusal_));
            return true;
        } catch (...) {
            note(std::current_exception());
            return false;
        }
    }

    std::exception_ptr failure_;
    // The last refusal, the source of the copy thrown.
    std::optional<NotANumber> refusal_;
    bool open_ = false;
};

} // namespace config
