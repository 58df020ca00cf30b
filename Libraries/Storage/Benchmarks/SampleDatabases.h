/*
 * Turns a comma-separated list of years=path pairs from an environment variable into
 * SampleDatabase entries, and reads a whole file into bytes. The benchmarks use the two together
 * to load each named image.
 */
#pragma once

// The simulator's databases that scripts/statistic-benchmarks.sh makes and
// names in WYST_SAMPLE_DATABASES as "years=path" pairs, comma-separated.

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace storagebench {

struct SampleDatabase {
    long long years;
    std::string path;
};

inline std::vector<SampleDatabase> sampleDatabases()
{
    std::vector<SampleDatabase> databases;
    // When the variable is unset, the list is empty and no databases are returned.
    const char* named = std::getenv("WYST_SAMPLE_DATABASES");
    std::istringstream list(named != nullptr ? named : "");
    std::string pair;
    // An empty element between two commas has no '=', so it throws. A trailing comma adds no
    // element.
    while (std::getline(list, pair, ',')) {
        const std::size_t equals = pair.find('=');
        if (equals == std::string::npos) {
            throw std::invalid_argument("WYST_SAMPLE_DATABASES: '" + pair + "' is not years=path");
        }
        // The pair is split at its first '=', so the path may itself contain '='. For example,
        // "5=a.db" gives years 5 and path "a.db". stoll throws if the years part is not a number.
        databases.push_back(SampleDatabase{std::stoll(pair.substr(0, equals)), pair.substr(equals + 1)});
    }
    return databases;
}

inline std::vector<unsigned char> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    // Reads in binary mode, so the bytes are not changed. An empty file gives an empty vector.
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace storagebench
