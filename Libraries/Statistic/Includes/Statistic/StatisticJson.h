#pragma once

#include "Statistic/DateTime.h"
#include "Statistic/Record.h"
#include "Statistic/Scope.h"
#include "Utilities/Version.h"

#include <nlohmann/json.hpp>

// JSON forms of the statistic values, found by the JSON library through
// argument-dependent lookup. Date-times are "%FT%T" texts without zone.
namespace statistic {

void to_json(nlohmann::json& j, const DateTime& value);
// Throws std::runtime_error "Date/time cannot be parsed from <text>"; the
// target changes only on success. Text after the seconds is not examined.
void from_json(const nlohmann::json& j, DateTime& value);

// {"begin": first, "end": second}, not reordered.
void to_json(nlohmann::json& j, const Period<DateTime>& value);
void from_json(const nlohmann::json& j, Period<DateTime>& value);

void to_json(nlohmann::json& j, const Scope& value);
// Fields are assigned one after another: a failure leaves the earlier ones.
void from_json(const nlohmann::json& j, Scope& value);

// A record has no JSON form: both leave their target as it is.
void to_json(nlohmann::json& j, const Record& value);
void from_json(const nlohmann::json& j, Record& value);

} // namespace statistic

void to_json(nlohmann::json& j, const Version& value);
// "major" required, "minor" and "patch" default to 0. Throws std::range_error
// "Version cannot be parsed from <compact JSON>" for a field beyond its width.
void from_json(const nlohmann::json& j, Version& value);
