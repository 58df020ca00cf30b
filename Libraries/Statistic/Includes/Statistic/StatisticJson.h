#pragma once

#include "Statistic/DateTime.h"
#include "Statistic/Scope.h"
#include "Utilities/Version.h"

#include <nlohmann/json.hpp>

// JSON forms of the statistic values, found by the JSON library through
// argument-dependent lookup. Date-times are "%FT%T" texts without zone;
// versions have theirs beside Version.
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

} // namespace statistic
