// The configuration document's text, the work config_saveToJson,
// history_config and statistic_config share, three ways in one run:
//   Writer  the document written token by token (TherapyConfigurationDocument
//           and JsonWriter, as the exports write it), checksum included
//   Value   the way before it: the document built as a value of the JSON
//           library, checksummed, dumped and dismantled
//   Floor   the same text and checksum written by hand as directly as
//           possible: quoted keys copied, numbers by to_chars
// each at an indent (argument): up to 1 the text as written, above it written
// at 1 and widened into the answer's buffer, as the exports answer. Counters:
// allocations and peak live bytes of one document (allocation probe).
#include "TherapyConfiguration/TherapyConfigurationDocument.h"
#include "TherapyConfiguration/ZelvoTherapyConfiguration.h"
#include "TherapyConfiguration/ZelvoTherapyConfigurationJson.h"

#include "AllocationCounter.h"
#include "Utilities/ChunkedText.h"
#include "Utilities/JsonChecksum.h"
#include "Utilities/JsonText.h"
#include "Utilities/JsonUtilities.h"
#include "Utilities/JsonWriter.h"

#include <benchmark/benchmark.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using nlohmann::json;
using zelvo::config::TherapyConfiguration;
using zelvo::config::TherapyConfigurationContext;
using zelvo::config::TherapyConfigurationValues;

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
    static std::vector<char> buffer(1 << 20);
    return buffer;
}

void copyOut(const std::string& text, int indent)
{
    char* out = answerBuffer().data();
    if (indent <= 1) {
        std::memcpy(out, text.data(), text.size());
        out[text.size()] = '\0';
        return;
    }
    const auto widened = utils::IndentedJsonText::fromOneBlank(text);
    widened.write(indent, out);
    out[widened.length(indent)] = '\0';
}

// --- the way before: a document value -------------------------------------

json kindOf(float value) { return static_cast<double>(value); }
json kindOf(int value) { return static_cast<std::int64_t>(value); }
json kindOf(bool value) { return value; }
json kindOf(const std::string& value) { return value; }
template <typename E, std::enable_if_t<std::is_enum_v<E>, int> = 0>
json kindOf(E value)
{
    return static_cast<std::int64_t>(zelvo::code(value));
}

json documentValue(const TherapyConfigurationValues& values)
{
    json content = json::object();
    content["deviceProductType"] = values.deviceProductType;
    json device = json::object();
#define BENCH_PUT(id, Name, Type) object[#id] = kindOf(record.id);
    {
        json& object = device;
        const auto& record = values.device;
        ZELVO_THERAPY_PARAMETERS(BENCH_PUT, ZELVO_PARAMETER_IGNORE)
    }
    content["device"] = std::move(device);
    json programs = json::array();
    for (const auto& record : values.programs) {
        json object = json::object();
        ZELVO_THERAPY_PARAMETERS(ZELVO_PARAMETER_IGNORE, BENCH_PUT)
        programs.push_back(std::move(object));
    }
#undef BENCH_PUT
    content["programs"] = std::move(programs);
    const utils::DismantleOnExit contentGoes(content);
    // The envelope copied the content it held.
    json data = json::object();
    const utils::DismantleOnExit dataGoes(data);
    data["type"] = zelvo::config::therapyConfigurationDocumentType;
    data["version"] = zelvo::config::therapyConfigurationDocumentVersion;
    data["content"] = content;
    std::string checksum = utils::json_sha256(data);
    json envelope = json::object();
    envelope["version"] = 1u;
    envelope["data"] = std::move(data);
    envelope["checksum"] = std::move(checksum);
    return envelope;
}

// --- the floor: by hand ---------------------------------------------------

// The text's pieces written straight onto a string.
class HandText {
public:
    HandText(std::string& text, int indent) : text_(text), indent_(indent) {}

    void line(int level)
    {
        if (indent_ >= 0) {
            text_ += '\n';
            text_.append(static_cast<std::size_t>(level * indent_), ' ');
        }
    }
    void key(const char* quotedWithColon, int level, bool first)
    {
        if (!first) {
            text_ += ',';
        }
        line(level);
        text_ += quotedWithColon;
        if (indent_ >= 0) {
            text_ += ' ';
        }
    }
    void number(std::int64_t value)
    {
        char digits[24];
        text_.append(digits, static_cast<std::size_t>(std::to_chars(digits, digits + 24, value).ptr - digits));
    }
    void number(double value)
    {
        std::array<char, 64> digits{};
        text_.append(digits.data(),
                     static_cast<std::size_t>(nlohmann::detail::to_chars(digits.data(), digits.data() + 64, value) -
                                              digits.data()));
    }
    void put(float value) { number(static_cast<double>(value)); }
    void put(int value) { number(static_cast<std::int64_t>(value)); }
    void put(bool value) { text_ += value ? "true" : "false"; }
    // Program names of the benchmark need no escapes.
    void put(const std::string& value)
    {
        text_ += '"';
        text_ += value;
        text_ += '"';
    }
    template <typename E, std::enable_if_t<std::is_enum_v<E>, int> = 0>
    void put(E value)
    {
        number(static_cast<std::int64_t>(zelvo::code(value)));
    }
    void close(char bracket, int level)
    {
        line(level);
        text_ += bracket;
    }

private:
    std::string& text_;
    int indent_;
};

void checksumByHand(utils::JsonChecksum& sum, const TherapyConfigurationValues& values)
{
    sum.beginObject();
    sum.key("content");
    sum.beginObject();
    sum.key("device");
    sum.beginObject();
#define BENCH_SUM(id, Name, Type)                                                                                     \
    sum.key(#id);                                                                                                     \
    sumValue(sum, values.device.id);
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

std::string byHand(const TherapyConfigurationValues& values, int indent)
{
    utils::JsonChecksum sum;
    checksumByHand(sum, values);
    const std::string checksum = sum.hex();

    std::string text;
    text.reserve(8192);
    HandText out(text, indent);
    text += '{';
    out.key("\"checksum\":", 1, true);
    out.put(checksum);
    out.key("\"data\":", 1, false);
    text += '{';
    out.key("\"content\":", 2, true);
    text += '{';
    out.key("\"device\":", 3, true);
    text += '{';
    bool first = true;
#define BENCH_TEXT(id, Name, Type)                                                                                    \
    out.key("\"" #id "\":", level, first);                                                                           \
    first = false;                                                                                                    \
    out.put(record.id);
    {
        const int level = 4;
        const auto& record = values.device;
        ZELVO_THERAPY_PARAMETERS(BENCH_TEXT, ZELVO_PARAMETER_IGNORE)
    }
    out.close('}', 3);
    out.key("\"deviceProductType\":", 3, false);
    out.number(static_cast<std::int64_t>(values.deviceProductType));
    out.key("\"programs\":", 3, false);
    text += '[';
    for (std::size_t i = 0; i < values.programs.size(); ++i) {
        if (i != 0) {
            text += ',';
        }
        out.line(4);
        text += '{';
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
    out.put(std::string(zelvo::config::therapyConfigurationDocumentType));
    out.key("\"version\":", 2, false);
    out.number(std::int64_t{zelvo::config::therapyConfigurationDocumentVersion});
    out.close('}', 1);
    out.key("\"version\":", 1, false);
    out.number(std::int64_t{1});
    out.close('}', 0);
    return text;
}

// --- the three ways, measured alike ---------------------------------------

int writtenIndent(int indent)
{
    return indent > 1 ? 1 : indent;
}

void viaWriter(const TherapyConfigurationValues& values, int indent)
{
    const zelvo::config::TherapyConfigurationDocument document(values);
    utils::ChunkedText text;
    utils::JsonWriter writer(text, writtenIndent(indent));
    document.write(writer);
    if (indent <= 1) {
        text.copyTo(answerBuffer().data());
        answerBuffer()[text.size()] = '\0';
    } else {
        copyOut(text.str(), indent);
    }
}

void viaValue(const TherapyConfigurationValues& values, int indent)
{
    json document = documentValue(values);
    const utils::DismantleOnExit documentGoes(document);
    copyOut(document.dump(writtenIndent(indent), ' ', false, json::error_handler_t::strict), indent);
}

void viaHand(const TherapyConfigurationValues& values, int indent)
{
    copyOut(byHand(values, writtenIndent(indent)), indent);
}

template <void (*Way)(const TherapyConfigurationValues&, int)>
void document(benchmark::State& state)
{
    const TherapyConfigurationValues values = benchmarkValues();
    const int indent = static_cast<int>(state.range(0));
    // Each way writes the Writer's text.
    viaWriter(values, indent);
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
        benchmark::ClobberMemory();
    }
    benchsupport::reportAllocations(state, start);
}

void Writer(benchmark::State& state)
{
    document<viaWriter>(state);
}
void Value(benchmark::State& state)
{
    document<viaValue>(state);
}
void Floor(benchmark::State& state)
{
    document<viaHand>(state);
}
BENCHMARK(Writer)->Arg(-1)->Arg(0)->Arg(4);
BENCHMARK(Value)->Arg(-1)->Arg(0)->Arg(4);
BENCHMARK(Floor)->Arg(-1)->Arg(0)->Arg(4);

} // namespace
