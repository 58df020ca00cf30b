// Exported frame: handles, database loading, logger registration, options and
// version.
#include "DllImpl.h"
#include "WystDll.h"

#include "Utilities/Logger.h"

#include <iostream>
#include <memory>
#include <new>

#if defined(_WIN32)
#include <windows.h>

// Static tables are built by the loader before this runs; nothing else to do.
BOOL APIENTRY DllMain(HMODULE, DWORD, LPVOID)
{
    return TRUE;
}
#endif

namespace {

// Printer installed by the "log.stdout" option.
void stdout_log_printer(const char* line)
{
    std::cout << line << '\n' << std::flush;
}

} // namespace

extern "C" {

WYST_API void* createHandle(void)
{
    try {
        auto handle = std::make_unique<DllHandleImpl>();
        LOG_INFO << "Created handle for DLL in version " << version_string(libraryVersion, "");
        return handle.release();
    } catch (const std::exception& e) {
        LOG_ERROR << "createHandle threw exception: " << e.what();
    } catch (...) {
        LOG_ERROR << "createHandle threw exception: ";
    }
    return nullptr;
}

WYST_API void freeHandle(DllHandle handle)
{
    if (handle == nullptr) {
        LOG_ERROR << "invalid handle";
        return;
    }
    try {
        LOG_DEBUG << "Delete handle";
    } catch (...) {
        // Logging never stops the release.
    }
    delete toImpl(handle);
}

WYST_API bool loadDb(DllHandle handle, const unsigned char* data, size_t size)
{
    if (handle != nullptr && data != nullptr && size != 0) {
        try {
            // Everything is opened and read into locals first, so that a load
            // that fails leaves the handle exactly as it was.
            auto connection = std::make_shared<sql::DatabaseConnection>(data, size);
            toImpl(handle)->connection.swap(connection);
            LOG_INFO << "[Db] Loaded DB";
            return true;
        } catch (const std::exception& e) {
            LOG_ERROR << "Exception while loading db: " << e.what();
        } catch (...) {
            LOG_ERROR << "Unkown error while loading db";
        }
    }
    LOG_ERROR << "[Db] Error loading DB";
    return false;
}

WYST_API void set_logger(log_callback callback)
{
    try {
        register_log_callback(callback);
        LOG_DEBUG << "logcallback registered";
    } catch (const std::exception& e) {
        LOG_ERROR << "set_logger threw exception: " << e.what();
    } catch (...) {
        LOG_ERROR << "set_logger threw exception: ";
    }
}

WYST_API bool set_option(DllHandle handle, const char* key, const char* value)
{
    if (handle == nullptr || key == nullptr || value == nullptr) {
        LOG_ERROR << "invalid handle";
        return false;
    }
    try {
        const std::string keyText(key);
        const std::string valueText(value);
        if (keyText == "log.stdout") {
            // Process-wide: replaces whatever callback was registered.
            set_logger(valueText == "true" ? &stdout_log_printer : nullptr);
        } else {
            toImpl(handle)->options[keyText] = valueText;
        }
        LOG_DEBUG << "setting option: " << keyText << " = " << valueText;
        return true;
    } catch (const std::exception& e) {
        LOG_ERROR << "set_option threw exception: " << e.what();
    } catch (...) {
        LOG_ERROR << "set_option threw exception: ";
    }
    return false;
}

WYST_API uint32_t version(void)
{
    return static_cast<uint32_t>(libraryVersion.major) | (static_cast<uint32_t>(libraryVersion.minor) << 8) |
           (static_cast<uint32_t>(libraryVersion.patch) << 16);
}

} // extern "C"
