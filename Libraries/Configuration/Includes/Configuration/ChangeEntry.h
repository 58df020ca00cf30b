#pragma once

#include <exception>

namespace config {

// Where a change's work calls into its owner: the parameter setters and the
// owner's own operations run through enter(). While a change is open, every
// entry notes an exception that leaves it into the change's one slot, at any
// depth, so a work that catches it cannot make the change whole. The first
// failure wins: once the slot holds one, a failure that leaves an entry goes
// on as that first one, and the change throws it. Outside a change an entry
// only runs its work.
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
            failed();
        }
    }

private:
    [[noreturn]] void failed()
    {
        if (!failure_) {
            failure_ = std::current_exception();
            throw;
        }
        std::rethrow_exception(failure_);
    }

    std::exception_ptr failure_;
    bool open_ = false;
};

} // namespace config
