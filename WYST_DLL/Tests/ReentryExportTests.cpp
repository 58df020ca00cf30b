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
#include "TherapyDaysImage.h"
#include "WystHost.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

namespace {

using wysttest::storedId;

constexpr long long hour = wysttest::hour;

// Another image: one alarm of its own.
const std::vector<unsigned char>& otherImage()
{
    static const std::vector<unsigned char> image = [] {
        wysttest::HistoryDatabase database;
        database.alarm(7 * hour, storedId("Apnea"), 8 * hour);
        return database.image();
    }();
    return image;
}

const std::vector<unsigned char>& noImage()
{
    static const std::vector<unsigned char> bytes(4096, 0x5A);
    return bytes;
}

// A call under way: its handle, the text of the answers so far and the
// size the last probe asked for.
struct CallRun {
    DllHandle handle;
    std::string text;
    size_t needed = 0;
};

// One export call on the handle.
struct Step {
    // The export, as its refusal names it.
    const char* exportName;
    std::function<void(CallRun&)> call;
};

Step step(const char* exportName, std::function<std::string(DllHandle)> call)
{
    return Step{exportName, [call](CallRun& run) { run.text += call(run.handle) + " "; }};
}

using ListExport = size_t(DllHandle, int64_t, int64_t, char*, size_t);

// The size probe and the fill of a list, as hosts call.
std::vector<Step> list(const char* exportName, ListExport* function, int64_t from, int64_t duration)
{
    return {Step{exportName,
                 [=](CallRun& run) {
                     char probe[1] = {0};
                     run.needed = function(run.handle, from, duration, probe, sizeof probe);
                     run.text += std::to_string(run.needed) + " ";
                 }},
            Step{exportName, [=](CallRun& run) {
                     if (run.needed == 0) {
                         return;
                     }
                     std::vector<char> buffer(run.needed, 'x');
                     const size_t filled = function(run.handle, from, duration, buffer.data(), buffer.size());
                     const bool written = filled == run.needed && buffer[run.needed - 1] == '\0';
                     run.text += std::to_string(filled) + " " +
                                 (written ? std::string(buffer.data(), run.needed - 1) : "<not written>") + " ";
                 }}};
}

std::string textAnswer(const std::function<size_t(char*, size_t)>& call)
{
    std::vector<char> buffer(65536, 'x');
    const size_t size = call(buffer.data(), buffer.size());
    const bool written = size != 0 && size <= buffer.size() && buffer[size - 1] == '\0';
    return std::to_string(size) + " " + (written ? std::string(buffer.data(), size - 1) : "<not written>");
}

std::string dateText(const DateTime& d)
{
    return std::to_string(d.year) + "-" + std::to_string(d.month) + "-" + std::to_string(d.day) + "T" +
           std::to_string(d.hour) + ":" + std::to_string(d.minute) + ":" + std::to_string(d.second);
}

void selectMarch(DllHandle handle)
{
    const DateTime begin{2024, 3, 1, 12, 0, 0};
    const DateTime end{2024, 3, 4, 12, 0, 0};
    WYST_EXPORT(statistic_selectPeriod)(handle, &begin, &end);
}

std::vector<Step> values()
{
    std::vector<Step> steps;
    for (const Statistics id : {100, 106, 110, 401, 403}) {
        steps.push_back(step("statistic_value", [id](DllHandle h) {
            ValueVariant value{};
            const bool ok = WYST_EXPORT(statistic_value)(h, id, 0, 0, 0, &value);
            return std::to_string(ok) + "/" + std::to_string(value.uintValue);
        }));
    }
    return steps;
}

std::string boolText(bool value)
{
    return value ? "true" : "false";
}

std::vector<Step> operator+(std::vector<Step> first, const std::vector<Step>& then)
{
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

// Export calls on a handle whose image is loaded and which `prepare` made
// ready.
struct Scenario {
    const char* name;
    std::function<void(DllHandle)> prepare;
    std::vector<Step> steps;
};

void nothing(DllHandle) {}

// A parameter id no configuration has: a configuration export writes its
// line for it, or for a null id.
constexpr const char* unknownId = "noSuchParameter";

const std::vector<Scenario>& scenarios()
{
    static const std::vector<Scenario> table = {
        {"freeHandle", nothing, {step("freeHandle", [](DllHandle h) {
             WYST_EXPORT(freeHandle)(h);
             return std::string();
         })}},
        {"loadDb", nothing,
         std::vector<Step>{step("loadDb",
                                [](DllHandle h) {
                                    return boolText(
                                        WYST_EXPORT(loadDb)(h, otherImage().data(), otherImage().size()));
                                })} +
             list("history_alarms", WYST_EXPORT(history_alarms), 0, INT64_MAX)},
        {"loadDb of no image", nothing, {step("loadDb", [](DllHandle h) {
             return boolText(WYST_EXPORT(loadDb)(h, noImage().data(), noImage().size()));
         })}},
        {"set_option", nothing, {step("set_option", [](DllHandle h) {
             return boolText(WYST_EXPORT(set_option)(h, "json.indent", "-1"));
         })}},
        {"config_index", nothing,
         {step("config_index", [](DllHandle h) { return std::to_string(WYST_EXPORT(config_index)(h, nullptr)); })}},
        {"config_indexCount", nothing, {step("config_indexCount", [](DllHandle h) {
             return std::to_string(WYST_EXPORT(config_indexCount)(h, nullptr));
         })}},
        {"config_setIndex", nothing, {step("config_setIndex", [](DllHandle h) {
             return boolText(WYST_EXPORT(config_setIndex)(h, nullptr, 0));
         })}},
        {"config_unit", nothing,
         {step("config_unit", [](DllHandle h) { return std::to_string(WYST_EXPORT(config_unit)(h, unknownId)); })}},
        {"config_defaultIndex", nothing, {step("config_defaultIndex", [](DllHandle h) {
             return std::to_string(WYST_EXPORT(config_defaultIndex)(h, unknownId));
         })}},
        {"config_isEnabled", nothing, {step("config_isEnabled", [](DllHandle h) {
             return boolText(WYST_EXPORT(config_isEnabled)(h, unknownId));
         })}},
        {"config_isAvailable", nothing, {step("config_isAvailable", [](DllHandle h) {
             return boolText(WYST_EXPORT(config_isAvailable)(h, unknownId));
         })}},
        {"config_isProgramParameter", nothing, {step("config_isProgramParameter", [](DllHandle h) {
             return boolText(WYST_EXPORT(config_isProgramParameter)(h, unknownId));
         })}},
        {"config_stateOfIndex", nothing, {step("config_stateOfIndex", [](DllHandle h) {
             return std::to_string(WYST_EXPORT(config_stateOfIndex)(h, unknownId, 0));
         })}},
        {"config_is", nothing, {step("config_is", [](DllHandle h) {
             const SpecialValue special = 0;
             return boolText(WYST_EXPORT(config_is)(h, unknownId, &special));
         })}},
        {"config_value", nothing, {step("config_value", [](DllHandle h) {
             ValueVariant value{};
             return boolText(WYST_EXPORT(config_value)(h, unknownId, &value));
         })}},
        {"config_valueOfIndex", nothing, {step("config_valueOfIndex", [](DllHandle h) {
             ValueVariant value{};
             return boolText(WYST_EXPORT(config_valueOfIndex)(h, "ipap", 100000, &value));
         })}},
        {"config_setValue", nothing, {step("config_setValue", [](DllHandle h) {
             ValueVariant value{};
             value.type = 4;  // a text for a number
             return boolText(WYST_EXPORT(config_setValue)(h, "ipap", &value));
         })}},
        {"config_specialValueFromValue", nothing, {step("config_specialValueFromValue", [](DllHandle h) {
             ValueVariant value{};
             return std::to_string(WYST_EXPORT(config_specialValueFromValue)(h, unknownId, &value));
         })}},
        {"config_saveToJson", nothing,
         {step("config_saveToJson",
               [](DllHandle h) {
                   char small[4];
                   return std::to_string(WYST_EXPORT(config_saveToJson)(h, small, sizeof small));
               }),
          step("config_saveToJson", [](DllHandle h) {
              return textAnswer([h](char* b, size_t s) { return WYST_EXPORT(config_saveToJson)(h, b, s); });
          })}},
        {"config_loadFromJson", nothing, {step("config_loadFromJson", [](DllHandle h) {
             const char document[] = R"({"data":{},"hash":"0"})";
             return boolText(WYST_EXPORT(config_loadFromJson)(h, document, sizeof document));
         })}},
        {"history_alarms", nothing, list("history_alarms", WYST_EXPORT(history_alarms), 0, INT64_MAX)},
        {"history_events", nothing, list("history_events", WYST_EXPORT(history_events), 0, INT64_MAX)},
        {"history_parameters", nothing, list("history_parameters", WYST_EXPORT(history_parameters), 0, 24 * hour)},
        {"history_alarms one day", nothing,
         list("history_alarms", WYST_EXPORT(history_alarms), 20 * hour, 24 * hour)},
        {"history_config", nothing, {step("history_config", [](DllHandle h) {
             return textAnswer([h](char* b, size_t s) { return WYST_EXPORT(history_config)(h, 40 * hour, 2, b, s); });
         })}},
        {"history_dateToTimepoints", nothing, {step("history_dateToTimepoints", [](DllHandle h) {
             const DateTime date{2024, 3, 2, 5, 30, 0};
             return textAnswer(
                 [h, &date](char* b, size_t s) { return WYST_EXPORT(history_dateToTimepoints)(h, &date, b, s); });
         })}},
        {"statistic_selectPeriod", nothing,
         std::vector<Step>{step("statistic_selectPeriod",
                                [](DllHandle h) {
                                    // Longer than 36525 days: refused with its line.
                                    const DateTime begin{1900, 1, 1, 0, 0, 0};
                                    const DateTime end{2200, 1, 1, 0, 0, 0};
                                    WYST_EXPORT(statistic_selectPeriod)(h, &begin, &end);
                                    return std::string();
                                }),
                           step("statistic_selectPeriod",
                                [](DllHandle h) {
                                    selectMarch(h);
                                    return std::string();
                                })} +
             values()},
        {"statistic_value", selectMarch, values()},
        {"statistic_bestCompliancePeriod", selectMarch, {step("statistic_bestCompliancePeriod", [](DllHandle h) {
             DateTime begin{};
             DateTime end{};
             const size_t days = WYST_EXPORT(statistic_bestCompliancePeriod)(h, 2, 0, 240, &begin, &end);
             return std::to_string(days) + " " + dateText(begin) + " " + dateText(end);
         })}},
        {"statistic_usageDays", selectMarch, {step("statistic_usageDays", [](DllHandle h) {
             return textAnswer(
                 [h](char* b, size_t s) { return WYST_EXPORT(statistic_usageDays)(h, 510, 0, 0, 60, b, s); });
         })}},
        {"statistic_therapyPeriods", selectMarch, {step("statistic_therapyPeriods", [](DllHandle h) {
             return textAnswer([h](char* b, size_t s) { return WYST_EXPORT(statistic_therapyPeriods)(h, b, s); });
         })}},
        {"statistic_config", selectMarch, {step("statistic_config", [](DllHandle h) {
             return textAnswer([h](char* b, size_t s) { return WYST_EXPORT(statistic_config)(h, 2, b, s); });
         })}},
    };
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
    }
};
std::vector<std::string> Callback::call;
std::vector<std::string> Callback::inner;
std::size_t Callback::at = std::numeric_limits<std::size_t>::max();
bool Callback::acting = false;
std::function<void()> Callback::act;

// What the steps answered and wrote, and where each step's text and lines end.
struct Answer {
    std::string text;
    std::vector<std::string> lines;
    std::vector<std::string> textAfter;
    std::vector<std::size_t> linesAfter;
};

// Runs the steps on the handle, with the callback acting at its line; stops
// after the step in which the handle went. `current` is the step and run
// under way.
Answer runSteps(const std::vector<Step>& steps, DllHandle handle, const bool& gone, const Step** current = nullptr,
                CallRun** currentRun = nullptr)
{
    Callback::call.clear();
    Callback::inner.clear();
    CallRun run{handle, {}, 0};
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
    static const std::vector<Step> steps = list("history_alarms", WYST_EXPORT(history_alarms), 0, INT64_MAX);
    return steps;
}

class ReentrySweep : public ::testing::Test {
protected:
    static void SetUpTestSuite() { WYST_EXPORT(set_logger)(&Callback::deliver); }
    static void TearDownTestSuite() { WYST_EXPORT(set_logger)(nullptr); }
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
                    CallRun again{handle, {}, 0};
                    alarmList().front().call(again);
                    break;
                }
                case Action::freeHandle:
                    WYST_EXPORT(freeHandle)(handle);
                    gone = true;
                    break;
                case Action::listOnOther: {
                    CallRun onOther{other, {}, 0};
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
                innerExpected = {refusal(scenario.steps[lineStep].exportName)};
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
            // A handle freed during a step goes when the step's call returns.
            const std::size_t steps = gone ? lineStep + 1 : scenario.steps.size();
            bool whole = answered.text == expected.textAfter[steps - 1] &&
                         answered.lines == std::vector<std::string>(expected.lines.begin(),
                                                                    expected.lines.begin() +
                                                                        static_cast<std::ptrdiff_t>(
                                                                            expected.linesAfter[steps - 1])) &&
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
