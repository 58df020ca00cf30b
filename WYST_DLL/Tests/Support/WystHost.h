/*
 * Loads the library at WYST_DLL_PATH once, on first use, and looks up its exports by name with
 * their types declared in WystDll.h, throwing when loading or lookup fails. Handle owns one
 * library handle from createHandle to freeHandle. Logs registers a static callback that appends
 * each delivered line to one process-wide vector shared by all Logs objects, and parse() splits
 * each line into level, file, signature, line and message.
 */
#pragma once

// Loads the built library as a host does and collects the log lines it
// delivers.

#include "SharedLibrary.h"
#include "WystDll.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace wysttest {

class Library {
public:
    static Library& instance()
    {
        // A function-local static is built on first call; if its constructor throws, the next call
        // tries to build it again.
        static Library library;
        return library;
    }

    template <typename Function>
    Function* get(const char* name)
    {
        Function* function = module_.function<Function>(name);
        if (function == nullptr) {
            throw std::runtime_error(std::string("missing export ") + name);
        }
        return function;
    }

private:
    Library() : module_(WYST_DLL_PATH)
    {
        if (!module_.loaded()) {
            throw std::runtime_error("cannot load " WYST_DLL_PATH ": " + module_.error());
        }
    }
    wysthost::SharedLibrary module_;
};

// decltype(::name) gives the declared function type so get() returns a correctly typed pointer;
// #name is the export's symbol.
#define WYST_EXPORT(name) (::wysttest::Library::instance().get<decltype(::name)>(#name))

// A handle for the length of one test.
class Handle {
public:
    Handle() : handle_(WYST_EXPORT(createHandle)()) {}
    ~Handle() { WYST_EXPORT(freeHandle)(handle_); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    // The implicit conversion lets a Handle be passed straight to exports that take a DllHandle.
    operator DllHandle() const { return handle_; }

    bool load(const std::vector<unsigned char>& image) const
    {
        return WYST_EXPORT(loadDb)(handle_, image.data(), image.size());
    }

private:
    DllHandle handle_;
};

struct Line {
    std::string level;
    std::string file;
    std::string signature;
    std::string line;
    std::string message;
};

// Registers a collecting callback through set_logger; unregisters on exit.
class Logs {
public:
    Logs()
    {
        // Clearing before registering drops lines left by earlier tests; clearing again after it
        // drops lines delivered during the set_logger call.
        lines().clear();
        WYST_EXPORT(set_logger)(&Logs::collect);
        lines().clear();
    }
    ~Logs() { WYST_EXPORT(set_logger)(nullptr); }
    Logs(const Logs&) = delete;
    Logs& operator=(const Logs&) = delete;

    static std::vector<std::string>& lines()
    {
        // One vector for the process, so every Logs object sees and clears the same lines.
        static std::vector<std::string> collected;
        return collected;
    }
    void clear() { lines().clear(); }
    size_t size() const { return lines().size(); }

    static Line parse(const std::string& text)
    {
        Line result;
        const auto bar1 = text.find('|');
        const auto bar2 = text.find('|', bar1 + 1);
        result.level = text.substr(0, bar1);
        result.message = text.substr(bar2 + 1);
        const std::string middle = text.substr(bar1 + 1, bar2 - bar1 - 1);
        // file ":" signature ":" line; the signature may hold "::".
        const auto lastColon = middle.rfind(':');
        result.line = middle.substr(lastColon + 1);
        const std::string fileAndSignature = middle.substr(0, lastColon);
        const auto extension = fileAndSignature.find(".cpp:") != std::string::npos ? fileAndSignature.find(".cpp:") + 4
                                                                                     : fileAndSignature.find(".h:") + 2;
        result.file = fileAndSignature.substr(0, extension);
        result.signature = fileAndSignature.substr(extension + 1);
        return result;
    }
    Line at(size_t index) const { return parse(lines().at(index)); }

    // "LEVEL message" of every line so far.
    std::vector<std::string> levelsAndMessages() const
    {
        std::vector<std::string> result;
        for (const auto& text : lines()) {
            const Line line = parse(text);
            result.push_back(line.level + " " + line.message);
        }
        return result;
    }

    bool has(const std::string& level, const std::string& message) const
    {
        for (const auto& text : lines()) {
            const Line line = parse(text);
            if (line.level == level && line.message == message) {
                return true;
            }
        }
        return false;
    }

private:
    static void collect(const char* text) { lines().emplace_back(text); }
};

} // namespace wysttest
