#include "TestSupport/LogCapture.h"
#include "Utilities/Logger.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

void logSomething(int value)
{
    LOG_WARN << "value " << value;
}

TEST(Logger, LineHasLevelFileSignatureLineAndMessage)
{
    testsupport::LogCapture capture;
    logSomething(42);
    ASSERT_EQ(capture.all().size(), 1u);
    const std::string& line = capture.all().front();
    // The file as the repository names it, wherever the build ran.
    // The signature as the compiler spells it.
#ifdef __clang__
    const char* const expected = "WARN|Libraries/Utilities/Tests/LoggerTests.cpp:void (anonymous namespace)::logSomething(int):";
#else
    const char* const expected = "WARN|Libraries/Utilities/Tests/LoggerTests.cpp:void {anonymous}::logSomething(int):";
#endif
    EXPECT_EQ(line.rfind(expected, 0), 0u) << line;
    EXPECT_EQ(testsupport::LogCapture::message(line), "value 42");
    EXPECT_NE(line.back(), '\n');
}

TEST(Logger, FixedLineNumberIsUsed)
{
    testsupport::LogCapture capture;
    WYST_LOG_AT("FATAL", 37) << "x";
    ASSERT_EQ(capture.all().size(), 1u);
    EXPECT_NE(capture.all().front().find(":37|x"), std::string::npos);
}

TEST(Logger, HexOrNullInOneLineDoesNotLeakIntoTheNext)
{
    testsupport::LogCapture capture;
    const char* nothing = nullptr;
    LOG_INFO << std::hex << 255;
    LOG_INFO << "before " << nothing << " after";
    LOG_INFO << 255;
    ASSERT_EQ(capture.all().size(), 3u);
    EXPECT_EQ(capture.messages()[0], "ff");
    EXPECT_EQ(capture.messages()[2], "255");
}

// A host reads one line per call: a line break, with the blanks around it,
// comes as one blank; blanks without a break stay as they are.
TEST(Logger, LineBreaksInAMessageBecomeOneBlank)
{
    struct Case {
        std::string message;
        std::string delivered;
    };
    const std::string longQuery = "\n    SELECT  value\n    FROM    counters\n" + std::string(3000, 'x') + "\r\n";
    for (const Case& c : {
             Case{"no  break\there", "no  break\there"},
             Case{"Preparing SQL query '\n    SELECT  value\n    FROM    counters\n    WHERE   id = :id\n'",
                  "Preparing SQL query ' SELECT  value FROM    counters WHERE   id = :id '"},
             Case{"\r\n\r\nwindows\r\n", " windows "},
             Case{"a \n\t b\rc", "a b c"},
             Case{longQuery, " SELECT  value FROM    counters " + std::string(3000, 'x') + " "},
         }) {
        testsupport::LogCapture capture;
        LOG_ERROR << c.message;
        ASSERT_EQ(capture.all().size(), 1u);
        EXPECT_EQ(capture.all().front().find_first_of("\r\n"), std::string::npos);
        EXPECT_EQ(capture.messages()[0], c.delivered);
    }
}

TEST(Logger, NoCallbackDropsLines)
{
    const log_callback previous = global_log_callback;
    register_log_callback(nullptr);
    LOG_ERROR << "dropped";
    register_log_callback(previous);
    testsupport::LogCapture capture;
    LOG_ERROR << "kept";
    ASSERT_EQ(capture.all().size(), 1u);
    EXPECT_EQ(capture.messages()[0], "kept");
}

// Recorders belong to their thread: a line of another thread, as of a call on
// another handle there, never reaches them.
TEST(Logger, RecordersKeepTheLinesOfTheirOwnThread)
{
    const log_callback previous = global_log_callback;
    register_log_callback(nullptr);
    std::vector<std::string> here;
    std::vector<std::string> there;
    {
        logging::LineRecorder recorder(logging::LineRecorder::Mode::silent);
        std::thread other([&there] {
            LOG_INFO << "unrecorded";
            logging::LineRecorder inner(logging::LineRecorder::Mode::silent);
            LOG_INFO << "there";
            there = inner.take();
        });
        other.join();
        LOG_INFO << "here";
        here = recorder.take();
    }
    register_log_callback(previous);
    ASSERT_EQ(here.size(), 1u);
    EXPECT_EQ(testsupport::LogCapture::message(here[0]), "here");
    ASSERT_EQ(there.size(), 1u);
    EXPECT_EQ(testsupport::LogCapture::message(there[0]), "there");
}

// A read's lines wait for its answer: written after a read that answers,
// as they were, and dropped with one that throws, whose caller names the
// cause itself.
TEST(Logger, HeldLinesComeAfterTheAnswerOrNotAtAll)
{
    testsupport::LogCapture capture;
    std::size_t deliveredWhileReading = 0;
    const int answer = logging::heldUntilAnswered([&] {
        LOG_DEBUG << "first";
        LOG_WARN << "second";
        deliveredWhileReading = capture.all().size();
        return 7;
    });
    EXPECT_EQ(answer, 7);
    EXPECT_EQ(deliveredWhileReading, 0u);
    ASSERT_EQ(capture.messages(), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(testsupport::LogCapture::level(capture.all().at(1)), "WARN");

    capture.clear();
    EXPECT_THROW(logging::heldUntilAnswered([]() -> int {
                     LOG_ERROR << "the cause";
                     throw std::runtime_error("the cause");
                 }),
                 std::runtime_error);
    EXPECT_TRUE(capture.all().empty());
}

} // namespace
