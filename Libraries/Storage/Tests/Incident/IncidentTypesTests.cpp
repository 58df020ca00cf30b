/*
 * Tests the IncidentTypes bit set and the text conversions. The tests cover the set operators, the
 * order in which members are iterated, the joined texts, FATAL logging for values without a name,
 * and the hashing of ParameterProperties ids. Alarm, event, parameter and day change are the bits
 * 1, 2, 4 and 8.
 */
#include "Storage/Incident/IncidentTypes.h"
#include "TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace Storage::Incident;

// Collects the members as ints, in the order that get() yields them.
std::vector<int> members(const IncidentTypes& types)
{
    std::vector<int> values;
    for (const IncidentType type : types.get()) {
        values.push_back(static_cast<int>(type));
    }
    return values;
}

TEST(IncidentTypes, SetOperations)
{
    const IncidentTypes three = IncidentTypes(IncidentType::Alarm) | IncidentType::Event | IncidentType::Parameter;
    EXPECT_EQ(three, IncidentTypes(7));
    EXPECT_FALSE(three.includes(IncidentType::DayChange));
    EXPECT_TRUE(three.includes(IncidentType::Parameter));
    EXPECT_TRUE(IncidentTypes(0).isEmpty());
    // A bit with no named type still makes the set non-empty.
    EXPECT_FALSE(IncidentTypes(0x8000).isEmpty());
    EXPECT_EQ(IncidentType::Alarm | IncidentType::DayChange, IncidentTypes(9));
    EXPECT_EQ(IncidentType::Event | IncidentTypes(4), IncidentTypes(6));
    EXPECT_NE(IncidentTypes(IncidentType::Event), IncidentTypes(6));

    IncidentTypes grown(IncidentType::Alarm);
    (grown |= IncidentType::Event) |= IncidentType::Event;
    EXPECT_EQ(grown, IncidentTypes(3));
}

TEST(IncidentTypes, MembersInSignedOrder)
{
    EXPECT_EQ(members(IncidentTypes(13)), (std::vector<int>{1, 4, 8}));
    // Bit 0x8000 is read as the signed 16-bit value -32768, so it comes before 1.
    EXPECT_EQ(members(IncidentTypes(0x8001)), (std::vector<int>{-32768, 1}));
    EXPECT_EQ(members(IncidentTypes(0x0030)), (std::vector<int>{16, 32}));
    EXPECT_TRUE(members(IncidentTypes(0)).empty());
}

TEST(IncidentTypes, Texts)
{
    testsupport::LogCapture capture;
    EXPECT_EQ(to_string(IncidentTypes(0)), "");
    EXPECT_EQ(to_string(IncidentTypes(1)), "alarm");
    // Names are joined with commas, and " and " goes before the last one.
    EXPECT_EQ(to_string(IncidentTypes(6)), "event and parameter");
    EXPECT_EQ(to_string(IncidentTypes(7)), "alarm, event and parameter");
    EXPECT_EQ(to_string(IncidentTypes(15)), "alarm, event, parameter and day change");
    EXPECT_EQ(to_string(EventState::Start), "Start");
    EXPECT_EQ(to_string(EventState::End), "End");
    EXPECT_EQ(to_string(EventState::Occurred), "Occured");
    // Known values convert without logging anything.
    EXPECT_TRUE(capture.all().empty());
}

TEST(IncidentTypes, UnknownValuesLogAndReadAsUnknown)
{
    testsupport::LogCapture capture;
    EXPECT_EQ(to_string(static_cast<IncidentType>(-32768)), "unknown");
    EXPECT_TRUE(capture.contains("FATAL", "Unhandled incident type -32768"));
    EXPECT_EQ(to_string(static_cast<EventState>(7)), "unknown");
    EXPECT_TRUE(capture.contains("FATAL", "Unhandled event state 7"));
    EXPECT_EQ(capture.all().size(), 2u);

    capture.clear();
    // For 0x8011 the members are -32768, 1 and 16 in signed order. Both unnamed ones read as
    // "unknown", and each is logged once, in that order.
    EXPECT_EQ(to_string(IncidentTypes(0x8011)), "unknown, alarm and unknown");
    EXPECT_EQ(capture.messages(),
              (std::vector<std::string>{"Unhandled incident type -32768", "Unhandled incident type 16"}));
}

TEST(ParameterProperties, IdHashesTheNameWithItsTerminator)
{
    EXPECT_EQ(ParameterProperties{"ActiveProgram"}.id(), 1900749427u);
    EXPECT_EQ(ParameterProperties{""}.id(), 84696351u);
    // Bytes above 127 are taken as negative characters.
    const std::uint32_t unsignedHash = ((2166136261u ^ 0xe4u) * 16777619u) * 16777619u;
    EXPECT_NE(ParameterProperties{"\xe4"}.id(), unsignedHash);
}

} // namespace
