/*
 * Tests the JSON forms of date/times, periods and scopes, and the answer types that are written
 * token by token. DateTimes convert to and from wall-clock text of the form YYYY-MM-DDTHH:MM:SS,
 * and a trailing Z is accepted on read; converting an instant past the calendar fails with
 * std::ios_base::failure. DateTimesJson and TherapyPeriodsJson are compared with the JSON
 * library's own dump of the same values at several indents. Their construction must fail with the
 * same message that to_json gives.
 */
#include "Statistic/StatisticJson.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <ios>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using statistic::DateTime;
using statistic::Period;
using statistic::Scope;
using statistic::Timestamp;
using stattest::at;
using stattest::fromCount;

TEST(DateTimeJson, WritesAndReadsTheWallClockText)
{
    // Counts are seconds since 1970-01-01T00:00:00; -1 checks the step back across that start and
    // 951868799 the leap day of 2000.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "1970-01-01T00:00:00"},
        {-1, "1969-12-31T23:59:59"},
        {1614600000, "2021-03-01T12:00:00"},
        {951868799, "2000-02-29T23:59:59"},
    };
    for (const auto& [count, text] : cases) {
        EXPECT_EQ(json(fromCount(count)), json(text)) << text;
        EXPECT_EQ(json(text).get<DateTime>(), fromCount(count)) << text;
    }
    EXPECT_EQ(json("2021-03-01T12:00:00Z").get<DateTime>(), fromCount(1614600000));
    // The last calendar second prints as year 32767; one second later, or the smallest count,
    // cannot be written.
    EXPECT_EQ(json(fromCount(statistic::lastCalendarSecond())), json("32767-12-31T23:59:59"));
    EXPECT_THROW(json(fromCount(statistic::lastCalendarSecond() + 1)), std::ios_base::failure);
    EXPECT_THROW(json(fromCount(std::numeric_limits<std::int64_t>::min())), std::ios_base::failure);
}

TEST(DateTimeJson, RefusesTextsThatAreNoDateTime)
{
    for (const char* text : {"2021-02-29T00:00:00", "2021-03-01T24:00:00", "2021-03-01T12:60:00",
                             "2021-03-01T12:00:60", "2021-13-01T00:00:00", "2021-03-01", "", "yesterday"}) {
        // The target starts at a known value, so the check after the catch shows that a failed
        // read leaves it untouched.
        DateTime target = fromCount(42);
        try {
            json(text).get_to(target);
            ADD_FAILURE() << "no exception for " << text;
        } catch (const std::runtime_error& e) {
            // Out-of-range fields, a missing time, empty text and plain words all give the same
            // message with the text appended.
            EXPECT_EQ(e.what(), std::string("Date/time cannot be parsed from ") + text);
        }
        EXPECT_EQ(target, fromCount(42)) << text;
    }
    // A non-string value is a JSON type error rather than a parse failure.
    EXPECT_THROW(json(5).get<DateTime>(), json::type_error);
}

TEST(PeriodJson, KeepsItsOrderAndNeedsBothEnds)
{
    const Period<DateTime> reversed{at(2021, 3, 2), at(2021, 3, 1)};
    // A reversed period is written as it is and read back unchanged.
    const json j = reversed;
    EXPECT_EQ(j.dump(), R"({"begin":"2021-03-02T00:00:00","end":"2021-03-01T00:00:00"})");
    EXPECT_EQ(j.get<Period<DateTime>>(), reversed);

    Period<DateTime> target{fromCount(1), fromCount(2)};
    // A missing end throws out_of_range from the JSON lookup, and an unreadable end throws
    // runtime_error; neither changes the target.
    EXPECT_THROW(json::parse(R"({"begin":"2021-03-02T00:00:00"})").get_to(target), json::out_of_range);
    EXPECT_THROW(json::parse(R"({"begin":"2021-03-02T00:00:00","end":"x"})").get_to(target), std::runtime_error);
    EXPECT_EQ(target, (Period<DateTime>{fromCount(1), fromCount(2)}));
}

TEST(ScopeJson, OptionalMembersAndWrappedNumbers)
{
    Scope plain;
    plain.session = 3;
    plain.begin = at(2021, 3, 1);
    plain.end = at(2021, 3, 2);
    plain.version = Version{1, 5, 2};
    // Without program and mode the object holds only period, session and version, printed in
    // sorted key order.
    EXPECT_EQ(json(plain).dump(), R"({"period":{"begin":"2021-03-01T00:00:00","end":"2021-03-02T00:00:00"},)"
                                  R"("session":3,"version":{"major":1,"minor":5,"patch":2}})");
    EXPECT_EQ(json(plain).get<Scope>(), plain);

    Scope full = plain;
    full.program = 4;
    full.mode = "night";
    const json j = full;
    EXPECT_EQ(j.at("program"), 4);
    EXPECT_EQ(j.at("mode"), "night");
    EXPECT_EQ(j.get<Scope>(), full);

    // Reading an object without program or mode clears them.
    Scope target = full;
    json(plain).get_to(target);
    EXPECT_EQ(target, plain);

    // Negative, fractional and boolean numbers are read for session and program; a string session
    // or a numeric mode is a type error.
    json wrapped = json(plain);
    wrapped["session"] = -1;
    wrapped["program"] = 4294967297.5;
    EXPECT_EQ(wrapped.get<Scope>().session, 4294967295u);
    EXPECT_EQ(wrapped.get<Scope>().program, 1u);
    wrapped["session"] = true;
    EXPECT_EQ(wrapped.get<Scope>().session, 1u);
    wrapped["session"] = "3";
    EXPECT_THROW(wrapped.get<Scope>(), json::type_error);
    wrapped["session"] = 3;
    wrapped["mode"] = 7;
    EXPECT_THROW(wrapped.get<Scope>(), json::type_error);
}

// The answers written token by token are the JSON library's texts of the
// same values at every indent.
template <typename Answer>
std::string written(const Answer& answer, int indent)
{
    // The writer appends into the chunked text, and str() joins the text once writing is done.
    utils::ChunkedText text;
    utils::JsonWriter writer(text, indent);
    answer.write(writer);
    return text.str();
}

// Around the ends of the nanosecond clock's years, and beyond them to the
// ends of the calendar.
std::vector<DateTime> awkwardInstants()
{
    std::vector<DateTime> instants;
    for (const std::int64_t count : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{1614600000},
                                     std::int64_t{951868799}, std::int64_t{9223372036}, std::int64_t{9223372037},
                                     std::int64_t{-9223372036}, std::int64_t{-9223372037}, std::int64_t{32503680000},
                                     std::int64_t{-62135596801}, statistic::firstCalendarSecond(),
                                     statistic::lastCalendarSecond()}) {
        instants.push_back(fromCount(count));
    }
    return instants;
}

TEST(DateTimesJson, SameTextAsTheJsonLibraryAtEveryIndent)
{
    const std::vector<DateTime> instants = awkwardInstants();
    const json expected = instants;
    const statistic::DateTimesJson answer(instants);
    for (const int indent : {-1, 0, 1, 2, 4}) {
        // Indent -1 is compact output, as with json::dump.
        EXPECT_EQ(written(answer, indent), expected.dump(indent)) << indent;
    }
    EXPECT_EQ(written(statistic::DateTimesJson({}), 0), "[]");
}

TEST(TherapyPeriodsJson, SameTextAsTheJsonLibraryAtEveryIndent)
{
    std::vector<statistic::TherapyPeriod> periods;
    json expected = json::array();
    const std::vector<DateTime> instants = awkwardInstants();
    for (std::size_t i = 0; i < instants.size(); ++i) {
        // Every third duration is its negated index (0 at i = 0); the others are powers of two up
        // to 1 << 33, wider than 32 bits.
        const std::chrono::seconds duration(i % 3 == 0 ? -static_cast<std::int64_t>(i) : std::int64_t{1} << (3 * i));
        const unsigned program = static_cast<unsigned>(i % 5);
        periods.push_back(statistic::TherapyPeriod{instants[i], duration, program});
        json& item = expected.emplace_back(json::object());
        item["begin"] = instants[i];
        item["duration"] = duration.count();
        item["program"] = program;
    }
    const statistic::TherapyPeriodsJson answer(periods);
    for (const int indent : {-1, 0, 1, 2, 4}) {
        EXPECT_EQ(written(answer, indent), expected.dump(indent)) << indent;
    }
    // An empty list prints [] whatever the indent.
    EXPECT_EQ(written(statistic::TherapyPeriodsJson({}), -1), "[]");
}

// An instant beyond the calendar fails when the answer is made, as to_json
// fails for it.
TEST(DateTimesJson, InstantsBeyondTheCalendarFailWhenMade)
{
    for (const std::int64_t count : {statistic::lastCalendarSecond() + 1, statistic::firstCalendarSecond() - 1,
                                     std::numeric_limits<std::int64_t>::min()}) {
        std::string expected;
        try {
            // The reference message comes from the JSON library's conversion of the same instant.
            static_cast<void>(json(fromCount(count)));
        } catch (const std::ios_base::failure& error) {
            expected = error.what();
        }
        // Makes sure the reference conversion did throw, since an empty expected text would make
        // the comparisons below meaningless.
        ASSERT_FALSE(expected.empty());
        const auto message = [](const auto& make) -> std::string {
            try {
                make();
            } catch (const std::ios_base::failure& error) {
                return error.what();
            }
            return "made";
        };
        // The bad instant follows a valid one, so the failure must come while the whole list is
        // converted at construction, not only for its first item.
        const std::vector<DateTime> instants{fromCount(0), fromCount(count)};
        EXPECT_EQ(message([&] { statistic::DateTimesJson answer(instants); }), expected);
        EXPECT_EQ(message([&] {
                      statistic::TherapyPeriodsJson answer({{fromCount(0), std::chrono::seconds(1), 1},
                                                            {fromCount(count), std::chrono::seconds(1), 1}});
                  }),
                  expected);
    }
}

} // namespace
