#include "ExportFrame.h"
#include "TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using testsupport::LogCapture;

constexpr auto row = WYST_EXPORT_ROW("thing_do", "bool thing_do(DllHandle, const char*)", "invalid input", "unknown");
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
    EXPECT_EQ(wyst::guarded<int>(row, -1, []() -> int { throw std::runtime_error("boom"); }), -1);
    EXPECT_EQ(wyst::guarded<int>(row, -1, []() -> int { throw 7; }), -1);
    EXPECT_EQ(wyst::guarded<int>(row, -1, [] { return 3; }), 3);
    bool ran = false;
    wyst::guarded(row, [&] {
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
                  std::string(__FILE__) + ":bool thing_do(DllHandle, const char*):" + std::to_string(row.line));
    }
}

TEST(ExportFrame, HandleAndArgumentTest)
{
    LogCapture capture;
    DllHandleImpl impl;
    int calls = 0;
    auto run = [&](DllHandleImpl& state) {
        EXPECT_EQ(&state, &impl);
        return ++calls;
    };
    EXPECT_EQ(wyst::withHandle<int>(row, nullptr, true, 0, run), 0);
    EXPECT_EQ(wyst::withHandle<int>(row, &impl, false, 0, run), 0);
    EXPECT_EQ(capture.messages(), (std::vector<std::string>{"invalid input", "invalid input"}));
    EXPECT_EQ(wyst::withHandle<int>(row, &impl, true, 0, run), 1);

    capture.clear();
    EXPECT_EQ(wyst::withHandle<int>(silentRow, nullptr, true, 0, run), 0);
    wyst::withHandle(silentRow, &impl, false, [&](DllHandleImpl&) { ++calls; });
    EXPECT_TRUE(capture.all().empty());
    wyst::withHandle(silentRow, &impl, true, [&](DllHandleImpl&) { throw std::runtime_error("late"); });
    EXPECT_EQ(capture.messages(), (std::vector<std::string>{"thing_set threw exception: late"}));
    EXPECT_EQ(calls, 1);
}

} // namespace
