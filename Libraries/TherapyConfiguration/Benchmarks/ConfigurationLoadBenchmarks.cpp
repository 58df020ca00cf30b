// Loading a configuration document, the work of config_loadFromJson after
// its depth scan, three ways in one run:
//   Read    the text read through the JSON library's reader into a JsonValue,
//           checksum verified, envelope and content read, applied whole or
//           not at all (as the export loads it)
//   Before  the way before it: the text parsed into a value of the JSON
//           library, verified, the envelope read and its content copied,
//           read and applied (kept here, the library no longer has it)
//   Floor   the least work that gives the same configuration: the text
//           lexed once without building anything, the data's checksum taken
//           once, the values applied once
// Each loads two saved documents in turn into one configuration, so that
// every load changes it; argument 0 the compact text, 4 one indented by 4.
// Counters: allocations per load, and the peak of live bytes during a load
// above those before it (allocation probe).
#include "TherapyConfiguration/ZelvoTherapyConfiguration.h"
#include "TherapyConfiguration/ZelvoTherapyConfigurationJson.h"

#include "AllocationCounter.h"
#include "Utilities/JsonUtilities.h"
#include "Utilities/JsonValue.h"
#include "Utilities/SecureJsonObject.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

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

// --- the way before: a value of the JSON library ---------------------------

std::uint32_t beforeVersion(const json& value)
{
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (!(number >= 0.0 && number <= 4294967295.0)) {
            throw SecureJsonObject::InvalidFormat("version out of range");
        }
    }
    return value.get<std::uint32_t>();
}

bool beforeNestsDeeperThan(const json& value, std::size_t limit)
{
    struct Frame {
        json::const_iterator position;
        json::const_iterator end;
    };
    if (!value.is_structured()) {
        return false;
    }
    std::vector<Frame> stack;
    stack.push_back(Frame{value.cbegin(), value.cend()});
    while (!stack.empty()) {
        if (stack.size() > limit) {
            return true;
        }
        Frame& frame = stack.back();
        if (frame.position == frame.end) {
            stack.pop_back();
            continue;
        }
        const json& item = *frame.position;
        ++frame.position;
        if (item.is_structured()) {
            stack.push_back(Frame{item.cbegin(), item.cend()});
        }
    }
    return false;
}

std::int32_t beforeSigned(const json& member)
{
    if (member.is_number_integer()) {
        return static_cast<std::int32_t>(member.is_number_unsigned()
                                             ? static_cast<std::uint32_t>(member.get<std::uint64_t>())
                                             : static_cast<std::uint32_t>(member.get<std::int64_t>()));
    }
    if (member.is_number_float()) {
        return static_cast<std::int32_t>(member.get<double>());
    }
    return member.get<std::int32_t>();
}

void beforeTake(const json& object, const char* key, float& field)
{
    field = object.at(key).get<float>();
}
void beforeTake(const json& object, const char* key, int& field)
{
    field = beforeSigned(object.at(key));
}
void beforeTake(const json& object, const char* key, bool& field)
{
    field = object.at(key).get<bool>();
}
void beforeTake(const json& object, const char* key, std::string& field)
{
    field = object.at(key).get<std::string>();
}
template <typename E, std::enable_if_t<std::is_enum_v<E>, int> = 0>
void beforeTake(const json& object, const char* key, E& field)
{
    const json& member = object.at(key);
    field = member.is_number() ? static_cast<E>(beforeSigned(member)) : member.get<E>();
}

#define BENCH_READ_FIELD(id, Name, Type) beforeTake(object, #id, values.id);
void beforeDevice(const json& object, zelvo::config::DeviceParameterValues& values)
{
    ZELVO_THERAPY_PARAMETERS(BENCH_READ_FIELD, ZELVO_PARAMETER_IGNORE)
}
void beforeProgram(const json& object, zelvo::config::ProgramParameterValues& values)
{
    ZELVO_THERAPY_PARAMETERS(ZELVO_PARAMETER_IGNORE, BENCH_READ_FIELD)
}
#undef BENCH_READ_FIELD

// json::parse, verify_hashed_json, the envelope (the nesting walk, the
// checksum again, the content copied), the content read and applied.
void loadBefore(TherapyConfiguration& configuration, const std::string& text)
{
    if (SecureJsonObject::firstTooDeepByte(text) != 0) {
        throw std::runtime_error("too deep");
    }
    json document = json::parse(text);
    const utils::DismantleOnExit documentGoes(document);
    const json& data = document.at("data");
    if (!document.at("checksum").is_string() || !data.is_object() ||
        utils::json_sha256(data) != document.at("checksum").get_ref<const std::string&>()) {
        throw std::runtime_error("invalid checksum");
    }
    const std::uint32_t layout = document.contains("version") ? beforeVersion(document.at("version")) : 0;
    const std::string stored = document.at("checksum").get<std::string>();
    if (beforeNestsDeeperThan(data, SecureJsonObject::maxNestingDepth) || utils::json_sha256(data) != stored ||
        layout == 0) {
        throw std::runtime_error("envelope");
    }
    if (data.at("type").get<std::string>() != zelvo::config::therapyConfigurationDocumentType ||
        beforeVersion(data.at("version")) > zelvo::config::therapyConfigurationDocumentVersion) {
        throw std::runtime_error("type or version");
    }
    json content = data.at("content");
    const utils::DismantleOnExit contentGoes(content);
    TherapyConfigurationValues values;
    values.deviceProductType = static_cast<DeviceProductType>(beforeSigned(content.at("deviceProductType")));
    beforeDevice(content.at("device"), values.device);
    const json& programs = content.at("programs");
    for (std::size_t i = 0; i < values.programs.size(); ++i) {
        beforeProgram(programs.at(i), values.programs[i]);
    }
    configuration.setDeviceProductType(values.deviceProductType);
    configuration.setTherapyConfigurationValues(values);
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
    configuration.setDeviceProductType(prepared.values.deviceProductType);
    configuration.setTherapyConfigurationValues(prepared.values);
}

// --- the way now -------------------------------------------------------------

void loadRead(TherapyConfiguration& configuration, const std::string& text)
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

void Floor(benchmark::State& state)
{
    const auto& texts = textsOf(state);
    std::array<Prepared, 2> prepared;
    for (std::size_t d = 0; d < 2; ++d) {
        const utils::JsonValue document = utils::JsonValue::parse(texts[d]);
        prepared[d].data = document.at("data");
        zelvo::config::from_json(document, prepared[d].values);
    }
    run(state, [&texts, &prepared](TherapyConfiguration& configuration, std::size_t d) {
        loadFloor(configuration, texts[d], prepared[d]);
    });
}

} // namespace

BENCHMARK(Read)->Arg(0)->Arg(4)->Unit(benchmark::kMicrosecond);
BENCHMARK(Before)->Arg(0)->Arg(4)->Unit(benchmark::kMicrosecond);
BENCHMARK(Floor)->Arg(0)->Arg(4)->Unit(benchmark::kMicrosecond);
