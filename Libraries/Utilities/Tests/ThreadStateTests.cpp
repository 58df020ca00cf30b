#include "Utilities/FloatingPointEnvironment.h"
#include "Utilities/Logger.h"
#include "Utilities/ThreadState.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// The thread's state lives only while a scope holds it: the outermost scope
// publishes its own, the scopes inside (the library's own, such as a line
// recorder) share it, nothing of it is left once that scope ends, and
// another thread starts without one.
TEST(ThreadState, TheOutermostScopeHoldsItForTheScopesInsideAndNoLonger)
{
    ASSERT_EQ(utils::currentThreadState(), nullptr);
    {
        utils::ThreadStateScope outer;
        ASSERT_TRUE(outer.published());
        EXPECT_EQ(utils::currentThreadState(), &outer.state());
        {
            const utils::MaskedFloatingPointScope masked;
            logging::LineRecorder recorder;
            EXPECT_EQ(outer.state().maskedScopeDepth, 1);
            EXPECT_EQ(outer.state().recorder, &recorder);
            EXPECT_TRUE(recorder.complete());

            const utils::ThreadState* elsewhere = &outer.state();
            bool startedWithout = false;
            std::thread([&] {
                startedWithout = utils::currentThreadState() == nullptr;
                utils::ThreadStateScope own;
                elsewhere = &own.state();
            }).join();
            EXPECT_TRUE(startedWithout);
            EXPECT_NE(elsewhere, &outer.state());
        }
        EXPECT_EQ(outer.state().maskedScopeDepth, 0);
        EXPECT_EQ(outer.state().recorder, nullptr);
    }
    EXPECT_EQ(utils::currentThreadState(), nullptr);

    // A recorder alone holds the state for its own lifetime.
    {
        logging::LineRecorder alone;
        EXPECT_EQ(logging::LineRecorder::innermost(), &alone);
    }
    EXPECT_EQ(utils::currentThreadState(), nullptr);
}

} // namespace
