#pragma once

#include <exception>
#include <utility>

namespace config {

// Where a change's work calls into its owner: the change's own work, the
// parameter setters it calls and the owner's changes inside it all run
// through enter(), at every depth alike. While a change is open, a failure
// that leaves an entry is noted into the change's one slot, so a work that
// catches it cannot make the change whole. The first failure wins: once the
// slot holds one, whatever leaves an entry goes on as that first one, and
// the change throws it. What the slot cannot hold (a forced unwinding, such
// as a cancelled thread's, or an exception of another language) goes on as
// it is.
//
// A setter called while no change is open is run as a change of the owner's
// own, through the whole() the owner gives the entry when it makes it.
class ChangeEntry {
public:
    // A setter's call, for the owner to run as a change of its own.
    class Call {
    public:
        template <typename Work>
        explicit Call(Work& work) noexcept
            : work_(&work)
            , run_([](void* w) -> bool { return (*static_cast<Work*>(w))(); })
        {
        }
        bool operator()() const { return run_(work_); }

    private:
        void* work_;
        bool (*run_)(void*);
    };
    using Whole = bool (*)(void* owner, const Call& call);

    // whole is the owner's way to run a setter called outside any change.
    ChangeEntry(void* owner, Whole whole) noexcept : owner_(owner), whole_(whole) {}
    // An entry is its owner's: a copy would run setters as its changes.
    ChangeEntry(const ChangeEntry&) = delete;
    ChangeEntry& operator=(const ChangeEntry&) = delete;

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
        try {
            return work();
        } catch (...) {
            if (!note()) {
                throw;
            }
        }
        // Thrown once the catch is left: a throw from inside it would cost
        // the unwinder one more start, to end the catch on the way out.
        std::rethrow_exception(failure_);
    }

    // A setter's call: through the open change's entry, or as a change of
    // its own.
    template <typename Work>
    bool step(Work&& work)
    {
        if (open_) {
            return enter(work);
        }
        return whole_(owner_, Call(work));
    }

private:
    // The one way into the slot: the first failure wins. False for what the
    // slot cannot hold, which goes on as it is.
    bool note() noexcept
    {
        std::exception_ptr caught = std::current_exception();
        if (!caught) {
            return false;
        }
        if (!failure_) {
            failure_ = std::move(caught);
        }
        return true;
    }

    std::exception_ptr failure_;
    void* owner_;
    Whole whole_;
    bool open_ = false;
};

} // namespace config
