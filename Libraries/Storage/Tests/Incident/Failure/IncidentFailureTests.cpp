// A shortage of memory met by a provider's first call fails that call only:
// whichever allocation fails, the next call answers as a new provider's first
// does, its log lines included.
#include "AllocationProbe.h"
#include "../IncidentFixture.h"
#include "Storage/Incident/HistoryJson.h"
#include "Storage/Incident/IncidentProvider.h"
#include "TestSupport/LogCapture.h"
#include "Utilities/Hash.h"

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace incidenttest;


// What a call answered: its text or its error, and its log lines.
struct Answer {
    std::string text;
    std::vector<std::string> lines;

    bool operator==(const Answer& other) const { return text == other.text && lines == other.lines; }
};

void PrintTo(const Answer& answer, std::ostream* out)
{
    *out << answer.text;
    for (const std::string& line : answer.lines) {
        *out << "\n  " << line;
    }
}

using Call = std::function<std::string(IncidentProvider&)>;

std::string listText(void (*write)(IncidentProvider&, const TickWindow&, utils::JsonWriter&), IncidentProvider& provider)
{
    utils::ChunkedText text;
    utils::JsonWriter writer(text, -1);
    write(provider, {tick(std::numeric_limits<long long>::min()), tick(std::numeric_limits<long long>::max())},
          writer);
    return text.str();
}

std::string valuesText(IncidentProvider& provider)
{
    std::string text;
    const std::vector<ParameterKey> keys{{ipap, 1u}, {ipap, 2u}, {activeProgram, std::nullopt}, {ipap, std::nullopt}};
    for (const ParameterValue& value : provider.parameterValues(keys, tick(1000))) {
        text += std::visit([](const auto& v) { return testing::PrintToString(v); }, value) + ";";
    }
    return text;
}

class IncidentFailureTest : public IncidentDatabase {
protected:
    IncidentFailureTest()
    {
        change(1, 10, activeProgram, "2");
        alarm(2, 20);
        run("INSERT INTO confirmations VALUES (2, 25)");
        change(3, 30, ipap, "12.5", "1");
        change(4, 40, ipap, "'text'", "2");
        plantIncident(5, 50, 2);
        run("INSERT INTO events VALUES (5, 7, 1)");
        change(6, 60, activeProgram, "3.5");  // no integer: the alarm after it is reported
        alarm(7, 70);
    }

    void change(long long pk, long long ticks, std::uint32_t id, const std::string& value,
                const std::string& program = "NULL")
    {
        plantIncident(pk, ticks, 4);
        run("INSERT INTO parameters VALUES (" + std::to_string(pk) + ", " + std::to_string(id) + ", " + value +
            ", " + program + ")");
    }

    void alarm(long long pk, long long ticks)
    {
        plantIncident(pk, ticks, 1);
        run("INSERT INTO alarms VALUES (" + std::to_string(pk) + ", 1, NULL)");
    }

    std::unique_ptr<IncidentProvider> newProvider() const
    {
        auto provider = std::make_unique<IncidentProvider>(db, activeProgram, imageClock(db));
        provider->registerParameter(ParameterProperties{"Ipap"});
        return provider;
    }

    static Answer answer(const Call& call, IncidentProvider& provider)
    {
        testsupport::LogCapture logs;
        Answer answer;
        try {
            answer.text = call(provider);
        } catch (const std::exception& error) {
            answer.text = std::string("error: ") + error.what();
        }
        answer.lines = logs.all();
        return answer;
    }

    // Fails each allocation of a new provider's first call in turn.
    void expectEveryShortageLeavesNothingKept(const Call& call)
    {
        const std::size_t before = testsupport::allocationCount();
        const Answer first = answer(call, *newProvider());
        const std::size_t allocations = testsupport::allocationCount() - before;
        ASSERT_GT(allocations, 0u);
        for (std::size_t successes = 0; successes < allocations; ++successes) {
            SCOPED_TRACE("allocation " + std::to_string(successes));
            const auto provider = newProvider();
            testsupport::failAllocationAfter(successes);
            try {
                call(*provider);
            } catch (const std::exception&) {
            }
            testsupport::cancelAllocationFailure();
            ASSERT_EQ(answer(call, *provider), first);
        }
    }
};

TEST_F(IncidentFailureTest, AShortageInAFirstCallIsNeverKept)
{
    const std::vector<std::pair<const char*, Call>> calls = {
        {"alarms", [](IncidentProvider& p) { return listText(writeAlarmList, p); }},
        {"events", [](IncidentProvider& p) { return listText(writeEventList, p); }},
        {"parameters", [](IncidentProvider& p) { return listText(writeParameterList, p); }},
        {"parameter values", valuesText},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        expectEveryShortageLeavesNothingKept(call);
    }
}

// A parameter whose rows are bad keeps its error; the other parameters'
// answers stand, whichever allocation failed before. A value stored as bytes
// writes a FATAL line: a shortage while that line is kept is a shortage, not
// the row's error, and a row of a parameter no call asks for fails nothing.
TEST_F(IncidentFailureTest, ABadParameterRowStaysKeptThroughAShortage)
{
    struct Case {
        const char* name;
        std::uint32_t id;
        const char* value;
        const char* timestamp;
        const char* answer;
    };
    const std::vector<Case> cases = {
        {"bad tick", ipap, "4.5", "'late'", "error: Predicate violates expectation"},
        {"bytes", ipap, "x'00'", "80", "error: Predicate violates expectation"},
        {"bytes of a parameter no call asks for", ipap + 1, "x'00'", "80", R"(12.5;"text";3.5;0;)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run("DELETE FROM parameters WHERE incident_fk = 8");
        run("DELETE FROM incidents WHERE pk = 8");
        change(8, 80, c.id, c.value, "2");
        run(std::string("UPDATE incidents SET timestamp = ") + c.timestamp + " WHERE pk = 8");
        expectEveryShortageLeavesNothingKept(valuesText);
        const auto provider = newProvider();
        const Answer bad = answer(valuesText, *provider);
        EXPECT_EQ(bad.text, c.answer);
        EXPECT_EQ(answer(valuesText, *provider), bad);
    }
}

} // namespace
