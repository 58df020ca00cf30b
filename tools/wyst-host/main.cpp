// Example host program: loads the library with dlopen/dlsym, registers a log
// callback and runs a sequence of commands against one handle.
#include "WystDll.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {

struct Api {
    void* module = nullptr;
    decltype(&::createHandle) createHandle = nullptr;
    decltype(&::freeHandle) freeHandle = nullptr;
    decltype(&::loadDb) loadDb = nullptr;
    decltype(&::set_logger) setLogger = nullptr;
    decltype(&::set_option) setOption = nullptr;
    decltype(&::version) version = nullptr;
};

template <typename Function>
bool resolve(void* module, const char* name, Function& target)
{
    target = reinterpret_cast<Function>(dlsym(module, name));
    if (target == nullptr) {
        std::cerr << "missing export " << name << '\n';
        return false;
    }
    return true;
}

bool load(const std::string& path, Api& api)
{
    api.module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (api.module == nullptr) {
        std::cerr << "cannot load " << path << ": " << dlerror() << '\n';
        return false;
    }
    return resolve(api.module, "createHandle", api.createHandle) && resolve(api.module, "freeHandle", api.freeHandle) &&
           resolve(api.module, "loadDb", api.loadDb) &&
           resolve(api.module, "set_logger", api.setLogger) && resolve(api.module, "set_option", api.setOption) &&
           resolve(api.module, "version", api.version);
}

bool readFile(const std::string& path, std::vector<unsigned char>& bytes)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        return false;
    }
    const std::streamoff size = in.tellg();
    if (size < 0) {
        return false;
    }
    bytes.resize(static_cast<size_t>(size));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    return static_cast<bool>(in);
}

bool verbose = false;

void printLogLine(const char* line)
{
    if (verbose) {
        std::cout << "[log] " << line << std::endl;
    }
}

void usage()
{
    std::cout << "usage: wyst-host [--lib PATH] [--verbose] COMMAND [ARGS] [COMMAND [ARGS] ...]\n"
                 "\n"
                 "Loads the library, creates one handle and runs the commands in order.\n"
                 "\n"
                 "commands:\n"
                 "  version                 print the library version\n"
                 "  load FILE               load a device database file into the handle\n"
                 "  option KEY VALUE        set a handle option (json.indent, log.stdout, ...)\n"
                 "  --help                  show this text\n"
                 "\n"
                 "options:\n"
                 "  --lib PATH              library to load (default: the one built beside this program)\n"
                 "  --verbose               print the library's log lines on standard error\n";
}

} // namespace

int main(int argc, char** argv)
{
    std::string libraryPath = WYST_DEFAULT_LIBRARY;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            usage();
            return 0;
        }
        if (arg == "--lib" && i + 1 < argc) {
            libraryPath = argv[++i];
        } else if (arg == "--verbose") {
            verbose = true;
        } else {
            args.push_back(arg);
        }
    }
    if (args.empty()) {
        args.push_back("version");
    }

    Api api;
    if (!load(libraryPath, api)) {
        return 2;
    }
    api.setLogger(&printLogLine);
    DllHandle handle = api.createHandle();
    if (handle == nullptr) {
        std::cerr << "createHandle failed\n";
        return 1;
    }

    int status = 0;
    for (size_t i = 0; i < args.size() && status == 0; ++i) {
        const std::string& command = args[i];
        if (command == "version") {
            const uint32_t word = api.version();
            std::cout << "library version " << (word & 0xFFu) << '.' << ((word >> 8) & 0xFFu) << '.' << (word >> 16)
                      << " (" << word << ")\n";
        } else if (command == "load" && i + 1 < args.size()) {
            const std::string& path = args[++i];
            std::vector<unsigned char> bytes;
            if (!readFile(path, bytes)) {
                std::cerr << "cannot read " << path << '\n';
                status = 1;
                continue;
            }
            const bool ok = api.loadDb(handle, bytes.data(), bytes.size());
            std::cout << "load " << path << " (" << bytes.size() << " bytes): " << (ok ? "loaded" : "failed") << '\n';
            if (!ok) {
                status = 1;
            }
        } else if (command == "option" && i + 2 < args.size()) {
            const std::string& key = args[i + 1];
            const std::string& value = args[i + 2];
            i += 2;
            const bool ok = api.setOption(handle, key.c_str(), value.c_str());
            std::cout << "option " << key << " = " << value << (ok ? " set" : " refused") << '\n';
            if (!ok) {
                status = 1;
            }
        } else {
            std::cerr << "unknown command or missing arguments: " << command << "\n\n";
            usage();
            status = 2;
        }
    }

    api.freeHandle(handle);
    api.setLogger(nullptr);
    return status;
}
