// Example host program: loads the library at run time, registers a log
// callback and runs a sequence of commands against one handle. The whole
// command line is read before the first command runs: one it cannot read
// ends the run with a line saying why, one pointing to --help, and exit
// status 2. A command that fails, the library refusing it included, prints
// no answer but one line naming what failed, and ends the run with status 1.
#include "Api.h"
#include "Report.h"
#include "WystDll.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

using namespace wysthost;

namespace {

// Exit status: 0 every command done, 1 a command failed or was refused, 2 bad usage.
constexpr int commandFailed = 1;
constexpr int badUsage = 2;

// The largest file the host reads: SQLite holds no larger database image,
// and configuration documents are a few kilobytes. Checked before any memory
// is taken for the file.
constexpr std::uintmax_t maxFileBytes = std::uintmax_t{1} << 31;

// Set by --verbose: the library's log lines are printed.
bool verbose = false;

// A command line that cannot be run as written.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The pointer to --verbose of a refusal whose call logged why.
std::string hint(bool logged)
{
    return logged && !verbose ? " (--verbose shows why)" : "";
}

// A selection the host made.
struct Period {
    DateTime begin;
    DateTime end;
};

// What a command works on; fail() and refused() write the one line of a
// failed command.
struct Session {
    const Api& api;
    DllHandle handle;
    std::string command;
    // Whether a database was loaded.
    bool loaded = false;
    // The selection made since the last load: the library keeps one across
    // a load and would answer from the previous database's evaluation.
    std::optional<Period> selection;

    int fail(const std::string& why) const
    {
        std::cerr << "wyst-host: " << command << ": " << why << '\n';
        return commandFailed;
    }

    // The library refused: where the refused call logged why, --verbose
    // shows it (and has shown it); where it did not, the host's reason, if
    // any.
    int refused(const std::string& what, const std::string& otherwise = "") const
    {
        if (callLogged()) {
            return fail(what + hint(true));
        }
        return fail(what + (otherwise.empty() ? "" : ": " + otherwise));
    }
};

// A command read from the command line, ready to run; answers the exit status.
using Step = std::function<int(Session&)>;

// What a command reads besides its arguments: the loaded database, or the
// selection made on it as well.
enum class Reads { database, selection };

// The step, run only where what it reads is there; else its one line.
Step reading(Reads what, Step step)
{
    return [what, step = std::move(step)](Session& session) {
        if (!session.loaded) {
            return session.fail("no database is loaded (load FILE comes first)");
        }
        if (what == Reads::selection && !session.selection) {
            return session.fail("nothing is selected on the loaded database (select FROM TO comes first)");
        }
        return step(session);
    };
}

// The words after the options, taken in order by the commands.
class Arguments {
public:
    explicit Arguments(std::vector<std::string> words) : words_(std::move(words)) {}

    bool empty() const { return next_ == words_.size(); }

    // The next word, which the command needs.
    std::string take(const char* what)
    {
        if (empty()) {
            throw UsageError(std::string("missing ") + what);
        }
        return words_[next_++];
    }

    // The next word when it is an optional number of the command: no command
    // name starts with a digit.
    std::optional<std::string> takeNumber()
    {
        if (empty() || words_[next_].empty() || !std::isdigit(static_cast<unsigned char>(words_[next_][0]))) {
            return std::nullopt;
        }
        return words_[next_++];
    }

private:
    std::vector<std::string> words_;
    std::size_t next_ = 0;
};

// The whole text as a number of type T within [least, most].
template <typename T>
T number(const std::string& text, const std::string& what, T least = 0, T most = std::numeric_limits<T>::max())
{
    T value{};
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end || value < least || value > most) {
        throw UsageError("cannot read '" + text + "' as " + what + " (a whole number from " + std::to_string(least) +
                         " to " + std::to_string(most) + ")");
    }
    return value;
}

// An optional number of the command, or its default.
template <typename T>
T numberOr(Arguments& args, const char* what, T fallback)
{
    const std::optional<std::string> text = args.takeNumber();
    return text ? number<T>(*text, what) : fallback;
}

DateTime dateArgument(Arguments& args, const char* what)
{
    const std::string text = args.take(what);
    const std::optional<DateTime> date = parseDateTime(text);
    if (!date) {
        throw UsageError("cannot read '" + text + "' as a date (YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS)");
    }
    return *date;
}

// ---------------------------------------------------------------------------
// Files.

// A whole file; nothing, after the command's one failure line, when it
// cannot be read or held.
std::optional<std::vector<unsigned char>> readFile(const Session& session, const std::string& path)
{
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) {
        session.fail("cannot read " + path + ": " + error.message());
        return std::nullopt;
    }
    if (size > maxFileBytes || size > std::numeric_limits<std::size_t>::max()) {
        session.fail(path + " is too large: " + std::to_string(size) + " bytes, more than the " +
                     std::to_string(maxFileBytes) + " this host reads");
        return std::nullopt;
    }
    std::vector<unsigned char> bytes;
    try {
        bytes.resize(static_cast<std::size_t>(size));
    } catch (const std::exception&) {
        session.fail("cannot hold " + path + " in memory (" + std::to_string(size) + " bytes)");
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!in || in.peek() != std::ifstream::traits_type::eof()) {
        session.fail("cannot read " + path + " (it changed while it was read, or reading failed)");
        return std::nullopt;
    }
    return bytes;
}

bool writeFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

// ---------------------------------------------------------------------------
// Values.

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

// The parameter's current value, which also tells its kind.
ValueVariant currentValue(const Session& session, const std::string& id)
{
    ValueVariant value{};
    if (!session.api.value(session.handle, id.c_str(), &value)) {
        throw UsageError("unknown parameter id '" + id + "' (the command ids lists them)");
    }
    return value;
}

// Reads text as a value of the kind the parameter holds.
ValueVariant parseValue(const std::string& text, ValueVariant value, const std::string& id)
{
    const auto cannot = [&](const char* kind) {
        return UsageError("cannot read '" + text + "' as a value of " + id + " (" + kind + ")");
    };
    switch (value.type) {
    case VALUE_VARIANT_BOOL:
        if (text != "true" && text != "false" && text != "1" && text != "0") {
            throw cannot("true, false, 1 or 0");
        }
        value.boolValue = text == "true" || text == "1";
        return value;
    case VALUE_VARIANT_FLOAT: {
        // nan and inf are read as well: the library answers for them.
        const char* end = text.data() + text.size();
        const auto [stop, error] = std::from_chars(text.data(), end, value.floatValue);
        if (text.empty() || error != std::errc() || stop != end) {
            throw cannot("a number");
        }
        return value;
    }
    case VALUE_VARIANT_STRING:
        if (text.size() >= sizeof value.stringValue) {
            throw cannot("a text of at most 31 bytes");
        }
        std::memset(value.stringValue, 0, sizeof value.stringValue);
        std::memcpy(value.stringValue, text.data(), text.size());
        return value;
    case VALUE_VARIANT_NONE:
        throw cannot("the parameter has no value to set");
    default: // int and every enumeration code
        value.intValue = number<std::int32_t>(text, "a value of " + id, std::numeric_limits<std::int32_t>::min());
        return value;
    }
}

// ---------------------------------------------------------------------------
// The commands. Each reads its arguments and answers the step that runs it.

Step version(Arguments&, const Session&)
{
    return [](Session& session) {
        const std::uint32_t word = session.api.version();
        std::cout << "library version " << (word & 0xFFu) << '.' << ((word >> 8) & 0xFFu) << '.' << (word >> 16)
                  << " (" << word << ")\n";
        return 0;
    };
}

Step loadDatabase(Arguments& args, const Session&)
{
    return [path = args.take("FILE")](Session& session) {
        const std::optional<std::vector<unsigned char>> bytes = readFile(session, path);
        if (!bytes) {
            return commandFailed;
        }
        if (!call(session.api.loadDb, session.handle, bytes->data(), bytes->size())) {
            // The library logs no cause for an empty image: the host names it.
            return bytes->empty() ? session.fail("the library refused " + path + ": the file is empty")
                                  : session.refused("the library refused " + path);
        }
        session.loaded = true;
        session.selection.reset();
        std::cout << "load " << path << " (" << bytes->size() << " bytes): loaded\n";
        return 0;
    };
}

Step option(Arguments& args, const Session&)
{
    std::string key = args.take("KEY");
    if (key == "log.stdout") {
        // It replaces the host's log callback, which tells a refused selection.
        throw UsageError("log.stdout would take the library's log lines from this host, which reads them to "
                         "tell a refusal (--verbose prints them)");
    }
    return [key, value = args.take("VALUE")](Session& session) {
        if (!call(session.api.setOption, session.handle, key.c_str(), value.c_str())) {
            return session.refused("the library refused the option " + key);
        }
        std::cout << "option " << key << " = " << value << " set\n";
        return 0;
    };
}

Step ids(Arguments&, const Session&)
{
    return [](Session& session) {
        std::string list = textAnswer([&](char* buffer, size_t size) {
            return session.api.parameterIds(buffer, size);
        });
        std::replace(list.begin(), list.end(), ',', '\n');
        std::cout << list << '\n';
        return 0;
    };
}

Step get(Arguments& args, const Session& reader)
{
    const std::string id = args.take("ID");
    currentValue(reader, id);
    return [id](Session& session) {
        std::cout << id << " = " << describe(currentValue(session, id)) << '\n';
        return 0;
    };
}

Step set(Arguments& args, const Session& reader)
{
    const std::string id = args.take("ID");
    const ValueVariant value = parseValue(args.take("VALUE"), currentValue(reader, id), id);
    return [id, value](Session& session) {
        if (!call(session.api.setValue, session.handle, id.c_str(), &value)) {
            return session.refused("the library refused the value");
        }
        // The rules may fit, keep or change the value: show what it holds.
        std::cout << id << " = " << describe(currentValue(session, id)) << '\n';
        return 0;
    };
}

Step saveConfig(Arguments& args, const Session&)
{
    return [path = args.take("FILE")](Session& session) {
        const std::string document =
            textAnswer([&](char* buffer, size_t size) { return session.api.saveToJson(session.handle, buffer, size); });
        if (document.empty()) {
            return session.refused("the library gave no document");
        }
        // "-" prints the document instead of writing a file.
        if (path == "-") {
            std::cout << document << '\n';
        } else if (!writeFile(path, document)) {
            return session.fail("cannot write " + path);
        }
        std::cout << "save-config " << path << ": saved\n";
        return 0;
    };
}

Step loadConfig(Arguments& args, const Session&)
{
    return [path = args.take("FILE")](Session& session) {
        std::optional<std::vector<unsigned char>> bytes = readFile(session, path);
        if (!bytes) {
            return commandFailed;
        }
        bytes->push_back(0);
        if (!call(session.api.loadFromJson, session.handle, reinterpret_cast<const char*>(bytes->data()),
                  bytes->size())) {
            return session.refused("the library refused " + path);
        }
        std::cout << "load-config " << path << ": loaded\n";
        return 0;
    };
}

// The tick counts at which the clock showed the date; empty after the
// command's failure line.
std::vector<long long> ticksOrFail(const Session& session, const DateTime& date)
{
    const std::optional<std::vector<long long>> ticks = deviceTicks(session.api, session.handle, date);
    if (!ticks) {
        session.refused("the library gave no device time of " + dateText(date));
        return {};
    }
    if (ticks->empty()) {
        session.fail("the device clock never showed " + dateText(date));
    }
    return *ticks;
}

using IncidentList = decltype(Api::alarms);

Step incidents(Arguments& args, IncidentList Api::*list)
{
    const DateTime from = dateArgument(args, "FROM");
    const DateTime to = dateArgument(args, "TO");
    return reading(Reads::database, [list, from, to](Session& session) {
        // A date the clock showed twice (after it was set back) spans both times.
        const std::vector<long long> begin = ticksOrFail(session, from);
        const std::vector<long long> end = begin.empty() ? begin : ticksOrFail(session, to);
        if (end.empty()) {
            return commandFailed;
        }
        const long long first = *std::min_element(begin.begin(), begin.end());
        const long long last = *std::max_element(end.begin(), end.end());
        if (last <= first) {
            return session.fail(dateText(from) + " is not before " + dateText(to) + " on the device clock");
        }
        const std::string answer = textAnswer([&](char* buffer, size_t size) {
            return (session.api.*list)(session.handle, first, last - first, buffer, size);
        });
        if (answer.empty()) {
            return session.refused("the library gave no answer");
        }
        std::cout << answer << '\n';
        return 0;
    });
}

Step configAt(Arguments& args, const Session&)
{
    const DateTime date = dateArgument(args, "DATE");
    const auto productType = numberOr<DeviceProductType>(args, "a product type", 2);
    return reading(Reads::database, [date, productType](Session& session) {
        const std::vector<long long> ticks = ticksOrFail(session, date);
        if (ticks.empty()) {
            return commandFailed;
        }
        // The latest time the clock showed the date.
        const long long tick = *std::max_element(ticks.begin(), ticks.end());
        const std::string answer = textAnswer(
            [&](char* buffer, size_t size) { return session.api.configAt(session.handle, tick, productType, buffer, size); });
        if (answer.empty()) {
            return session.refused("the library gave no answer");
        }
        std::cout << answer << '\n';
        return 0;
    });
}

Step report(Arguments&, const Session&)
{
    return reading(Reads::database, [](Session& session) {
        std::optional<Report> report;
        std::string error;
        try {
            report = reportText(session.api, session.handle);
        } catch (const std::exception& exception) {
            error = exception.what();
        }
        // The report selects periods of its own: the host's comes back.
        const std::optional<Period> selected = session.selection;
        if (selected && !selectPeriod(session.api, session.handle, selected->begin, selected->end)) {
            session.selection.reset();
        }
        if (!report) {
            return session.fail("cannot make the report: " + error);
        }
        std::cout << report->text;
        if (!report->leftOut.empty()) {
            return session.fail("left out " + report->leftOut + hint(report->logged));
        }
        return 0;
    });
}

Step recording(Arguments&, const Session&)
{
    return reading(Reads::database, [](Session& session) {
        DateTime begin{};
        DateTime end{};
        if (!session.api.recordingPeriod(session.handle, &begin, &end)) {
            return session.fail("the library gave no recording period: the database records no therapy");
        }
        std::cout << "recording " << dateText(begin) << " to " << dateText(end) << '\n';
        return 0;
    });
}

Step select(Arguments& args, const Session&)
{
    const DateTime begin = dateArgument(args, "FROM");
    const DateTime end = dateArgument(args, "TO");
    return reading(Reads::database, [begin, end](Session& session) {
        if (!selectPeriod(session.api, session.handle, begin, end)) {
            return session.refused("the library refused the selection " + dateText(begin) + " to " + dateText(end));
        }
        session.selection = Period{begin, end};
        std::cout << "selected " << dateText(begin) << " to " << dateText(end) << '\n';
        return 0;
    });
}

Step value(Arguments& args, const Session&)
{
    const auto id = number<Statistics>(args.take("ID"), "a statistic id");
    const auto program = numberOr<ProgramSelection>(args, "a program", 0);
    const auto option = numberOr<ComplianceOption>(args, "a compliance option", 0);
    const auto threshold = numberOr<std::uint32_t>(args, "a threshold", 0);
    // These two read the database at the call; the others the selection.
    const bool ofDatabase = id == WYST_STATISTIC_THERAPY_TIME_COUNTER || id == WYST_STATISTIC_DATA_RECORDING_TIME;
    return reading(ofDatabase ? Reads::database : Reads::selection, [id, program, option, threshold](Session& session) {
        ValueVariant result{};
        if (!call(session.api.statisticValue, session.handle, id, program, option, threshold, &result)) {
            // Without a line: an id it does not know leaves the result as it
            // was, a value the selection has none of gets its type.
            return session.refused("the library gave no value of statistic " + std::to_string(id),
                                   result.type == VALUE_VARIANT_NONE ? "no such statistic id"
                                                                     : "the selection has no day or no use for it");
        }
        std::cout << "statistic " << id << " = " << describe(result) << '\n';
        return 0;
    });
}

Step usageDays(Arguments& args, const Session&)
{
    const auto threshold = number<std::uint32_t>(args.take("T"), "a number of minutes");
    const auto program = numberOr<ProgramSelection>(args, "a program", 0);
    return reading(Reads::selection, [threshold, program](Session& session) {
        const std::string answer = textAnswer([&](char* buffer, size_t size) {
            return session.api.usageDays(session.handle, WYST_STATISTIC_SPO2_SAMPLE_MINUTES, program, 0, threshold,
                                         buffer, size);
        });
        if (answer.empty()) {
            return session.refused("the library gave no list of days");
        }
        std::cout << answer << '\n';
        return 0;
    });
}

Step therapies(Arguments&, const Session&)
{
    return reading(Reads::selection, [](Session& session) {
        const std::string answer = textAnswer(
            [&](char* buffer, size_t size) { return session.api.therapyPeriods(session.handle, buffer, size); });
        if (answer.empty()) {
            return session.refused("the library gave no therapy periods");
        }
        std::cout << answer << '\n';
        return 0;
    });
}

Step best(Arguments& args, const Session&)
{
    const auto days = number<std::size_t>(args.take("DAYS"), "a number of days");
    const auto minutes = number<std::uint32_t>(args.take("MINUTES"), "a number of minutes");
    const auto option = numberOr<ComplianceOption>(args, "a compliance option", 0);
    return reading(Reads::selection, [days, minutes, option](Session& session) {
        const std::optional<Window> window = bestWindow(session.api, session.handle, days, option, minutes);
        if (!window) {
            return session.refused("the library gave no window of " + std::to_string(days) + " days");
        }
        std::cout << "best " << days << " days: " << window->compliant << " compliant, " << dateText(window->begin)
                  << " to " << dateText(window->end) << '\n';
        return 0;
    });
}

Step statisticConfig(Arguments& args, const Session&)
{
    const auto productType = numberOr<DeviceProductType>(args, "a product type", 2);
    return reading(Reads::selection, [productType](Session& session) {
        const std::string answer = textAnswer([&](char* buffer, size_t size) {
            return session.api.statisticConfig(session.handle, productType, buffer, size);
        });
        if (answer.empty()) {
            return session.refused("the library gave no configuration", "the selection overlaps no clock period");
        }
        std::cout << answer << '\n';
        return 0;
    });
}

struct Command {
    const char* name;
    const char* arguments;
    // Lines after the first are continued under it.
    const char* help;
    Step (*handler)(Arguments&, const Session&);
};

const Command commands[] = {
    {"version", "", "print the library version", version},
    {"load", "FILE", "load a device database file into the handle", loadDatabase},
    {"option", "KEY VALUE", "set a handle option (json.indent, ...)", option},
    {"ids", "", "list the configuration's parameter ids", ids},
    {"get", "ID", "print a parameter's value (program parameters: shown program)", get},
    {"set", "ID VALUE",
     "set a parameter (true/false, a number, an enumeration code\nor a text) and print the value it then holds", set},
    {"save-config", "FILE", "save the configuration as a JSON document (FILE - prints it)", saveConfig},
    {"load-config", "FILE", "load a configuration saved with save-config", loadConfig},
    {"alarms", "FROM TO",
     "list the alarms that began between two dates of the loaded\ndatabase (YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS, "
     "device wall clock)",
     [](Arguments& args, const Session&) { return incidents(args, &Api::alarms); }},
    {"events", "FROM TO", "list the events between two dates",
     [](Arguments& args, const Session&) { return incidents(args, &Api::events); }},
    {"parameters", "FROM TO", "list the parameter changes between two dates",
     [](Arguments& args, const Session&) { return incidents(args, &Api::parameters); }},
    {"config-at", "DATE [TYPE]", "print the configuration in force at a date, built for a\nproduct type (default 2)",
     configAt},
    {"report", "",
     "the loaded database as a clinician reads it: configuration,\nrecording period, the last 30 days and the last week",
     report},
    {"recording", "", "print the recording period of the loaded database", recording},
    {"select", "FROM TO",
     "select the evaluated period (an end at 00:00:00 counts\nevery record, one at 12:00:00 those of firmware 1.5.2 on)",
     select},
    {"value", "ID [P [O [T]]]",
     "print statistic value ID for program P (0 all), compliance\noption O and threshold T", value},
    {"usage-days", "T [P]", "list the selected days with T minutes of SpO2 samples", usageDays},
    {"therapies", "", "list the therapy periods of the recording", therapies},
    {"best", "DAYS MINUTES [O]",
     "print the window of DAYS days with the most days of at\nleast MINUTES minutes of use", best},
    {"statistic-config", "[TYPE]", "print the configuration at the end of the selection", statisticConfig},
};

void usage(std::ostream& out)
{
    constexpr std::size_t column = 26;
    out << "usage: wyst-host [--lib PATH] [--verbose] COMMAND [ARGS] [COMMAND [ARGS] ...]\n"
           "\n"
           "Loads the library, creates one handle and runs the commands in order.\n"
           "Exit status: 0 done, 1 a command failed (the library refused it, say), 2 the\n"
           "command line cannot be read. A failed command prints one line and no answer.\n"
           "The commands from alarms on read the loaded database; value (but of ids 114 and\n"
           "115), usage-days, therapies, best and statistic-config read the selection made\n"
           "since the last load too.\n"
           "\n"
           "commands:\n";
    for (const Command& command : commands) {
        std::string head = std::string("  ") + command.name + (*command.arguments != '\0' ? " " : "") +
                           command.arguments;
        head.resize(std::max(column, head.size() + 1), ' ');
        std::string help = command.help;
        for (std::size_t at = help.find('\n'); at != std::string::npos; at = help.find('\n', at + column + 1)) {
            help.insert(at + 1, column, ' ');
        }
        out << head << help << '\n';
    }
    out << "\n"
           "options:\n"
           "  --lib PATH              library to load (default: the one built beside this program)\n"
           "  --verbose               print the library's log lines (prefixed [log])\n"
           "  --help                  show this text\n";
}

const Command* findCommand(const std::string& name)
{
    for (const Command& command : commands) {
        if (name == command.name) {
            return &command;
        }
    }
    return nullptr;
}

void printLogLine(const char* line)
{
    hear(line);
    if (verbose) {
        std::cout << "[log] " << line << std::endl;
    }
}

int badUsageLine(const std::string& what)
{
    std::cerr << "wyst-host: " << what << "\n(wyst-host --help lists the commands and their arguments)\n";
    return badUsage;
}

// Reads the whole command line into steps, then runs them in order until one
// fails.
int run(int argc, char** argv)
{
    std::string libraryPath = WYST_DEFAULT_LIBRARY;
    int first = 1;
    for (; first < argc && std::strncmp(argv[first], "--", 2) == 0; ++first) {
        const std::string option = argv[first];
        if (option == "--help") {
            usage(std::cout);
            return 0;
        }
        if (option == "--verbose") {
            verbose = true;
        } else if (option == "--lib" && first + 1 < argc) {
            libraryPath = argv[++first];
        } else {
            return badUsageLine(option == "--lib" ? "--lib needs a PATH" : "unknown option " + option);
        }
    }
    std::vector<std::string> words(argv + first, argv + argc);
    if (words.empty()) {
        words.emplace_back("version");
    }

    Api api;
    if (!load(libraryPath, api)) {
        return commandFailed;
    }
    const DllHandle handle = api.createHandle();
    if (handle == nullptr) {
        std::cerr << "wyst-host: createHandle failed\n";
        return commandFailed;
    }
    Session session{api, handle, "", false, std::nullopt};

    std::vector<std::pair<std::string, Step>> steps;
    Arguments args(std::move(words));
    int status = 0;
    while (!args.empty() && status == 0) {
        const std::string name = args.take("COMMAND");
        const Command* command = findCommand(name);
        try {
            if (command == nullptr) {
                throw UsageError(name.rfind("--", 0) == 0 ? "options come before the commands: " + name
                                                            : "unknown command '" + name + "'");
            }
            steps.emplace_back(name, command->handler(args, session));
        } catch (const UsageError& error) {
            status = badUsageLine(command != nullptr ? name + ": " + error.what() : error.what());
        }
    }
    // The library's lines are heard from the first command on: reading the
    // command line asks the library about parameter ids, and a line it cannot
    // read prints only why.
    if (status == 0) {
        api.setLogger(&printLogLine);
    }
    for (std::size_t i = 0; i < steps.size() && status == 0; ++i) {
        session.command = steps[i].first;
        status = steps[i].second(session);
    }

    api.freeHandle(handle);
    api.setLogger(nullptr);
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        // Memory for an answer the library sized, or for an output line.
        std::cerr << "wyst-host: " << error.what() << '\n';
        return commandFailed;
    }
}
