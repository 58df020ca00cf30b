#include "TestSupport/LogCapture.h"
#include "Utilities/Kept.h"
#include "Utilities/Logger.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using testsupport::LogCapture;

struct Shortage : std::runtime_error, utils::FailureCause {
    explicit Shortage(bool resource) : std::runtime_error("shortage"), resource_(resource) {}
    bool resourceFailure() const noexcept override { return resource_; }
    bool resource_;
};

// Every later get answers as the first did, its log lines included.
TEST(Kept, ValueAndDataErrorAreKeptWithTheirLines)
{
    struct Case {
        const char* name;
        std::function<int()> failure;
    };
    const std::vector<Case> cases = {
        {"value", [] { return 7; }},
        {"data error", []() -> int { throw std::invalid_argument("bad row"); }},
        {"error that is no shortage", []() -> int { throw Shortage(false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        utils::Kept<int> kept;
        int reads = 0;
        const auto get = [&]() -> std::string {
            try {
                return std::to_string(kept.get([&] {
                    ++reads;
                    LOG_WARN << "read " << reads;
                    return c.failure();
                }));
            } catch (const std::exception& error) {
                return error.what();
            }
        };
        LogCapture capture;
        const std::string first = get();
        const std::vector<std::string> firstLines = capture.all();
        capture.clear();
        EXPECT_EQ(get(), first);
        EXPECT_EQ(capture.all(), firstLines);
        EXPECT_EQ(reads, 1);
        EXPECT_TRUE(kept.kept());
    }
}

TEST(Kept, ShortageIsNeverKept)
{
    // A line the read could not keep (here a null text spoils it, as a
    // shortage while it is built does) makes the read a shortage, whatever
    // it ended with.
    const auto lostLine = [] { LOG_FATAL << static_cast<const char*>(nullptr); };
    const std::vector<std::function<int()>> shortages = {
        []() -> int { throw std::bad_alloc(); },
        []() -> int { throw Shortage(true); },
        [&]() -> int {
            lostLine();
            throw std::invalid_argument("bad row");
        },
        [&]() -> int {
            lostLine();
            return 1;
        },
    };
    for (const auto& shortage : shortages) {
        utils::Kept<int> kept;
        EXPECT_ANY_THROW(kept.get(shortage));
        EXPECT_FALSE(kept.kept());
        EXPECT_EQ(kept.get([] { return 3; }), 3);
    }
    // What keepError throws for a lost line is a shortage.
    logging::LineRecorder recorder;
    lostLine();
    EXPECT_THROW(utils::keepError(std::make_exception_ptr(std::invalid_argument("bad row")), recorder),
                 std::bad_alloc);
}

TEST(Kept, InnerReadsLinesAreInTheOuterRecording)
{
    utils::Kept<int> inner;
    utils::Kept<int> outer;
    LogCapture capture;
    const auto read = [&] {
        return outer.get([&] {
            return inner.get([] {
                LOG_INFO << "inner";
                return 1;
            }) + 1;
        });
    };
    EXPECT_EQ(read(), 2);
    EXPECT_EQ(read(), 2);
    EXPECT_EQ(capture.messages(), (std::vector<std::string>{"inner", "inner"}));

    // A barrier keeps a re-entered export's lines out of the recording.
    utils::Kept<int> shielded;
    capture.clear();
    shielded.get([] {
        const logging::RecorderBarrier barrier;
        LOG_INFO << "elsewhere";
        return 0;
    });
    shielded.get([] { return 0; });
    EXPECT_EQ(capture.messages(), std::vector<std::string>{"elsewhere"});
}

} // namespace

namespace {

// A silent recorder holds its lines back from the host and from the
// recorders around it; they are written when replayed.
TEST(LineRecorder, SilentRecorderHoldsItsLinesForLater)
{
    LogCapture capture;
    logging::LineRecorder outer;
    std::vector<std::string> held;
    {
        logging::LineRecorder silent(logging::LineRecorder::Mode::silent);
        LOG_ERROR << "held";
        held = silent.take();
    }
    EXPECT_TRUE(capture.all().empty());
    EXPECT_TRUE(outer.take().empty());
    ASSERT_EQ(held.size(), 1u);
    logging::replay(held);
    EXPECT_EQ(capture.messages(), std::vector<std::string>{"held"});
}

} // namespace
