// Exported frame: handles, database loading, logger registration, options and
// version.
#include "DllHandleImpl.h"
#include "DllHistory.h"
#include "ExportFrame.h"
#include "WystDll.h"

#include "Storage/LoadedImage.h"
#include "Utilities/Logger.h"

#include <iostream>
#include <memory>
#include <new>

#if defined(_WIN32)
#include "Utilities/ThreadState.h"

#include <windows.h>

// Static tables are built by the loader before this runs. The TLS index that
// publishes each call's thread state is taken here, so that no call has to,
// and given back when the DLL is unloaded; without one the DLL does not load.
BOOL APIENTRY DllMain(HMODULE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        return utils::takeThreadSlot() ? TRUE : FALSE;
    }
    if (reason == DLL_PROCESS_DETACH) {
        utils::giveBackThreadSlot();
    }
    return TRUE;
}
#endif

namespace {

// Hosts know the frame's log lines by these signatures.
constexpr auto createHandleRow = WYST_EXPORT_ROW("createHandle", "void* createHandle()", "invalid handle", "");
constexpr auto freeHandleRow = WYST_EXPORT_ROW("freeHandle", "void freeHandle(DllHandle)", "invalid handle", "");
constexpr auto loadDbRow =
    WYST_EXPORT_ROW("loadDb", "bool loadDb(DllHandle, const unsigned char*, size_t)", "invalid handle", "");
constexpr auto setLoggerRow = WYST_EXPORT_ROW("set_logger", "void set_logger(log_callback)", "invalid handle", "");
constexpr auto setOptionRow =
    WYST_EXPORT_ROW("set_option", "bool set_option(DllHandle, const char*, const char*)", "invalid handle", "");
constexpr auto versionRow = WYST_EXPORT_ROW("version", "uint32_t version()", "invalid handle", "");

// Printer installed by the "log.stdout" option.
void stdout_log_printer(const char* line)
{
    std::cout << line << '\n' << std::flush;
}

} // namespace

extern "C" {

WYST_API void* WYST_CALL createHandle(void)
{
    return wyst::guarded<void*>(createHandleRow, nullptr, [] {
        auto handle = std::make_unique<DllHandleImpl>();
        WYST_LOG_EXPORT("INFO", createHandleRow)
            << "Created handle for DLL in version " << version_string(libraryVersion, "");
        return handle.release();
    });
}

WYST_API void WYST_CALL freeHandle(DllHandle handle)
{
    wyst::release(freeHandleRow, handle, [] {
        try {
            WYST_LOG_EXPORT("DEBUG", freeHandleRow) << "Delete handle";
        } catch (...) {
            // Logging never stops the release.
        }
    });
}

WYST_API bool WYST_CALL loadDb(DllHandle handle, const unsigned char* data, size_t size)
{
    return wyst::withAnyHandle<bool>(loadDbRow, handle, false, [&](wyst::CallFrame* frame) {
        if (frame != nullptr) {
            // What the previous image's answers kept goes with it.
            frame->dropAnswerAndMemory();
        }
        if (frame != nullptr && data != nullptr && size != 0) {
            try {
                // The image is opened and read before it replaces the
                // handle's, so that a load that fails leaves the handle
                // exactly as it was.
                frame->replaceImage(Storage::LoadedImage::open(data, size, historySetup()));
                WYST_LOG_EXPORT("INFO", loadDbRow) << "[Db] Loaded DB";
                return true;
            } catch (const std::exception& e) {
                WYST_LOG_EXPORT("ERROR", loadDbRow) << "Exception while loading db: " << e.what();
            } catch (...) {
                WYST_LOG_EXPORT("ERROR", loadDbRow) << "Unkown error while loading db";
            }
        }
        WYST_LOG_EXPORT("ERROR", loadDbRow) << "[Db] Error loading DB";
        return false;
    });
}

WYST_API void WYST_CALL set_logger(log_callback callback)
{
    wyst::guarded(setLoggerRow, [callback] {
        register_log_callback(callback);
        WYST_LOG_EXPORT("DEBUG", setLoggerRow) << "logcallback registered";
    });
}

WYST_API bool WYST_CALL set_option(DllHandle handle, const char* key, const char* value)
{
    return wyst::withHandle<bool>(
        setOptionRow, handle, key != nullptr && value != nullptr, false, [key, value](wyst::CallFrame& frame) {
            frame.dropAnswer();
            const std::string keyText(key);
            const std::string valueText(value);
            if (keyText == "log.stdout") {
                // Process-wide: replaces whatever callback was registered.
                set_logger(valueText == "true" ? &stdout_log_printer : nullptr);
            } else {
                frame.setOption(keyText, valueText);
            }
            try {
                WYST_LOG_EXPORT("DEBUG", setOptionRow) << "setting option: " << keyText << " = " << valueText;
            } catch (const std::bad_alloc&) {
                // The option is set: a line cut by a shortage (it ends in the
                // cut mark) does not make the call a failure.
            }
            return true;
        });
}

WYST_API uint32_t WYST_CALL version(void)
{
    return wyst::guarded<uint32_t>(versionRow, 0, [] {
        return version_word(libraryVersion);
    });
}

} // extern "C"
