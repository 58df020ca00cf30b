/*
 * Unit-tests the property types on their own, without the catalogue. It covers priority levels and
 * their text form, including the fatal log for a negative value, priority ordering, default-built
 * and hashed ids, which fields take part in equality, the latching() truth table, and sorting with
 * the two comparators. LogCapture records log lines so the test can count them.
 */
#include "Alarm/AlarmProperties.h"
#include "Alarm/EventProperties.h"
#include "TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

using alarmsystem::AlarmGroup;
using alarmsystem::AlarmPriority;
using alarmsystem::AlarmProperties;
using eventsystem::EventProperties;
using Level = AlarmPriority::Level;

// Renders a priority through operator<<, so the test checks the exact text.
std::string text(const AlarmPriority& priority)
{
    std::ostringstream stream;
    stream << priority;
    return stream.str();
}

TEST(AlarmPriority, LevelsAndTextForm)
{
    struct Case {
        int value;
        Level level;
        const char* text;
    };
    // The cases sit on both sides of each boundary: 999 and 1000, 1999 and 2000.
    const Case cases[] = {
        {0, Level::Low, "0 (low)"},           {999, Level::Low, "999 (low)"},
        {1000, Level::Medium, "1000 (medium)"}, {1999, Level::Medium, "1999 (medium)"},
        {2000, Level::High, "2000 (high)"},     {2505, Level::High, "2505 (high)"},
        {2992, Level::High, "2992 (high)"},
    };
    // The capture has to exist before any level() call, because it collects the lines logged from
    // here on.
    testsupport::LogCapture capture;
    for (const Case& c : cases) {
        EXPECT_EQ(AlarmPriority(c.value).level(), c.level) << c.value;
        EXPECT_EQ(text(AlarmPriority(c.value)), c.text);
    }
    // No non-negative value logs anything.
    EXPECT_TRUE(capture.all().empty());

    // -1 still returns Low, and it logs exactly one FATAL line naming the value.
    EXPECT_EQ(AlarmPriority(-1).level(), Level::Low);
    ASSERT_EQ(capture.all().size(), 1u);
    EXPECT_TRUE(capture.contains("FATAL", "Invalid priority value -1"));
}

TEST(AlarmPriority, ComparesValuesAsSignedNumbers)
{
    const AlarmPriority low(-5);
    const AlarmPriority high(7);
    // value_ is a signed int, so -5 orders below 7.
    EXPECT_TRUE(low < high && low <= high && high > low && high >= low && low != high);
    EXPECT_TRUE(AlarmPriority(7) == high && high <= AlarmPriority(7) && high >= AlarmPriority(7));
    EXPECT_FALSE(high < AlarmPriority(7));
}

TEST(AlarmProperties, DefaultsAndIds)
{
    const AlarmProperties alarm;
    EXPECT_EQ(alarm.name, "Undefined");
    EXPECT_EQ(alarm.code, 0u);
    EXPECT_EQ(alarm.group, AlarmGroup{0});
    EXPECT_EQ(alarm.priority, AlarmPriority(0));
    EXPECT_FALSE(alarm.flagA || alarm.flagB);
    // The default name "Undefined" hashes to a fixed id.
    EXPECT_EQ(alarm.id(), 0x60b3ed59u);

    const EventProperties event;
    EXPECT_EQ(event.name, "");
    EXPECT_EQ(event.code, -1);
    EXPECT_FALSE(event.flagA);
    EXPECT_TRUE(event.flagB);
    EXPECT_FALSE(event.number.has_value());
    EXPECT_FALSE(event.flagC);
    EXPECT_EQ(event.id(), 0x050c5d1fu);
    EXPECT_TRUE(event.latching());

    // CatalogueTests looks up this same id to find Apnea.
    EXPECT_EQ(AlarmProperties("Apnea", 458, AlarmGroup{0}, AlarmPriority(2505), false, false).id(), 0x9a17cbb0u);
    EXPECT_EQ(EventProperties("ClockChanged", 53, false, false, std::nullopt, false).id(), 0xce3e2059u);
    // Bytes above 127 are hashed as negative characters.
    const std::string high("\xe4", 1);
    // The reference value applies FNV-1a arithmetic, offset basis and prime, to 0xe4 taken as an
    // unsigned byte, and the id must differ from it.
    EXPECT_NE(EventProperties(high, 0, false, false, std::nullopt, false).id(),
              ((0x811c9dc5u ^ 0xe4u) * 16777619u ^ 0u) * 16777619u);
}

TEST(AlarmProperties, EqualityIgnoresOnlyFlagB)
{
    const AlarmProperties base("Apnea", 458, AlarmGroup{0}, AlarmPriority(2505), false, false);
    // Each entry changes exactly one field of base, including a trailing space in the name.
    const std::vector<AlarmProperties> differing = {
        {"Apnea ", 458, AlarmGroup{0}, AlarmPriority(2505), false, false},
        {"Apnea", 459, AlarmGroup{0}, AlarmPriority(2505), false, false},
        {"Apnea", 458, AlarmGroup{1}, AlarmPriority(2505), false, false},
        {"Apnea", 458, AlarmGroup{0}, AlarmPriority(2506), false, false},
        {"Apnea", 458, AlarmGroup{0}, AlarmPriority(2505), true, false},
    };
    for (const AlarmProperties& other : differing) {
        EXPECT_NE(base, other) << other.name << " " << other.code;
        EXPECT_FALSE(base == other);
    }
    // Only flagB differs from base, and the two still compare equal.
    EXPECT_EQ(base, AlarmProperties("Apnea", 458, AlarmGroup{0}, AlarmPriority(2505), false, true));
    // A name with an embedded zero byte is compared in full.
    EXPECT_NE(AlarmProperties(std::string_view("A\0b", 3), 1, AlarmGroup{0}, AlarmPriority(1), false, false),
              AlarmProperties(std::string_view("A\0c", 3), 1, AlarmGroup{0}, AlarmPriority(1), false, false));
}

TEST(EventProperties, EqualityCoversEveryField)
{
    const EventProperties base("FilterChangeRequired", 301, true, true, std::nullopt, false);
    // Each entry changes one field of base, and the entry with number 0 checks that a set value
    // differs from an empty one.
    const std::vector<EventProperties> differing = {
        {"FilterChangeRequire", 301, true, true, std::nullopt, false},
        {"FilterChangeRequired", 302, true, true, std::nullopt, false},
        {"FilterChangeRequired", 301, false, true, std::nullopt, false},
        {"FilterChangeRequired", 301, true, false, std::nullopt, false},
        {"FilterChangeRequired", 301, true, true, 0, false},
        {"FilterChangeRequired", 301, true, true, std::nullopt, true},
    };
    for (const EventProperties& other : differing) {
        EXPECT_NE(base, other);
    }
    EXPECT_EQ(base, EventProperties("FilterChangeRequired", 301, true, true, std::nullopt, false));
    EXPECT_EQ(EventProperties("x", 1, true, true, 86400, false), EventProperties("x", 1, true, true, 86400, false));
    EXPECT_NE(EventProperties("x", 1, true, true, 86400, false), EventProperties("x", 1, true, true, 86401, false));
}

TEST(EventProperties, Latching)
{
    struct Case {
        bool flagA, flagB, flagC, latching;
    };
    // For example, {true, true, false} does not latch because flagA is set without flagC, while
    // {false, true, false} latches through flagB alone.
    const Case cases[] = {
        {false, false, false, false}, {true, false, true, false}, {false, false, true, false},
        {false, true, false, true},   {false, true, true, true},  {true, true, false, false},
        {true, true, true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EventProperties("e", 0, c.flagA, c.flagB, std::nullopt, c.flagC).latching(), c.latching)
            << c.flagA << c.flagB << c.flagC;
    }
}

TEST(Comparators, OrderHighestFirstAndKeepEqualsEquivalent)
{
    std::vector<AlarmProperties> alarms = {
        {"a", 1, AlarmGroup{0}, AlarmPriority(100), false, false},
        {"b", 2, AlarmGroup{0}, AlarmPriority(2992), false, false},
        {"c", 3, AlarmGroup{0}, AlarmPriority(1000), false, false},
        {"d", 4, AlarmGroup{0}, AlarmPriority(1000), false, false},
    };
    const AlarmProperties::DescendingPriorityComparator byPriority;
    // Neither of two equal priorities orders before the other, so the comparator treats them as
    // equivalent.
    EXPECT_FALSE(byPriority(alarms[2], alarms[3]));
    EXPECT_FALSE(byPriority(alarms[3], alarms[2]));
    // stable_sort keeps c before d, and a, at priority 100, goes last, which gives "bcda".
    std::stable_sort(alarms.begin(), alarms.end(), byPriority);
    std::string order;
    for (const auto& alarm : alarms) {
        order += alarm.name;
    }
    EXPECT_EQ(order, "bcda");

    std::vector<EventProperties> events = {
        {"a", -1, false, true, std::nullopt, false},
        {"b", 992, false, true, std::nullopt, false},
        {"c", 0, false, true, std::nullopt, false},
    };
    // The three codes are distinct, so plain sort gives a fixed result, with -1 ordered last.
    std::sort(events.begin(), events.end(), EventProperties::DescendingCodeComparator{});
    EXPECT_EQ(events[0].code, 992);
    EXPECT_EQ(events[2].code, -1);
}

} // namespace
