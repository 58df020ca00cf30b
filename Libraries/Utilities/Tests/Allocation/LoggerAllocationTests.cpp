// A log line on its way to the host takes no memory: with every allocation
// failing, an export still writes its ERROR line. Only a recording, which
// keeps a copy, needs memory, and it knows when it could not keep one.
#include "AllocationProbe.h"
#include "Utilities/Logger.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The host's copy of the last line, in memory of its own.
char received[4096];

void receive(const char* line)
{
    std::strncpy(received, line, sizeof received - 1);
}

class LoggerAllocation : public ::testing::Test {
protected:
    LoggerAllocation() : previous_(global_log_callback) { register_log_callback(&receive); }
    ~LoggerAllocation() override
    {
        testsupport::cancelAllocationFailure();
        register_log_callback(previous_);
    }

private:
    log_callback previous_;
};

TEST_F(LoggerAllocation, ALineReachesTheHostWithoutMemory)
{
    const std::string cause(1500, 'c');
    received[0] = '\0';
    testsupport::failAllocationAfter(0, testsupport::FailureMode::persistent);
    WYST_LOG_AS("ERROR", "size_t history_alarms(DllHandle, int64_t, int64_t, char*, size_t)", 93)
        << "history_alarms threw exception: " << cause << ' ' << 42;
    const std::size_t failed = testsupport::failedAllocations();
    testsupport::cancelAllocationFailure();
    EXPECT_EQ(failed, 0u);
    const std::string line(received);
    EXPECT_EQ(line.rfind("ERROR|Libraries/Utilities/Tests/Allocation/LoggerAllocationTests.cpp:size_t "
                         "history_alarms(DllHandle, int64_t, int64_t, char*, size_t):93|history_alarms threw "
                         "exception: ccc",
                         0),
              0u)
        << line;
    EXPECT_EQ(line.substr(line.size() - 6), "ccc 42");
}

TEST_F(LoggerAllocation, ARecordingThatCannotKeepALineKnowsIt)
{
    logging::LineRecorder recorder;
    received[0] = '\0';
    testsupport::failAllocationAfter(0, testsupport::FailureMode::persistent);
    LOG_ERROR << "kept by the host only";
    testsupport::cancelAllocationFailure();
    EXPECT_FALSE(recorder.complete());
    EXPECT_NE(std::string(received).find("|kept by the host only"), std::string::npos);
}

// A line longer than its buffer goes on in memory; without memory it is
// written as far as it got, and no recording keeps it.
TEST_F(LoggerAllocation, ALongLineWithoutMemoryIsCutAndNotKept)
{
    const std::string text(3000, 'x');
    logging::LineRecorder recorder;
    LOG_ERROR << text;
    ASSERT_TRUE(recorder.complete());
    EXPECT_NE(recorder.take().at(0).find("|" + text), std::string::npos);

    logging::LineRecorder withoutMemory;
    testsupport::failAllocationAfter(0, testsupport::FailureMode::persistent);
    LOG_ERROR << text;
    testsupport::cancelAllocationFailure();
    EXPECT_FALSE(withoutMemory.complete());
    EXPECT_EQ(std::string(received).find(text), std::string::npos);
    EXPECT_NE(std::string(received).rfind("ERROR|", 0), std::string::npos);
}

} // namespace
