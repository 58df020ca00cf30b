// A JSON answer's size at any indent, and its text, without memory that grows
// with the indent. The allocation probe sees the largest single allocation.
#include "AllocationProbe.h"
#include "CallerBuffer.h"
#include "RenderedAnswer.h"
#include "TestSupport/LogCapture.h"

#include "TherapyConfiguration/TherapyConfigurationDocument.h"
#include "TherapyConfiguration/ZelvoTherapyConfiguration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testsupport::LogCapture;

// The configuration of a new handle.
const zelvo::config::TherapyConfiguration& defaultConfiguration()
{
    static const zelvo::config::TherapyConfiguration configuration{zelvo::config::TherapyConfigurationContext{2}};
    return configuration;
}

std::uint64_t textLength(const nlohmann::json& document, int indent)
{
    return document.dump(indent, ' ', false, nlohmann::json::error_handler_t::strict).size();
}

// The configuration document of a new handle as config_saveToJson answers it.
size_t answer(int indent, char* buffer, size_t size)
{
    const zelvo::config::TherapyConfigurationDocument document(defaultConfiguration().therapyConfigurationValues());
    return render_answer({}, indent, [&document](utils::JsonWriter& writer) { document.write(writer); })
        .copyTo(buffer, size);
}

TEST(WideIndent, SizeProbeOfAHugeIndentNeedsNoMemoryForTheText)
{
    const nlohmann::json document =
        zelvo::config::TherapyConfigurationDocument(defaultConfiguration().therapyConfigurationValues()).value();
    // Every line's blanks grow by one per level from indent 1 to 2, so the
    // length at indent n is linear in n.
    const std::uint64_t one = textLength(document, 1);
    const std::uint64_t levels = textLength(document, 2) - one;
    constexpr int indent = 100000000;
    const std::uint64_t expected = one + levels * (indent - 1);
    ASSERT_GT(expected, 100000000000u) << "a text no test machine could hold";

    LogCapture capture;
    testsupport::resetLargestAllocation();
    char buffer[1] = {'x'};
    if (expected < std::numeric_limits<size_t>::max()) {
        EXPECT_EQ(answer(indent, buffer, sizeof buffer), expected + 1);
        EXPECT_EQ(buffer[0], 'x');
        EXPECT_EQ(capture.messages(),
                  std::vector<std::string>{"buffer to small, should be at least " + std::to_string(expected + 1)});
    } else {
        // A 32-bit size cannot name the answer.
        EXPECT_THROW(answer(indent, buffer, sizeof buffer), std::length_error);
    }
    // The one-blank text, or a chunk of the writer's text (32 KiB) where that
    // is larger: nothing that grows with the indent.
    EXPECT_LE(testsupport::largestAllocation(), std::max<std::uint64_t>(4 * one, 32 * 1024))
        << "bounded by the one-blank text";
}

// The JSON library's text at an indent; it cannot pad more than 512 blanks
// per level itself, so wider ones widen its one-blank lines.
std::string reference(const nlohmann::json& document, int indent)
{
    if (indent <= 512) {
        return document.dump(indent, ' ', false, nlohmann::json::error_handler_t::strict);
    }
    std::istringstream lines(document.dump(1));
    std::string text;
    for (std::string line; std::getline(lines, line);) {
        const size_t levels = line.find_first_not_of(' ');
        text += (text.empty() ? "" : "\n") + std::string(levels * static_cast<size_t>(indent), ' ') + line.substr(levels);
    }
    return text;
}

TEST(WideIndent, TextIsWrittenStraightIntoTheBuffer)
{
    const nlohmann::json document =
        zelvo::config::TherapyConfigurationDocument(defaultConfiguration().therapyConfigurationValues()).value();
    for (const int indent : {2, 7, 512, 513, 3000}) {
        const std::string expected = reference(document, indent);
        std::vector<char> buffer(expected.size() + 8, 'x');
        testsupport::resetLargestAllocation();
        EXPECT_EQ(answer(indent, buffer.data(), buffer.size()), expected.size() + 1);
        EXPECT_LT(testsupport::largestAllocation(), expected.size() / 2 + 65536) << indent;
        EXPECT_EQ(std::string(buffer.data()), expected) << indent;
        EXPECT_EQ(std::string(buffer.end() - 8, buffer.end()), std::string(8, '\0')) << "zero-filled after the text";
    }
}

} // namespace
