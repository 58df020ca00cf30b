// A JSON answer as the exports make it for a handle's first call: written by
// JsonWriter into a fresh ChunkedText, then copied into the caller's buffer,
// beside its floor in the same run: the same text written by hand straight
// into the buffer, with no text in between. Argument: entries of a list of
// days ({"day", "minutes"}), 0 being the empty list "[]" and 30 a month of
// usage (compact text). Counters: allocations, peak live bytes of one answer
// above those before it (allocation probe) and the text's bytes.
#include "AllocationCounter.h"
#include "Utilities/ChunkedText.h"
#include "Utilities/JsonWriter.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<char>& answerBuffer()
{
    static std::vector<char> buffer(64 << 20);
    return buffer;
}

std::int64_t minutesOf(std::int64_t day)
{
    return 300 + (day * 37) % 180;
}

// "2021-01-01" onward, a day per entry (the text only needs to look alike).
void dayText(std::int64_t day, char (&text)[10])
{
    std::memcpy(text, "2021-00-00", 10);
    const std::int64_t month = 1 + (day / 28) % 12;
    const std::int64_t dayOfMonth = 1 + day % 28;
    text[5] = static_cast<char>('0' + month / 10);
    text[6] = static_cast<char>('0' + month % 10);
    text[8] = static_cast<char>('0' + dayOfMonth / 10);
    text[9] = static_cast<char>('0' + dayOfMonth % 10);
}

std::size_t viaWriter(std::int64_t entries)
{
    utils::ChunkedText text;
    utils::JsonWriter writer(text, -1);
    writer.beginArray();
    for (std::int64_t day = 0; day < entries; ++day) {
        char date[10];
        dayText(day, date);
        writer.beginObject();
        writer.key("day");
        writer.value(std::string_view(date, sizeof date));
        writer.key("minutes");
        writer.value(minutesOf(day));
        writer.endObject();
    }
    writer.endArray();
    char* out = answerBuffer().data();
    text.copyTo(out);
    out[text.size()] = '\0';
    return text.size();
}

std::size_t byHand(std::int64_t entries)
{
    char* const start = answerBuffer().data();
    char* out = start;
    *out++ = '[';
    for (std::int64_t day = 0; day < entries; ++day) {
        if (day != 0) {
            *out++ = ',';
        }
        std::memcpy(out, "{\"day\":\"", 8);
        out += 8;
        char date[10];
        dayText(day, date);
        std::memcpy(out, date, sizeof date);
        out += sizeof date;
        std::memcpy(out, "\",\"minutes\":", 12);
        out += 12;
        out = std::to_chars(out, out + 24, minutesOf(day)).ptr;
        *out++ = '}';
    }
    *out++ = ']';
    *out = '\0';
    return static_cast<std::size_t>(out - start);
}

template <std::size_t (*Way)(std::int64_t)>
void answer(benchmark::State& state)
{
    const std::int64_t entries = state.range(0);
    viaWriter(entries);
    const std::string expected(answerBuffer().data());
    Way(entries);
    if (expected != answerBuffer().data()) {
        state.SkipWithError("not the writer's text");
        return;
    }
    const std::size_t live = benchsupport::liveBytes();
    testsupport::resetPeakLiveBytes();
    Way(entries);
    state.counters["peak_bytes"] = static_cast<double>(testsupport::peakLiveBytes() - live);
    state.counters["text_bytes"] = static_cast<double>(expected.size());
    const std::size_t start = benchsupport::allocationCount();
    for (auto _ : state) {
        benchmark::DoNotOptimize(Way(entries));
        benchmark::ClobberMemory();
    }
    benchsupport::reportAllocations(state, start);
}

void Answer(benchmark::State& state)
{
    answer<viaWriter>(state);
}
void Floor(benchmark::State& state)
{
    answer<byHand>(state);
}

BENCHMARK(Answer)->Arg(0)->Arg(30)->Arg(300)->Arg(30000);
BENCHMARK(Floor)->Arg(0)->Arg(30)->Arg(300)->Arg(30000);

} // namespace
