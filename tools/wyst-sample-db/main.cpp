// Writes the database of one simulated device, for trying the library and
// its example host on realistic data.

#include "SampleDevice/SampleDevice.h"

#include <chrono>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

void usage(std::ostream& out)
{
    out << "usage: wyst-sample-db [--days N] [--seed S] [--start YYYY-MM-DD] [--summary FILE] DATABASE\n"
           "Simulates one device over N days (default 365) and writes its database to DATABASE,\n"
           "replacing the file. The same seed (default 1) gives the same database. --summary\n"
           "also writes what the simulation recorded as JSON.\n";
}

bool number(const std::string& text, unsigned long& value)
{
    // Nine digits at most keeps std::stoul from overflowing: 999999999 fits in any unsigned long,
    // while a ten-digit text such as 4294967296 is refused here. Signs, spaces and empty text are
    // refused too.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9) {
        return false;
    }
    value = std::stoul(text);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    sample::Options options;
    std::string database;
    std::string summaryPath;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // The value-taking options read argv[i + 1] only when this holds; a trailing option with
        // no value falls through to the final branch.
        const bool hasValue = i + 1 < argc;
        unsigned long value = 0;
        if (argument == "--help" || argument == "-h") {
            usage(std::cout);
            return 0;
        } else if (argument == "--days" && hasValue && number(argv[i + 1], value) && value > 0 && value <= 36500) {
            // Days must be 1 to 36500. A value that fails any check makes the whole condition
            // false, so the option ends at the final branch as an unexpected argument with exit
            // code 2.
            options.days = static_cast<unsigned>(value);
            ++i;
        } else if (argument == "--seed" && hasValue && number(argv[i + 1], value)) {
            // Up to 999999999 by number(), which fits in 32 bits.
            options.seed = static_cast<std::uint32_t>(value);
            ++i;
        } else if (argument == "--start" && hasValue) {
            // The next argument is consumed even when it proves not to be a date.
            std::istringstream in(argv[++i]);
            int year = 0;
            unsigned month = 0;
            unsigned day = 0;
            char dash1 = 0;
            char dash2 = 0;
            in >> year >> dash1 >> month >> dash2 >> day;
            // Built before the checks; ok() catches impossible dates such as month 13 or day 31 of
            // a 30-day month, and the year must lie in 1971–2200.
            const date::year_month_day start{date::year{year}, date::month{month}, date::day{day}};
            if (in.fail() || dash1 != '-' || dash2 != '-' || !start.ok() || year < 1971 || year > 2200) {
                std::cerr << "wyst-sample-db: --start needs a date YYYY-MM-DD\n";
                return 2;
            }
            options.start = start;
        } else if (argument == "--summary" && hasValue) {
            summaryPath = argv[++i];
        } else if (!argument.empty() && argument[0] != '-' && database.empty()) {
            database = argument;
        } else {
            std::cerr << "wyst-sample-db: unexpected argument '" << argument << "'\n";
            usage(std::cerr);
            return 2;
        }
    }
    // Usage errors exit with 2, failures while generating or writing with 1.
    if (database.empty()) {
        usage(std::cerr);
        return 2;
    }
    try {
        // The timing covers only generate(), not the summary writing.
        const auto started = std::chrono::steady_clock::now();
        const sample::Summary summary = sample::generate(database, options);
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        if (!summaryPath.empty()) {
            // Binary: LF line ends on Windows too, so a summary compares
            // byte for byte with the Linux build's.
            std::ofstream out(summaryPath, std::ios::binary);
            out << sample::toJson(summary).dump(2) << '\n';
            // A file that failed to open leaves the stream failed too, so this one check covers
            // both opening and writing.
            if (!out) {
                std::cerr << "wyst-sample-db: cannot write " << summaryPath << '\n';
                return 1;
            }
        }
        // Printed only after the summary succeeded; a failed summary write exits 1 after the
        // database has already been written.
        std::cout << "wrote " << database << ": " << summary.days.size() << " days, " << summary.daysWithTherapy()
                  << " with therapy, " << summary.alarms << " alarms, " << summary.events << " events, "
                  << summary.parameterChanges << " parameter changes (" << elapsed.count() << " ms)\n";
    } catch (const std::exception& error) {
        std::cerr << "wyst-sample-db: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
