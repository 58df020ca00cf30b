// Example host program: loads the library at run time, registers a log
// callback and runs a sequence of commands against one handle.
#include "SharedLibrary.h"
#include "WystDll.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace {

struct Api {
    std::optional<wysthost::SharedLibrary> module;
    decltype(&::createHandle) createHandle = nullptr;
    decltype(&::freeHandle) freeHandle = nullptr;
    decltype(&::loadDb) loadDb = nullptr;
    decltype(&::set_logger) setLogger = nullptr;
    decltype(&::set_option) setOption = nullptr;
    decltype(&::version) version = nullptr;
    decltype(&::config_parameterIds) parameterIds = nullptr;
    decltype(&::config_value) value = nullptr;
    decltype(&::config_setValue) setValue = nullptr;
    decltype(&::config_saveToJson) saveToJson = nullptr;
    decltype(&::config_loadFromJson) loadFromJson = nullptr;
};

template <typename Function>
bool resolve(const wysthost::SharedLibrary& module, const char* name, Function& target)
{
    target = module.function<std::remove_pointer_t<Function>>(name);
    if (target == nullptr) {
        std::cerr << "missing export " << name << '\n';
        return false;
    }
    return true;
}

bool load(const std::string& path, Api& api)
{
    api.module.emplace(path);
    if (!api.module->loaded()) {
        std::cerr << "cannot load " << path << ": " << api.module->error() << '\n';
        return false;
    }
    const wysthost::SharedLibrary& module = *api.module;
    return resolve(module, "createHandle", api.createHandle) && resolve(module, "freeHandle", api.freeHandle) &&
           resolve(module, "loadDb", api.loadDb) &&
           resolve(module, "set_logger", api.setLogger) && resolve(module, "set_option", api.setOption) &&
           resolve(module, "version", api.version) &&
           resolve(module, "config_parameterIds", api.parameterIds) &&
           resolve(module, "config_value", api.value) && resolve(module, "config_setValue", api.setValue) &&
           resolve(module, "config_saveToJson", api.saveToJson) &&
           resolve(module, "config_loadFromJson", api.loadFromJson);
}

bool readFile(const std::string& path, std::vector<unsigned char>& bytes)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        std::cerr << "cannot read " << path << '\n';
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

bool writeFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

// A ValueVariant as text: the value, then its type code and unit.
std::string describe(const ValueVariant& value)
{
    std::string text;
    switch (value.type) {
    case VALUE_VARIANT_NONE:
        text = "(no value)";
        break;
    case VALUE_VARIANT_BOOL:
        text = value.boolValue ? "true" : "false";
        break;
    case VALUE_VARIANT_FLOAT:
        text = std::to_string(value.floatValue);
        break;
    case VALUE_VARIANT_DOUBLE:
        text = std::to_string(value.doubleValue);
        break;
    case VALUE_VARIANT_STRING:
        text = "\"" + std::string(value.stringValue, strnlen(value.stringValue, sizeof value.stringValue)) + "\"";
        break;
    case VALUE_VARIANT_UINT:
        text = std::to_string(value.uintValue);
        break;
    default: // int and every enumeration code
        text = std::to_string(value.intValue);
        break;
    }
    return text + " (type " + std::to_string(value.type) + ", unit " + std::to_string(value.unit) + ")";
}

// Parses text into the kind of value the parameter holds now.
bool parseValue(const std::string& text, ValueVariant& value)
{
    try {
        switch (value.type) {
        case VALUE_VARIANT_BOOL:
            if (text != "true" && text != "false" && text != "1" && text != "0") {
                return false;
            }
            value.boolValue = text == "true" || text == "1";
            return true;
        case VALUE_VARIANT_FLOAT:
            value.floatValue = std::stof(text);
            return true;
        case VALUE_VARIANT_STRING:
            if (text.size() >= sizeof value.stringValue) {
                return false;
            }
            std::memset(value.stringValue, 0, sizeof value.stringValue);
            std::memcpy(value.stringValue, text.data(), text.size());
            return true;
        case VALUE_VARIANT_NONE:
            return false;
        default: // int and every enumeration code
            value.intValue = std::stoi(text);
            return true;
        }
    } catch (const std::exception&) {
        return false;
    }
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
                 "  ids                     list the configuration's parameter ids\n"
                 "  get ID                  print a parameter's value (program parameters: shown program)\n"
                 "  set ID VALUE            set a parameter (true/false, a number, an enumeration code\n"
                 "                          or a text) and print the value it then holds\n"
                 "  save-config FILE        save the configuration as a JSON document (FILE - prints it)\n"
                 "  load-config FILE        load a configuration saved with save-config\n"
                 "  --help                  show this text\n"
                 "\n"
                 "options:\n"
                 "  --lib PATH              library to load (default: the one built beside this program)\n"
                 "  --verbose               print the library's log lines (prefixed [log])\n";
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
        } else if (command == "ids") {
            std::vector<char> buffer(api.parameterIds(nullptr, 0));
            api.parameterIds(buffer.data(), buffer.size());
            for (char& c : buffer) {
                if (c == ',') {
                    c = '\n';
                }
            }
            std::cout << buffer.data() << '\n';
        } else if (command == "get" && i + 1 < args.size()) {
            const std::string& id = args[++i];
            ValueVariant value{};
            if (!api.value(handle, id.c_str(), &value)) {
                std::cerr << "unknown parameter id " << id << '\n';
                status = 1;
                continue;
            }
            std::cout << id << " = " << describe(value) << '\n';
        } else if (command == "set" && i + 2 < args.size()) {
            const std::string& id = args[i + 1];
            const std::string& text = args[i + 2];
            i += 2;
            ValueVariant value{};
            if (!api.value(handle, id.c_str(), &value)) {
                std::cerr << "unknown parameter id " << id << '\n';
                status = 1;
                continue;
            }
            if (!parseValue(text, value)) {
                std::cerr << "cannot read " << text << " as a value of " << id << '\n';
                status = 1;
                continue;
            }
            api.setValue(handle, id.c_str(), &value);
            // The configuration may fit, refuse or change the value: show what it holds.
            api.value(handle, id.c_str(), &value);
            std::cout << id << " = " << describe(value) << '\n';
        } else if (command == "save-config" && i + 1 < args.size()) {
            const std::string& path = args[++i];
            char probe = 0;
            const size_t needed = api.saveToJson(handle, &probe, 1);
            std::vector<char> buffer(needed == 0 ? 1 : needed);
            const bool saved = needed != 0 && api.saveToJson(handle, buffer.data(), buffer.size()) == needed;
            // "-" prints the document instead of writing a file.
            const bool ok = saved && (path == "-" ? static_cast<bool>(std::cout << buffer.data() << '\n')
                                                  : writeFile(path, buffer.data()));
            std::cout << "save-config " << path << ": " << (ok ? "saved" : "failed") << '\n';
            if (!ok) {
                status = 1;
            }
        } else if (command == "load-config" && i + 1 < args.size()) {
            const std::string& path = args[++i];
            std::vector<unsigned char> bytes;
            if (!readFile(path, bytes)) {
                status = 1;
                continue;
            }
            bytes.push_back(0);
            const bool ok =
                api.loadFromJson(handle, reinterpret_cast<const char*>(bytes.data()), bytes.size());
            std::cout << "load-config " << path << ": " << (ok ? "loaded" : "failed") << '\n';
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
