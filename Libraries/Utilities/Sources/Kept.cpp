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
    if (!recorder.complete() || isResourceFailure(error)) {
        std::rethrow_exception(error);
    }
    return KeptError{error, recorder.take()};
}

} // namespace utils
