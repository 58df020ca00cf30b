// The configuration document's text, the work config_saveToJson,
// history_config and statistic_config share, two ways in one run:
//   Writer  the document written token by token (TherapyConfigurationDocument
//           and JsonWriter, as the exports write it), checksum included, and
//           copied into the answer's buffer: up to indent 1 as written, above
//           it written at 1 and widened into the buffer, as the exports answer
//   WriterFloor
//           the same checksum, and the text written by hand straight into
//           the answer's buffer at its indent: quoted keys copied, numbers
//           by to_chars, no text in between
// each at an indent (argument), and both back to back (WriterBesideFloor,
// the median ratio). Counters: allocations and peak live bytes of
// one document (allocation probe).
#include "TherapyConfiguration/TherapyConfigurationDocument.h"
#include "TherapyConfiguration/ZelvoTherapyConfiguration.h"
#include "TherapyConfiguration/ZelvoTherapyConfigurationJson.h"

#include "AllocationCounter.h"
#include "BesideFloor.h"
#include "Utilities/ChunkedText.h"
#include "Utilities/JsonChecksum.h"
#include "Utilities/JsonText.h"
#include "Utilities/JsonWriter.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using zelvo::config::TherapyConfiguration;
using zelvo::config::TherapyConfigurationContext;
using zelvo::config::TherapyConfigurationValues;

// Takes the default values of a configuration made for context 2 and gives each program its own
// name, an IPAP of 12.4 plus its index (the third program gets 14.4) and an EPAP of 6.6. The names
// array covers four programs, so values.programs must not hold more than four.
TherapyConfigurationValues benchmarkValues()
{
    TherapyConfiguration configuration(TherapyConfigurationContext{2});
    TherapyConfigurationValues values = configuration.therapyConfigurationValues();
    const char* names[] = {"Night", "Comfort", "Travel", "Day 4"};
    for (std::size_t i = 0; i < values.programs.size(); ++i) {
        values.programs[i].programName = names[i];
        values.programs[i].ipap = 12.4f + static_cast<float>(i);
        values.programs[i].epap = 6.6f;
    }
    return values;
}

// The answer's buffer, sized once; every way writes the same text into it.
std::vector<char>& answerBuffer()
{
    // The buffer is sized 1 << 20, which is 1048576 bytes, and allocated once on the first call,
    // so the timed loops never allocate for it. Every way assumes that its text fits in it.
    static std::vector<char> buffer(1 << 20);
    return buffer;
}

// --- the floor: by hand ---------------------------------------------------

// The text's pieces written straight into the answer's buffer, at the
// asked indent: no text in between, nothing widened, nothing copied.
class HandText {
public:
    // out is a moving cursor into the caller's buffer. A negative indent writes compact text, with
    // no newlines and no blank after a colon.
    HandText(char* out, int indent) : out_(out), indent_(indent) {}

    char* end() const { return out_; }
    void raw(char c) { *out_++ = c; }
    template <std::size_t N>
    void raw(const char (&piece)[N])
    {
        // Copies N - 1 bytes, which leaves out the literal's terminating zero. For example, "true"
        // has N = 5, so four bytes are written.
        std::memcpy(out_, piece, N - 1);
        out_ += N - 1;
    }
    // With indent 0 this writes a newline and no blanks. With indent -1 it writes nothing. At
    // level 3 and indent 4 it writes a newline and 12 blanks.
    void line(int level)
    {
        if (indent_ >= 0) {
            *out_++ = '\n';
            const std::size_t blanks = static_cast<std::size_t>(level * indent_);
            std::memset(out_, ' ', blanks);
            out_ += blanks;
        }
    }
    // Writes a comma before every key but the first of its object, then the line break at the
    // key's level, the quoted key and colon, and a blank after the colon when the text is
    // indented.
    template <std::size_t N>
    void key(const char (&quotedWithColon)[N], int level, bool first)
    {
        if (!first) {
            raw(',');
        }
        line(level);
        raw(quotedWithColon);
        if (indent_ >= 0) {
            raw(' ');
        }
    }
    // Twenty-four bytes hold any int64 in decimal with its sign. The double overload uses the JSON
    // library's float formatter, which returns the end of what it wrote.
    void number(std::int64_t value) { out_ = std::to_chars(out_, out_ + 24, value).ptr; }
    void number(double value) { out_ = nlohmann::detail::to_chars(out_, out_ + 64, value); }
    // A float is widened to double before formatting, just as sumValue widens it for the checksum.
    void put(float value) { number(static_cast<double>(value)); }
    void put(int value) { number(static_cast<std::int64_t>(value)); }
    void put(bool value)
    {
        if (value) {
            raw("true");
        } else {
            raw("false");
        }
    }
    // Program names of the benchmark need no escapes.
    void put(std::string_view value)
    {
        raw('"');
        std::memcpy(out_, value.data(), value.size());
        out_ += value.size();
        raw('"');
    }
    void put(const std::string& value) { put(std::string_view(value)); }
    // Enums are written as the integer that zelvo::code gives, the same integer the checksum
    // takes.
    template <typename E, std::enable_if_t<std::is_enum_v<E>, int> = 0>
    void put(E value)
    {
        number(static_cast<std::int64_t>(zelvo::code(value)));
    }
    // Breaks the line at the enclosing level before the bracket, so the closing bracket lines up
    // with the line that opened it.
    void close(char bracket, int level)
    {
        line(level);
        raw(bracket);
    }

private:
    char* out_;
    int indent_;
};

// Feeds the checksum the same tree that byHand writes under "data": content (device,
// deviceProductType, programs), then type and version, with keys in the same order. The envelope's
// checksum and version are not included.
void checksumByHand(utils::JsonChecksum& sum, const TherapyConfigurationValues& values)
{
    sum.beginObject();
    sum.key("content");
    sum.beginObject();
    sum.key("device");
    sum.beginObject();
// The macro names sumValue before it is declared. That works because the macro only expands at the
// list's use below, after the lambda exists.
#define BENCH_SUM(id, Name, Type)                                                                                     \
    sum.key(#id);                                                                                                     \
    sumValue(sum, values.device.id);
    // Maps each parameter type onto a checksum value: float to double, enum to its int64 code, int
    // to int64. Any other type (bool, string) is passed as it is.
    const auto sumValue = [](utils::JsonChecksum& s, const auto& value) {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, float>) {
            s.value(static_cast<double>(value));
        } else if constexpr (std::is_enum_v<T>) {
            s.value(static_cast<std::int64_t>(zelvo::code(value)));
        } else if constexpr (std::is_same_v<T, int>) {
            s.value(static_cast<std::int64_t>(value));
        } else {
            s.value(value);
        }
    };
    // The first macro argument is applied to the device parameters and the second to the program
    // parameters. Here only the device ones are summed.
    ZELVO_THERAPY_PARAMETERS(BENCH_SUM, ZELVO_PARAMETER_IGNORE)
#undef BENCH_SUM
    sum.endObject();
    sum.key("deviceProductType");
    sum.value(values.deviceProductType);
    sum.key("programs");
    sum.beginArray();
#define BENCH_SUM(id, Name, Type)                                                                                     \
    sum.key(#id);                                                                                                     \
    sumValue(sum, program.id);
    for (const auto& program : values.programs) {
        sum.beginObject();
        ZELVO_THERAPY_PARAMETERS(ZELVO_PARAMETER_IGNORE, BENCH_SUM)
        sum.endObject();
    }
#undef BENCH_SUM
    sum.endArray();
    sum.endObject();
    sum.key("type");
    sum.value(zelvo::config::therapyConfigurationDocumentType);
    sum.key("version");
    sum.value(zelvo::config::therapyConfigurationDocumentVersion);
    sum.endObject();
}

// Writes the document at the indent into out and ends it with a zero.
void byHand(const TherapyConfigurationValues& values, int indent, char* text)
{
    // The checksum is taken first because it is the first member of the text.
    utils::JsonChecksum sum;
    checksumByHand(sum, values);
    const std::string checksum = sum.hex();

    HandText out(text, indent);
    out.raw('{');
    out.key("\"checksum\":", 1, true);
    out.put(checksum);
    out.key("\"data\":", 1, false);
    out.raw('{');
    out.key("\"content\":", 2, true);
    out.raw('{');
    out.key("\"device\":", 3, true);
    out.raw('{');
    // Tracks whether the next key needs a leading comma. It is set again for each program.
    bool first = true;
#define BENCH_TEXT(id, Name, Type)                                                                                    \
    out.key("\"" #id "\":", level, first);                                                                           \
    first = false;                                                                                                    \
    out.put(record.id);
    {
        // The levels count nesting from the top object at 0: data is 1, content 2, device 3, so
        // the device's keys are at 4.
        const int level = 4;
        const auto& record = values.device;
        ZELVO_THERAPY_PARAMETERS(BENCH_TEXT, ZELVO_PARAMETER_IGNORE)
    }
    out.close('}', 3);
    out.key("\"deviceProductType\":", 3, false);
    out.number(static_cast<std::int64_t>(values.deviceProductType));
    out.key("\"programs\":", 3, false);
    out.raw('[');
    // Program objects are separated by commas. Each one opens on its own line at level 4, with its
    // keys at 5.
    for (std::size_t i = 0; i < values.programs.size(); ++i) {
        if (i != 0) {
            out.raw(',');
        }
        out.line(4);
        out.raw('{');
        first = true;
        const int level = 5;
        const auto& record = values.programs[i];
        ZELVO_THERAPY_PARAMETERS(ZELVO_PARAMETER_IGNORE, BENCH_TEXT)
        out.close('}', 4);
    }
#undef BENCH_TEXT
    out.close(']', 3);
    out.close('}', 2);
    out.key("\"type\":", 2, false);
    out.put(std::string_view(zelvo::config::therapyConfigurationDocumentType));
    out.key("\"version\":", 2, false);
    out.number(std::int64_t{zelvo::config::therapyConfigurationDocumentVersion});
    out.close('}', 1);
    out.key("\"version\":", 1, false);
    // The envelope's own version is the literal 1, not the document version written under data.
    out.number(std::int64_t{1});
    out.close('}', 0);
    // The terminating zero lets document() compare the buffer as a C string.
    out.raw('\0');
}

// --- the two ways, measured alike ---------------------------------------

int writtenIndent(int indent)
{
    // Indents above 1 are written at 1 and widened afterwards. For example, 4 becomes 1, while 0
    // and -1 pass unchanged.
    return indent > 1 ? 1 : indent;
}

// Builds the document from the values, writes it token by token into chunked text, and then fills
// the shared buffer. At indent 1 or below the text is copied as written. Above that, the one-blank
// text is re-indented to the asked indent, and its length at that indent places the zero.
void viaWriter(const TherapyConfigurationValues& values, int indent)
{
    const zelvo::config::TherapyConfigurationDocument document(values);
    utils::ChunkedText text;
    utils::JsonWriter writer(text, writtenIndent(indent));
    document.write(writer);
    char* out = answerBuffer().data();
    if (indent <= 1) {
        text.copyTo(out);
        out[text.size()] = '\0';
    } else {
        const auto widened = utils::IndentedJsonText::fromOneBlank(text.str());
        widened.write(indent, out);
        out[widened.length(indent)] = '\0';
    }
}

void viaHand(const TherapyConfigurationValues& values, int indent)
{
    byHand(values, indent, answerBuffer().data());
}

// Before timing, the way's text is checked against viaWriter's, and the run is skipped on any
// difference. One untimed call then gives the peak of live bytes above those already live.
// Allocations are counted from just before the timed loop.
template <void (*Way)(const TherapyConfigurationValues&, int)>
void document(benchmark::State& state)
{
    const TherapyConfigurationValues values = benchmarkValues();
    const int indent = static_cast<int>(state.range(0));
    // Each way writes the Writer's text.
    viaWriter(values, indent);
    // The expected text is copied out first, because Way overwrites the same buffer.
    const std::string expected(answerBuffer().data());
    Way(values, indent);
    if (expected != answerBuffer().data()) {
        state.SkipWithError("not the Writer's text");
        return;
    }
    const std::size_t live = benchsupport::liveBytes();
    testsupport::resetPeakLiveBytes();
    Way(values, indent);
    state.counters["peak_bytes"] = static_cast<double>(testsupport::peakLiveBytes() - live);
    const std::size_t start = benchsupport::allocationCount();
    for (auto _ : state) {
        Way(values, indent);
        // Keeps the compiler from dropping the buffer writes, which nothing in the loop reads.
        benchmark::ClobberMemory();
    }
    benchsupport::reportAllocations(state, start);
}

void Writer(benchmark::State& state)
{
    document<viaWriter>(state);
}
void WriterFloor(benchmark::State& state)
{
    document<viaHand>(state);
}
// Both back to back in every iteration (benchsupport::besideFloor).
void WriterBesideFloor(benchmark::State& state)
{
    const TherapyConfigurationValues values = benchmarkValues();
    const int indent = static_cast<int>(state.range(0));
    // Each iteration runs the Writer and the floor back to back. The iteration index is unused,
    // because every call writes the same text.
    benchsupport::besideFloor(
        state, [&](std::size_t) { viaWriter(values, indent); }, [&](std::size_t) { viaHand(values, indent); });
}
// -1 gives compact text, 0 gives newlines without blanks, and 4 takes the widening path.
BENCHMARK(Writer)->Arg(-1)->Arg(0)->Arg(4);
BENCHMARK(WriterFloor)->Arg(-1)->Arg(0)->Arg(4);
BENCHMARK(WriterBesideFloor)->Arg(-1)->Arg(0)->Arg(4)->UseManualTime();

} // namespace
