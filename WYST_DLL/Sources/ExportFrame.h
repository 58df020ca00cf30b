#pragma once

// The frame every export runs in: per-call entry and exit work, the handle and
// argument test, and the guard that ends any exception below an export as its
// one ERROR line and neutral result, so that none crosses the interface.

#include "DllHandleImpl.h"

#include "Utilities/ExtendedPrecision.h"
#include "Utilities/FloatingPointEnvironment.h"
#include "Utilities/Logger.h"

#include <exception>
#include <memory>
#include <type_traits>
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
#define WYST_LOG_EXPORT(level, row) WYST_LOG_AS(level, (row).signature, __LINE__)
// A statement of shared frame code: file and line are those of the row.
#define WYST_LOG_ROW(level, row) ::logging::LogLine(level, (row).file, (row).signature, (row).line).stream()

// Work done on entry to every export and undone on its return, whichever way
// it returns: no floating-point exception traps whatever the host unmasked,
// and the grid arithmetic runs at x87 extended precision whatever precision
// the host runs at. The host gets its environment back as it was.
class ExportCallScope {
public:
    ExportCallScope() noexcept = default;
    ExportCallScope(const ExportCallScope&) = delete;
    ExportCallScope& operator=(const ExportCallScope&) = delete;

private:
    // Declared first: restores last, over the precision word as well.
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

} // namespace detail

// The row's invalid-input line, if it has one.
inline void logInvalidInput(const ExportRow& row) noexcept
{
    if (row.invalidInput != nullptr) {
        detail::logAtRow(row, row.invalidInput, "", "");
    }
}

// Runs run() inside the call scope; an exception ends as the row's ERROR line
// and the neutral result.
template <typename Result, typename Run>
Result guarded(const ExportRow& row, Result neutral, Run&& run) noexcept
{
    const ExportCallScope scope;
    try {
        return run();
    } catch (const std::exception& error) {
        detail::logException(row, &error);
    } catch (...) {
        detail::logException(row, nullptr);
    }
    return neutral;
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

// The image the handle had loaded when the call began, held until the call
// ends: a log callback that loads another image cannot free what the call
// reads. Empty for a null handle.
inline std::shared_ptr<Storage::LoadedImage> holdImage(DllHandle handle)
{
    return handle != nullptr ? toImpl(handle)->image : nullptr;
}

// guarded, with the handle's image held for the call: run gets it (null for
// a null handle).
template <typename Result, typename Run>
Result withImage(const ExportRow& row, DllHandle handle, Result neutral, Run&& run) noexcept
{
    return guarded<Result>(row, neutral, [&]() -> Result {
        const std::shared_ptr<Storage::LoadedImage> image = holdImage(handle);
        return run(image.get());
    });
}

// guarded, after the handle test: a null handle or argumentsValid false gives
// the row's invalid-input line and the neutral result. run gets the handle's
// state, and the image held for the call where it asks for one.
template <typename Result, typename Run>
Result withHandle(const ExportRow& row, DllHandle handle, bool argumentsValid, Result neutral, Run&& run) noexcept
{
    return guarded<Result>(row, neutral, [&]() -> Result {
        if (handle == nullptr || !argumentsValid) {
            logInvalidInput(row);
            return neutral;
        }
        if constexpr (std::is_invocable_v<Run&, DllHandleImpl&, Storage::LoadedImage&>) {
            const std::shared_ptr<Storage::LoadedImage> image = holdImage(handle);
            return run(*toImpl(handle), *image);
        } else {
            return run(*toImpl(handle));
        }
    });
}

// For exports that return nothing.
template <typename Run>
void withHandle(const ExportRow& row, DllHandle handle, bool argumentsValid, Run&& run) noexcept
{
    if constexpr (std::is_invocable_v<Run&, DllHandleImpl&, Storage::LoadedImage&>) {
        withHandle<bool>(row, handle, argumentsValid, false, [&](DllHandleImpl& impl, Storage::LoadedImage& image) {
            run(impl, image);
            return true;
        });
    } else {
        withHandle<bool>(row, handle, argumentsValid, false, [&](DllHandleImpl& impl) {
            run(impl);
            return true;
        });
    }
}

} // namespace wyst
