#pragma once

#include "Statistic/DateTime.h"
#include "Statistic/Evaluation.h"
#include "Statistic/Scope.h"
#include "Utilities/JsonWriter.h"
#include "Utilities/Version.h"

#include <nlohmann/json.hpp>

#include <vector>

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

// The same texts written token by token, without a document object of the
// JSON library (whose values allocate in their destructors, which ends the
// process where memory has run out). Each answer checks its instants when it
// is made, with the std::ios_base::failure to_json throws for the first one
// beyond the calendar's years, so that writing meets only the writer's own
// failures.

// Writes the text of an instant; the failure of to_json, before anything is
// written.
void writeDateTime(utils::JsonWriter& writer, const DateTime& value);

// An array of the instants' texts, in their order.
class DateTimesJson {
public:
    explicit DateTimesJson(std::vector<DateTime> instants);
    void write(utils::JsonWriter& writer) const;

private:
    std::vector<DateTime> instants_;
};

// An array of {"begin": text, "duration": seconds, "program": number}, one
// per therapy, in their order.
class TherapyPeriodsJson {
public:
    explicit TherapyPeriodsJson(std::vector<TherapyPeriod> periods);
    void write(utils::JsonWriter& writer) const;

private:
    std::vector<TherapyPeriod> periods_;
};

} // namespace statistic
