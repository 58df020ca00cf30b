#include "Utilities/Kept.h"

#include <new>

namespace utils {

bool isResourceFailure(const std::exception_ptr& error) noexcept
{
    if (!error) {
        return false;
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        return true;
    } catch (const FailureCause& cause) {
        return cause.resourceFailure();
    } catch (...) {
        return false;
    }
}

KeptError keepError(const std::exception_ptr& error, logging::LineRecorder& recorder)
{
    if (isResourceFailure(error)) {
        std::rethrow_exception(error);
    }
    // A lost line makes the whole read a shortage, whatever it ended with:
    // kept, its error would answer without that line, or stand for a
    // shortage that the next read does not meet.
    if (!recorder.complete()) {
        throw std::bad_alloc();
    }
    return KeptError{error, recorder.take()};
}

} // namespace utils
