#pragma once

// Loads a shared library at run time the way a host does: LoadLibraryA and
// GetProcAddress on Windows, dlopen and dlsym elsewhere. Unloads on
// destruction.

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <string>
#include <utility>

namespace wysthost {

class SharedLibrary {
public:
    explicit SharedLibrary(const std::string& path)
    {
#if defined(_WIN32)
        module_ = ::LoadLibraryA(path.c_str());
        if (module_ == nullptr) {
            error_ = "LoadLibraryA failed with error " + std::to_string(::GetLastError());
        }
#else
        module_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module_ == nullptr) {
            const char* text = ::dlerror();
            error_ = text != nullptr ? text : "dlopen failed";
        }
#endif
    }
    ~SharedLibrary()
    {
        if (module_ != nullptr) {
#if defined(_WIN32)
            ::FreeLibrary(module_);
#else
            ::dlclose(module_);
#endif
        }
    }
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;
    SharedLibrary(SharedLibrary&& other) noexcept
        : module_(std::exchange(other.module_, nullptr))
        , error_(std::move(other.error_))
    {
    }
    SharedLibrary& operator=(SharedLibrary&&) = delete;

    bool loaded() const { return module_ != nullptr; }
    // Why loading failed; empty when it succeeded.
    const std::string& error() const { return error_; }

    // The exported function of that name, or null.
    template <typename Function>
    Function* function(const char* name) const
    {
        if (module_ == nullptr) {
            return nullptr;
        }
#if defined(_WIN32)
        // Through the generic function pointer type, which any function
        // pointer may be cast to without a warning.
        using Generic = void (*)();
        return reinterpret_cast<Function*>(reinterpret_cast<Generic>(::GetProcAddress(module_, name)));
#else
        return reinterpret_cast<Function*>(::dlsym(module_, name));
#endif
    }

private:
#if defined(_WIN32)
    HMODULE module_ = nullptr;
#else
    void* module_ = nullptr;
#endif
    std::string error_;
};

} // namespace wysthost
