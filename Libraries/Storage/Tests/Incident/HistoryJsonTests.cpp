// The list elements written from rows are byte for byte the JSON library's
// text of the same element built as a tree.
#include "Storage/Incident/HistoryJson.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace Storage::Incident;
using json = nlohmann::json;
using std::chrono::nanoseconds;

constexpr std::int64_t maxNs = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t minNs = std::numeric_limits<std::int64_t>::min();

// Builds a time point from raw nanosecond counts. The offset defaults to 0, so the wall-clock time
// equals the ticks.
rtc::TimePoint at(std::int64_t ticks, std::int64_t offset = 0)
{
    return rtc::TimePoint(TickCount(nanoseconds(ticks)), nanoseconds(offset));
}

// The time text through the date library's streams, the wall-clock time held
// at the nearest end of the 64-bit range.
std::string streamedText(const rtc::TimePoint& point)
{
    return rtc::toString<std::chrono::seconds>(point.saturatedTimestamp(), "%FT%T");
}

json alarmTree(const ListedAlarm& alarm)
{
    // nlohmann::json keeps object keys sorted by default, so the expected text lists keys
    // alphabetically. acks, end and reset appear only when present, so the writer must omit them
    // the same way.
    json object = json::object();
    if (!alarm.acks.empty()) {
        json acks = json::array();
        for (const rtc::TimePoint& ack : alarm.acks) {
            acks.push_back(streamedText(ack));
        }
        object["acks"] = acks;
    }
    object["begin"] = streamedText(alarm.begin);
    object["code"] = alarm.properties.code;
    if (alarm.end) {
        object["end"] = streamedText(*alarm.end);
    }
    object["id"] = alarm.properties.id();
    object["name"] = alarm.properties.name;
    object["program"] = alarm.program;
    if (alarm.reset) {
        object["reset"] = streamedText(*alarm.reset);
    }
    return object;
}

json eventTree(const ListedEvent& event)
{
    return json{{"code", event.properties.code},
                {"datetime", streamedText(event.timepoint)},
                {"id", event.properties.id()},
                {"name", event.properties.name},
                {"state", to_string(event.state)},
                {"timepoint", event.timepoint.ticks().time_since_epoch().count()}};
}

json parameterTree(const ListedParameter& change)
{
    json object{{"datetime", streamedText(change.timepoint)},
                {"id", change.properties.id()},
                {"name", change.properties.name},
                {"timepoint", change.timepoint.ticks().time_since_epoch().count()}};
    if (change.program) {
        object["program"] = *change.program;
    }
    return object;
}

// The names cover empty text, JSON escapes, control bytes, an embedded NUL, DEL and multi-byte
// UTF-8 sequences. The NUL is appended on its own because a string literal would end there.
// Escaping must match the library's byte for byte.
const std::vector<std::string> awkwardNames{"",
                                            "Apnea",
                                            "quote \" backslash \\ slash /",
                                            std::string("controls \x01\x1f\b\f\n\r\t nul ") + '\0' + " end",
                                            "\x7f",
                                            "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
                                            "  two blanks\nand a break"};

// These times include ticks at both ends of the 64-bit range and offsets that push the wall-clock
// time past those ends, so streamedText's clamping is exercised in both directions.
const std::vector<rtc::TimePoint> extremeTimes{at(0),           at(-1),          at(-1500000000), at(maxNs),
                                               at(minNs),       at(maxNs, 1),    at(minNs, -1),   at(1, maxNs),
                                               at(maxNs, minNs), at(1614830000000000000LL, 999999999)};

// The element and the list around it at indents -1, 0, 1 and 3.
template <typename Listed, typename Write, typename Tree>
void expectSameText(const std::vector<Listed>& rows, Write write, Tree tree)
{
    // Indent -1 is the compact form; 0, 1 and 3 test line breaks and spacing. Strict error
    // handling makes dump throw on invalid UTF-8 instead of replacing it.
    for (const int indent : {-1, 0, 1, 3}) {
        utils::ChunkedText text;
        utils::JsonWriter writer(text, indent);
        json expected = json::array();
        writer.beginArray();
        for (const Listed& row : rows) {
            write(writer, row);
            expected.push_back(tree(row));
        }
        writer.endArray();
        ASSERT_EQ(text.str(), expected.dump(indent, ' ', false, json::error_handler_t::strict)) << indent;
    }
}

TEST(HistoryJson, AlarmsAsTheJsonLibraryWritesThem)
{
    std::vector<alarmsystem::AlarmProperties> properties;
    for (const std::string& name : awkwardNames) {
        properties.emplace_back(name, std::numeric_limits<std::uint16_t>::max(), alarmsystem::AlarmGroup{0},
                                alarmsystem::AlarmPriority{0}, false, false);
    }
    // A default-constructed properties entry adds the defaults' name and code to the cases.
    properties.emplace_back();
    const std::vector<rtc::TimePoint> noAcks;
    std::vector<ListedAlarm> rows;
    std::size_t time = 0;
    // next cycles through extremeTimes, so begin, end and reset take differing times across rows.
    const auto next = [&time] { return extremeTimes[time++ % extremeTimes.size()]; };
    for (std::size_t i = 0; i < properties.size(); ++i) {
        // Even rows use the largest program number and odd rows their index. Each property is
        // listed twice: once with every time set and all extreme times as acks, once with no acks,
        // end or reset and program 0.
        const std::uint32_t program = i % 2 == 0 ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(i);
        rows.push_back(ListedAlarm{properties[i], properties[i].id(), program, next(), extremeTimes, next(), next()});
        rows.push_back(ListedAlarm{properties[i], properties[i].id(), 0, next(), noAcks, std::nullopt, std::nullopt});
    }
    expectSameText(rows, writeAlarm, alarmTree);
}

TEST(HistoryJson, EventsAndParameterChangesAsTheJsonLibraryWritesThem)
{
    std::vector<eventsystem::EventProperties> eventProperties;
    std::vector<ParameterProperties> parameterProperties;
    for (const std::string& name : awkwardNames) {
        eventProperties.emplace_back(name, std::numeric_limits<std::int32_t>::min(), false, true, std::nullopt, false);
        parameterProperties.push_back(ParameterProperties{name});
    }
    eventProperties.emplace_back();
    std::vector<ListedEvent> events;
    std::vector<ListedParameter> changes;
    for (std::size_t i = 0; i < extremeTimes.size(); ++i) {
        // The state cycles through three values by index. The program is absent for every third
        // change and otherwise alternates between 4294967295 and 1.
        const auto state = static_cast<EventState>(i % 3);
        const auto& event = eventProperties[i % eventProperties.size()];
        events.push_back(ListedEvent{event, event.id(), extremeTimes[i], state});
        const std::optional<std::uint32_t> program =
            i % 3 == 0 ? std::nullopt : std::optional<std::uint32_t>(i % 2 == 0 ? 4294967295u : 1u);
        const auto& parameter = parameterProperties[i % parameterProperties.size()];
        changes.push_back(ListedParameter{parameter, parameter.id(), program, extremeTimes[i]});
    }
    expectSameText(events, writeEvent, eventTree);
    expectSameText(changes, writeParameter, parameterTree);
}

} // namespace
