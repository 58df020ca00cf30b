#pragma once

#include <exception>
#include <utility>

namespace config {

// Where a change's work enters its owner: the parameter setters, the store
// operations and the owner's own operations all run through enter(). While a
// change is open, the outermost entry notes an exception that leaves it into
// the change's one slot and lets it go on; entries nested in it let it pass
// untouched. So a failure is noted once, where the work called in, and a
// work that catches it cannot make the change whole.
//
// The first failure wins: once the slot holds one, a failure that leaves an
// entry goes on as that first one, and the change throws it.
class ChangeEntry {
public:
    // A change opens with the slot it owns and closes before the slot goes.
    void open(std::exception_ptr& slot) noexcept { slot_ = &slot; }
    void close() noexcept { slot_ = nullptr; }

    template <typename Work>
    decltype(auto) enter(Work&& work)
    {
        if (slot_ == nullptr || depth_ > 0) {
            return work();
        }
        const Depth depth(depth_);
        try {
            return work();
        } catch (...) {
            failed();
        }
    }

    // A refusal found where the work entered, before anything changed, is
    // noted here and then thrown by the caller's own frame: no catch, and no
    // frame of this one on its way out. Once the change holds a failure,
    // that first one is thrown instead.
    template <typename Error, typename Argument>
    void noteRefusal(const Argument& argument)
    {
        if (slot_ == nullptr || depth_ > 0) {
            return;
        }
        if (*slot_) {
            std::rethrow_exception(*slot_);
        }
        try {
            *slot_ = std::make_exception_ptr(Error(argument));
        } catch (...) {
            // No memory for the refusal's own error: the shortage is the
            // failure, noted like any other.
            *slot_ = std::current_exception();
            throw;
        }
    }

private:
    struct Depth {
        explicit Depth(unsigned& depth) noexcept : depth_(depth) { ++depth_; }
        ~Depth() { --depth_; }
        Depth(const Depth&) = delete;
        Depth& operator=(const Depth&) = delete;
        unsigned& depth_;
    };

    [[noreturn]] void failed()
    {
        if (!*slot_) {
            *slot_ = std::current_exception();
            throw;
        }
        std::rethrow_exception(*slot_);
    }

    std::exception_ptr* slot_ = nullptr;
    unsigned depth_ = 0;
};

} // namespace config
