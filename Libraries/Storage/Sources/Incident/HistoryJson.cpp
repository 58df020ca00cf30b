/*
 * Writes the alarm, event and parameter history lists as JSON. Each write…List function emits one
 * object holding a single named array. It passes the provider's list member function a callback
 * that writes each row straight into the writer as it arrives. Within each row object the keys
 * appear in alphabetical order, and optional fields are left out when empty. All times go through
 * writeTime.
 */
#include "Storage/Incident/HistoryJson.h"

#include "Time/TimeText.h"

#include <functional>

namespace Storage::Incident {

namespace {

// A wall-clock time beyond the 64-bit range shows as the nearest end of it.
void writeTime(utils::JsonWriter& writer, const rtc::TimePoint& point)
{
    // The time text is written in place into the writer's buffer of rtc::timeTextLength
    // characters.
    rtc::writeTimeText(point.saturatedTimestamp(), writer.plainValue(rtc::timeTextLength));
}

// Pointer-to-member type shared by listAlarms, listEvents and listParameters.
template <typename Listed>
using ListFunction = void (IncidentProvider::*)(const TickWindow&, const std::function<void(const Listed&)>&);

// Produces {"name": [row, ...]}. With no rows in the window, the array is empty.
template <typename Listed>
void writeList(const char* name, ListFunction<Listed> list, void (*write)(utils::JsonWriter&, const Listed&),
               IncidentProvider& provider, const TickWindow& window, utils::JsonWriter& writer)
{
    writer.beginObject();
    writer.key(name);
    writer.beginArray();
    (provider.*list)(window, [&writer, write](const Listed& row) { write(writer, row); });
    writer.endArray();
    writer.endObject();
}

} // namespace

void writeAlarm(utils::JsonWriter& writer, const ListedAlarm& alarm)
{
    writer.beginObject();
    // The acks key is omitted when there are no acknowledgements, rather than written as an empty
    // array.
    if (!alarm.acks.empty()) {
        writer.key("acks");
        writer.beginArray();
        for (const rtc::TimePoint& ack : alarm.acks) {
            writeTime(writer, ack);
        }
        writer.endArray();
    }
    writer.key("begin");
    writeTime(writer, alarm.begin);
    writer.key("code");
    writer.value(alarm.properties.code);
    // end is absent while the alarm is active; reset likewise appears only when set.
    if (alarm.end) {
        writer.key("end");
        writeTime(writer, *alarm.end);
    }
    writer.key("id");
    writer.value(alarm.id);
    writer.key("name");
    writer.value(alarm.properties.name);
    writer.key("program");
    writer.value(alarm.program);
    if (alarm.reset) {
        writer.key("reset");
        writeTime(writer, *alarm.reset);
    }
    writer.endObject();
}

void writeEvent(utils::JsonWriter& writer, const ListedEvent& event)
{
    writer.beginObject();
    writer.key("code");
    writer.value(event.properties.code);
    writer.key("datetime");
    writeTime(writer, event.timepoint);
    writer.key("id");
    writer.value(event.id);
    writer.key("name");
    writer.value(event.properties.name);
    writer.key("state");
    writer.value(eventStateText(event.state));
    writer.key("timepoint");
    // timepoint carries the raw device tick count next to the formatted datetime.
    writer.value(event.timepoint.ticks().time_since_epoch().count());
    writer.endObject();
}

void writeParameter(utils::JsonWriter& writer, const ListedParameter& change)
{
    writer.beginObject();
    writer.key("datetime");
    writeTime(writer, change.timepoint);
    writer.key("id");
    writer.value(change.id);
    writer.key("name");
    writer.value(change.properties.name);
    // program is omitted when the change has none.
    if (change.program) {
        writer.key("program");
        writer.value(*change.program);
    }
    writer.key("timepoint");
    writer.value(change.timepoint.ticks().time_since_epoch().count());
    writer.endObject();
}

void writeAlarmList(IncidentProvider& provider, const TickWindow& window, utils::JsonWriter& writer)
{
    writeList<ListedAlarm>("alarms", &IncidentProvider::listAlarms, writeAlarm, provider, window, writer);
}

void writeEventList(IncidentProvider& provider, const TickWindow& window, utils::JsonWriter& writer)
{
    writeList<ListedEvent>("events", &IncidentProvider::listEvents, writeEvent, provider, window, writer);
}

void writeParameterList(IncidentProvider& provider, const TickWindow& window, utils::JsonWriter& writer)
{
    writeList<ListedParameter>("parameters", &IncidentProvider::listParameters, writeParameter, provider, window,
                               writer);
}

} // namespace Storage::Incident
