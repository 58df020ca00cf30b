// What the host puts a refusal down to: the problem lines of the refused call
// alone, never those of a call before it.
#include "Api.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace wysthost;

// A text answer of "[]" whose size probe logs the buffer line, as the
// library's does on every text answer.
size_t answerWithProbeLine(char* buffer, size_t size)
{
    if (size < 3) {
        hear("ERROR|f.cpp:size_t copy_string_to_buffer(const string&, char*, size_t):1|buffer to small, should be at "
             "least 3");
        return 3;
    }
    std::memcpy(buffer, "[]", 3);
    return 3;
}

TEST(HostHearing, ARefusalIsPutDownToTheLinesOfItsOwnCallAlone)
{
    EXPECT_EQ(textAnswer(answerWithProbeLine), "[]");
    EXPECT_FALSE(callLogged()) << "the size probe's buffer line is no reason";

    // A call refused without a problem line of its own, after the answer.
    EXPECT_FALSE(call([] {
        hear("TRACE|f.cpp:g:1|List therapy usage periods");
        return false;
    }));
    EXPECT_FALSE(callLogged());

    EXPECT_FALSE(call([] {
        hear("WARN|f.cpp:g:1|Invalid input");
        return false;
    }));
    EXPECT_TRUE(callLogged());

    // A text answer refused at its probe keeps the probe's line.
    EXPECT_EQ(textAnswer([](char*, size_t) -> size_t {
                  hear("ERROR|f.cpp:g:1|g threw exception: stoi");
                  return 0;
              }),
              "");
    EXPECT_TRUE(callLogged());
}

} // namespace
