// A log line longer than its 2 KiB buffer needs memory on its way to the
// host. Under a shortage the line is written as far as it got, ending in the
// cut mark, and the call that met the shortage ends with its ERROR line.
#include "AllocationProbe.h"
#include "AllocationSweep.h"
#include "WystHost.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testsupport::FailureMode;

constexpr char cutMark[] = " [cut]";

std::vector<std::string>& lines()
{
    static std::vector<std::string> collected;
    return collected;
}

// The host's memory never fails: it holds every line the library wrote.
void collect(const char* line)
{
    const testsupport::AllocationFailureScope host(false);
    lines().emplace_back(line);
}

bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The parse error names the whole string it read: its WARN line is far
// longer than 2 KiB.
TEST(LongLineExport, AParseErrorOfALongDocumentUnderAShortage)
{
    const testsupport::AllocationFailureScope testCode(false);
    WYST_EXPORT(set_logger)(&collect);
    const DllHandle handle = WYST_EXPORT(createHandle)();
    const std::string document = "{\"therapy\": \"" + std::string(3000, 'x') + "\x01\"}";
    const auto load = [&] {
        lines().clear();
        const testsupport::AllocationFailureScope library(true);
        const std::size_t before = testsupport::failableAllocationCount();
        EXPECT_FALSE(WYST_EXPORT(config_loadFromJson)(handle, document.c_str(), document.size()));
        return testsupport::failableAllocationCount() - before;
    };

    const std::size_t allocations = load();
    ASSERT_EQ(lines().size(), 1u);
    const std::string warning = lines()[0];
    ASSERT_EQ(warning.rfind("WARN|", 0), 0u) << warning;
    ASSERT_NE(warning.find(std::string(3000, 'x') + "<U+0001>'"), std::string::npos) << warning;

    const std::string error = "|config_loadFromJson threw exception: std::bad_alloc";
    for (const FailureMode mode : {FailureMode::once, FailureMode::persistent}) {
        std::size_t cut = 0;
        for (const std::size_t point : testsupport::failurePoints(allocations)) {
            SCOPED_TRACE(testing::Message() << "mode " << static_cast<int>(mode) << ", allocation " << point);
            testsupport::failAllocationAfter(point, mode);
            load();
            const std::size_t failed = testsupport::failedAllocations();
            testsupport::cancelAllocationFailure();
            ASSERT_GT(failed, 0u);
            ASSERT_FALSE(lines().empty());
            EXPECT_EQ(lines().back().rfind("ERROR|", 0), 0u) << lines().back();
            EXPECT_TRUE(endsWith(lines().back(), error)) << lines().back();
            ASSERT_LE(lines().size(), 2u);
            if (lines().size() == 2) {
                const std::string& written = lines()[0];
                if (written != warning) {
                    ASSERT_TRUE(endsWith(written, cutMark)) << written;
                    const std::size_t kept = written.size() - (sizeof cutMark - 1);
                    EXPECT_EQ(written.compare(0, kept, warning, 0, kept), 0) << written;
                    ++cut;
                }
            }
        }
        // The sweep met the line's own allocation.
        EXPECT_GT(cut, 0u);
    }
    WYST_EXPORT(freeHandle)(handle);
    WYST_EXPORT(set_logger)(nullptr);
}

// set_option writes its line after the option is set: a shortage that cuts
// that line leaves the call's answer true, and true means the option is set.
TEST(LongLineExport, AnOptionWithALongValueAnswersWhatItDid)
{
    const testsupport::AllocationFailureScope testCode(false);
    WYST_EXPORT(set_logger)(&collect);
    // The indent reads as 2; the blanks after it make the line long.
    const std::string value = "2" + std::string(3000, ' ');
    const auto indentOf = [](DllHandle handle) {
        std::vector<char> document(1 << 16);
        WYST_EXPORT(config_saveToJson)(handle, document.data(), document.size());
        return std::string(document.data()).rfind("{\n  \"", 0) == 0 ? 2 : 0;
    };
    const auto setIndent = [&](DllHandle handle) {
        lines().clear();
        const testsupport::AllocationFailureScope library(true);
        return WYST_EXPORT(set_option)(handle, "json.indent", value.c_str());
    };

    const DllHandle probe = WYST_EXPORT(createHandle)();
    const std::size_t before = testsupport::failableAllocationCount();
    ASSERT_TRUE(setIndent(probe));
    const std::size_t allocations = testsupport::failableAllocationCount() - before;
    ASSERT_EQ(indentOf(probe), 2);
    WYST_EXPORT(freeHandle)(probe);

    for (const FailureMode mode : {FailureMode::once, FailureMode::persistent}) {
        std::size_t cut = 0;
        for (const std::size_t point : testsupport::failurePoints(allocations)) {
            SCOPED_TRACE(testing::Message() << "mode " << static_cast<int>(mode) << ", allocation " << point);
            const DllHandle handle = WYST_EXPORT(createHandle)();
            testsupport::failAllocationAfter(point, mode);
            const bool answered = setIndent(handle);
            testsupport::cancelAllocationFailure();
            EXPECT_EQ(indentOf(handle), answered ? 2 : 0);
            if (!answered) {
                ASSERT_FALSE(lines().empty());
                EXPECT_EQ(lines().back().rfind("ERROR|", 0), 0u) << lines().back();
            } else if (!lines().empty() && endsWith(lines().back(), cutMark)) {
                ++cut;
            }
            WYST_EXPORT(freeHandle)(handle);
        }
        // The sweep met the line's own allocation.
        EXPECT_GT(cut, 0u);
    }
    WYST_EXPORT(set_logger)(nullptr);
}

} // namespace
