/*
 * IncidentTypes keeps a set of incident types as a 16-bit mask with one bit per type, and the
 * union operators combine types and sets by OR-ing those masks. get() turns the mask back into a
 * std::set of types. The text functions give readable names for single types, event states and
 * whole sets, and ParameterProperties::id derives a parameter's numeric id from its name.
 */
#include "Storage/Incident/IncidentTypes.h"

#include "Utilities/Hash.h"
#include "Utilities/Logger.h"

#include <cstddef>

namespace Storage::Incident {

namespace {

const char* const unknownText = "unknown";

std::uint16_t bits(const IncidentType& type)
{
    return static_cast<std::uint16_t>(type);
}

} // namespace

IncidentTypes::IncidentTypes(const IncidentType& type) : mask(bits(type)) {}

IncidentTypes::IncidentTypes(const unsigned short& mask_) : mask(mask_) {}

bool IncidentTypes::includes(const IncidentType& type) const
{
    return (mask & bits(type)) != 0;
}

IncidentTypes& IncidentTypes::operator|=(const IncidentType& type)
{
    mask = static_cast<std::uint16_t>(mask | bits(type));
    return *this;
}

std::set<IncidentType> IncidentTypes::get() const
{
    std::set<IncidentType> members;
    // Each of the 16 bits is tested and each set bit is turned back into the type with that value,
    // so members come out in ascending value order, the order to_string uses.
    for (unsigned bit = 0; bit < 16; ++bit) {
        const auto value = static_cast<std::uint16_t>(1u << bit);
        if ((mask & value) != 0) {
            members.insert(static_cast<IncidentType>(static_cast<std::int16_t>(value)));
        }
    }
    return members;
}

IncidentTypes operator|(const IncidentTypes& a, const IncidentTypes& b)
{
    return IncidentTypes(static_cast<unsigned short>(a.mask | b.mask));
}

IncidentTypes operator|(const IncidentTypes& a, const IncidentType& b)
{
    return a | IncidentTypes(b);
}

IncidentTypes operator|(const IncidentType& a, const IncidentTypes& b)
{
    return IncidentTypes(a) | b;
}

IncidentTypes operator|(const IncidentType& a, const IncidentType& b)
{
    return IncidentTypes(a) | IncidentTypes(b);
}

std::string to_string(const IncidentType& type)
{
    return std::string(incidentTypeText(type));
}

std::string_view incidentTypeText(const IncidentType& type)
{
    switch (type) {
    case IncidentType::Alarm:
        return "alarm";
    case IncidentType::Event:
        return "event";
    case IncidentType::Parameter:
        return "parameter";
    case IncidentType::DayChange:
        return "day change";
    }
    // A value outside the four cases is logged at fatal level and, if logging returns, yields
    // "unknown".
    LOG_FATAL << "Unhandled incident type " << static_cast<int>(type);
    return unknownText;
}

std::string to_string(EventState state)
{
    return std::string(eventStateText(state));
}

std::string_view eventStateText(EventState state)
{
    switch (state) {
    case EventState::Start:
        return "Start";
    case EventState::End:
        return "End";
    case EventState::Occurred:
        // The device's own spelling; hosts match on it.
        return "Occured";
    }
    LOG_FATAL << "Unhandled event state " << static_cast<int>(state);
    return unknownText;
}

std::string to_string(const IncidentTypes& types)
{
    const std::set<IncidentType> members = types.get();
    std::string text;
    // following counts the members still to be written: for three members it goes 2, 1, 0, giving
    // "alarm, event and parameter"; two give "alarm and event", one gives just its name, and an
    // empty set gives "".
    std::size_t following = members.size();
    for (const IncidentType& member : members) {
        text += to_string(member);
        --following;
        if (following >= 2) {
            text += ", ";
        } else if (following == 1) {
            text += " and ";
        }
    }
    return text;
}

std::uint32_t ParameterProperties::id() const
{
    // The id is the 32-bit FNV-1a hash of the name's bytes, so equal names always give equal ids
    // without any table of names.
    return utils::fnv1a_32(name.c_str(), static_cast<unsigned int>(name.size()));
}

} // namespace Storage::Incident
