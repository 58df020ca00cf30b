#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace eventsystem {

// One event of the device: the database records it by id(), the hash of its name.
class EventProperties {
public:
    EventProperties() = default;
    EventProperties(std::string_view name, std::int32_t code, bool flagA, bool flagB,
                    std::optional<std::int64_t> number, bool flagC);

    std::uint32_t id() const;
    // flagB, and flagC where flagA is set.
    bool latching() const { return flagB && (!flagA || flagC); }

    friend bool operator==(const EventProperties& a, const EventProperties& b);
    friend bool operator!=(const EventProperties& a, const EventProperties& b) { return !(a == b); }

    // Highest code first.
    struct DescendingCodeComparator {
        bool operator()(const EventProperties& a, const EventProperties& b) const { return a.code > b.code; }
    };

    std::string name;
    std::int32_t code = -1;
    bool flagA = false;
    bool flagB = true;
    std::optional<std::int64_t> number;
    bool flagC = false;
};

} // namespace eventsystem
