#pragma once

// The test oracle of the history lists: the history as it was read before
// the lists read it with one statement each, a page of every visible
// incident of some types, each read from its detail table and converted on
// its own. The list tests compare their answers with it.

#include "Storage/ClockChanges.h"
#include "Storage/Incident/IncidentProvider.h"
#include "Storage/Incident/IncidentTypes.h"
#include "Storage/Incident/ParameterTimeline.h"
#include "Time/TimePoint.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace sql {
class DatabaseConnection;
}

namespace incidenttest {

using Storage::Incident::ParameterValue;

struct AlarmIncident {
    alarmsystem::AlarmProperties properties;
    // The program active when the alarm began.
    std::uint32_t program = 0;
    rtc::TimePoint begin;
    // Acknowledgements before the end, ascending.
    std::vector<rtc::TimePoint> acks;
    std::optional<rtc::TimePoint> end;
    // The last acknowledgement at or after the end.
    std::optional<rtc::TimePoint> reset;
};

struct EventIncident {
    eventsystem::EventProperties properties;
    rtc::TimePoint timepoint;
    Storage::Incident::EventState state{};
};

struct ParameterIncident {
    Storage::Incident::ParameterProperties properties;
    // Program 1 to 4 of a program parameter; empty for a device parameter.
    std::optional<std::uint32_t> program;
    rtc::TimePoint timepoint;
    ParameterValue value;
    ParameterValue previousValue;
};

struct DayChangeIncident {
    rtc::TimePoint timepoint;
};

using Incidents = std::vector<std::variant<AlarmIncident, EventIncident, ParameterIncident, DayChangeIncident>>;

// The visible incidents of the types from position `offset` on, at most
// `limit` of them, with the day changes a listed incident follows, in key
// order: properties from the provider's registrations, times through
// `clock`, an alarm with the active program in force at its begin (0 where
// that is no integer), a parameter change with the value before it. Throws
// what a read or a conversion threw.
Incidents pageOf(const Storage::Incident::IncidentProvider& registrations,
                 const std::shared_ptr<sql::DatabaseConnection>& database, std::uint32_t activeProgramId,
                 const Storage::Incident::IncidentProvider::ClockSource& clock,
                 const Storage::Incident::IncidentTypes& types, std::uint32_t offset, std::uint32_t limit);

} // namespace incidenttest
