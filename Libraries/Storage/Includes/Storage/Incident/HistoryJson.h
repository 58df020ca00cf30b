#pragma once

#include "Storage/Incident/IncidentProvider.h"
#include "Utilities/JsonWriter.h"

namespace Storage::Incident {

// The answers of the history lists, written straight from the provider's rows
// onto the writer: {"alarms":[...]}, {"events":[...]} and {"parameters":[...]},
// one object per incident of the window in key order, its keys in ascending
// order, times as wall-clock texts "YYYY-MM-DDTHH:MM:SS".
void writeAlarmList(IncidentProvider& provider, const TickWindow& window, utils::JsonWriter& writer);
void writeEventList(IncidentProvider& provider, const TickWindow& window, utils::JsonWriter& writer);
void writeParameterList(IncidentProvider& provider, const TickWindow& window, utils::JsonWriter& writer);

// One element of each list. An alarm has "acks" only with acknowledgements,
// "end" and "reset" only when it has them; a change has "program" only for a
// program parameter.
void writeAlarm(utils::JsonWriter& writer, const ListedAlarm& alarm);
void writeEvent(utils::JsonWriter& writer, const ListedEvent& event);
void writeParameter(utils::JsonWriter& writer, const ListedParameter& change);

} // namespace Storage::Incident
