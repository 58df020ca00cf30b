// A host near the end of its memory: allocations of the C++ runtime or of
// SQLite fail inside an export call, one alone (memory comes back at once),
// every one from some allocation on until the call returns (the end of a
// 32-bit address space, where a failed allocation keeps failing until
// something is freed), or two five apart. Whatever they hit, the call
// answers right or with its neutral result and its ERROR line, nothing
// escapes it, and the same handle then answers byte for byte as a fresh
// handle does, log lines included: a shortage is never kept with the image.
#include "AllocationProbe.h"
#include "AllocationSweep.h"
#include "HistoryFixture.h"
#include "SqliteAllocationProbe.h"
#include "StatisticImage.h"
#include "HostCalls.h"
#include "TherapyDaysImage.h"
#include "WystHost.h"


#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using testsupport::FailureMode;

// Lines the library logs. The host's callback is no part of the library:
// its memory never fails, so that it holds every line the library wrote.
std::vector<std::string>& lines()
{
    static std::vector<std::string> collected;
    return collected;
}

// Where the lines of each call of the table end in lines(), marked while
// a sweep's failing call runs: the tests that count the bytes a call holds
// see no memory of theirs.
struct CallEnds {
    bool marking = false;
    std::vector<std::size_t> ends;
};
CallEnds& callEnds()
{
    static CallEnds marked;
    return marked;
}

// Addresses of handles and buffers differ from handle to handle: each is
// kept as "0x?".
void collect(const char* line)
{
    const testsupport::AllocationFailureScope host(false);
    std::string kept;
    for (const char* at = line; *at != '\0'; ++at) {
        kept += *at;
        if (at[0] == '0' && at[1] == 'x') {
            kept += "x?";
            for (at += 2; std::isxdigit(static_cast<unsigned char>(at[0])) != 0; ++at) {
            }
            --at;
        }
    }
    lines().push_back(std::move(kept));
}

#define CALL(name) WYST_CALL_EXPORT(name)

// Only the library's allocations fail: the table's calls make them
// failable while the library runs.
std::optional<testsupport::AllocationFailureScope>& libraryScope()
{
    static std::optional<testsupport::AllocationFailureScope> scope;
    return scope;
}
void enterLibrary()
{
    libraryScope().emplace(true);
}
void leaveLibrary()
{
    libraryScope().reset();
    if (callEnds().marking) {
        callEnds().ends.push_back(lines().size());
    }
}

using wysttest::History;
using wysttest::damagedImage;
using wysttest::hour;
using wysttest::second;
using wysttest::soundImage;

// --- images -----------------------------------------------------------------

unsigned pageBytes(const std::vector<unsigned char>& image, std::size_t at)
{
    return static_cast<unsigned>(image.at(at) << 8 | image.at(at + 1));
}

// A varint of a b-tree cell: its value, with `at` moved past it.
unsigned long long varint(const std::vector<unsigned char>& image, std::size_t& at)
{
    unsigned long long value = 0;
    for (int i = 0; i < 9; ++i) {
        const unsigned char byte = image.at(at++);
        if (i == 8) {
            return value << 8 | byte;
        }
        value = value << 7 | (byte & 0x7F);
        if ((byte & 0x80) == 0) {
            break;
        }
    }
    return value;
}

// Whether SQLite finds the image malformed when it reads every row of the
// table.
bool readingFails(std::vector<unsigned char> image, const char* table)
{
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_deserialize(db, "main", image.data(), static_cast<sqlite3_int64>(image.size()),
                        static_cast<sqlite3_int64>(image.size()), SQLITE_DESERIALIZE_READONLY);
    sqlite3_stmt* rows = nullptr;
    sqlite3_prepare_v2(db, (std::string("SELECT * FROM ") + table).c_str(), -1, &rows, nullptr);
    int step = SQLITE_ROW;
    while (step == SQLITE_ROW) {
        step = sqlite3_step(rows);
    }
    sqlite3_finalize(rows);
    sqlite3_close(db);
    return step == SQLITE_CORRUPT;
}

// Damage SQLite finds when it reads the row: the record header of the row
// with that rowid, on its leaf page, claims more bytes than the row holds.
std::vector<unsigned char> corruptRow(std::vector<unsigned char> image, const char* table, long long rowid)
{
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_deserialize(db, "main", image.data(), static_cast<sqlite3_int64>(image.size()),
                        static_cast<sqlite3_int64>(image.size()), SQLITE_DESERIALIZE_READONLY);
    sqlite3_stmt* leaves = nullptr;
    sqlite3_prepare_v2(db, "SELECT pageno FROM dbstat WHERE name = ? AND pagetype = 'leaf'", -1, &leaves, nullptr);
    sqlite3_bind_text(leaves, 1, table, -1, SQLITE_STATIC);
    std::vector<std::size_t> pages;
    while (sqlite3_step(leaves) == SQLITE_ROW) {
        pages.push_back(static_cast<std::size_t>(sqlite3_column_int64(leaves, 0)));
    }
    sqlite3_finalize(leaves);
    sqlite3_close(db);

    const std::size_t pageSize = pageBytes(image, 16) == 1 ? 65536 : pageBytes(image, 16);
    for (const std::size_t page : pages) {
        const std::size_t base = (page - 1) * pageSize;
        const std::size_t header = base + (page == 1 ? 100 : 0);
        for (unsigned cell = 0; cell < pageBytes(image, header + 3); ++cell) {
            std::size_t at = base + pageBytes(image, header + 8 + 2 * cell);
            varint(image, at);
            if (static_cast<long long>(varint(image, at)) == rowid) {
                image.at(at) = 0x7F;
                if (!readingFails(image, table)) {
                    throw std::logic_error(std::string("the damage to ") + table + " goes unseen");
                }
                return image;
            }
        }
    }
    throw std::logic_error(std::string("no row ") + std::to_string(rowid) + " in " + table);
}

// Incident 7 is the second alarm, parameter row 2 the change of IPAP.
std::vector<unsigned char> corruptIncidents()
{
    return corruptRow(soundImage().image(), "incidents", 7);
}

std::vector<unsigned char> corruptParameters()
{
    return corruptRow(soundImage().image(), "parameters", 2);
}

struct ImageCase {
    const char* name;
    std::vector<unsigned char> (*make)();
    // Whether only its history tables differ from the sound image's.
    bool historyOnly;
};

const std::vector<ImageCase>& images()
{
    static const std::vector<ImageCase> table = {
        {"sound", [] { return soundImage().image(); }, false},
        {"damaged", [] { return damagedImage().image(); }, false},
        {"bytesOfAnUnaskedId", [] { return soundImage(History{true, true, false}).image(); }, true},
        {"bytesOfAProgramParameter", [] { return soundImage(History{true, false, true}).image(); }, true},
        {"corruptIncidentsLeaf", corruptIncidents, true},
        {"corruptParametersLeaf", corruptParameters, true},
        // The alarm list prepares a statement on a table that is missing:
        // with no alarm to show, an empty list, kept; a shortage while it is
        // prepared must not be kept as that.
        {"withoutAlarms", [] { return soundImage(History{false, false, false}).image(); }, true},
    };
    return table;
}

// --- calls ------------------------------------------------------------------

using wysttest::Part;
using wysttest::Parts;
using wysttest::hostCall;
using wysttest::listAnswer;
using wysttest::nothing;

struct Scenario {
    std::string name;
    // The row of the host call table it calls.
    std::string row;
    // Whether it is swept over the images whose history alone is damaged as
    // well as over the sound and the damaged one: each read of the history
    // once (a one-day window of alarms reads the index the whole list
    // reads, statistic_config the stored values history_config reads).
    bool historyImages;
    // Calls made after the load and before the call under test.
    std::function<void(DllHandle)> prepare;
    // The calls under test; each adds its answer.
    std::function<void(DllHandle, Parts&)> call;
    // For a call whose answer is what it leaves on the handle: calls that
    // read it afterwards. Failed, the call leaves the handle as it was.
    std::function<void(DllHandle, Parts&)> observe = {};
    // The handle's "json.indent" before the call; none: never set.
    const char* indent = "-1";
};

// A row of the host call table. A call that changes the configuration
// leaves what the whole configuration reads back.
Scenario fromTable(const char* name, bool historyImages = false, std::function<void(DllHandle, Parts&)> observe = {},
                   const char* indent = "-1")
{
    const wysttest::HostCall& row = hostCall(name);
    return Scenario{row.name, row.name, historyImages, row.prepare, row.call,
                    row.changesConfiguration ? wysttest::readConfiguration : std::move(observe), indent};
}

// Where a change starts besides a fresh handle: a loaded configuration,
// whose programs out of view hold values the load wrote, so that a change
// that writes them again must give them back; and a changed one, with other
// values, flags and constraints in the device and in more than one program.
void startLoaded(DllHandle handle)
{
    const std::string& document = wysttest::loadedDocument();
    EXPECT_TRUE(WYST_EXPORT(config_loadFromJson)(handle, document.c_str(), document.size()));
}

void startChanged(DllHandle handle)
{
    wysttest::setFloat(handle, "ipap", 12.3f);
    Parts ignored;
    wysttest::switchOxygen(handle, ignored);
    WYST_EXPORT(config_viewProgram)(handle, 2);
    wysttest::setFloat(handle, "ipap", 9.0f);
    WYST_EXPORT(config_viewActiveProgram)(handle);
}

// A document of product type 3, with a changed IPAP, loaded into a handle of
// product type 2: the load switches the product type and applies the record
// in one change, so a failure anywhere in it gives back type 2 with all the
// handle held.
const std::string& otherTypeDocument()
{
    static const std::string document = [] {
        DllHandle handle = WYST_EXPORT(createHandle)();
        WYST_EXPORT(config_setDeviceProductType)(handle, 3);
        wysttest::setFloat(handle, "ipap", 11.0f);
        std::vector<char> buffer(65536);
        const size_t size = WYST_EXPORT(config_saveToJson)(handle, buffer.data(), buffer.size());
        WYST_EXPORT(freeHandle)(handle);
        return std::string(buffer.data(), size - 1);
    }();
    return document;
}

Scenario loadOfTheOtherType(const char* start, void (*prepare)(DllHandle))
{
    Scenario scenario = fromTable("config_loadFromJson");
    scenario.name = std::string("config_loadFromJson of product type 3 from ") + start;
    scenario.prepare = prepare;
    scenario.call = wysttest::answerOf([](DllHandle h) {
        const std::string& document = otherTypeDocument();
        return wysttest::boolText(WYST_CALL_EXPORT(config_loadFromJson)(h, document.c_str(), document.size()));
    });
    return scenario;
}

Scenario startingFrom(const wysttest::HostCall& row, const char* start, void (*prepare)(DllHandle))
{
    Scenario scenario = fromTable(row.name);
    scenario.name += std::string(" from ") + start;
    scenario.prepare = [prepare, rowPrepare = row.prepare](DllHandle handle) {
        prepare(handle);
        rowPrepare(handle);
    };
    return scenario;
}

const std::vector<Scenario>& scenarios()
{
    static const std::vector<Scenario> table = [] {
        std::vector<Scenario> picked = {
            fromTable("history_alarms whole", true),
            fromTable("history_events whole", true),
            fromTable("history_parameters one day", true),
            fromTable("history_config", true),
            fromTable("statistic_selectPeriod", false, wysttest::statisticValues),
            // On a handle that never had the option: a failed set must not
            // leave the option half set.
            fromTable("set_option", false,
                      [](DllHandle h, Parts& parts) { hostCall("history_dateToTimepoints").call(h, parts); }, nullptr),
        };
        // Every other row but those of the handle's life and the loads:
        // createHandle and loadDb have tests of their own below, freeHandle
        // and set_logger allocate nothing (a test below counts). The one-day
        // events window and the whole parameter list are other windows of
        // lists swept on every image: the same statement with other bounds.
        for (const wysttest::HostCall& row : wysttest::hostCalls()) {
            const std::string exportName = row.exportName;
            const bool picked_already = std::any_of(picked.begin(), picked.end(), [&row](const Scenario& s) {
                return std::string(s.name) == row.name;
            });
            const bool otherWindow = std::string(row.name) == "history_events one day" ||
                                     std::string(row.name) == "history_parameters whole";
            if (!picked_already && !otherWindow && exportName != "createHandle" && exportName != "freeHandle" &&
                exportName != "set_logger" && exportName != "loadDb") {
                picked.push_back(fromTable(row.name));
            }
        }
        for (const wysttest::HostCall& row : wysttest::hostCalls()) {
            if (row.changesConfiguration) {
                picked.push_back(startingFrom(row, "a loaded configuration", startLoaded));
                picked.push_back(startingFrom(row, "a changed configuration", startChanged));
            }
        }
        picked.push_back(loadOfTheOtherType("a fresh handle", wysttest::nothing));
        picked.push_back(loadOfTheOtherType("a loaded configuration", startLoaded));
        picked.push_back(loadOfTheOtherType("a changed configuration", startChanged));
        return picked;
    }();
    return table;
}

// --- the sweep --------------------------------------------------------------

enum class Shortage { memory, sqlite };

struct Answer {
    std::vector<std::string> texts;
    std::vector<std::string> lines;

    bool operator==(const Answer& other) const { return texts == other.texts && lines == other.lines; }
};

std::vector<std::string> texts(const Parts& parts)
{
    std::vector<std::string> result;
    for (const Part& part : parts) {
        result.push_back(part.text);
    }
    return result;
}

std::string joined(const std::vector<std::string>& texts)
{
    std::string result;
    for (const std::string& text : texts) {
        result += (result.empty() ? "" : " | ") + text;
    }
    return result;
}

// Whether an ERROR line names the shortage: operator new's std::bad_alloc,
// or SQLite's "out of memory". A call that turned it into another failure
// would send its host after a fault that is not there.
bool namesShortage(const std::vector<std::string>& logged, Shortage shortage)
{
    const char* name = shortage == Shortage::memory ? "std::bad_alloc" : "out of memory";
    for (const std::string& line : logged) {
        if (line.rfind("ERROR|", 0) == 0 && line.find(name) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// statistic_value writes one ERROR line where it gives no value, whatever
// kept it from one, a shortage too: a line the shortage cut short ends in
// the cut mark and is that one line. Empty when each call wrote at most one.
std::string errorLinesOfOneCall(const std::vector<std::string>& logged, const std::vector<std::size_t>& ends)
{
    std::size_t begin = 0;
    for (const std::size_t end : ends) {
        const auto errors = std::count_if(logged.begin() + begin, logged.begin() + end,
                                          [](const std::string& line) { return line.rfind("ERROR|", 0) == 0; });
        if (errors > 1) {
            return "one call wrote " + std::to_string(errors) + " ERROR lines";
        }
        begin = end;
    }
    return {};
}

// A shortage changes no line but the ERROR line that reports it, bar
// cutting one short, which then ends in the cut mark: every other line the
// call wrote is one it writes on a sound machine. Empty when none changed.
std::string changedLine(const std::vector<std::string>& logged, const std::vector<std::string>& sound)
{
    static const std::string cutMark = " [cut]";
    for (const std::string& line : logged) {
        const bool cut = line.size() >= cutMark.size() &&
                         line.compare(line.size() - cutMark.size(), cutMark.size(), cutMark) == 0;
        if (line.rfind("ERROR|", 0) != 0 && !cut && std::find(sound.begin(), sound.end(), line) == sound.end()) {
            return "wrote a line no sound call writes, without the cut mark: " + line;
        }
    }
    return {};
}

// Where a sweep fails allocations in a call of `allocations`: densely at
// first, where a call sets up and reads the rows of a small image, then
// spread to its end. The one-shot mode sweeps as densely as ever; the
// persistent and the pair mode, whose failures reach beyond their point,
// are sampled more thinly. Every mode reaches every export.
// A configuration change reads the whole configuration back twice at every
// point (some 90 ms a point under AddressSanitizer, most of it the state of
// every index): a change's first call fails at every allocation, one at a
// time, so that each point where a change can fail is met; its later call
// (the same change again) and the persistent and pair modes take the first
// 40 and 20 spread over the rest, as the other calls' two thinner modes do.
// Every point in every mode would cost some 180 CPU-seconds more there.
std::vector<std::size_t> sweepPoints(std::size_t allocations, FailureMode mode, bool readsBack, bool later)
{
    if (readsBack) {
        return mode == FailureMode::once && !later ? testsupport::failurePoints(allocations, allocations, 0)
                                                   : testsupport::failurePoints(allocations, 40, 20);
    }
    return mode == FailureMode::once ? testsupport::failurePoints(allocations, 300, 60)
                                     : testsupport::failurePoints(allocations, 40, 20);
}

class OutOfMemorySweep : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Before the library or a fixture opens a connection.
        ASSERT_TRUE(testsupport::installSqliteAllocationProbe());
        WYST_EXPORT(set_logger)(&collect);
        wysttest::libraryCallHooks() = {enterLibrary, leaveLibrary};
    }
    static void TearDownTestSuite()
    {
        WYST_EXPORT(set_logger)(nullptr);
        wysttest::libraryCallHooks() = {};
    }

    // Runs of the test's own code: no allocation of theirs fails.
    OutOfMemorySweep() : testCode_(false) {}

    // A handle with the image loaded and the scenario prepared; with `later`
    // the call under test has run once already.
    static DllHandle prepared(const std::vector<unsigned char>& image, const Scenario& scenario, bool later)
    {
        DllHandle handle = WYST_EXPORT(createHandle)();
        if (scenario.indent != nullptr) {
            WYST_EXPORT(set_option)(handle, "json.indent", scenario.indent);
        }
        EXPECT_TRUE(WYST_EXPORT(loadDb)(handle, image.data(), image.size()));
        scenario.prepare(handle);
        if (later) {
            Parts ignored;
            scenario.call(handle, ignored);
        }
        return handle;
    }

    // The call's answers and what it left, with its lines.
    static Answer answer(const Scenario& scenario, DllHandle handle)
    {
        lines().clear();
        Parts parts;
        scenario.call(handle, parts);
        if (scenario.observe) {
            scenario.observe(handle, parts);
        }
        return Answer{texts(parts), lines()};
    }

    static Parts observed(const Scenario& scenario, DllHandle handle)
    {
        Parts parts;
        if (scenario.observe) {
            scenario.observe(handle, parts);
        }
        return parts;
    }

    static void failAfter(Shortage shortage, std::size_t successes, FailureMode mode)
    {
        if (shortage == Shortage::memory) {
            testsupport::failAllocationAfter(successes, mode);
        } else {
            testsupport::failSqliteAllocationAfter(successes, mode);
        }
    }

    static std::size_t allocations(Shortage shortage)
    {
        return shortage == Shortage::memory ? testsupport::failableAllocationCount()
                                            : testsupport::sqliteAllocationCount();
    }

    static std::size_t failed(Shortage shortage)
    {
        return shortage == Shortage::memory ? testsupport::failedAllocations() : testsupport::failedSqliteAllocations();
    }

    static void cancel()
    {
        testsupport::cancelAllocationFailure();
        testsupport::cancelSqliteAllocationFailure();
    }

    // The first line where two answers' logs part, for the failure message.
    static std::string firstDifference(const Answer& expected, const Answer& actual)
    {
        for (std::size_t i = 0; i < expected.lines.size() || i < actual.lines.size(); ++i) {
            const std::string want = i < expected.lines.size() ? expected.lines[i] : "<none>";
            const std::string got = i < actual.lines.size() ? actual.lines[i] : "<none>";
            if (want != got) {
                return "line " + std::to_string(i) + ": expected " + want + "\n        logged   " + got;
            }
        }
        return "the same lines";
    }

    // What is wrong with the answer of the call that met the failure; empty
    // when nothing is. Each export answers as the fresh handle's does or
    // gives its neutral result; a call whose answer is its effect leaves
    // that effect or the handle as it was. Anything short of the fresh
    // answer comes with an ERROR line that names the shortage: a line
    // takes no memory on its way to the host, so not even a persistent
    // failure may lose it, nor the query it names.
    static std::string verdict(const Parts& fresh, const Parts& failing,
                               const Parts& freshEffect, const Parts& unchanged, const Parts& effect,
                               const std::vector<std::string>& logged, Shortage shortage)
    {
        // A line that quotes a query names it, also when SQLite is short of
        // the memory to show its bound values.
        for (const std::string& line : logged) {
            if (line.find("query ''") != std::string::npos) {
                return "quoted no query: " + line;
            }
        }
        if (failing.size() != fresh.size()) {
            return "answered " + std::to_string(failing.size()) + " parts for " + std::to_string(fresh.size());
        }
        bool whole = true;
        for (std::size_t i = 0; i < fresh.size(); ++i) {
            if (failing[i].text == fresh[i].text) {
                continue;
            }
            whole = false;
            if (failing[i].text != fresh[i].neutral) {
                return "part " + std::to_string(i) + " answered " + failing[i].text + "\n  expected " +
                       fresh[i].text + "\n  or       " + fresh[i].neutral;
            }
        }
        const std::vector<std::string> effectTexts = texts(effect);
        if (effectTexts != texts(freshEffect)) {
            if (effectTexts != texts(unchanged)) {
                return "left " + joined(effectTexts) + "\n  expected " + joined(texts(freshEffect)) +
                       "\n  or as it was " + joined(texts(unchanged));
            }
            if (whole && !fresh.empty()) {
                return "answered as a fresh handle, yet left the handle as it was";
            }
            whole = false;
        } else if (!whole && texts(freshEffect) != texts(unchanged)) {
            return "failed, yet left what the call leaves";
        }
        if (!whole && !namesShortage(logged, shortage)) {
            return "failed without an ERROR line that names the shortage";
        }
        return {};
    }

    // Fails each point of the call in turn on a handle of its own: the call
    // answers as the verdict says, and the same handle then answers as a
    // fresh one.
    static void sweep(const std::vector<unsigned char>& image, const Scenario& scenario, Shortage shortage,
                      FailureMode mode, bool later)
    {
        // Once before counting: what the library makes on its first call in
        // the process (its tables of constants) is made then.
        DllHandle warm = prepared(image, scenario, later);
        answer(scenario, warm);
        WYST_EXPORT(freeHandle)(warm);

        DllHandle fresh = prepared(image, scenario, later);
        lines().clear();
        Parts freshParts;
        const std::size_t before = allocations(shortage);
        scenario.call(fresh, freshParts);
        const std::size_t count = allocations(shortage) - before;
        const Parts freshEffect = observed(scenario, fresh);
        const Answer expected{texts([&] {
                                  Parts all = freshParts;
                                  all.insert(all.end(), freshEffect.begin(), freshEffect.end());
                                  return all;
                              }()),
                              lines()};
        WYST_EXPORT(freeHandle)(fresh);
        DllHandle untouched = prepared(image, scenario, later);
        const Parts unchanged = observed(scenario, untouched);
        WYST_EXPORT(freeHandle)(untouched);

        std::size_t mismatches = 0;
        const auto report = [&](std::size_t point, const std::string& what) {
            if (mismatches++ < 3) {
                ADD_FAILURE() << "after a failure at allocation " << point << " of " << count << ":\n" << what;
            }
        };
        for (const std::size_t point :
             sweepPoints(count, mode, scenario.observe && hostCall(scenario.row).changesConfiguration, later)) {
            DllHandle handle = prepared(image, scenario, later);
            lines().clear();
            callEnds() = CallEnds{true, {}};
            Parts failing;
            failAfter(shortage, point, mode);
            scenario.call(handle, failing);
            const bool hit = failed(shortage) != 0;
            cancel();
            callEnds().marking = false;
            const std::vector<std::string> logged = lines();
            const std::vector<std::size_t> ends = callEnds().ends;
            const Parts effect = observed(scenario, handle);
            if (!hit) {
                report(point, "no allocation failed");
            }
            std::string wrong = verdict(freshParts, failing, freshEffect, unchanged, effect, logged, shortage);
            if (wrong.empty()) {
                wrong = changedLine(logged, expected.lines);
            }
            if (wrong.empty() && hostCall(scenario.row).exportName == std::string("statistic_value")) {
                wrong = errorLinesOfOneCall(logged, ends);
            }
            if (!wrong.empty()) {
                report(point, "the call that met it " + wrong + "\n  logged " + joined(logged));
            }
            const Answer again = answer(scenario, handle);
            if (!(again == expected)) {
                report(point, "then answered " + joined(again.texts) + "\n  expected " + joined(expected.texts) +
                                  "\n  " + firstDifference(expected, again));
            }
            WYST_EXPORT(freeHandle)(handle);
        }
        EXPECT_EQ(mismatches, 0u);
    }

private:
    testsupport::AllocationFailureScope testCode_;
};

struct SweepCase {
    std::size_t scenario;
    std::size_t image;
    FailureMode mode;
};

// The test's name says it all.
void PrintTo(const SweepCase&, std::ostream* out)
{
    *out << "see the name";
}

constexpr FailureMode modes[] = {FailureMode::once, FailureMode::persistent, FailureMode::pair};

std::vector<SweepCase> sweepCases()
{
    std::vector<SweepCase> cases;
    for (std::size_t scenario = 0; scenario < scenarios().size(); ++scenario) {
        for (std::size_t image = 0; image < images().size(); ++image) {
            if (images()[image].historyOnly && !scenarios()[scenario].historyImages) {
                continue;
            }
            // The configuration and the version read no image: the sound
            // one serves.
            const std::string exportName = hostCall(scenarios()[scenario].row).exportName;
            if (image != 0 && (exportName.rfind("config_", 0) == 0 || exportName == "version")) {
                continue;
            }
            for (const FailureMode mode : modes) {
                cases.push_back(SweepCase{scenario, image, mode});
            }
        }
    }
    return cases;
}

const char* modeName(FailureMode mode)
{
    return mode == FailureMode::once ? "once" : mode == FailureMode::persistent ? "persistent" : "pair";
}

std::string caseName(const ::testing::TestParamInfo<SweepCase>& info)
{
    std::string name;
    for (const char c : scenarios()[info.param.scenario].name) {
        name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
    }
    name += std::string("_") + images()[info.param.image].name + "_" + modeName(info.param.mode);
    return name;
}

// One scenario, image and mode per test, so that the sweeps run side by side;
// each fails allocations of operator new and of SQLite, on the first call
// and on a later one.
class OutOfMemorySweepCase : public OutOfMemorySweep, public ::testing::WithParamInterface<SweepCase> {};

TEST_P(OutOfMemorySweepCase, TheCallAnswersRightOrNeutralAndTheHandleThenAsAFreshOne)
{
    const SweepCase& c = GetParam();
    const ImageCase& image = images()[c.image];
    const std::vector<unsigned char> bytes = image.make();
    for (const Shortage shortage : {Shortage::memory, Shortage::sqlite}) {
        for (const bool later : {false, true}) {
            SCOPED_TRACE(std::string(shortage == Shortage::memory ? "operator new" : "SQLite") +
                         (later ? ", a later call" : ", the first call"));
            sweep(bytes, scenarios()[c.scenario], shortage, c.mode, later);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Exports, OutOfMemorySweepCase, ::testing::ValuesIn(sweepCases()), caseName);

// A load that fails for memory leaves the handle with the image it had; one
// that succeeds answers as a fresh handle with the new image.
TEST_F(OutOfMemorySweep, LoadDbThatFailsLeavesTheHandleAsItWas)
{
    const std::vector<unsigned char> first = soundImage().image();
    const std::vector<unsigned char> other = damagedImage().image();
    const Scenario& alarms = scenarios().front();
    DllHandle reference = prepared(first, alarms, false);
    const Answer expected = answer(alarms, reference);
    WYST_EXPORT(freeHandle)(reference);
    reference = prepared(other, alarms, false);
    const Answer expectedOther = answer(alarms, reference);
    WYST_EXPORT(freeHandle)(reference);
    for (const Shortage shortage : {Shortage::memory, Shortage::sqlite}) {
        for (const FailureMode mode : modes) {
            SCOPED_TRACE(modeName(mode));
            DllHandle fresh = prepared(first, alarms, false);
            const std::size_t before = allocations(shortage);
            CALL(loadDb)(fresh, other.data(), other.size());
            const std::size_t count = allocations(shortage) - before;
            WYST_EXPORT(freeHandle)(fresh);
            for (const std::size_t point : mode == FailureMode::once ? testsupport::failurePoints(count, 200, 40)
                                                                      : testsupport::failurePoints(count, 40, 20)) {
                SCOPED_TRACE(point);
                DllHandle handle = prepared(first, alarms, false);
                failAfter(shortage, point, mode);
                const bool loaded = CALL(loadDb)(handle, other.data(), other.size());
                cancel();
                EXPECT_EQ(answer(alarms, handle), loaded ? expectedOther : expected);
                WYST_EXPORT(freeHandle)(handle);
            }
        }
    }
}

// Lines of the createHandle test, kept without memory of their own so that
// what the process holds after a call is what the library holds.
struct FixedLines {
    static constexpr std::size_t capacity = 8;
    static char text[capacity][512];
    static std::size_t count;

    static void keep(const char* line)
    {
        if (count < capacity) {
            std::snprintf(text[count], sizeof text[count], "%s", line);
        }
        ++count;
    }
};
char FixedLines::text[FixedLines::capacity][512];
std::size_t FixedLines::count = 0;

std::vector<std::string> levelsAndMessages()
{
    std::vector<std::string> result;
    for (std::size_t i = 0; i < FixedLines::count && i < FixedLines::capacity; ++i) {
        const wysttest::Line line = wysttest::Logs::parse(FixedLines::text[i]);
        result.push_back(line.level + " " + line.message);
    }
    return result;
}

// createHandle fails at each of its allocations, in each way: it answers null
// with its one ERROR line and holds nothing it took (LeakSanitizer checks the
// same under the sanitizers), or answers a handle that writes a fresh
// handle's line and reads back a fresh configuration.
TEST_F(OutOfMemorySweep, CreateHandleThatFailsAnswersNullAndHoldsNothing)
{
    WYST_EXPORT(set_logger)(&FixedLines::keep);
    // The first handle of the process makes what every handle shares.
    WYST_EXPORT(freeHandle)(WYST_EXPORT(createHandle)());
    FixedLines::count = 0;
    DllHandle fresh = CALL(createHandle)();
    const std::vector<std::string> freshLines = levelsAndMessages();
    Parts freshConfiguration;
    wysttest::readConfiguration(fresh, freshConfiguration);
    WYST_EXPORT(freeHandle)(fresh);
    ASSERT_EQ(freshLines.size(), 1u);
    const std::vector<std::string> failedLines = {"ERROR createHandle threw exception: std::bad_alloc"};

    for (const Shortage shortage : {Shortage::memory, Shortage::sqlite}) {
        const std::size_t before = allocations(shortage);
        WYST_EXPORT(freeHandle)(CALL(createHandle)());
        const std::size_t count = allocations(shortage) - before;
        if (shortage == Shortage::memory) {
            EXPECT_GT(count, 0u);
        }
        for (const FailureMode mode : modes) {
            std::size_t mismatches = 0;
            const auto report = [&](std::size_t point, const std::string& what) {
                if (mismatches++ < 3) {
                    ADD_FAILURE() << modeName(mode) << ", a failure at allocation " << point << " of " << count
                                  << ": " << what;
                }
            };
            for (std::size_t point = 0; point < count; ++point) {
                FixedLines::count = 0;
                const std::size_t held = testsupport::liveBytes();
                const sqlite3_int64 sqliteHeld = sqlite3_memory_used();
                failAfter(shortage, point, mode);
                DllHandle made = CALL(createHandle)();
                const bool hit = failed(shortage) != 0;
                cancel();
                std::string wrong;
                {
                    const std::vector<std::string> logged = levelsAndMessages();
                    if (!hit) {
                        wrong = "no allocation failed";
                    } else if (made == nullptr && logged != failedLines) {
                        wrong = "null, logged " + joined(logged);
                    } else if (made != nullptr && logged != freshLines) {
                        wrong = "a handle, logged " + joined(logged);
                    }
                    if (made != nullptr) {
                        Parts configuration;
                        wysttest::readConfiguration(made, configuration);
                        if (texts(configuration) != texts(freshConfiguration)) {
                            wrong += " a handle whose configuration is not a fresh one's";
                        }
                        WYST_EXPORT(freeHandle)(made);
                    }
                }
                // Measured before the report takes memory of its own.
                const std::size_t bytes = testsupport::liveBytes() - held;
                const sqlite3_int64 sqliteBytes = sqlite3_memory_used() - sqliteHeld;
                if (!wrong.empty()) {
                    report(point, wrong);
                }
                if (bytes != 0 || sqliteBytes != 0) {
                    report(point, "holds " + std::to_string(bytes) + " bytes and " + std::to_string(sqliteBytes) +
                                      " of SQLite more");
                }
            }
            EXPECT_EQ(mismatches, 0u) << modeName(mode);
        }
    }
    WYST_EXPORT(set_logger)(&collect);
}

// The sweep leaves out freeHandle and set_logger because they allocate
// nothing: one that starts to is swept like createHandle.
TEST_F(OutOfMemorySweep, FreeHandleAndSetLoggerAllocateNothing)
{
    for (const Shortage shortage : {Shortage::memory, Shortage::sqlite}) {
        DllHandle handle = WYST_EXPORT(createHandle)();
        std::size_t before = allocations(shortage);
        CALL(freeHandle)(handle);
        EXPECT_EQ(allocations(shortage) - before, 0u) << "freeHandle";
        before = allocations(shortage);
        CALL(set_logger)(&collect);
        EXPECT_EQ(allocations(shortage) - before, 0u) << "set_logger";
    }
}

// An answer text over 256 KiB gives its memory back once its fill delivered
// it, also after a shortage in an earlier try: after the whole list the
// handle holds no more than after a one-day window. The one-day answer keeps
// its text's memory for the next answer (a chunk of 32 KiB) and the long one
// keeps none, so the whole list may leave less, never more; an answer kept
// whole would leave eight chunks more.
TEST_F(OutOfMemorySweep, AnAnswerOver256KiBIsNotKeptAfterItsFill)
{
    wysttest::StatisticImage large = soundImage();
    for (long long n = 0; n < 3000; ++n) {
        const long long pk = 1000 + n;
        const long long tick = 80 * hour + n * 60 * second;
        large.sql("INSERT INTO incidents VALUES (" + std::to_string(pk) + ", " + std::to_string(tick) + ", 1, 1);");
        large.sql("INSERT INTO alarms VALUES (" + std::to_string(pk) + ", 1000, NULL);");
    }
    const std::vector<unsigned char> image = large.image();
    WYST_EXPORT(set_logger)(nullptr);
    const auto heldAfter = [](DllHandle handle, int64_t from, int64_t duration) {
        Parts parts;
        listAnswer(WYST_EXPORT(history_alarms), handle, from, duration, parts);
        const std::size_t answered = std::stoull(parts.at(0).text);
        parts.clear();
        return std::make_pair(answered, testsupport::liveBytes());
    };
    const auto handleAfterWindow = [&](DllHandle handle) {
        const auto [answered, held] = heldAfter(handle, 20 * hour, 24 * hour);
        EXPECT_GT(answered, 1u);
        return held;
    };
    const auto check = [&](DllHandle handle, std::size_t window) {
        const auto [answered, held] = heldAfter(handle, 0, INT64_MAX);
        ASSERT_GT(answered, 256u * 1024);
        EXPECT_LE(held, window) << "the whole list left " << held - window << " bytes more";
    };
    const Scenario whole = fromTable("history_alarms whole");
    DllHandle handle = prepared(image, whole, false);
    check(handle, handleAfterWindow(handle));
    const std::size_t before = allocations(Shortage::memory);
    heldAfter(handle, 0, INT64_MAX);
    const std::size_t count = allocations(Shortage::memory) - before;
    WYST_EXPORT(freeHandle)(handle);

    for (const FailureMode mode : modes) {
        for (const std::size_t point : testsupport::failurePoints(count, 10, 10)) {
            SCOPED_TRACE(std::string(modeName(mode)) + " " + std::to_string(point));
            handle = prepared(image, whole, false);
            const std::size_t window = handleAfterWindow(handle);
            failAfter(Shortage::memory, point, mode);
            heldAfter(handle, 0, INT64_MAX);
            cancel();
            check(handle, window);
            WYST_EXPORT(freeHandle)(handle);
        }
    }
    WYST_EXPORT(set_logger)(&collect);
}

} // namespace

namespace {

// A call that will change nothing finds that out before the configuration
// keeps anything: under a shortage from its first allocation on, it answers
// as on a sound machine, with its own line and never the frame's ERROR line.
TEST_F(OutOfMemorySweep, ACallThatChangesNothingAnswersWithItsOwnLineUnderAShortage)
{
    struct Refusal {
        const char* name;
        std::function<bool(DllHandle)> call;
        bool answer;
        const char* line; // nullptr: the call writes none
    };
    ValueVariant text{};
    text.type = 5;
    std::snprintf(text.stringValue, sizeof text.stringValue, "%s", "12");
    const std::vector<Refusal> refusals = {
        {"setValue of an unknown id",
         [&text](DllHandle h) { return WYST_CALL_EXPORT(config_setValue)(h, wysttest::unknownId, &text); }, false,
         "id not found: noSuchParameter"},
        {"setValue of a type that does not fit",
         [&text](DllHandle h) { return WYST_CALL_EXPORT(config_setValue)(h, "ipap", &text); }, false,
         "does not fit 'ipap', nothing changed"},
        {"setIndex past the end", [](DllHandle h) { return WYST_CALL_EXPORT(config_setIndex)(h, "epap", 100000); },
         false, "Index out of range: 100000"},
        {"setIndex of an unknown id",
         [](DllHandle h) { return WYST_CALL_EXPORT(config_setIndex)(h, wysttest::unknownId, 1); }, false, nullptr},
        {"viewProgram of the program in view",
         [](DllHandle h) {
             WYST_CALL_EXPORT(config_viewProgram)(h, 1);
             return true;
         },
         true, nullptr},
        {"setDeviceProductType of the type it has",
         [](DllHandle h) { return WYST_CALL_EXPORT(config_setDeviceProductType)(h, 2); }, true, nullptr},
    };
    DllHandle handle = WYST_EXPORT(createHandle)();
    WYST_EXPORT(config_viewProgram)(handle, 1);
    const auto readBack = [handle] {
        Parts parts;
        wysttest::readConfiguration(handle, parts);
        return parts.at(0).text;
    };
    const std::string unchanged = readBack();
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        lines().clear();
        failAfter(Shortage::memory, 0, FailureMode::persistent);
        const bool answer = refusal.call(handle);
        cancel();
        EXPECT_EQ(refusal.answer, answer);
        const std::vector<std::string> logged = lines();
        for (const std::string& line : logged) {
            EXPECT_EQ(std::string::npos, line.find("threw exception")) << line;
        }
        if (refusal.line == nullptr) {
            EXPECT_TRUE(logged.empty());
        } else {
            EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [&refusal](const std::string& line) {
                return line.find(refusal.line) != std::string::npos;
            }));
        }
        EXPECT_EQ(unchanged, readBack());
    }
    WYST_EXPORT(freeHandle)(handle);
}

} // namespace
