// history_alarms, history_events and history_parameters on generated device
// databases, called through the loaded library as a host calls them, each
// beside its floor in the same run: plain SQLite that reads the rows of the
// window's key range with one join per list, bounded by `pk BETWEEN`, and
// writes the same JSON by hand, with the clock changes and the active
// program's changes read once. Both run in turn in every iteration, so the
// ratio holds under a changing machine load.
//   <List>/<incidents>/0  one call into a buffer of the answer's size
//   <List>/<incidents>/1  the host's pair: a one-byte probe for the size, then the fill
// The counters give the floor's fastest time, the ratio (the median of the
// iterations' ratios), the library's allocations per call or pair, the
// growth of resident memory over the timed calls (rss_growth_MB) and over
// those after the first (rss_later_MB), and the time of the load's first
// call, which checks the whole list before the timing; OneDay gives a
// one-day window in the middle of the history.
#include "AllocationCounter.h"
#include "SqlTestSupport.h"
#include "StorageTestSupport/DeviceSchema.h"
#include "WystHost.h"

#include "Alarm/Catalogue.h"
#include "Time/TimeText.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace {

// Ticks are nanoseconds, and the generator puts incident i at tick i * minute, so a key and a
// minute are the same step.
constexpr long long minute = 60000000000LL;
// 1440 minutes: OneDay's window duration.
constexpr long long day = 1440 * minute;

// 32-bit FNV-1a over the name's bytes including the terminating zero, each byte sign-extended from
// signed char. The generator and Floor both derive parameter ids with it, so changing it changes
// the ids in every image and in every answer check.
std::uint32_t storedId(const std::string& name)
{
    std::uint32_t h = 2166136261u;
    for (size_t i = 0; i <= name.size(); ++i) {
        h = (h ^ static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(name.c_str()[i])))) *
            16777619u;
    }
    return h;
}

// Stored parameter names the generated changes use, besides ActiveProgram.
const std::vector<std::string> parameterNames{"AlarmLimitApnea", "Cpap",     "Epap",        "EpapMax",    "Frequency",
                                              "HoseSystem",      "InspRamp", "Ipap",        "IpapMaxVtc", "PatientType",
                                              "Pinsp",           "Ps",       "ProgramName", "RateVtc",    "TargetVolume",
                                              "TherapyMode",     "Ti",       "TiMax",       "TiMin",      "VtcEnabled"};

// Maps k = 0..n-1 to the given ids, so the generator's SQL can pick an id by pk modulo n. For
// example, with three ids, pk 7 takes the id at k = 1.
std::string idTable(const char* table, const std::vector<std::uint32_t>& ids)
{
    std::string text = std::string("CREATE TEMP TABLE ") + table + " (k INTEGER PRIMARY KEY, id INTEGER);\n";
    for (size_t k = 0; k < ids.size(); ++k) {
        text += std::string("INSERT INTO ") + table + " VALUES (" + std::to_string(k) + ", " + std::to_string(ids[k]) + ");\n";
    }
    return text;
}

// One incident a minute: every hundredth a day change, the others alarms,
// events and parameter changes in turn; about one in a hundred hidden. Alarms
// of every catalogue entry, most ended, a quarter acknowledged and an eighth
// reset; events of every catalogue entry in all three states; changes of
// twenty parameters in all four programs and device-wide, every fiftieth the
// active program. A clock change every ten thousand incidents.
std::vector<unsigned char> generatedHistory(long long incidents)
{
    std::vector<std::uint32_t> alarmIds;
    for (const auto& entry : zelvo::alarmsystem::alarm::specification) {
        alarmIds.push_back(entry.first);
    }
    std::vector<std::uint32_t> eventIds;
    for (const auto& entry : zelvo::eventsystem::event::specification) {
        eventIds.push_back(entry.first);
    }
    std::vector<std::uint32_t> parameterIds;
    for (const std::string& name : parameterNames) {
        parameterIds.push_back(storedId(name));
    }
    // Upper bound of the recursive counter, and of the clock-change count n / 10000.
    const std::string n = std::to_string(incidents);
    // Worked case: incident 300 is a day change (type 8), 301 an event, 302 a parameter change and
    // 303 an alarm, ended 5 s after it begins. Alarms with pk % 4 == 0 get a confirmation at +1 s,
    // and those with pk % 8 == 0 get a second one at +6 s, which lands after their +5 s end.
    return sqltest::imageFrom(storagetest::deviceSchema + storagetest::incidentSchema + idTable("alarm_ids", alarmIds) +
                              idTable("event_ids", eventIds) + idTable("parameter_ids", parameterIds) + R"(
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < )" + n + R"()
    INSERT INTO incidents SELECT i, i * 60000000000,
        CASE WHEN i % 100 = 0 THEN 8 WHEN i % 3 = 0 THEN 1 WHEN i % 3 = 1 THEN 2 ELSE 4 END,
        CASE WHEN i % 97 = 5 THEN 0 ELSE 1 END FROM n;
    INSERT INTO alarms SELECT pk, (SELECT id FROM alarm_ids WHERE k = pk % )" + std::to_string(alarmIds.size()) + R"(),
        CASE WHEN pk % 5 = 0 THEN NULL ELSE timestamp + 5000000000 END FROM incidents WHERE type = 1;
    INSERT INTO confirmations SELECT pk, timestamp + 1000000000 FROM incidents WHERE type = 1 AND pk % 4 = 0;
    INSERT INTO confirmations SELECT pk, timestamp + 6000000000 FROM incidents WHERE type = 1 AND pk % 8 = 0;
    INSERT INTO events SELECT pk, (SELECT id FROM event_ids WHERE k = pk % )" + std::to_string(eventIds.size()) + R"(),
        pk % 3 FROM incidents WHERE type = 2;
    INSERT INTO parameters SELECT pk,
        CASE WHEN pk % 50 = 1 THEN 1900749427 ELSE (SELECT id FROM parameter_ids WHERE k = pk % 20) END,
        CASE WHEN pk % 50 = 1 THEN pk % 4 + 1 ELSE pk % 7 END,
        CASE WHEN pk % 50 = 1 OR pk % 3 = 0 THEN NULL ELSE pk % 4 + 1 END
        FROM incidents WHERE type = 4;
    WITH RECURSIVE c(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM c WHERE k < )" + n + R"( / 10000)
    INSERT INTO timestampOffsets SELECT k * 10000 * 60000000000, 1600000000000000000 + k * 1000000000 FROM c;
)");
}

// --- the floor --------------------------------------------------------------

enum class ListKind { alarms, events, parameters };

// A length of -1 reads the text up to its terminator. The caller finalizes the statement.
sqlite3_stmt* prepare(sqlite3* db, const char* text)
{
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, text, -1, &statement, nullptr);
    return statement;
}

// A catalogue entry: the stored id, the code written to JSON (0 for parameters) and the name.
struct Named {
    std::uint32_t id;
    long long code;
    std::string name;
};

// Comparator for lower_bound against a bare id, so find's tables must be ascending by id.
bool byId(const Named& a, std::uint32_t id)
{
    return a.id < id;
}

// Plain SQLite over the same image and JSON written by hand, compact.
class Floor {
public:
    // SQLite frees the deserialized buffer itself under FREEONCLOSE, so the image is copied into
    // sqlite3_malloc64 memory and the caller's vector stays untouched.
    explicit Floor(const std::vector<unsigned char>& image)
    {
        sqlite3_open(":memory:", &db_);
        auto* copy = static_cast<unsigned char*>(sqlite3_malloc64(image.size()));
        std::memcpy(copy, image.data(), image.size());
        sqlite3_deserialize(db_, "main", copy, static_cast<sqlite3_int64>(image.size()),
                            static_cast<sqlite3_int64>(image.size()),
                            SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_READONLY);
        for (const auto& entry : zelvo::alarmsystem::alarm::specification) {
            alarms_.push_back({entry.first, entry.second.get().code, entry.second.get().name});
        }
        for (const auto& entry : zelvo::eventsystem::event::specification) {
            events_.push_back({entry.first, entry.second.get().code, entry.second.get().name});
        }
        for (const std::string& name : parameterNames) {
            parameters_.push_back({storedId(name), 0, name});
        }
        // Added so changes() can name the active program's stored changes.
        parameters_.push_back({storedId("ActiveProgram"), 0, "ActiveProgram"});
        // find binary-searches this table, so it must be sorted.
        std::sort(parameters_.begin(), parameters_.end(), [](const Named& a, const Named& b) { return a.id < b.id; });
        readClock();
        // The device-wide changes of that id, in key order, become parallel tick and value
        // vectors. alarms() looks up the program in force at each alarm's begin in them.
        sqlite3_stmt* active = prepare(db_, "SELECT incidents.timestamp, parameters.value FROM incidents JOIN parameters"
                                            " ON incidents.pk = parameters.incident_fk WHERE parameters.id = 1900749427"
                                            " AND parameters.program IS NULL ORDER BY incidents.pk");
        while (sqlite3_step(active) == SQLITE_ROW) {
            programTicks_.push_back(sqlite3_column_int64(active, 0));
            programs_.push_back(sqlite3_column_int64(active, 1));
        }
        sqlite3_finalize(active);
    }
    // Closing also frees the deserialized copy.
    ~Floor() { sqlite3_close(db_); }
    // A copy would close the same connection twice.
    Floor(const Floor&) = delete;
    Floor& operator=(const Floor&) = delete;

    // Writes the answer into the buffer as the caller-buffer convention does
    // and returns its size with the terminating zero.
    size_t answer(ListKind kind, long long from, long long last, char* buffer, size_t size)
    {
        // The text keeps its memory from call to call: no allocation at all.
        text_.clear();
        // The generator's keys count minutes: the window's key range.
        firstKey_ = from / minute + (from % minute != 0 ? 1 : 0);
        // The window maps to keys by taking the ceiling of from and the floor of last. For
        // example, from = 90 s gives key 2 and last = 150 s gives key 2. Rows are still filtered
        // by tick afterwards.
        lastKey_ = last / minute;
        switch (kind) {
        case ListKind::alarms:
            alarms(from, last);
            break;
        case ListKind::events:
            events(from, last);
            break;
        case ListKind::parameters:
            changes(from, last);
            break;
        }
        // The answer is copied only when the buffer holds the text and its terminator. The zero
        // fill makes the whole buffer comparable byte by byte with the export's. A one-byte probe
        // is left untouched.
        if (size > text_.size()) {
            std::memcpy(buffer, text_.data(), text_.size());
            std::memset(buffer + text_.size(), 0, size - text_.size());
        }
        // The needed size is returned whether or not anything was written, as the probe relies on.
        return text_.size() + 1;
    }

private:
    // Parallel vectors, ascending by tick, so time() can binary-search them.
    void readClock()
    {
        changeTicks_.clear();
        changeOffsets_.clear();
        sqlite3_stmt* statement = prepare(db_, "SELECT timestamp, offset FROM timestampOffsets ORDER BY timestamp");
        while (sqlite3_step(statement) == SQLITE_ROW) {
            changeTicks_.push_back(sqlite3_column_int64(statement, 0));
            changeOffsets_.push_back(sqlite3_column_int64(statement, 1));
        }
        sqlite3_finalize(statement);
    }

    // The offset of the latest clock change at or before ticks applies, and 0 applies before the
    // first change. A tick equal to a change's tick already takes that change's offset, since
    // upper_bound finds the first change strictly after it.
    void time(long long ticks)
    {
        const auto after = std::upper_bound(changeTicks_.begin(), changeTicks_.end(), ticks);
        const long long offset =
            after == changeTicks_.begin() ? 0 : changeOffsets_[static_cast<size_t>(after - changeTicks_.begin()) - 1];
        // The text is framed by quotes. It is appended at its full length, timeTextLength plus the
        // two quotes.
        char text[rtc::timeTextLength + 2] = {'"'};
        rtc::writeTimeText(rtc::Timestamp(std::chrono::nanoseconds(ticks + offset)), text + 1);
        text[rtc::timeTextLength + 1] = '"';
        text_.append(text, sizeof text);
    }

    // 24 characters hold any long long's decimal form, sign included.
    void number(long long value)
    {
        char digits[24];
        text_.append(digits, static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits));
    }

    void name(const std::string& value)
    {
        text_ += '"';
        text_ += value;
        text_ += '"';
    }

    // Returns null when the id is not in the table.
    const Named* find(const std::vector<Named>& table, std::uint32_t id)
    {
        const auto found = std::lower_bound(table.begin(), table.end(), id, byId);
        return found != table.end() && found->id == id ? &*found : nullptr;
    }

    // Binds ?1 and ?2 to the key range that answer() set. The caller finalizes the statement.
    sqlite3_stmt* bounded(const char* text)
    {
        sqlite3_stmt* statement = prepare(db_, text);
        sqlite3_bind_int64(statement, 1, firstKey_);
        sqlite3_bind_int64(statement, 2, lastKey_);
        return statement;
    }

    // The LEFT JOIN yields one row per confirmation, or a single row with NULL when there is none.
    // Ordering by pk, then by confirmation time, keeps each alarm's rows together and its
    // confirmations ascending.
    void alarms(long long from, long long last)
    {
        const std::vector<long long>& programTicks = programTicks_;
        const std::vector<long long>& programs = programs_;
        // Stands in for ids outside the catalogue: code 0 and the name Undefined.
        static const Named undefined{0, 0, "Undefined"};
        sqlite3_stmt* statement = bounded(
            "SELECT incidents.pk, incidents.timestamp, alarms.id, alarms.end, confirmations.timestamp FROM incidents"
            " JOIN alarms ON alarms.incident_fk = incidents.pk LEFT JOIN confirmations"
            " ON confirmations.incident_fk = incidents.pk WHERE incidents.pk BETWEEN ?1 AND ?2"
            " AND incidents.type = 1 AND incidents.visibility = 1 ORDER BY incidents.pk, confirmations.timestamp");
        text_ += "{\"alarms\":[";
        bool first = true;
        // rc holds a look-ahead row. The inner loop consumes an alarm's rows until the pk changes,
        // leaving the next alarm's first row already stepped.
        int rc = sqlite3_step(statement);
        std::vector<long long> confirmations;
        while (rc == SQLITE_ROW) {
            const long long pk = sqlite3_column_int64(statement, 0);
            const long long begin = sqlite3_column_int64(statement, 1);
            const auto id = static_cast<std::uint32_t>(sqlite3_column_int64(statement, 2));
            // The type is checked first because a NULL column reads as 0.
            const bool ended = sqlite3_column_type(statement, 3) != SQLITE_NULL;
            const long long end = sqlite3_column_int64(statement, 3);
            confirmations.clear();
            do {
                if (sqlite3_column_type(statement, 4) != SQLITE_NULL) {
                    confirmations.push_back(sqlite3_column_int64(statement, 4));
                }
                rc = sqlite3_step(statement);
            } while (rc == SQLITE_ROW && sqlite3_column_int64(statement, 0) == pk);
            // Skipping happens only after the group is consumed, so the look-ahead stays aligned.
            if (begin < from || begin > last) {
                continue;
            }
            // The program is the latest device-wide ActiveProgram value at or before begin, or 0
            // before any change.
            const auto at = std::upper_bound(programTicks.begin(), programTicks.end(), begin);
            const long long program = at == programTicks.begin() ? 0 : programs[static_cast<size_t>(at - programTicks.begin()) - 1];
            const Named* alarm = find(alarms_, id);
            const Named& properties = alarm != nullptr ? *alarm : undefined;
            text_ += first ? "{" : ",{";
            first = false;
            size_t acks = 0;
            // Confirmations before the end (all of them if the alarm is open) are acks, and any
            // later one means a reset. With the +1 s and +6 s confirmations and an end at +5 s,
            // that gives one ack and a reset at +6 s. An open alarm lists both as acks.
            while (acks < confirmations.size() && (!ended || confirmations[acks] < end)) {
                text_ += acks == 0 ? "\"acks\":[" : ",";
                time(confirmations[acks++]);
            }
            // Members are written in alphabetical order and compact, because runList requires the
            // export's bytes exactly.
            text_ += acks == 0 ? "\"begin\":" : "],\"begin\":";
            time(begin);
            text_ += ",\"code\":";
            number(properties.code);
            if (ended) {
                text_ += ",\"end\":";
                time(end);
            }
            text_ += ",\"id\":";
            // An unknown id is reported as the hashed id of Undefined, not as the stored one.
            number(alarm != nullptr ? id : storedId("Undefined"));
            text_ += ",\"name\":";
            name(properties.name);
            text_ += ",\"program\":";
            number(program);
            // The reset is the last confirmation, and is present only if some confirmation was not
            // an ack.
            if (acks < confirmations.size()) {
                text_ += ",\"reset\":";
                time(confirmations.back());
            }
            text_ += '}';
        }
        sqlite3_finalize(statement);
        text_ += "]}";
    }

    // One object per row of the window; writeRow writes the members after "{".
    template <typename WriteRow>
    void singleRows(const char* root, const char* select, long long from, long long last, WriteRow writeRow)
    {
        // root opens the object and the array, and the closing "]}" ends both, so an empty window
        // still yields a complete document.
        sqlite3_stmt* statement = bounded(select);
        text_ += root;
        bool first = true;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const long long ticks = sqlite3_column_int64(statement, 0);
            // The key range only narrows the rows; this tick test decides membership.
            if (ticks >= from && ticks <= last) {
                text_ += first ? "{" : ",{";
                first = false;
                writeRow(statement, ticks);
                text_ += '}';
            }
        }
        sqlite3_finalize(statement);
        text_ += "]}";
    }

    void events(long long from, long long last)
    {
        // Indexed by events.state. The generator stores pk % 3, so all three strings occur, and
        // they must match the library's spelling byte for byte.
        static const char* const states[] = {"\"Start\"", "\"End\"", "\"Occured\""};
        singleRows("{\"events\":[",
                   "SELECT incidents.timestamp, events.id, events.state FROM incidents JOIN events"
                   " ON events.incident_fk = incidents.pk WHERE incidents.pk BETWEEN ?1 AND ?2"
                   " AND incidents.type = 2 AND incidents.visibility = 1 ORDER BY incidents.pk",
                   from, last, [this](sqlite3_stmt* statement, long long ticks) {
                       const auto id = static_cast<std::uint32_t>(sqlite3_column_int64(statement, 1));
                       // Not null-checked: every event id in the generated image comes from the
                       // catalogue.
                       const Named* event = find(events_, id);
                       text_ += "\"code\":";
                       number(event->code);
                       text_ += ",\"datetime\":";
                       time(ticks);
                       text_ += ",\"id\":";
                       number(id);
                       text_ += ",\"name\":";
                       name(event->name);
                       text_ += ",\"state\":";
                       text_ += states[sqlite3_column_int(statement, 2)];
                       text_ += ",\"timepoint\":";
                       number(ticks);
                   });
    }

    // The program member is left out for device-wide changes (program NULL). The generator writes
    // those for pk % 3 == 0 and for every fiftieth change.
    void changes(long long from, long long last)
    {
        singleRows("{\"parameters\":[",
                   "SELECT incidents.timestamp, parameters.id, parameters.program FROM incidents JOIN parameters"
                   " ON parameters.incident_fk = incidents.pk WHERE incidents.pk BETWEEN ?1 AND ?2"
                   " AND incidents.type = 4 AND incidents.visibility = 1 ORDER BY incidents.pk",
                   from, last, [this](sqlite3_stmt* statement, long long ticks) {
                       const auto id = static_cast<std::uint32_t>(sqlite3_column_int64(statement, 1));
                       text_ += "\"datetime\":";
                       time(ticks);
                       text_ += ",\"id\":";
                       number(id);
                       text_ += ",\"name\":";
                       // Not null-checked, so every parameter id in the image must be in
                       // parameters_.
                       name(find(parameters_, id)->name);
                       if (sqlite3_column_type(statement, 2) != SQLITE_NULL) {
                           text_ += ",\"program\":";
                           number(sqlite3_column_int64(statement, 2));
                       }
                       text_ += ",\"timepoint\":";
                       number(ticks);
                   });
    }

    // Owned, and closed by the destructor.
    sqlite3* db_ = nullptr;
    std::vector<Named> alarms_;
    std::vector<Named> events_;
    std::vector<Named> parameters_;
    // Clock changes, ascending: tick and offset at the same index.
    std::vector<long long> changeTicks_;
    std::vector<long long> changeOffsets_;
    // Device-wide active-program changes: tick and program value at the same index.
    std::vector<long long> programTicks_;
    std::vector<long long> programs_;
    // The window's key range, set by answer() before bounded() binds it.
    long long firstKey_ = 0;
    long long lastKey_ = 0;
    // Reused across calls, so once its capacity suffices a call allocates nothing.
    std::string text_;
};

// --- the runs ---------------------------------------------------------------

using ListExport = size_t(DllHandle, int64_t, int64_t, char*, size_t);

// The parameters case leaves the switch, so every path returns a function.
ListExport* exportOf(ListKind kind)
{
    switch (kind) {
    case ListKind::alarms:
        return WYST_EXPORT(history_alarms);
    case ListKind::events:
        return WYST_EXPORT(history_events);
    case ListKind::parameters:
        break;
    }
    return WYST_EXPORT(history_parameters);
}

// Images are generated once per incident count and kept for the whole process. map nodes do not
// move, so the returned reference stays valid.
const std::vector<unsigned char>& image(long long incidents)
{
    static std::map<long long, std::vector<unsigned char>> images;
    // operator[] inserts an empty vector, and an empty entry means not generated yet.
    auto& found = images[incidents];
    if (found.empty()) {
        found = generatedHistory(incidents);
    }
    return found;
}

using Clock = std::chrono::steady_clock;

// Resident memory of the process in bytes; 0 where /proc is not there.
double residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    double pages = 0;
    double resident = 0;
    if (!(statm >> pages >> resident)) {
        return 0;
    }
    // Assumes 4096-byte pages; the second statm field counts resident pages.
    return resident * 4096;
}

double seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

// Runs the export (one call, or the probe and the fill) and the floor in turn.
void runList(benchmark::State& state, ListKind kind, long long from, long long duration)
{
    // range(0) is the incident count, and range(1) is nonzero for the probe-then-fill pair.
    const long long incidents = state.range(0);
    const bool pair = state.range(1) != 0;
    const auto& bytes = image(incidents);
    ListExport* list = exportOf(kind);
    DllHandle handle = WYST_EXPORT(createHandle)();
    // Compact output, so the export's bytes can equal the floor's text.
    WYST_EXPORT(set_option)(handle, "json.indent", "-1");
    if (!WYST_EXPORT(loadDb)(handle, bytes.data(), bytes.size())) {
        state.SkipWithError("loadDb failed");
        return;
    }
    Floor floor(bytes);
    // from plus duration, saturated: from 0 with everything gives the maximum instead of
    // overflowing.
    const long long last = std::min(from, std::numeric_limits<long long>::max() - duration) + duration;
    char probe[1];
    // The load's first call checks the whole list.
    const auto firstStart = Clock::now();
    // The export takes from and a duration, while the floor takes from and the inclusive last
    // tick.
    const size_t needed = list(handle, from, duration, probe, sizeof probe);
    const double firstCall = seconds(Clock::now() - firstStart);
    // Both buffers have exactly the needed size, so each holds the full answer and its terminator.
    std::vector<char> answer(needed);
    std::vector<char> floorAnswer(needed);
    // The benchmark runs only if the fill returns the probe's size and the floor returns the same
    // size and identical bytes.
    if (needed == 0 || list(handle, from, duration, answer.data(), answer.size()) != needed ||
        floor.answer(kind, from, last, floorAnswer.data(), floorAnswer.size()) != needed ||
        answer != floorAnswer) {
        state.SkipWithError("the floor does not write the export's answer");
        WYST_EXPORT(freeHandle)(handle);
        return;
    }

    // Each iteration runs both back to back, so their ratio sees one machine
    // load: the median of those ratios is the figure.
    std::vector<double> ratios;
    double fastestFloor = std::numeric_limits<double>::max();
    std::size_t allocations = 0;
    const double residentBefore = residentBytes();
    double residentAfterFirst = residentBefore;
    for (auto _ : state) {
        // Only the export's calls are counted, since the floor's allocations come after middle.
        const std::size_t allocationsBefore = benchsupport::allocationCount();
        const auto start = Clock::now();
        if (pair) {
            benchmark::DoNotOptimize(list(handle, from, duration, probe, sizeof probe));
        }
        benchmark::DoNotOptimize(list(handle, from, duration, answer.data(), answer.size()));
        const auto middle = Clock::now();
        allocations += benchsupport::allocationCount() - allocationsBefore;
        benchmark::DoNotOptimize(floor.answer(kind, from, last, floorAnswer.data(), floorAnswer.size()));
        const auto end = Clock::now();
        // Manual time reports the export alone (with the probe in pair mode); the floor is timed
        // separately.
        state.SetIterationTime(seconds(middle - start));
        fastestFloor = std::min(fastestFloor, seconds(end - middle));
        ratios.push_back(seconds(middle - start) / seconds(end - middle));
        // Resident memory sampled after the first iteration separates the first call's growth from
        // the later calls'.
        if (ratios.size() == 1) {
            residentAfterFirst = residentBytes();
        }
    }
    // Picks the upper median: with 8 iterations it is the fifth-smallest ratio, at index 4.
    std::nth_element(ratios.begin(), ratios.begin() + static_cast<std::ptrdiff_t>(ratios.size() / 2), ratios.end());
    state.counters["floor_ms"] = fastestFloor * 1000;
    state.counters["first_ms"] = firstCall * 1000;
    state.counters["ratio"] = ratios[ratios.size() / 2];
    // kAvgIterations divides by the iteration count, giving allocations per call or per pair.
    state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
    state.counters["bytes"] = static_cast<double>(needed);
    const double residentAfter = residentBytes();
    state.counters["rss_growth_MB"] = (residentAfter - residentBefore) / 1e6;
    state.counters["rss_later_MB"] = (residentAfter - residentAfterFirst) / 1e6;
    WYST_EXPORT(freeHandle)(handle);
}

constexpr long long everything = std::numeric_limits<long long>::max();

void HistoryAlarms(benchmark::State& state)
{
    runList(state, ListKind::alarms, 0, everything);
}

void HistoryEvents(benchmark::State& state)
{
    runList(state, ListKind::events, 0, everything);
}

void HistoryParameters(benchmark::State& state)
{
    runList(state, ListKind::parameters, 0, everything);
}

// One day in the middle of the history.
template <ListKind kind>
void OneDay(benchmark::State& state)
{
    // Starts at the middle incident's minute: 100000 incidents give keys 50000 to 51440, the day's
    // window inclusive.
    runList(state, kind, state.range(0) / 2 * minute, day);
}

// Four runs per list: 10000 and 100000 incidents, each without and with the probe.
void sizes(benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgNames({"incidents", "pair"});
    for (const long long incidents : {10000LL, 100000LL}) {
        for (const long long pair : {0LL, 1LL}) {
            benchmark->Args({incidents, pair});
        }
    }
    benchmark->UseManualTime()->Unit(benchmark::kMillisecond);
}

// Whole lists of a long history, called again and again.
void longWhole(benchmark::internal::Benchmark* benchmark)
{
    // One million incidents with a fixed 8 iterations, since each whole list is long.
    benchmark->ArgNames({"incidents", "pair"})->Args({1000000, 0})->Args({1000000, 1})->Iterations(8);
    benchmark->UseManualTime()->Unit(benchmark::kMillisecond);
}

// One day of a history ten times longer than the other.
void days(benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgNames({"incidents", "pair"});
    for (const long long incidents : {100000LL, 1000000LL}) {
        benchmark->Args({incidents, 0})->Args({incidents, 1});
    }
    benchmark->UseManualTime()->Unit(benchmark::kMicrosecond);
}

// The first history_config of a load reads every parameter's history: the
// library's bytes at its peak and those it keeps afterwards (the histories
// and the lists' state), by the allocation probe.
void HistoryConfigFirstCall(benchmark::State& state)
{
    // A fixed 64 KiB buffer and a discarded return: only the time and the memory are measured.
    const auto& bytes = image(state.range(0));
    std::vector<char> answer(1 << 16);
    double peak = 0;
    double kept = 0;
    double first = 0;
    for (auto _ : state) {
        DllHandle handle = WYST_EXPORT(createHandle)();
        if (!WYST_EXPORT(loadDb)(handle, bytes.data(), bytes.size())) {
            state.SkipWithError("loadDb failed");
            return;
        }
        // Taken after loadDb, with the peak reset, so both figures count history_config alone.
        const std::size_t before = testsupport::liveBytes();
        testsupport::resetPeakLiveBytes();
        const auto start = Clock::now();
        benchmark::DoNotOptimize(WYST_EXPORT(history_config)(handle, -1, 2, answer.data(), answer.size()));
        first = seconds(Clock::now() - start);
        peak = static_cast<double>(testsupport::peakLiveBytes() - before);
        kept = static_cast<double>(testsupport::liveBytes() - before);
        WYST_EXPORT(freeHandle)(handle);
    }
    state.counters["first_ms"] = first * 1000;
    state.counters["peak_MB"] = peak / 1e6;
    state.counters["kept_MB"] = kept / 1e6;
    // Guards against division by zero when nothing is kept.
    state.counters["peak_per_kept"] = kept > 0 ? peak / kept : 0;
}

// What a handle still holds after it showed the three whole lists of a large
// image (probe and fill, as hosts call) and then loaded a small one, beyond
// what a fresh handle with the small image holds.
void HandleAfterReload(benchmark::State& state)
{
    const auto& large = image(state.range(0));
    // The 1000-incident image is the small reload, cached like the others.
    const auto& small = image(1000);
    double extra = 0;
    double afterLists = 0;
    for (auto _ : state) {
        const std::size_t before = testsupport::liveBytes();
        DllHandle fresh = WYST_EXPORT(createHandle)();
        WYST_EXPORT(loadDb)(fresh, small.data(), small.size());
        // Baseline: what a fresh handle with the small image holds.
        const std::size_t freshBytes = testsupport::liveBytes() - before;
        WYST_EXPORT(freeHandle)(fresh);

        const std::size_t start = testsupport::liveBytes();
        DllHandle handle = WYST_EXPORT(createHandle)();
        WYST_EXPORT(loadDb)(handle, large.data(), large.size());
        const std::size_t loaded = testsupport::liveBytes();
        for (const ListKind kind : {ListKind::alarms, ListKind::events, ListKind::parameters}) {
            char probe[1];
            // Probe, then fill into a buffer of that size, as hosts do.
            const size_t needed = exportOf(kind)(handle, 0, everything, probe, sizeof probe);
            std::vector<char> answer(needed);
            benchmark::DoNotOptimize(exportOf(kind)(handle, 0, everything, answer.data(), answer.size()));
        }
        afterLists = static_cast<double>(testsupport::liveBytes() - loaded);
        WYST_EXPORT(loadDb)(handle, small.data(), small.size());
        // What the reused handle holds beyond the fresh baseline: everything since start, minus
        // freshBytes.
        extra = static_cast<double>(testsupport::liveBytes() - start) - static_cast<double>(freshBytes);
        WYST_EXPORT(freeHandle)(handle);
    }
    state.counters["kept_after_lists_MB"] = afterLists / 1e6;
    state.counters["extra_after_reload_MB"] = extra / 1e6;
}

// What createHandle takes: a fresh handle's live bytes, its configuration
// most of them.
void FreshHandle(benchmark::State& state)
{
    double bytes = 0;
    for (auto _ : state) {
        const std::size_t before = testsupport::liveBytes();
        DllHandle handle = WYST_EXPORT(createHandle)();
        // Only the last iteration's figure is reported.
        bytes = static_cast<double>(testsupport::liveBytes() - before);
        WYST_EXPORT(freeHandle)(handle);
    }
    state.counters["bytes"] = bytes;
}

BENCHMARK(FreshHandle)->Unit(benchmark::kMicrosecond);

// One iteration each, since these runs measure memory rather than time.
BENCHMARK(HandleAfterReload)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK(HistoryConfigFirstCall)->Arg(100000)->Arg(1000000)->Iterations(2)->Unit(benchmark::kMillisecond);

BENCHMARK(HistoryAlarms)->Apply(sizes);
BENCHMARK(HistoryEvents)->Apply(sizes);
BENCHMARK(HistoryParameters)->Apply(sizes);
BENCHMARK(HistoryAlarms)->Apply(longWhole);
BENCHMARK(HistoryEvents)->Apply(longWhole);
BENCHMARK(HistoryParameters)->Apply(longWhole);

// Each list's one-day window at 100000 and at one million incidents, without and with the probe.
BENCHMARK_TEMPLATE(OneDay, ListKind::alarms)->Apply(days);
BENCHMARK_TEMPLATE(OneDay, ListKind::events)->Apply(days);
BENCHMARK_TEMPLATE(OneDay, ListKind::parameters)->Apply(days);

} // namespace
