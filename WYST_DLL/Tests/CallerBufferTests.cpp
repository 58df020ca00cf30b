/*
 * Tests how answers reach a caller's buffer. copy_string_to_buffer and RenderedAnswer::copyTo
 * write only when the size exceeds the text length, zero the rest of the given size, and return
 * length + 1; otherwise they log one ERROR and leave the buffer untouched. json_indent and
 * CallFrame::jsonIndent turn the host's "json.indent" text into an indent. CallFrame::answerOnce
 * renders an answer once for the host's size probe and its copy call, then drops it.
 */
#include "CallerBuffer.h"
#include "ExportFrame.h"
#include "RenderedAnswer.h"
#include "TestSupport/JsonReplay.h"
#include "TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using testsupport::LogCapture;

constexpr auto listRow = WYST_EXPORT_ROW("thing_list", "size_t thing_list(DllHandle, char*, size_t)", "invalid input", "");

TEST(CallerBuffer, CopiesOnlyWhenLargerThanText)
{
    LogCapture capture;
    char buffer[10];
    std::memset(buffer, 'x', sizeof buffer);
    // Size 4 is exactly "abc" plus its zero byte, the smallest size that is copied.
    EXPECT_EQ(copy_string_to_buffer("abc", buffer, 4), 4u);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(buffer[4], 'x') << "only the given size is touched";

    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(copy_string_to_buffer("abc", buffer, 10), 4u);
    // Every byte from the terminator up to the given size is zeroed, not just one.
    for (int i = 3; i < 10; ++i) {
        EXPECT_EQ(buffer[i], '\0') << i;
    }
    EXPECT_TRUE(capture.all().empty());

    std::memset(buffer, 'x', sizeof buffer);
    // Size 3 is one short. The buffer stays as it was, but the return is still the needed 4.
    EXPECT_EQ(copy_string_to_buffer("abc", buffer, 3), 4u);
    EXPECT_EQ(buffer[0], 'x');
    ASSERT_EQ(capture.all().size(), 1u);
    EXPECT_EQ(LogCapture::level(capture.all()[0]), "ERROR");
    EXPECT_EQ(capture.messages()[0], "buffer to small, should be at least 4");
    // The log line carries the reporting function's signature, so the capture finds it by that
    // text.
    EXPECT_NE(capture.all()[0].find(":size_t copy_string_to_buffer(const string&, char*, size_t):"),
              std::string::npos);
}

TEST(CallerBuffer, EmptyTextAndNullBuffer)
{
    LogCapture capture;
    char buffer[1] = {'x'};
    EXPECT_EQ(copy_string_to_buffer("", buffer, 1), 1u);
    EXPECT_EQ(std::string(buffer, 1), std::string(1, '\0'));
    // An empty text still needs one byte, so size 0 is too small.
    EXPECT_EQ(copy_string_to_buffer("", buffer, 0), 1u);
    // A null buffer counts as too small whatever size comes with it.
    EXPECT_EQ(copy_string_to_buffer("abc", nullptr, 100), 4u);
    EXPECT_EQ(capture.messages(),
              (std::vector<std::string>{"buffer to small, should be at least 1", "buffer to small, should be at least 4"}));
}

// A JSON answer as the exports give it: rendered at an indent and copied into
// the caller's buffer.
size_t answer(int indent, const nlohmann::json& document, char* buffer, size_t size)
{
    // The key is empty because nothing here looks the answer up again.
    return render_answer({}, indent,
                         [&document](utils::JsonWriter& writer) { testsupport::replayJson(document, writer); })
        .copyTo(buffer, size);
}

TEST(CallerBuffer, JsonIndentOption)
{
    LogCapture capture;
    const nlohmann::json document = {{"a", nlohmann::json::array({1})}};
    struct Case {
        const char* indent;
        const char* text;
    };
    // These cases show json_indent accepting a leading blank, a plus sign and trailing characters
    // after the digits. -1 is compact, and 0 breaks lines without indenting.
    const Case cases[] = {
        {"4", "{\n    \"a\": [\n        1\n    ]\n}"},
        {"-1", "{\"a\":[1]}"},
        {"0", "{\n\"a\": [\n1\n]\n}"},
        {" 2", "{\n  \"a\": [\n    1\n  ]\n}"},
        {"3x", "{\n   \"a\": [\n      1\n   ]\n}"},
        {"+5", "{\n     \"a\": [\n          1\n     ]\n}"},
    };
    for (const auto& c : cases) {
        char buffer[128] = {};
        const size_t needed = answer(json_indent(c.indent), document, buffer, sizeof buffer);
        EXPECT_STREQ(buffer, c.text) << c.indent;
        EXPECT_EQ(needed, std::strlen(c.text) + 1);
    }
    EXPECT_TRUE(capture.all().empty());
}

TEST(CallerBuffer, IndentWiderThanTheJsonLibraryPadsEveryLevel)
{
    const nlohmann::json document = {{"a", nlohmann::json::array({1, {{"b", true}}, nlohmann::json::object()})}};
    // Widths from 512 up use the widened path, one written blank per level scaled up. The buffer
    // is exactly length + 1, the tightest size that copies.
    for (const size_t width : {512u, 513u, 1500u, 5000u}) {
        const std::string one(width, ' ');
        const std::string two(2 * width, ' ');
        const std::string three(3 * width, ' ');
        const std::string expected = "{\n" + one + "\"a\": [\n" + two + "1,\n" + two + "{\n" + three +
                                     "\"b\": true\n" + two + "},\n" + two + "{}\n" + one + "]\n}";
        std::vector<char> buffer(expected.size() + 1, 'x');
        EXPECT_EQ(answer(static_cast<int>(width), document, buffer.data(), buffer.size()),
                  expected.size() + 1);
        EXPECT_EQ(std::string(buffer.data()), expected) << width;
    }
}

// The option is read from the handle's options on each answer; a bad one
// throws and stays as the host set it.
TEST(CallerBuffer, BadIndentThrowsAndStays)
{
    // A leading letter, an empty text and an eleven-digit number each make jsonIndent throw.
    for (const char* indent : {"x3", "", "12345678901"}) {
        const auto handle = std::make_unique<DllHandleImpl>();
        wyst::withHandle(listRow, handle.get(), true, [&](wyst::CallFrame& frame) {
            frame.setOption("json.indent", indent);
            EXPECT_THROW(frame.jsonIndent(), std::logic_error) << indent;
            EXPECT_EQ(frame.options().at("json.indent"), indent);
        });
    }
}

TEST(CallerBuffer, MissingIndentIsStoredAsZero)
{
    const auto handle = std::make_unique<DllHandleImpl>();
    wyst::withHandle(listRow, handle.get(), true, [&](wyst::CallFrame& frame) {
        // Reading a missing option stores "0" in the handle's options as a side effect.
        EXPECT_EQ(frame.jsonIndent(), 0);
        EXPECT_EQ(frame.options().at("json.indent"), "0");
    });
    char buffer[16] = {};
    // "[]" plus its zero byte gives 3.
    EXPECT_EQ(answer(0, nlohmann::json::array(), buffer, sizeof buffer), 3u);
    EXPECT_STREQ(buffer, "[]");
    // The two-byte é is copied unescaped, so the 13-byte text needs 14.
    EXPECT_EQ(answer(0, nlohmann::json::object({{"k", "\xC3\xA9"}}), buffer, sizeof buffer), 14u);
    EXPECT_STREQ(buffer, "{\n\"k\": \"\xC3\xA9\"\n}");
}

TEST(CallerBuffer, InvalidUtf8Throws)
{
    // Indent 0 copies the text as written and indent 2 widens it; both hit the invalid byte and
    // throw.
    for (const int indent : {0, 2}) {
        char buffer[16] = {};
        EXPECT_THROW(answer(indent, nlohmann::json("\xFF"), buffer, sizeof buffer), nlohmann::json::type_error);
    }
}

// {"a":[1,{"b":"x"}]} written token by token.
void writeSmallDocument(utils::JsonWriter& writer)
{
    writer.beginObject();
    writer.key("a");
    writer.beginArray();
    writer.value(1);
    writer.beginObject();
    writer.key("b");
    writer.value("x");
    writer.endObject();
    writer.endArray();
    writer.endObject();
}

TEST(RenderedAnswer, RenderedOnceKeptUntilCopiedOutAndWidenedOnTheWayOut)
{
    const nlohmann::json document = {{"a", nlohmann::json::array({1, {{"b", "x"}}})}};
    for (const int indent : {-1, 0, 1, 2, 700}) {
        const auto handle = std::make_unique<DllHandleImpl>();
        int renders = 0;
        const auto render = [&](utils::JsonWriter& writer) {
            ++renders;
            writeSmallDocument(writer);
        };
        const auto answer = [&](const std::string& arguments, char* buffer, size_t size) {
            return wyst::withHandle<size_t>(listRow, handle.get(), true, 0, [&](wyst::CallFrame& frame) {
                return frame.answerOnce("thing_list", arguments, indent, render, buffer, size);
            });
        };
        // The token-by-token writer must match nlohmann's dump at every indent, including the
        // widened 2 and 700.
        const std::string expected = document.dump(indent);
        LogCapture capture;
        char probe[1] = {'x'};
        // The one-byte probe learns the size without being written.
        EXPECT_EQ(answer("k", probe, sizeof probe), expected.size() + 1);
        EXPECT_EQ(probe[0], 'x');
        // Two spare bytes check that copyTo zeroes up to the full size, shown by the last byte.
        std::vector<char> buffer(expected.size() + 3, 'x');
        EXPECT_EQ(answer("k", buffer.data(), buffer.size()), expected.size() + 1);
        EXPECT_EQ(std::string(buffer.data()), expected) << indent;
        EXPECT_EQ(buffer.back(), '\0');
        // The probe's rendering served the copy call, so there was only one render.
        EXPECT_EQ(renders, 1) << indent;
        answer("k", buffer.data(), buffer.size());
        EXPECT_EQ(renders, 2) << "dropped once copied out";
        answer("k", probe, sizeof probe);
        // Different arguments replace the kept answer, so the next "k" must render again.
        answer("other", probe, sizeof probe);
        EXPECT_EQ(renders, 4);
        answer("k", buffer.data(), buffer.size());
        EXPECT_EQ(renders, 5) << "only the last answer is kept";
    }
}

} // namespace
