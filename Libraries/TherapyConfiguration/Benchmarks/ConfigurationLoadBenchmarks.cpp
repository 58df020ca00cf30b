// Loading a configuration document, the work of config_loadFromJson after
// its depth scan, three ways in one run:
//   Read    the text read through the JSON library's reader into a JsonValue,
//           checksum verified once, envelope and content read, applied whole
//           or not at all (as the export loads it)
//   Before  the previous build's way: the same, with the checksum taken again
//           when the envelope is opened
//   Floor   less work than any load: the text lexed once without building
//           anything, the data's checksum taken once, the document's record
//           (product type included) applied once
// Each loads two saved documents in turn into one configuration, so that
// every load changes it; argument 0 the compact text, 4 one indented by 4.
// Counters: allocations per load, and the peak of live bytes during a load
// above those before it (allocation probe).
#include "TherapyConfiguration/ZelvoTherapyConfiguration.h"
#include "TherapyConfiguration/ZelvoTherapyConfigurationJson.h"

#include "AllocationCounter.h"
#include "BesideFloor.h"
#include "Utilities/JsonUtilities.h"
#include "Utilities/JsonValue.h"
#include "Utilities/SecureJsonObject.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

using nlohmann::json;
using zelvo::config::TherapyConfiguration;
using zelvo::config::TherapyConfigurationContext;
using zelvo::config::TherapyConfigurationValues;
using utils::SecureJsonObject;

// Two configurations apart in every program, saved as documents.
const std::array<std::string, 2>& documents(int indent)
{
    static std::array<std::string, 2> compact;
    static std::array<std::string, 2> indented;
    auto& texts = indent < 0 ? compact : indented;
    if (texts[0].empty()) {
        for (std::size_t d = 0; d < 2; ++d) {
            TherapyConfiguration configuration(TherapyConfigurationContext{d == 0 ? 2u : 3u});
            TherapyConfigurationValues values = configuration.therapyConfigurationValues();
            for (std::size_t i = 0; i < values.programs.size(); ++i) {
                values.programs[i].programName = (d == 0 ? "Night " : "Day ") + std::to_string(i + 1);
                values.programs[i].ipap = 12.4f + static_cast<float>(i + d);
                values.programs[i].epap = 5.0f + static_cast<float>(d);
            }
            configuration.setTherapyConfigurationValues(values);
            texts[d] = zelvo::config::serialize(configuration).dump(indent);
        }
    }
    return texts;
}

// --- the way before ----------------------------------------------------------

// As the previous build loaded: the checksum verified, then taken again when
// the envelope is opened.
void loadBefore(TherapyConfiguration& configuration, const std::string& text)
{
    if (SecureJsonObject::firstTooDeepByte(text) != 0) {
        throw std::runtime_error("too deep");
    }
    const utils::JsonValue document = utils::JsonValue::parse(text);
    if (!utils::verify_hashed_json(document)) {
        throw std::runtime_error("invalid checksum");
    }
    zelvo::config::loadAndUpgrade(configuration, document, true);
}

// --- the floor ---------------------------------------------------------------

// Takes the reader's events and keeps nothing.
struct Lexer {
    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(std::int64_t) { return true; }
    bool number_unsigned(std::uint64_t) { return true; }
    bool number_float(double, const std::string&) { return true; }
    bool string(std::string&) { return true; }
    bool binary(json::binary_t&) { return true; }
    bool start_object(std::size_t) { return true; }
    bool key(std::string&) { return true; }
    bool end_object() { return true; }
    bool start_array(std::size_t) { return true; }
    bool end_array() { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
};

struct Prepared {
    utils::JsonValue data;
    TherapyConfigurationValues values;
};

void loadFloor(TherapyConfiguration& configuration, const std::string& text, const Prepared& prepared)
{
    Lexer lexer;
    json::sax_parse(text.data(), text.data() + text.size(), &lexer);
    benchmark::DoNotOptimize(utils::json_sha256(prepared.data));
    configuration.setTherapyConfigurationValues(prepared.values);
}

// --- the way now -------------------------------------------------------------

void loadRead(TherapyConfiguration& configuration, const std::string& text)
{
    if (SecureJsonObject::firstTooDeepByte(text) != 0) {
        throw std::runtime_error("too deep");
    }
    const utils::JsonValue parsed = utils::JsonValue::parse(text);
    const std::optional<utils::VerifiedJson> document = utils::VerifiedJson::of(parsed);
    if (!document) {
        throw std::runtime_error("invalid checksum");
    }
    zelvo::config::loadAndUpgrade(configuration, *document, true);
}

const std::array<std::string, 2>& textsOf(const benchmark::State& state)
{
    const int indent = static_cast<int>(state.range(0));
    return documents(indent == 0 ? -1 : indent);
}

template <typename Load>
void run(benchmark::State& state, const Load& load)
{
    TherapyConfiguration configuration(TherapyConfigurationContext{2});
    std::size_t next = 0;
    // One load measured for its bytes, before the timed ones.
    const std::size_t live = benchsupport::liveBytes();
    testsupport::resetPeakLiveBytes();
    try {
        load(configuration, next++ % 2);
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return;
    }
    const double peak = static_cast<double>(testsupport::peakLiveBytes() - live);
    const std::size_t start = benchsupport::allocationCount();
    for (auto _ : state) {
        load(configuration, next++ % 2);
    }
    benchsupport::reportAllocations(state, start);
    state.counters["peak_kB"] = peak / 1e3;
    state.counters["text_kB"] = static_cast<double>(textsOf(state)[0].size()) / 1e3;
}

void Read(benchmark::State& state)
{
    const auto& texts = textsOf(state);
    run(state, [&texts](TherapyConfiguration& configuration, std::size_t d) { loadRead(configuration, texts[d]); });
}

void Before(benchmark::State& state)
{
    const auto& texts = textsOf(state);
    run(state, [&texts](TherapyConfiguration& configuration, std::size_t d) { loadBefore(configuration, texts[d]); });
}

std::array<Prepared, 2> preparedOf(const std::array<std::string, 2>& texts)
{
    std::array<Prepared, 2> prepared;
    for (std::size_t d = 0; d < 2; ++d) {
        const utils::JsonValue document = utils::JsonValue::parse(texts[d]);
        prepared[d].data = document.at("data");
        zelvo::config::from_json(document, prepared[d].values);
    }
    return prepared;
}

void Floor(benchmark::State& state)
{
    const auto& texts = textsOf(state);
    const std::array<Prepared, 2> prepared = preparedOf(texts);
    run(state, [&texts, &prepared](TherapyConfiguration& configuration, std::size_t d) {
        loadFloor(configuration, texts[d], prepared[d]);
    });
}

// A way and the floor back to back (benchsupport::besideFloor), each into a
// configuration of its own. Both load the same document, so both change the
// product type each time.
template <void (*Load)(TherapyConfiguration&, const std::string&)>
void besideFloor(benchmark::State& state)
{
    const auto& texts = textsOf(state);
    const std::array<Prepared, 2> prepared = preparedOf(texts);
    TherapyConfiguration configuration(TherapyConfigurationContext{2});
    TherapyConfiguration floorConfiguration(TherapyConfigurationContext{2});
    benchsupport::besideFloor(
        state, [&](std::size_t i) { Load(configuration, texts[i % 2]); },
        [&](std::size_t i) { loadFloor(floorConfiguration, texts[i % 2], prepared[i % 2]); });
}

void ReadBesideFloor(benchmark::State& state)
{
    besideFloor<loadRead>(state);
}

void BeforeBesideFloor(benchmark::State& state)
{
    besideFloor<loadBefore>(state);
}

} // namespace

BENCHMARK(Read)->Arg(0)->Arg(4)->Unit(benchmark::kMicrosecond);
BENCHMARK(Before)->Arg(0)->Arg(4)->Unit(benchmark::kMicrosecond);
BENCHMARK(Floor)->Arg(0)->Arg(4)->Unit(benchmark::kMicrosecond);
BENCHMARK(ReadBesideFloor)->Arg(0)->Arg(4)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BeforeBesideFloor)->Arg(0)->Arg(4)->UseManualTime()->Unit(benchmark::kMicrosecond);
