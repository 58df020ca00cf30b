#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

namespace Storage::Incident {

// Kinds of incident; one bit each so that they combine into IncidentTypes.
// The value is what column incidents.type holds.
enum class IncidentType : std::int16_t {
    Alarm = 1,
    Event = 2,
    Parameter = 4,
    // Marker row that opens a new calendar day in the incident list.
    DayChange = 8,
};

// Column incidents.visibility; queries return visible rows only.
enum class Visibility : std::int16_t { Hidden = 0, Visible = 1 };

// Column events.state.
enum class EventState : std::int16_t { Start = 0, End = 1, Occurred = 2 };

// A set of incident types as a 16-bit mask. Bits that name no type are kept.
class IncidentTypes {
public:
    IncidentTypes(const IncidentType& type);
    IncidentTypes(const unsigned short& mask);

    bool isEmpty() const { return mask == 0; }
    bool includes(const IncidentType& type) const;
    IncidentTypes& operator|=(const IncidentType& type);
    // The members ordered by their signed value, so a set bit 15 comes first.
    std::set<IncidentType> get() const;

    friend bool operator==(const IncidentTypes& a, const IncidentTypes& b) { return a.mask == b.mask; }
    friend bool operator!=(const IncidentTypes& a, const IncidentTypes& b) { return a.mask != b.mask; }
    friend IncidentTypes operator|(const IncidentTypes& a, const IncidentTypes& b);

private:
    std::uint16_t mask;
};

IncidentTypes operator|(const IncidentTypes& a, const IncidentType& b);
IncidentTypes operator|(const IncidentType& a, const IncidentTypes& b);
IncidentTypes operator|(const IncidentType& a, const IncidentType& b);

// Texts for log lines and JSON answers. A value outside the enumeration
// writes a FATAL line and reads "unknown".
std::string to_string(const IncidentType& type);
std::string to_string(EventState state);
// The same texts without a copy: a log line quotes them without memory.
std::string_view incidentTypeText(const IncidentType& type);
std::string_view eventStateText(EventState state);
// "alarm, event and parameter"; empty for an empty set.
std::string to_string(const IncidentTypes& types);

// A parameter whose changes the history records, named as the device stores
// it ("ActiveProgram", upper-case first letter).
struct ParameterProperties {
    std::string name;

    // The hash of the name and its terminating zero: the value of parameters.id.
    std::uint32_t id() const;
};

} // namespace Storage::Incident
