// A log line of up to 2 KiB takes no memory on its way to the host: with
// every allocation failing, an export still writes its ERROR line. Only a
// recording, which keeps a copy, needs memory, and it knows when it could not
// keep one.
#include "AllocationProbe.h"
#include "Utilities/Logger.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

namespace {

// The host's copy of the last line, in memory of its own.
char received[1 << 17];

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
    // Within an export, as a host meets the line: under the export's signature.
    utils::ThreadStateScope thread;
    logging::CallSignatureScope call("size_t history_alarms(DllHandle, int64_t, int64_t, char*, size_t)");
    testsupport::failAllocationAfter(0, testsupport::FailureMode::persistent);
    WYST_LOG_AT("ERROR", 93) << "history_alarms threw exception: " << cause << ' ' << 42;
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

// A line longer than its buffer goes on in memory. Where none is left, the
// line is written as far as it got, within the memory it has, ending in the
// cut mark; the statement throws the shortage on, and no recording keeps the
// line.
TEST_F(LoggerAllocation, ALongLineWithoutMemoryIsCutWithTheMark)
{
    const std::string text(3000, 'x');
    {
        logging::LineRecorder recorder;
        LOG_ERROR << text;
        ASSERT_TRUE(recorder.complete());
        EXPECT_NE(recorder.take().at(0).find("|" + text), std::string::npos);
    }

    struct Case {
        const char* where;
        std::size_t successes;
        testsupport::FailureMode mode;
        std::string second;
        // The shortest line written: all of what fit the buffer, or the
        // first part that went to the heap.
        std::size_t atLeast;
    };
    const std::string more(100000, 'y');
    const Case cases[] = {
        {"leaving the buffer", 0, testsupport::FailureMode::persistent, "", 2047},
        {"leaving the buffer, once", 0, testsupport::FailureMode::once, "", 2047},
        {"growing on the heap", 1, testsupport::FailureMode::once, more, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        logging::LineRecorder recorder;
        received[0] = '\0';
        testsupport::failAllocationAfter(c.successes, c.mode);
        EXPECT_THROW(LOG_ERROR << text << c.second << "end", std::bad_alloc);
        testsupport::cancelAllocationFailure();
        EXPECT_FALSE(recorder.complete());
        const std::string line(received);
        ASSERT_GE(line.size(), c.atLeast);
        ASSERT_EQ(line.substr(line.size() - 6), logging::cutMark);
        const std::string kept = line.substr(0, line.size() - 6);
        EXPECT_EQ(kept.rfind("ERROR|", 0), 0u);
        EXPECT_EQ(kept.substr(kept.find('|', 6) + 1), (text + c.second).substr(0, kept.size() - kept.find('|', 6) - 1));
    }
}

// A cut never splits a character of several bytes, and a line whose own
// header runs out of memory is cut the same way.
TEST_F(LoggerAllocation, ACutKeepsCharactersWholeAndHeadersToo)
{
    const std::string accent = "\xC3\xA9";
    for (const std::size_t pad : {0u, 1u}) {
        std::string text(pad, 'a');
        for (int i = 0; i < 1200; ++i) {
            text += accent;
        }
        received[0] = '\0';
        testsupport::failAllocationAfter(0, testsupport::FailureMode::persistent);
        EXPECT_THROW(LOG_ERROR << text, std::bad_alloc);
        testsupport::cancelAllocationFailure();
        const std::string line(received);
        ASSERT_EQ(line.substr(line.size() - 6), logging::cutMark) << pad;
        const std::string kept = line.substr(0, line.size() - 6);
        EXPECT_EQ((kept.size() - kept.find('\xC3')) % 2, 0u) << pad;
        EXPECT_GE(line.size(), 2046u) << pad;
    }

    const std::string signature(3000, 's');
    received[0] = '\0';
    testsupport::failAllocationAfter(0, testsupport::FailureMode::persistent);
    EXPECT_THROW(logging::LogLine("FATAL", __FILE__, signature.c_str(), 7).stream() << "never written", std::bad_alloc);
    testsupport::cancelAllocationFailure();
    const std::string line(received);
    EXPECT_EQ(line.size(), 2047u);
    EXPECT_EQ(line.rfind("FATAL|", 0), 0u);
    EXPECT_EQ(line.substr(line.size() - 6), logging::cutMark);
}

} // namespace
