#include "ExportFrame.h"
#include "TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using testsupport::LogCapture;

constexpr auto doRow = WYST_EXPORT_ROW("thing_do", "bool thing_do(DllHandle, const char*)", "invalid input", "unknown");
constexpr auto silentRow = WYST_EXPORT_ROW("thing_set", "bool thing_set(DllHandle)", nullptr, "");

// The file and function fields of a line: what lies between the first two '|'.
std::string origin(const std::string& line)
{
    const auto first = line.find('|');
    return line.substr(first + 1, line.find('|', first + 1) - first - 1);
}

TEST(ExportFrame, ExceptionsEndAsTheRowsOneErrorLine)
{
    LogCapture capture;
    EXPECT_EQ(wyst::guarded<int>(doRow, -1, []() -> int { throw std::runtime_error("boom"); }), -1);
    EXPECT_EQ(wyst::guarded<int>(doRow, -1, []() -> int { throw 7; }), -1);
    EXPECT_EQ(wyst::guarded<int>(doRow, -1, [] { return 3; }), 3);
    bool ran = false;
    wyst::guarded(doRow, [&] {
        ran = true;
        throw std::logic_error("void");
    });
    EXPECT_TRUE(ran);

    ASSERT_EQ(capture.all().size(), 3u);
    EXPECT_EQ(capture.messages(),
              (std::vector<std::string>{"thing_do threw exception: boom", "thing_do threw exception: unknown",
                                        "thing_do threw exception: void"}));
    for (const auto& line : capture.all()) {
        EXPECT_EQ(LogCapture::level(line), "ERROR");
        EXPECT_EQ(origin(line),
                  std::string(__FILE__) + ":bool thing_do(DllHandle, const char*):" + std::to_string(doRow.line));
    }
}

TEST(ExportFrame, HandleAndArgumentTest)
{
    LogCapture capture;
    const auto impl = std::make_unique<DllHandleImpl>();
    int calls = 0;
    auto run = [&](wyst::CallFrame&) { return ++calls; };
    EXPECT_EQ(wyst::withHandle<int>(doRow, nullptr, true, 0, run), 0);
    EXPECT_EQ(wyst::withHandle<int>(doRow, impl.get(), false, 0, run), 0);
    EXPECT_EQ(capture.messages(), (std::vector<std::string>{"invalid input", "invalid input"}));
    EXPECT_EQ(wyst::withHandle<int>(doRow, impl.get(), true, 0, run), 1);

    capture.clear();
    EXPECT_EQ(wyst::withHandle<int>(silentRow, nullptr, true, 0, run), 0);
    wyst::withHandle(silentRow, impl.get(), false, [&](wyst::CallFrame&) { ++calls; });
    EXPECT_TRUE(capture.all().empty());
    wyst::withHandle(silentRow, impl.get(), true, [&](wyst::CallFrame&) { throw std::runtime_error("late"); });
    EXPECT_EQ(capture.messages(), (std::vector<std::string>{"thing_set threw exception: late"}));
    EXPECT_EQ(calls, 1);
}

// A handle serves one call at a time: a call on it from inside a call is
// refused with one line under its own row, named as its signature names it,
// before any test of its arguments; a refusal inside the delivery of a
// refusal's line writes none. Once the call is over the handle serves again.
TEST(ExportFrame, ACallOnAHandleInACallIsRefused)
{
    const auto impl = std::make_unique<DllHandleImpl>();
    static DllHandleImpl* inner = nullptr;
    static std::vector<std::string> delivered;
    inner = impl.get();
    delivered.clear();
    // A callback that calls in on every line it gets.
    const auto callingIn = [](const char* line) {
        delivered.emplace_back(line);
        wyst::withHandle<int>(silentRow, inner, false, 7, [](wyst::CallFrame&) { return 1; });
    };
    LogCapture capture;
    int result = 0;
    std::vector<std::string> first;
    wyst::withHandle(doRow, impl.get(), true, [&](wyst::CallFrame&) {
        result = wyst::withHandle<int>(doRow, impl.get(), false, 7, [](wyst::CallFrame&) { return 1; });
        first = capture.all();
        register_log_callback(+callingIn);
        LOG_INFO << "line";
        register_log_callback(nullptr);
    });
    EXPECT_EQ(result, 7);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(LogCapture::level(first[0]), "ERROR");
    EXPECT_EQ(LogCapture::message(first[0]), "thing_do refused: the handle is in a call");
    EXPECT_EQ(origin(first[0]),
              std::string(__FILE__) + ":bool thing_do(DllHandle, const char*):" + std::to_string(doRow.line));
    // The line and the refusal of the call at it; the call at the refusal's
    // line is refused without one.
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(LogCapture::message(delivered[0]), "line");
    EXPECT_EQ(LogCapture::message(delivered[1]), "thing_set refused: the handle is in a call");
    EXPECT_EQ(wyst::withHandle<int>(doRow, impl.get(), true, 0, [](wyst::CallFrame&) { return 2; }), 2);
}

// freeHandle on a handle in a call frees nothing then: the handle goes when
// the call ends, and every further call on it is refused, freeHandle too.
// Outside a call it goes at once. (The sanitizer build reports a handle that
// never goes, or goes twice.)
TEST(ExportFrame, AReleaseDuringACallWaitsForItsEnd)
{
    LogCapture capture;
    auto* handle = new DllHandleImpl;
    int released = 0;
    wyst::withHandle(doRow, handle, true, [&](wyst::CallFrame& frame) {
        wyst::release(silentRow, handle, [&] { ++released; });
        EXPECT_EQ(frame.jsonIndent(), 0) << "still there";
        wyst::release(silentRow, handle, [&] { ++released; });
        EXPECT_EQ(wyst::withHandle<int>(doRow, handle, true, 7, [](wyst::CallFrame&) { return 1; }), 7);
    });
    EXPECT_EQ(released, 1);
    EXPECT_EQ(capture.messages(), (std::vector<std::string>{"thing_set refused: the handle is in a call",
                                                            "thing_do refused: the handle is in a call"}));

    wyst::release(silentRow, new DllHandleImpl, [&] { ++released; });
    EXPECT_EQ(released, 2);
}

// What a call reads stays as it began, whatever it replaces for the calls
// after it; an answer is known by the image the call holds.
TEST(ExportFrame, ACallHoldsWhatItReadsAndReplacesForTheNext)
{
    const auto impl = std::make_unique<DllHandleImpl>();
    const Storage::LoadedImage* first = nullptr;
    wyst::withHandle(doRow, impl.get(), true, [&](wyst::CallFrame& frame) {
        first = &frame.image();
        EXPECT_EQ(frame.load(), 0u);
        frame.replaceImage(std::make_shared<Storage::LoadedImage>());
        frame.select(statistic::Selection());
        EXPECT_EQ(&frame.image(), first);
        EXPECT_EQ(frame.load(), 0u);
    });
    wyst::withHandle(doRow, impl.get(), true, [&](wyst::CallFrame& frame) {
        EXPECT_NE(&frame.image(), first);
        EXPECT_EQ(frame.load(), 1u);
    });
}

} // namespace
