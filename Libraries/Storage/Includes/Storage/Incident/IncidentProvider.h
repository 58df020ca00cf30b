#pragma once

#include "Alarm/AlarmProperties.h"
#include "Alarm/EventProperties.h"
#include "Storage/Incident/IncidentTypes.h"
#include "Storage/Incident/ParameterDao.h"
#include "Storage/Incident/ParameterTimeline.h"
#include "Storage/ClockChanges.h"
#include "Sql/SqlQuery.h"
#include "Time/TimePoint.h"
#include "Utilities/Kept.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace sql {
class DatabaseConnection;
}

namespace Storage {
namespace Incident {

// The closed range of tick counts a history list shows.
struct TickWindow {
    TickCount first;
    TickCount last;

    bool contains(const TickCount& ticks) const { return first <= ticks && ticks <= last; }
};

// One listed incident of a history list. The references live only during
// the call that hands the row out.
struct ListedAlarm {
    const alarmsystem::AlarmProperties& properties;
    // properties.id()
    std::uint32_t id;
    std::uint32_t program;
    rtc::TimePoint begin;
    // Acknowledgements before the end, ascending.
    const std::vector<rtc::TimePoint>& acks;
    std::optional<rtc::TimePoint> end;
    // The last acknowledgement at or after the end.
    std::optional<rtc::TimePoint> reset;
};

struct ListedEvent {
    const eventsystem::EventProperties& properties;
    std::uint32_t id;
    rtc::TimePoint timepoint;
    EventState state;
};

struct ListedParameter {
    const ParameterProperties& properties;
    std::uint32_t id;
    std::optional<std::uint32_t> program;
    rtc::TimePoint timepoint;
};

// Names one stored parameter: its id and its program (empty for a device
// parameter).
using ParameterKey = std::pair<std::uint32_t, std::optional<std::uint32_t>>;

// Read service of the incident history of one loaded image: the history
// lists of a window and the stored parameter values at a device time. Never
// writes.
//
// The image never changes, so what the provider reads from it is kept as
// utils::Kept keeps it: a list's index and every parameter's history are read
// once, a data error with them; a shortage fails only the call that met it.
class IncidentProvider {
public:
    // The clock changes of the image, which answer every time conversion.
    using ClockSource = std::function<const ClockChanges&()>;
    IncidentProvider(const std::shared_ptr<sql::DatabaseConnection>& database,
                     const std::uint32_t& activeProgramParameterId, ClockSource clock);
    ~IncidentProvider();
    IncidentProvider(const IncidentProvider&) = delete;
    IncidentProvider& operator=(const IncidentProvider&) = delete;

    // The first registration of an id wins.
    void registerAlarm(const alarmsystem::AlarmProperties& properties);
    void registerEvent(const eventsystem::EventProperties& properties);
    void registerParameter(const ParameterProperties& properties);

    // Registered properties, or the default ones for an unknown id.
    alarmsystem::AlarmProperties alarmPropertiesForId(const std::uint32_t& id) const;
    eventsystem::EventProperties eventPropertiesForId(const std::uint32_t& id) const;
    ParameterProperties parameterPropertiesForId(const std::uint32_t& id) const;

    // The value of the stored change with the highest incident key whose tick
    // is at or before `at`, for each key (the int 0 where there is none), in
    // one read transaction. The histories are read once and kept.
    std::vector<ParameterValue> parameterValues(const std::vector<ParameterKey>& keys, const TickCount& at);

    // The history lists. Each checks every visible incident of its type with
    // one statement over the incidents and their detail rows, in key order
    // (an alarm's active program too), and hands those whose tick (an
    // alarm's begin) lies in the window to `listed` in that order. The check
    // runs once and leaves an index of the list; a window reads only the
    // rows of its key range where ticks rise with the keys (the whole list
    // where not). Only the listed times are converted, so only the clock
    // changes in force at them must be readable; a list with no incident of
    // its type needs no detail table; a listed parameter change carries no
    // previous value, so its parameter's other changes are not read. An
    // alarm whose active program is stored as no integer shows program 0,
    // and each list that shows it says so in a WARN line.
    void listAlarms(const TickWindow& window, const std::function<void(const ListedAlarm&)>& listed);
    void listEvents(const TickWindow& window, const std::function<void(const ListedEvent&)>& listed);
    void listParameters(const TickWindow& window, const std::function<void(const ListedParameter&)>& listed);

    // Every visible incident of one list, checked, in key order.
    struct ListIndex {
        std::vector<long long> keys;
        std::vector<TickCount> ticks;
        // The program active at each alarm.
        std::vector<std::uint32_t> programs;
        // The positions, ascending, of the alarms whose active program is
        // stored as no integer: they show program 0.
        std::vector<std::size_t> programsNoInteger;
        // The day changes a listed incident follows, for the log line.
        std::uint32_t dayChanges = 0;
        // Whether ticks never fall as keys rise: then a window is one key range.
        bool ticksRise = true;

        // The positions [first, second) of the incidents in the window.
        std::pair<std::size_t, std::size_t> range(const TickWindow& window) const;
    };

    // Change histories of parameters, each read once: one parameter at a
    // time on first use, or every parameter in one pass over the table when
    // many are needed.
    class ParameterHistories {
    public:
        // Before readAll each history is read on its own from `parameterDao`.
        explicit ParameterHistories(ParameterDao& parameterDao) : parameterDao_(parameterDao) {}
        // Reads the rows of every stored parameter at once, each parsed as it
        // comes into its parameter's changes. A bad row fails exactly the
        // answers that need its parameter, with the lines its parse wrote,
        // when they are asked.
        void readAll(const std::shared_ptr<sql::DatabaseConnection>& source);
        // Throws the data error of the parameter's rows, each time it is asked.
        const ParameterTimeline& timeline(const ParameterKey& key);

    private:
        ParameterDao& parameterDao_;
        bool complete_ = false;
        // What readAll found of a parameter whose timeline has not been kept
        // yet: its changes, or the error of its first bad row with the lines
        // that parse wrote.
        struct Pending {
            std::vector<std::pair<TickCount, ParameterValue>> changes;
            std::optional<utils::KeptError> error;
        };
        std::map<ParameterKey, Pending> unparsed_;
        std::map<ParameterKey, utils::Kept<ParameterTimeline>> timelines_;
    };

private:
    // The list's index, read and checked on first use; throws what the check
    // threw.
    const ListIndex& listIndex(IncidentType listed);
    ListIndex readListIndex(IncidentType listed);
    // The stored active program as an alarm shows it; none for a value that
    // is no integer.
    static std::optional<std::uint32_t> activeProgramAt(const ParameterTimeline& timeline, const TickCount& ticks);
    // The frame of every list call: its lines and read transaction, the
    // list's index, and the rows of the window: `listedRow(record, ticks,
    // index, position)` for the first row of each incident in it, with its
    // position in the index, `moreRows(record)` for its further rows,
    // `rowsDone()` after its last.
    template <typename Listed, typename More, typename Done>
    void listWindow(IncidentType listed, const TickWindow& window, Listed&& listedRow, More&& moreRows,
                    Done&& rowsDone);

    // Registered properties by id, in one sorted array: the lists look one up
    // for every row.
    template <typename Properties>
    class Registry {
    public:
        using Entry = std::pair<std::uint32_t, Properties>;

        // The first registration of an id wins.
        void add(const Properties& properties)
        {
            const std::uint32_t id = properties.id();
            const auto at = std::lower_bound(entries_.begin(), entries_.end(), id, before);
            if (at == entries_.end() || at->first != id) {
                entries_.emplace(at, id, properties);
            }
        }

        // The entry of the id, or the default properties under their own id.
        const Entry& find(std::uint32_t id) const
        {
            static const Entry fallback{Properties().id(), Properties()};
            const auto at = std::lower_bound(entries_.begin(), entries_.end(), id, before);
            return at != entries_.end() && at->first == id ? *at : fallback;
        }

    private:
        static bool before(const Entry& entry, std::uint32_t id) { return entry.first < id; }

        std::vector<Entry> entries_;
    };
    using RegisteredAlarm = Registry<alarmsystem::AlarmProperties>::Entry;
    using RegisteredEvent = Registry<eventsystem::EventProperties>::Entry;
    using RegisteredParameter = Registry<ParameterProperties>::Entry;

    std::shared_ptr<sql::DatabaseConnection> database;
    std::uint32_t activeProgramParameterId;
    std::shared_ptr<ParameterDao> parameterDao;
    Registry<alarmsystem::AlarmProperties> registeredAlarms;
    Registry<eventsystem::EventProperties> registeredEvents;
    Registry<ParameterProperties> registeredParameters;
    ClockSource clock_;
    utils::Kept<ListIndex> alarmIndex_;
    utils::Kept<ListIndex> eventIndex_;
    utils::Kept<ListIndex> parameterIndex_;
    // Every parameter's history, read by the first parameterValues.
    utils::Kept<std::unique_ptr<ParameterHistories>> histories_;
};

} // namespace Incident
} // namespace Storage
