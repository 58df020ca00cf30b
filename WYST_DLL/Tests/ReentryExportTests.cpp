// A host whose log callback calls back into the library at a line of a call:
// for each export that writes log lines and each line it writes, the callback
// loads another image or bytes that are no image, sets an option, calls the
// same export or another list, frees the handle, or calls on another handle.
// A handle serves one call at a time, so each call on the handle in the call
// is refused with its one line; freeHandle marks the handle, which goes when
// the call returns. Nothing crashes, the call answers from its own image with
// the lines it always writes, and the handle then answers as a fresh one; a
// call on another handle is served as usual, and after it loaded another
// image that handle answers from the new one.
#include "HistoryFixture.h"
#include "HostCalls.h"
#include "TherapyDaysImage.h"
#include "WystHost.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

using wysttest::hostCall;
using wysttest::noImage;
using wysttest::nothing;
using wysttest::otherImage;

// A call under way: its handle and the text of the answers so far.
struct CallRun {
    DllHandle handle;
    std::string text;
};

// One row of the host call table, on the handle.
struct Step {
    const char* row;
    // The export, as its refusal names it.
    const char* exportName;
    std::function<void(CallRun&)> call;
};

Step step(const char* row)
{
    const wysttest::HostCall& call = hostCall(row);
    return Step{call.name, call.exportName, [&call](CallRun& run) {
                    wysttest::Parts parts;
                    call.call(run.handle, parts);
                    for (const wysttest::Part& part : parts) {
                        run.text += part.text + " ";
                    }
                }};
}

// Rows of the table on a handle whose image is loaded and which `prepare`
// made ready.
struct Scenario {
    const char* name;
    std::function<void(DllHandle)> prepare;
    std::vector<Step> steps;
};

// A row that writes log lines, prepared as the row says.
Scenario fromTable(const char* row)
{
    return Scenario{row, hostCall(row).prepare, {step(row)}};
}

const std::vector<Scenario>& scenarios()
{
    static const std::vector<Scenario> table = [] {
        std::vector<Scenario> picked = {
            {"loadDb", nothing, {step("loadDb"), step("history_alarms whole")}},
            {"statistic_selectPeriod", nothing,
             {step("statistic_selectPeriod too long"), step("statistic_selectPeriod"), step("statistic_value")}},
            // A whole document writes no line: after the one a small buffer
            // writes.
            {"config_saveToJson", nothing, {step("config_saveToJson to a small buffer"), step("config_saveToJson")}},
        };
        for (const char* row :
             {"freeHandle", "loadDb of no image", "set_option", "config_index of no id", "config_indexCount of no id",
              "config_setIndex of no id", "config_unit of an unknown id", "config_defaultIndex of an unknown id",
              "config_isEnabled of an unknown id", "config_isAvailable of an unknown id",
              "config_isProgramParameter of an unknown id", "config_stateOfIndex of an unknown id",
              "config_is of an unknown id", "config_value of an unknown id", "config_valueOfIndex past the end",
              "config_setValue of a text for a number", "config_specialValueFromValue of an unknown id",
              "config_loadFromJson of a bad checksum",
              "history_alarms whole", "history_events whole", "history_parameters one day", "history_alarms one day",
              "history_config", "history_dateToTimepoints", "statistic_value", "statistic_bestCompliancePeriod",
              "statistic_usageDays", "statistic_therapyPeriods", "statistic_config"}) {
            picked.push_back(fromTable(row));
        }
        return picked;
    }();
    return table;
}

// What the callback does at its line.
enum class Action { loadOther, loadNoImage, setOption, sameExport, anotherList, freeHandle, listOnOther, loadOnOther };

constexpr Action actions[] = {Action::loadOther,   Action::loadNoImage, Action::setOption,   Action::sameExport,
                              Action::anotherList, Action::freeHandle,  Action::listOnOther, Action::loadOnOther};

const char* actionName(Action action)
{
    switch (action) {
    case Action::loadOther:
        return "loadDb of another image";
    case Action::loadNoImage:
        return "loadDb of no image";
    case Action::setOption:
        return "set_option";
    case Action::sameExport:
        return "the same export";
    case Action::anotherList:
        return "another list";
    case Action::freeHandle:
        return "freeHandle";
    case Action::listOnOther:
        return "a list on another handle";
    case Action::loadOnOther:
        return "loadDb on another handle";
    }
    return "";
}

// The log callback: it keeps the lines of the call under test apart from
// those of what it calls itself, and acts once, at the line `at` of the call.
struct Callback {
    static std::vector<std::string> call;
    static std::vector<std::string> inner;
    static std::size_t at;
    static bool acting;
    static std::function<void()> act;
    // Calls of the table the callback made while it acted.
    static std::size_t innerCalls;
    // Lines of the call under test after each of its library calls.
    static std::vector<std::size_t> linesAfterCall;
    // The handle the callback freed: the table makes no call on it.
    static DllHandle freed;

    static bool admits(DllHandle handle) { return handle != freed; }
    static void enter()
    {
        if (acting) {
            ++innerCalls;
        }
    }
    static void leave()
    {
        if (!acting) {
            linesAfterCall.push_back(call.size());
        }
    }

    static void deliver(const char* text)
    {
        // Addresses of handles and buffers differ from handle to handle.
        static const std::regex address("0x[0-9a-fA-F]+");
        std::string line = std::strstr(text, "0x") != nullptr ? std::regex_replace(text, address, "0x?") : text;
        if (acting) {
            inner.push_back(std::move(line));
            return;
        }
        call.push_back(std::move(line));
        if (call.size() - 1 == at && act) {
            acting = true;
            act();
            acting = false;
        }
    }

    static void reset()
    {
        call.clear();
        inner.clear();
        at = std::numeric_limits<std::size_t>::max();
        act = nullptr;
        innerCalls = 0;
        linesAfterCall.clear();
        freed = nullptr;
    }
};
std::vector<std::string> Callback::call;
std::vector<std::string> Callback::inner;
std::size_t Callback::at = std::numeric_limits<std::size_t>::max();
bool Callback::acting = false;
std::function<void()> Callback::act;
std::size_t Callback::innerCalls = 0;
std::vector<std::size_t> Callback::linesAfterCall;
DllHandle Callback::freed = nullptr;

// What the steps answered and wrote, and where each step's text and lines end.
struct Answer {
    std::string text;
    std::vector<std::string> lines;
    std::vector<std::string> textAfter;
    std::vector<std::size_t> linesAfter;
    std::vector<std::size_t> linesAfterCall;
};

// Runs the steps on the handle, with the callback acting at its line; stops
// after the step in which the handle went. `current` is the step and run
// under way.
Answer runSteps(const std::vector<Step>& steps, DllHandle handle, const bool& gone, const Step** current = nullptr,
                CallRun** currentRun = nullptr)
{
    Callback::call.clear();
    Callback::inner.clear();
    Callback::linesAfterCall.clear();
    Callback::freed = nullptr;
    CallRun run{handle, {}};
    Answer answer;
    for (const Step& each : steps) {
        if (current != nullptr) {
            *current = &each;
            *currentRun = &run;
        }
        each.call(run);
        answer.textAfter.push_back(run.text);
        answer.linesAfter.push_back(Callback::call.size());
        if (gone) {
            break;
        }
    }
    answer.text = run.text;
    answer.lines = Callback::call;
    answer.linesAfterCall = Callback::linesAfterCall;
    return answer;
}

// "LEVEL message" of a line.
std::string levelAndMessage(const std::string& line)
{
    const wysttest::Line parsed = wysttest::Logs::parse(line);
    return parsed.level + " " + parsed.message;
}

std::string refusal(const char* exportName)
{
    return std::string("ERROR ") + exportName + " refused: the handle is in a call";
}

const std::vector<Step>& alarmList()
{
    static const std::vector<Step> steps = {step("history_alarms whole")};
    return steps;
}

class ReentrySweep : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        WYST_EXPORT(set_logger)(&Callback::deliver);
        wysttest::libraryCallHooks() = {&Callback::enter, &Callback::leave, &Callback::admits};
    }
    static void TearDownTestSuite()
    {
        WYST_EXPORT(set_logger)(nullptr);
        wysttest::libraryCallHooks() = {};
    }
    void SetUp() override { Callback::reset(); }
    void TearDown() override { Callback::reset(); }

    static DllHandle loaded(const std::vector<unsigned char>& image)
    {
        DllHandle handle = WYST_EXPORT(createHandle)();
        WYST_EXPORT(set_option)(handle, "json.indent", "-1");
        EXPECT_TRUE(WYST_EXPORT(loadDb)(handle, image.data(), image.size()));
        return handle;
    }

    static Answer answer(const std::vector<Step>& steps, DllHandle handle, bool gone = false)
    {
        Answer result = runSteps(steps, handle, gone);
        Callback::reset();
        return result;
    }
};

struct SweepCase {
    std::size_t scenario;
    bool damaged;
};

void PrintTo(const SweepCase&, std::ostream* out)
{
    *out << "see the name";
}

class ReentrySweepCase : public ReentrySweep, public ::testing::WithParamInterface<SweepCase> {};

TEST_P(ReentrySweepCase, EveryCallInIsRefusedOrServedAndTheHandleStaysWhole)
{
    const Scenario& scenario = scenarios()[GetParam().scenario];
    const std::vector<unsigned char> image = wysttest::therapyDaysImage(GetParam().damaged);
    const bool frees = std::string(scenario.steps.back().exportName) == "freeHandle";

    // What a fresh handle answers, the first time and the next.
    DllHandle fresh = loaded(image);
    scenario.prepare(fresh);
    const Answer expected = answer(scenario.steps, fresh, frees);
    Answer expectedAgain;
    if (!frees) {
        expectedAgain = answer(scenario.steps, fresh);
        WYST_EXPORT(freeHandle)(fresh);
    }
    ASSERT_FALSE(expected.lines.empty()) << "the calls write no line";
    RecordProperty("lines", static_cast<int>(expected.lines.size()));
    // What another handle answers, and writes, on the image and after it
    // loaded another.
    DllHandle other = loaded(image);
    const Answer otherExpected = answer(alarmList(), other);
    WYST_EXPORT(freeHandle)(other);
    DllHandle reloaded = loaded(otherImage());
    const std::string fromOtherImage = answer(alarmList(), reloaded).text;
    WYST_EXPORT(freeHandle)(reloaded);

    std::size_t failures = 0;
    for (std::size_t line = 0; line < expected.lines.size(); ++line) {
        // The step that writes the line.
        std::size_t lineStep = 0;
        while (expected.linesAfter[lineStep] <= line) {
            ++lineStep;
        }
        for (const Action action : actions) {
            DllHandle handle = loaded(image);
            scenario.prepare(handle);
            other = loaded(image);
            bool gone = frees;
            const Step* current = nullptr;
            CallRun* currentRun = nullptr;
            std::string otherAnswer;
            Callback::at = line;
            Callback::act = [&] {
                switch (action) {
                case Action::loadOther:
                    WYST_EXPORT(loadDb)(handle, otherImage().data(), otherImage().size());
                    break;
                case Action::loadNoImage:
                    WYST_EXPORT(loadDb)(handle, noImage().data(), noImage().size());
                    break;
                case Action::setOption:
                    WYST_EXPORT(set_option)(handle, "json.indent", "4");
                    break;
                case Action::sameExport: {
                    CallRun again = *currentRun;
                    current->call(again);
                    break;
                }
                case Action::anotherList: {
                    CallRun again{handle, {}};
                    alarmList().front().call(again);
                    break;
                }
                case Action::freeHandle:
                    WYST_EXPORT(freeHandle)(handle);
                    Callback::freed = handle;
                    gone = true;
                    break;
                case Action::listOnOther: {
                    CallRun onOther{other, {}};
                    for (const Step& each : alarmList()) {
                        each.call(onOther);
                    }
                    otherAnswer = onOther.text;
                    break;
                }
                case Action::loadOnOther:
                    WYST_EXPORT(loadDb)(other, otherImage().data(), otherImage().size());
                    break;
                }
            };
            const Answer answered = runSteps(scenario.steps, handle, gone, &current, &currentRun);
            const std::size_t innerCalls = Callback::innerCalls;
            std::vector<std::string> inner;
            for (const std::string& innerLine : Callback::inner) {
                inner.push_back(levelAndMessage(innerLine));
            }
            Callback::reset();

            // What a call on the handle in the call writes: its refusal, or
            // for freeHandle its own line; a call on another handle writes
            // what it always writes.
            std::vector<std::string> innerExpected;
            switch (action) {
            case Action::loadOther:
            case Action::loadNoImage:
                innerExpected = {refusal("loadDb")};
                break;
            case Action::setOption:
                innerExpected = {refusal("set_option")};
                break;
            case Action::sameExport:
                // Each of its calls is refused; a list stops after its probe.
                innerExpected.assign(innerCalls, refusal(scenario.steps[lineStep].exportName));
                break;
            case Action::anotherList:
                innerExpected = {refusal("history_alarms")};
                break;
            case Action::freeHandle:
                innerExpected = {frees ? refusal("freeHandle") : "DEBUG Delete handle"};
                break;
            case Action::listOnOther:
                for (const std::string& otherLine : otherExpected.lines) {
                    innerExpected.push_back(levelAndMessage(otherLine));
                }
                break;
            case Action::loadOnOther:
                innerExpected = {"INFO [Db] Loaded DB"};
                break;
            }
            // A handle freed during a call goes when the call returns, and
            // the host makes no call on it after that: the answers of the
            // steps before are whole, and the lines those of the calls made.
            const std::size_t steps = gone ? lineStep + 1 : scenario.steps.size();
            const std::size_t calls = answered.linesAfterCall.size();
            const std::size_t lines = gone ? (calls == 0 ? 0 : expected.linesAfterCall.at(calls - 1))
                                           : expected.linesAfter[steps - 1];
            const std::string& text = expected.textAfter[steps - 1];
            const std::string textBefore = steps > 1 ? expected.textAfter[steps - 2] : std::string();
            bool whole = (gone && !frees ? answered.text.rfind(textBefore, 0) == 0 : answered.text == text) &&
                         answered.lines == std::vector<std::string>(expected.lines.begin(),
                                                                    expected.lines.begin() +
                                                                        static_cast<std::ptrdiff_t>(lines)) &&
                         inner == innerExpected;
            if (action == Action::listOnOther) {
                whole = whole && otherAnswer == otherExpected.text;
            }
            // The handle answers as a fresh one; the other handle from the
            // image it loaded last.
            if (!gone) {
                const Answer again = answer(scenario.steps, handle);
                whole = whole && again.text == expectedAgain.text && again.lines == expectedAgain.lines;
                WYST_EXPORT(freeHandle)(handle);
            }
            const std::string otherNow = answer(alarmList(), other).text;
            whole = whole && otherNow == (action == Action::loadOnOther ? fromOtherImage : otherExpected.text);
            WYST_EXPORT(freeHandle)(other);
            if (!whole && failures++ < 3) {
                ADD_FAILURE() << actionName(action) << " at line " << line << " of " << expected.lines.size() << ": "
                              << expected.lines[line] << "\nanswered " << answered.text << "\nexpected "
                              << expected.textAfter[steps - 1] << "\n"
                              << answered.lines.size() << " lines (expected " << expected.linesAfter[steps - 1]
                              << "), inner lines:\n  " << ::testing::PrintToString(inner) << "\nexpected\n  "
                              << ::testing::PrintToString(innerExpected);
            }
        }
    }
    EXPECT_EQ(failures, 0u);
}

std::vector<SweepCase> sweepCases()
{
    std::vector<SweepCase> cases;
    for (std::size_t scenario = 0; scenario < scenarios().size(); ++scenario) {
        for (const bool damaged : {false, true}) {
            cases.push_back(SweepCase{scenario, damaged});
        }
    }
    return cases;
}

std::string caseName(const ::testing::TestParamInfo<SweepCase>& info)
{
    std::string name;
    for (const char c : std::string(scenarios()[info.param.scenario].name)) {
        name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
    }
    return name + (info.param.damaged ? "_damaged" : "_sound");
}

// One scenario and image per test, so that the sweeps run side by side.
INSTANTIATE_TEST_SUITE_P(Exports, ReentrySweepCase, ::testing::ValuesIn(sweepCases()), caseName);

// The sweep's rows are kept by hand: each row of the table that writes a
// line on a fresh handle with either image is a step of a scenario above,
// or is left out below with its reason, so that a row added to the table
// that writes lines is swept or says why not. What a row leaves out must
// write a line, or it has no place in the list.
TEST_F(ReentrySweep, EveryRowThatWritesALineIsSwept)
{
    const std::map<std::string, std::string> leftOut = {
        // Its line is written on no handle: what the callback calls then is
        // served, never refused.
        {"createHandle", "a call on no handle"},
        // Other windows of lists the sweep runs: the same export writes its
        // lines at the same places of the call, with other bounds.
        {"history_events one day", "another window of history_events whole"},
        {"history_parameters whole", "another window of history_parameters one day"},
    };
    std::set<std::string> swept;
    for (const Scenario& scenario : scenarios()) {
        for (const Step& each : scenario.steps) {
            swept.insert(each.row);
        }
    }
    std::set<std::string> writing;
    for (const bool damaged : {false, true}) {
        const std::vector<unsigned char> image = wysttest::therapyDaysImage(damaged);
        for (const wysttest::HostCall& row : wysttest::hostCalls()) {
            // Twice: the first call makes what a row makes once (the
            // document config_loadFromJson loads, on a handle of its own).
            for (const bool observed : {false, true}) {
                DllHandle handle = loaded(image);
                row.prepare(handle);
                Callback::reset();
                wysttest::Parts parts;
                row.call(handle, parts);
                if (observed && !Callback::call.empty()) {
                    writing.insert(row.name);
                }
                if (std::string(row.exportName) != "freeHandle") {
                    WYST_EXPORT(freeHandle)(handle);
                }
                // The set_logger row registers the host's own callback.
                WYST_EXPORT(set_logger)(&Callback::deliver);
                Callback::reset();
            }
        }
    }
    for (const std::string& row : writing) {
        EXPECT_TRUE(swept.count(row) != 0 || leftOut.count(row) != 0) << row << " writes lines and is not swept";
    }
    for (const auto& [row, reason] : leftOut) {
        EXPECT_EQ(swept.count(row), 0u) << row << " is swept, yet left out: " << reason;
        EXPECT_EQ(writing.count(row), 1u) << row << " writes no line, yet is left out: " << reason;
    }
}

// A callback that calls in on every line it gets, the refusals' lines
// included: each line of the call brings one refusal, and a refusal's line
// none, so the call ends, and answers as it always does.
TEST_F(ReentrySweep, ACallbackThatCallsInOnEveryLineCannotRecurseWithoutEnd)
{
    const std::vector<unsigned char> image = wysttest::therapyDaysImage(true);
    DllHandle fresh = loaded(image);
    const Answer expected = answer(alarmList(), fresh);
    WYST_EXPORT(freeHandle)(fresh);

    static DllHandle handle = nullptr;
    static std::vector<std::string> delivered;
    handle = loaded(image);
    WYST_EXPORT(set_logger)([](const char* line) {
        delivered.push_back(levelAndMessage(line));
        char probe[1];
        WYST_EXPORT(history_events)(handle, 0, INT64_MAX, probe, sizeof probe);
    });
    delivered.clear();
    const Answer answered = runSteps(alarmList(), handle, false);
    WYST_EXPORT(set_logger)(&Callback::deliver);
    WYST_EXPORT(freeHandle)(handle);

    EXPECT_EQ(answered.text, expected.text);
    std::vector<std::string> lines;
    for (const std::string& line : expected.lines) {
        lines.push_back(levelAndMessage(line));
        lines.push_back(refusal("history_events"));
    }
    EXPECT_EQ(delivered, lines);
}

} // namespace
