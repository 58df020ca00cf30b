// A JsonValue goes without memory, so that a shortage of memory can unwind
// a half-read document: its own program, as the allocation probe replaces
// the global operator new.
#include "AllocationProbe.h"
#include "Utilities/JsonValue.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <new>
#include <string>

namespace {

using utils::JsonValue;

std::string document()
{
    std::string text = R"({"z":[1,2.5,"three",null,true,{"a":[[],{}]}],"b":{"c":{"d":[1,[2,[3,[4]]]]}},"a":"x","b":0,)";
    text += R"("long":")" + std::string(100, 'y') + R"(","deep":)" + std::string(300, '[') + std::string(300, ']') + "}";
    return text;
}

TEST(JsonValueAllocation, GoesWithoutMemory)
{
    for (const std::string& text : {document(), std::string(5000, '[') + std::string(5000, ']')}) {
        auto* value = new JsonValue(JsonValue::parse(text));
        const std::size_t before = testsupport::allocationCount();
        delete value;
        EXPECT_EQ(testsupport::allocationCount(), before);
    }
}

// Wherever an allocation fails while a text is read, or while a value is
// copied or grown, the shortage unwinds (the process would end if a
// destructor took memory on the way) and nothing stays behind. Sorting a
// text's members may only find no room to sort faster, and still reads.
TEST(JsonValueAllocation, AShortageAnywhereUnwinds)
{
    const std::string text = document();
    const JsonValue source = JsonValue::parse(text);
    using Step = std::size_t (*)(const std::string&, const JsonValue&);
    const Step steps[] = {
        [](const std::string& t, const JsonValue&) { return JsonValue::parse(t).size(); },
        [](const std::string&, const JsonValue& s) { return JsonValue(s).size(); },
        [](const std::string&, const JsonValue& s) {
            JsonValue copy(s);
            copy["z"][9]["new"] = JsonValue(1);
            copy["m"]["n"] = JsonValue(-1.0);
            return copy.size() + copy.at("z").size();
        },
    };
    for (const Step step : steps) {
        const std::size_t start = testsupport::allocationCount();
        const std::size_t expected = step(text, source);
        const std::size_t allocations = testsupport::allocationCount() - start;
        ASSERT_GT(allocations, 0u);
        for (std::size_t failAt = 0; failAt < allocations; ++failAt) {
            const std::size_t live = testsupport::liveBytes();
            std::size_t result = 0;
            bool failed = false;
            testsupport::failAllocationAfter(failAt);
            try {
                result = step(text, source);
            } catch (const std::bad_alloc&) {
                failed = true;
            }
            testsupport::cancelAllocationFailure();
            const std::size_t after = testsupport::liveBytes();
            ASSERT_TRUE(failed || result == expected) << failAt;
            ASSERT_EQ(after, live) << failAt;
        }
    }
}

} // namespace
