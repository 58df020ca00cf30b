#pragma once

#include "Statistic/DateTime.h"
#include "Utilities/Version.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace statistic {

// The key of one stored statistic record.
struct Scope {
    std::uint32_t session = 0; // clock changes recorded before the record
    DateTime begin;
    DateTime end;
    Version version{};
    std::optional<std::uint32_t> program; // absent: the record names no program
    std::optional<std::string> mode;
};

bool operator==(const Scope& a, const Scope& b);
bool operator!=(const Scope& a, const Scope& b);

// Strict order of the records: session, begin, end, version, program, mode;
// an absent program or mode sorts before every present one.
struct ScopeOrder {
    bool operator()(const Scope& a, const Scope& b) const;
};

} // namespace statistic
