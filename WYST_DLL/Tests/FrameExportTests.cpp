/*
 * Checks the frame exports through the loaded library: the packed version word, creating and
 * freeing handles, the logger callback and the per-handle options. Each test reads what the
 * library wrote through a wysttest::Logs object, which splits every line into level, signature,
 * message, file and line fields. Lines reach a Logs object only while its callback is the
 * registered one, so set_logger(nullptr) and any "log.stdout" value other than "true" leave it
 * empty. Stdout is read separately with googletest's capture helpers.
 */
#include "WystHost.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

using wysttest::Logs;

// The version of this build, from project(... VERSION ...).
const std::string versionText = std::to_string(WYST_VERSION_MAJOR) + "." + std::to_string(WYST_VERSION_MINOR) +
                                "." + std::to_string(WYST_VERSION_PATCH);

TEST(FrameExports, VersionWithoutHandle)
{
    // Major in bits 0 to 7, minor in 8 to 15, patch in 16 to 31.
    const std::uint32_t word = static_cast<std::uint32_t>(WYST_VERSION_MAJOR) |
                               (static_cast<std::uint32_t>(WYST_VERSION_MINOR) << 8) |
                               (static_cast<std::uint32_t>(WYST_VERSION_PATCH) << 16);
    EXPECT_EQ(WYST_EXPORT(version)(), word);
}

TEST(FrameExports, CreateAndFreeHandleLogTheirLines)
{
    Logs logs;
    void* handle = WYST_EXPORT(createHandle)();
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(logs.size(), 1u);
    const auto created = logs.at(0);
    EXPECT_EQ(created.level, "INFO");
    EXPECT_EQ(created.signature, "void* createHandle()");
    // The version in the message comes from the same WYST_VERSION_* macros the library was built
    // with, so this line follows the project version.
    EXPECT_EQ(created.message, "Created handle for DLL in version " + versionText);
    // The file as the repository names it, wherever the library was built.
    EXPECT_EQ(created.file, "WYST_DLL/Sources/DllMain.cpp");
    EXPECT_FALSE(created.line.empty());

    // Clearing drops the create line, so the single line checked next is the one freeHandle
    // writes.
    logs.clear();
    WYST_EXPORT(freeHandle)(handle);
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs.at(0).level, "DEBUG");
    EXPECT_EQ(logs.at(0).signature, "void freeHandle(DllHandle)");
    EXPECT_EQ(logs.at(0).message, "Delete handle");
}

TEST(FrameExports, FreeNullHandle)
{
    Logs logs;
    // A null handle is not freed; it yields one ERROR line instead.
    WYST_EXPORT(freeHandle)(nullptr);
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs.at(0).level, "ERROR");
    EXPECT_EQ(logs.at(0).message, "invalid handle");
}

TEST(FrameExports, SetLoggerDeliversItsOwnLineFirstAndNullDropsLines)
{
    Logs logs;
    // Dropping the callback also removes the one the Logs object installed, so neither this call's
    // line nor the create and free lines after it arrive.
    WYST_EXPORT(set_logger)(nullptr);
    EXPECT_EQ(logs.size(), 0u) << "line of set_logger(nullptr) must be dropped";
    void* handle = WYST_EXPORT(createHandle)();
    WYST_EXPORT(freeHandle)(handle);
    EXPECT_EQ(logs.size(), 0u);

    // The callback must be a captureless lambda to convert to the library's function-pointer type,
    // so it reaches the vector through a static rather than a capture.
    static std::vector<std::string> received;
    received.clear();
    WYST_EXPORT(set_logger)([](const char* text) { received.emplace_back(text); });
    ASSERT_EQ(received.size(), 1u);
    const auto line = Logs::parse(received[0]);
    EXPECT_EQ(line.level, "DEBUG");
    EXPECT_EQ(line.signature, "void set_logger(log_callback)");
    EXPECT_EQ(line.message, "logcallback registered");
}

TEST(FrameExports, OptionsRejectNullArguments)
{
    Logs logs;
    void* handle = WYST_EXPORT(createHandle)();
    logs.clear();
    auto setOption = WYST_EXPORT(set_option);
    // The null handle is rejected before the key is read, so "log.stdout" has no effect here; the
    // call after the loop shows the host's callback still receives lines.
    EXPECT_FALSE(setOption(nullptr, "log.stdout", "true"));
    EXPECT_FALSE(setOption(handle, nullptr, "x"));
    EXPECT_FALSE(setOption(handle, "x", nullptr));
    ASSERT_EQ(logs.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(logs.at(i).level, "ERROR");
        EXPECT_EQ(logs.at(i).signature, "bool set_option(DllHandle, const char*, const char*)");
        EXPECT_EQ(logs.at(i).message, "invalid handle");
    }
    // The host's callback survived the null-handle "log.stdout" call.
    logs.clear();
    EXPECT_TRUE(setOption(handle, "json.indent", "2"));
    ASSERT_EQ(logs.size(), 1u);
    WYST_EXPORT(freeHandle)(handle);
}

TEST(FrameExports, OrdinaryOptionsAreStoredAndLogged)
{
    Logs logs;
    void* handle = WYST_EXPORT(createHandle)();
    auto setOption = WYST_EXPORT(set_option);
    logs.clear();
    struct Case {
        const char* key;
        const char* value;
    };
    // The repeated key is accepted each time, an empty value is allowed, and "LOG.STDOUT" differs
    // from "log.stdout" only in case, so it is stored as an ordinary option.
    const Case cases[] = {{"json.indent", "2"}, {"json.indent", "4"}, {"empty", ""}, {"LOG.STDOUT", "true"}};
    for (const auto& c : cases) {
        EXPECT_TRUE(setOption(handle, c.key, c.value));
    }
    ASSERT_EQ(logs.size(), 4u) << "LOG.STDOUT is an ordinary key and keeps the host's callback";
    EXPECT_EQ(logs.at(0).level, "DEBUG");
    EXPECT_EQ(logs.at(0).message, "setting option: json.indent = 2");
    EXPECT_EQ(logs.at(2).message, "setting option: empty = ");
    EXPECT_EQ(logs.at(3).message, "setting option: LOG.STDOUT = true");
    WYST_EXPORT(freeHandle)(handle);
}

TEST(FrameExports, LogStdoutTruePrintsEveryLine)
{
    void* handle = WYST_EXPORT(createHandle)();
    auto setOption = WYST_EXPORT(set_option);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(setOption(handle, "log.stdout", "true"));
    void* other = WYST_EXPORT(createHandle)();
    WYST_EXPORT(freeHandle)(other);
    // This line is dropped, and stdout stops receiving lines too, so exactly four lines are
    // printed before the capture ends.
    WYST_EXPORT(set_logger)(nullptr);
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    std::vector<std::string> printed;
    size_t start = 0;
    // Only text ending in a newline counts as a line; a trailing piece without one is left out.
    for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
        printed.push_back(out.substr(start, end - start));
    }
    ASSERT_EQ(printed.size(), 4u) << out;
    EXPECT_EQ(Logs::parse(printed[0]).message, "logcallback registered");
    EXPECT_EQ(Logs::parse(printed[1]).message, "setting option: log.stdout = true");
    EXPECT_EQ(Logs::parse(printed[2]).message, "Created handle for DLL in version " + versionText);
    EXPECT_EQ(Logs::parse(printed[3]).message, "Delete handle");
    WYST_EXPORT(freeHandle)(handle);
}

TEST(FrameExports, LogStdoutOtherValuesRemoveEveryCallback)
{
    void* handle = WYST_EXPORT(createHandle)();
    auto setOption = WYST_EXPORT(set_option);
    // The match is exact: upper case, a digit or a trailing space all count as "not true". Not
    // even the set_option call's own line reaches the Logs object or stdout.
    for (const char* value : {"TRUE", "1", "true ", "false"}) {
        Logs logs;
        testing::internal::CaptureStdout();
        EXPECT_TRUE(setOption(handle, "log.stdout", value));
        WYST_EXPORT(freeHandle)(WYST_EXPORT(createHandle)());
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(logs.size(), 0u) << value;
        EXPECT_TRUE(out.empty()) << value;
    }
    WYST_EXPORT(freeHandle)(handle);
}

TEST(FrameExports, HandlesAreIndependent)
{
    void* first = WYST_EXPORT(createHandle)();
    void* second = WYST_EXPORT(createHandle)();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    // Freeing one handle leaves the other usable.
    WYST_EXPORT(freeHandle)(first);
    EXPECT_TRUE(WYST_EXPORT(set_option)(second, "a", "b"));
    WYST_EXPORT(freeHandle)(second);
}

} // namespace
