// Example host program: loads the library at run time, registers a log
// callback and runs a sequence of commands against one handle.
#include "Api.h"
#include "Report.h"
#include "WystDll.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

using namespace wysthost;

namespace {

// "YYYY-MM-DDTHH:MM:SS" (the time may be left out) as a DateTime.
bool parseDate(const std::string& text, DateTime& date)
{
    int year = 0;
    unsigned month = 0, day = 0, hour = 0, minute = 0, second = 0;
    const int fields = std::sscanf(text.c_str(), "%d-%u-%uT%u:%u:%u", &year, &month, &day, &hour, &minute, &second);
    if (fields != 3 && fields != 6) {
        return false;
    }
    date = DateTime{year, month, day, hour, minute, second};
    return true;
}

// The device tick counts at which the device's clock showed the date, from
// the library's JSON array; empty when it never did (or on failure).
std::vector<long long> ticksOfDate(const Api& api, DllHandle handle, const std::string& text)
{
    DateTime date{};
    if (!parseDate(text, date)) {
        std::cerr << "cannot read " << text << " as a date (YYYY-MM-DDTHH:MM:SS)\n";
        return {};
    }
    const std::string answer =
        textAnswer([&](char* buffer, size_t size) { return api.dateToTimepoints(handle, &date, buffer, size); });
    std::vector<long long> ticks;
    const char* cursor = answer.c_str();
    while (*cursor != '\0') {
        if (*cursor == '-' || (*cursor >= '0' && *cursor <= '9')) {
            char* end = nullptr;
            ticks.push_back(std::strtoll(cursor, &end, 10));
            cursor = end;
        } else {
            ++cursor;
        }
    }
    if (ticks.empty()) {
        std::cerr << "the device never showed " << text << " (or no database is loaded)\n";
    }
    return ticks;
}

std::string dateText(const DateTime& date)
{
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02u:%02u:%02u", static_cast<int>(date.year), date.month, date.day,
                  date.hour, date.minute, date.second);
    return text;
}

// Optional numeric arguments after a command, as many as there are.
std::vector<unsigned long> numbersAfter(const std::vector<std::string>& args, size_t& i, size_t most)
{
    std::vector<unsigned long> numbers;
    while (numbers.size() < most && i + 1 < args.size() && !args[i + 1].empty() &&
           std::isdigit(static_cast<unsigned char>(args[i + 1][0]))) {
        numbers.push_back(std::stoul(args[++i]));
    }
    return numbers;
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
                 "  alarms FROM TO          list the alarms that began between two dates of the loaded\n"
                 "                          database (dates as YYYY-MM-DDTHH:MM:SS, device wall clock)\n"
                 "  events FROM TO          list the events between two dates\n"
                 "  parameters FROM TO      list the parameter changes between two dates\n"
                 "  config-at DATE [TYPE]   print the configuration in force at a date, built for a\n"
                 "                          product type (default 2)\n"
                 "  report                  the loaded database as a clinician reads it: configuration,\n"
                 "                          recording period, the last 30 days and the last week\n"
                 "  recording               print the recording period of the loaded database\n"
                 "  select FROM TO          select the evaluated period (an end at 00:00:00 counts\n"
                 "                          every record, one at 12:00:00 those of firmware 1.5.2 on)\n"
                 "  value ID [P [O [T]]]    print statistic value ID for program P (0 all), compliance\n"
                 "                          option O and threshold T\n"
                 "  usage-days T [P]        list the selected days with T minutes of SpO2 samples\n"
                 "  therapies               list the therapy periods of the recording\n"
                 "  best DAYS MINUTES [O]   print the window of DAYS days with the most days of at\n"
                 "                          least MINUTES minutes of use\n"
                 "  statistic-config [TYPE] print the configuration at the end of the selection\n"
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
        } else if ((command == "alarms" || command == "events" || command == "parameters") && i + 2 < args.size()) {
            const std::string& fromText = args[i + 1];
            const std::string& toText = args[i + 2];
            i += 2;
            // A date the clock showed twice (after it was set back) spans both times.
            const std::vector<long long> from = ticksOfDate(api, handle, fromText);
            const std::vector<long long> to = ticksOfDate(api, handle, toText);
            if (from.empty() || to.empty()) {
                status = 1;
                continue;
            }
            const long long first = *std::min_element(from.begin(), from.end());
            const long long last = *std::max_element(to.begin(), to.end());
            const auto list = command == "alarms" ? api.alarms : command == "events" ? api.events : api.parameters;
            const std::string answer = last > first ? textAnswer([&](char* buffer, size_t size) {
                return list(handle, first, last - first, buffer, size);
            })
                                                    : std::string();
            if (answer.empty()) {
                std::cerr << command << " " << fromText << " " << toText << ": no answer\n";
                status = 1;
                continue;
            }
            std::cout << answer << '\n';
        } else if (command == "config-at" && i + 1 < args.size()) {
            const std::string& dateText = args[++i];
            DeviceProductType productType = 2;
            if (i + 1 < args.size() && !args[i + 1].empty() && std::isdigit(static_cast<unsigned char>(args[i + 1][0]))) {
                productType = static_cast<DeviceProductType>(std::stoul(args[++i]));
            }
            const std::vector<long long> ticks = ticksOfDate(api, handle, dateText);
            if (ticks.empty()) {
                status = 1;
                continue;
            }
            // The latest time the clock showed the date.
            const long long tick = *std::max_element(ticks.begin(), ticks.end());
            const std::string answer = textAnswer(
                [&](char* buffer, size_t size) { return api.configAt(handle, tick, productType, buffer, size); });
            if (answer.empty()) {
                std::cerr << "config-at " << dateText << ": no answer\n";
                status = 1;
                continue;
            }
            std::cout << answer << '\n';
        } else if (command == "report") {
            status = printReport(api, handle, std::cout);
        } else if (command == "recording") {
            DateTime begin{};
            DateTime end{};
            if (api.recordingPeriod(handle, &begin, &end)) {
                std::cout << "recording " << dateText(begin) << " to " << dateText(end) << '\n';
            } else {
                std::cout << "recording: none\n";
            }
        } else if (command == "select" && i + 2 < args.size()) {
            DateTime begin{};
            DateTime end{};
            if (!parseDate(args[i + 1], begin) || !parseDate(args[i + 2], end)) {
                std::cerr << "cannot read " << args[i + 1] << " " << args[i + 2] << " as dates\n";
                status = 1;
                continue;
            }
            i += 2;
            api.selectPeriod(handle, &begin, &end);
            std::cout << "selected " << dateText(begin) << " to " << dateText(end) << '\n';
        } else if (command == "value" && i + 1 < args.size()) {
            const auto id = static_cast<Statistics>(std::stol(args[++i]));
            const std::vector<unsigned long> more = numbersAfter(args, i, 3);
            ValueVariant value{};
            const bool ok = api.statisticValue(handle, id, more.size() > 0 ? more[0] : 0,
                                               static_cast<ComplianceOption>(more.size() > 1 ? more[1] : 0),
                                               static_cast<uint32_t>(more.size() > 2 ? more[2] : 0), &value);
            std::cout << "statistic " << id << " = " << (ok ? describe(value) : std::string("none")) << '\n';
        } else if (command == "usage-days" && i + 1 < args.size()) {
            const auto threshold = static_cast<uint32_t>(std::stoul(args[++i]));
            const std::vector<unsigned long> more = numbersAfter(args, i, 1);
            const ProgramSelection program = more.empty() ? 0 : static_cast<ProgramSelection>(more[0]);
            std::cout << textAnswer([&](char* buffer, size_t size) {
                return api.usageDays(handle, 510, program, 0, threshold, buffer, size);
            }) << '\n';
        } else if (command == "therapies") {
            std::cout << textAnswer([&](char* buffer, size_t size) { return api.therapyPeriods(handle, buffer, size); })
                      << '\n';
        } else if (command == "best" && i + 2 < args.size()) {
            const size_t days = std::stoul(args[i + 1]);
            const auto minutes = static_cast<uint32_t>(std::stoul(args[i + 2]));
            i += 2;
            const std::vector<unsigned long> more = numbersAfter(args, i, 1);
            DateTime begin{};
            DateTime end{};
            const size_t count = api.bestCompliancePeriod(
                handle, days, more.empty() ? 0 : static_cast<ComplianceOption>(more[0]), minutes, &begin, &end);
            std::cout << "best " << days << " days: " << count << " compliant, " << dateText(begin) << " to "
                      << dateText(end) << '\n';
        } else if (command == "statistic-config") {
            const std::vector<unsigned long> more = numbersAfter(args, i, 1);
            const auto productType = static_cast<DeviceProductType>(more.empty() ? 2 : more[0]);
            const std::string answer = textAnswer(
                [&](char* buffer, size_t size) { return api.statisticConfig(handle, productType, buffer, size); });
            std::cout << (answer.empty() ? std::string("statistic-config: none") : answer) << '\n';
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
