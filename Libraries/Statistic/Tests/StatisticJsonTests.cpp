#include "Statistic/StatisticJson.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <ios>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

using nlohmann::json;
using statistic::DateTime;
using statistic::Period;
using statistic::Scope;
using statistic::Timestamp;
using stattest::at;

DateTime fromCount(std::int64_t s) { return DateTime(Timestamp(std::chrono::seconds(s))); }

TEST(DateTimeJson, WritesAndReadsTheWallClockText)
{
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
    EXPECT_EQ(json(fromCount(statistic::lastCalendarSecond())), json("32767-12-31T23:59:59"));
    EXPECT_THROW(json(fromCount(statistic::lastCalendarSecond() + 1)), std::ios_base::failure);
    EXPECT_THROW(json(fromCount(std::numeric_limits<std::int64_t>::min())), std::ios_base::failure);
}

TEST(DateTimeJson, RefusesTextsThatAreNoDateTime)
{
    for (const char* text : {"2021-02-29T00:00:00", "2021-03-01T24:00:00", "2021-03-01T12:60:00",
                             "2021-03-01T12:00:60", "2021-13-01T00:00:00", "2021-03-01", "", "yesterday"}) {
        DateTime target = fromCount(42);
        try {
            json(text).get_to(target);
            ADD_FAILURE() << "no exception for " << text;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), std::string("Date/time cannot be parsed from ") + text);
        }
        EXPECT_EQ(target, fromCount(42)) << text;
    }
    EXPECT_THROW(json(5).get<DateTime>(), json::type_error);
}

TEST(PeriodJson, KeepsItsOrderAndNeedsBothEnds)
{
    const Period<DateTime> reversed{at(2021, 3, 2), at(2021, 3, 1)};
    const json j = reversed;
    EXPECT_EQ(j.dump(), R"({"begin":"2021-03-02T00:00:00","end":"2021-03-01T00:00:00"})");
    EXPECT_EQ(j.get<Period<DateTime>>(), reversed);

    Period<DateTime> target{fromCount(1), fromCount(2)};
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

} // namespace
