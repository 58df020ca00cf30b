/*
 * Defines how an alarm priority maps to a level and prints, and how an alarm's id and equality are
 * computed. level() splits the signed value at 1000 and 2000, and operator<< prints the value
 * followed by that level's word. id() hashes the name, which is how the catalogue maps key their
 * entries.
 */
#include "Alarm/AlarmProperties.h"

#include "Utilities/Hash.h"
#include "Utilities/Logger.h"

namespace alarmsystem {

AlarmPriority::Level AlarmPriority::level() const
{
    // Tested from the top, so 2505 gives High, 1999 gives Medium and 999 gives Low.
    if (value_ >= 2000) {
        return Level::High;
    }
    if (value_ >= 1000) {
        return Level::Medium;
    }
    // Values at or above 1000 have already returned, so only 0 to 999 and negative values reach
    // here, and both return Low.
    if (value_ < 0) {
        LOG_FATAL << "Invalid priority value " << value_;
    }
    return Level::Low;
}

std::ostream& operator<<(std::ostream& stream, const AlarmPriority& priority)
{
    stream << priority.value();
    switch (priority.level()) {
    case AlarmPriority::Level::High:
        return stream << " (high)";
    case AlarmPriority::Level::Medium:
        return stream << " (medium)";
    case AlarmPriority::Level::Low:
        break;
    }
    return stream << " (low)";
}

AlarmProperties::AlarmProperties(std::string_view name_, std::uint16_t code_, AlarmGroup group_,
                                 AlarmPriority priority_, bool flagA_, bool flagB_)
    : name(name_), code(code_), group(group_), priority(priority_), flagA(flagA_), flagB(flagB_)
{
}

std::uint32_t AlarmProperties::id() const
{
    // The full size is passed explicitly, so the hash does not stop at an embedded zero byte.
    return utils::fnv1a_32(name.c_str(), static_cast<unsigned int>(name.size()));
}

bool operator==(const AlarmProperties& a, const AlarmProperties& b)
{
    return a.name == b.name && a.code == b.code && a.group == b.group && a.priority == b.priority &&
           a.flagA == b.flagA;
}

} // namespace alarmsystem
