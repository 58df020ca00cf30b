/*
 * Builds an event's properties and gives it a name-hash id, the same way alarms get theirs, plus
 * equality over every field.
 */
#include "Alarm/EventProperties.h"

#include "Utilities/Hash.h"

namespace eventsystem {

EventProperties::EventProperties(std::string_view name_, std::int32_t code_, bool flagA_, bool flagB_,
                                 std::optional<std::int64_t> number_, bool flagC_)
    : name(name_), code(code_), flagA(flagA_), flagB(flagB_), number(number_), flagC(flagC_)
{
}

std::uint32_t EventProperties::id() const
{
    return utils::fnv1a_32(name.c_str(), static_cast<unsigned int>(name.size()));
}

bool operator==(const EventProperties& a, const EventProperties& b)
{
    // number is compared as a std::optional, so empty equals empty and empty differs from a set
    // value such as 0.
    return a.name == b.name && a.code == b.code && a.flagA == b.flagA && a.flagB == b.flagB &&
           a.number == b.number && a.flagC == b.flagC;
}

} // namespace eventsystem
