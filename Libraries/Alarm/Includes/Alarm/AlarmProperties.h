#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace alarmsystem {

// Urgency of an alarm; a larger value is more urgent.
class AlarmPriority {
public:
    enum class Level : std::int32_t { Low = 0, Medium = 1000, High = 2000 };

    constexpr AlarmPriority() = default;
    explicit constexpr AlarmPriority(int value) : value_(value) {}

    constexpr int value() const { return value_; }
    // A negative value belongs to no level: FATAL line, answered as Low.
    Level level() const;

    friend constexpr bool operator==(AlarmPriority a, AlarmPriority b) { return a.value_ == b.value_; }
    friend constexpr bool operator!=(AlarmPriority a, AlarmPriority b) { return a.value_ != b.value_; }
    friend constexpr bool operator<(AlarmPriority a, AlarmPriority b) { return a.value_ < b.value_; }
    friend constexpr bool operator<=(AlarmPriority a, AlarmPriority b) { return a.value_ <= b.value_; }
    friend constexpr bool operator>(AlarmPriority a, AlarmPriority b) { return a.value_ > b.value_; }
    friend constexpr bool operator>=(AlarmPriority a, AlarmPriority b) { return a.value_ >= b.value_; }

private:
    int value_ = 0;
};

// "2505 (high)"
std::ostream& operator<<(std::ostream& stream, const AlarmPriority& priority);

// Alarm groups are plain numbers; the catalogue uses 0 to 8.
enum class AlarmGroup : std::uint32_t {};

// One alarm of the device: the database records it by id(), the hash of its name.
class AlarmProperties {
public:
    AlarmProperties() = default;
    AlarmProperties(std::string_view name, std::uint16_t code, AlarmGroup group, AlarmPriority priority, bool flagA,
                    bool flagB);

    std::uint32_t id() const;

    // flagB takes no part.
    friend bool operator==(const AlarmProperties& a, const AlarmProperties& b);
    friend bool operator!=(const AlarmProperties& a, const AlarmProperties& b) { return !(a == b); }

    // Highest priority first; equal priorities are equivalent.
    struct DescendingPriorityComparator {
        bool operator()(const AlarmProperties& a, const AlarmProperties& b) const { return a.priority > b.priority; }
    };

    std::string name{"Undefined"};
    std::uint16_t code = 0;
    AlarmGroup group{0};
    AlarmPriority priority{0};
    bool flagA = false;
    bool flagB = false;
};

} // namespace alarmsystem
