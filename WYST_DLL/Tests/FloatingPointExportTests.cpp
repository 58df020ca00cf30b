// A host that runs with floating-point exceptions unmasked: every export that
// takes or makes a floating-point value answers without a trap and leaves the
// host's control words and pending flags as they were.
#include "HistoryFixture.h"
#include "StatisticImage.h"
#include "WystHost.h"

#include "Utilities/SecureJsonObject.h"

#include <date/date.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#if defined(__i386__) || defined(__x86_64__)

namespace {

using wysttest::HistoryDatabase;
using wysttest::StatisticImage;

// x87 control and status words and MXCSR.
struct FloatingPointState {
    std::uint16_t x87Control;
    std::uint16_t x87Flags;
    std::uint32_t mxcsr;

    bool operator==(const FloatingPointState& other) const
    {
        return x87Control == other.x87Control && x87Flags == other.x87Flags && mxcsr == other.mxcsr;
    }
};

std::ostream& operator<<(std::ostream& out, const FloatingPointState& state)
{
    return out << std::hex << "x87 control " << state.x87Control << ", x87 flags " << state.x87Flags << ", MXCSR "
               << state.mxcsr << std::dec;
}

// The x87 environment as fnstenv stores it: control word, status word, ...
struct X87Environment {
    std::uint32_t words[7];
};

X87Environment x87Environment()
{
    X87Environment environment{};
    // fnstenv masks every x87 exception; fldenv puts the word back.
    __asm__ __volatile__("fnstenv %0\n\tfldenv %0" : "+m"(environment.words) : : "memory");
    return environment;
}

FloatingPointState current()
{
    const X87Environment environment = x87Environment();
    std::uint32_t mxcsr = 0;
    __asm__ __volatile__("stmxcsr %0" : "=m"(mxcsr) : : "memory");
    return {static_cast<std::uint16_t>(environment.words[0] & 0xFFFF),
            static_cast<std::uint16_t>(environment.words[1] & 0x3F), mxcsr};
}

void load(const FloatingPointState& state)
{
    X87Environment environment = x87Environment();
    environment.words[0] = (environment.words[0] & 0xFFFF0000u) | state.x87Control;
    environment.words[1] = (environment.words[1] & ~0x3Fu) | state.x87Flags;
    std::uint32_t mxcsr = state.mxcsr;
    __asm__ __volatile__("fldenv %0\n\tldmxcsr %1" : : "m"(environment.words), "m"(mxcsr) : "memory");
}

// Invalid operation, division by zero and overflow unmasked, in both units
// (the default of several Windows development environments), and an inexact
// result pending, as a host's own arithmetic leaves it.
constexpr std::uint16_t x87Trapping = (0x3F & ~(0x01 | 0x04 | 0x08));
constexpr std::uint16_t x87Inexact = 0x20;
constexpr std::uint32_t sseTrapping = 0x1F80 & ~(0x0080u | 0x0200u | 0x0400u);
constexpr std::uint32_t sseInexact = 0x20;

// Runs one call as such a host and expects its settings back unchanged; the
// test's own state is back before anything is checked.
void asTrappingHost(const std::string& what, const std::function<void()>& call)
{
    const FloatingPointState test = current();
    const FloatingPointState host{static_cast<std::uint16_t>((test.x87Control & ~0x3F) | x87Trapping), x87Inexact,
                                  (test.mxcsr & ~0x1FBFu) | sseTrapping | sseInexact};
    load(host);
    call();
    const FloatingPointState after = current();
    load(test);
    EXPECT_EQ(after, host) << what;
}

using wysttest::Handle;

float fromBits(std::uint32_t bits)
{
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Signalling and quiet NaNs of both signs, the infinities, the float extremes.
std::vector<float> hostileFloats()
{
    return {fromBits(0x7FA00000u),
            fromBits(0xFFA00000u),
            fromBits(0x7FC00000u),
            fromBits(0xFFC00000u),
            std::numeric_limits<float>::infinity(),
            -std::numeric_limits<float>::infinity(),
            std::numeric_limits<float>::max(),
            std::numeric_limits<float>::lowest(),
            std::numeric_limits<float>::min(),
            std::numeric_limits<float>::denorm_min(),
            -std::numeric_limits<float>::denorm_min()};
}

std::vector<std::string> floatParameters(DllHandle handle)
{
    std::vector<char> list(4096, 0);
    WYST_EXPORT(config_parameterIds)(list.data(), list.size());
    std::vector<std::string> ids;
    std::string id;
    for (const char* c = list.data();; ++c) {
        if (*c == ',' || *c == '\0') {
            ValueVariant value{};
            if (WYST_EXPORT(config_value)(handle, id.c_str(), &value) && value.type == VALUE_VARIANT_FLOAT) {
                ids.push_back(id);
            }
            id.clear();
            if (*c == '\0') {
                break;
            }
        } else {
            id += *c;
        }
    }
    return ids;
}

std::string saved(DllHandle handle)
{
    std::vector<char> buffer(WYST_EXPORT(config_saveToJson)(handle, std::vector<char>(1).data(), 1));
    WYST_EXPORT(config_saveToJson)(handle, buffer.data(), buffer.size());
    return buffer.data();
}

TEST(HostFloatingPoint, ConfigurationExports)
{
    const wysttest::Logs quiet;
    Handle handle;
    const std::vector<std::string> ids = floatParameters(handle);
    ASSERT_EQ(ids.size(), 44u);
    for (const std::string& id : ids) {
        const char* name = id.c_str();
        for (const float request : hostileFloats()) {
            ValueVariant value{};
            value.type = VALUE_VARIANT_FLOAT;
            value.floatValue = request;
            ValueVariant result{};
            const std::string what = id + " " + std::to_string(request);
            asTrappingHost("config_setValue " + what, [&] { WYST_EXPORT(config_setValue)(handle, name, &value); });
            asTrappingHost("config_specialValueFromValue " + what,
                           [&] { WYST_EXPORT(config_specialValueFromValue)(handle, name, &value); });
            asTrappingHost("config_value " + what, [&] { WYST_EXPORT(config_value)(handle, name, &result); });
        }
        const size_t count = WYST_EXPORT(config_indexCount)(handle, name);
        for (const size_t index : {size_t{0}, count / 2, count - 1}) {
            ValueVariant result{};
            asTrappingHost("config_setIndex " + id, [&] { WYST_EXPORT(config_setIndex)(handle, name, index); });
            asTrappingHost("config_valueOfIndex " + id,
                           [&] { WYST_EXPORT(config_valueOfIndex)(handle, name, index, &result); });
        }
    }

    // A document whose floats lie beyond the float range, or are no numbers.
    const nlohmann::json document = nlohmann::json::parse(saved(handle));
    for (const char* number : {"1e39", "-1e39", "1e300", "1e-50", "null"}) {
        nlohmann::json content = document.at("data").at("content");
        content["programs"][0]["ipap"] = nlohmann::json::parse(number);
        content["device"]["displayBrightness"] = nlohmann::json::parse(number);
        nlohmann::json edited;
        utils::SecureJsonObject("zelvo::config::TherapyConfiguration", 2, content) >> edited;
        const std::string text = edited.dump();
        asTrappingHost(std::string("config_loadFromJson ") + number,
                       [&] { WYST_EXPORT(config_loadFromJson)(handle, text.c_str(), text.size() + 1); });
    }
    for (const char* indent : {"1e999", "-1e999", "nan", "2.5"}) {
        asTrappingHost(std::string("set_option ") + indent,
                       [&] { WYST_EXPORT(set_option)(handle, "json.indent", indent); });
        std::vector<char> buffer(65536);
        asTrappingHost(std::string("config_saveToJson ") + indent,
                       [&] { WYST_EXPORT(config_saveToJson)(handle, buffer.data(), buffer.size()); });
    }
}

TEST(HostFloatingPoint, HistoryOfStoredNumbersBeyondTheFloatRange)
{
    const wysttest::Logs quiet;
    HistoryDatabase database;
    const long long s = 1000000000LL;
    database.parameter(10 * s, "Ipap", "1e300", 1);
    database.parameter(20 * s, "Ipap", "-1e300", 1);
    database.parameter(30 * s, "Epap", "3.5e38", 1);
    database.parameter(40 * s, "Epap", "1e-300", 1);
    database.parameter(50 * s, "Ipap", "9e999", 2);  // SQLite stores infinity
    database.parameter(60 * s, "Ipap", "-9e999", 2);
    Handle handle;
    ASSERT_TRUE(handle.load(database.image()));
    std::vector<char> buffer(1 << 20);
    for (const long long tick : {15 * s, 25 * s, 35 * s, 45 * s, 55 * s, -1LL}) {
        asTrappingHost("history_config " + std::to_string(tick),
                       [&] { WYST_EXPORT(history_config)(handle, tick, 2, buffer.data(), buffer.size()); });
    }
    asTrappingHost("history_parameters",
                   [&] { WYST_EXPORT(history_parameters)(handle, 0, 100 * s, buffer.data(), buffer.size()); });
}

using wysttest::at;

// One recording of two hours on 1 March 2021: most days of any period are
// without data.
std::vector<unsigned char> oneShortRecording()
{
    StatisticImage image;
    const long long record = image.scope(at(2021, 3, 1, 3600), at(2021, 3, 1, 5 * 3600), 1);
    image.duration(record, 0x564750baU, 7200);
    image.samples(record, 0xac2a14d1U, {{90, 60}});
    image.counter(0x8ad8a674U, 1);
    image.sql(storagetest::incidentSchema);
    return image.image();
}

TEST(HostFloatingPoint, StatisticsOverDaysWithoutData)
{
    const wysttest::Logs quiet;
    Handle handle;
    WYST_EXPORT(set_option)(handle, "json.indent", "-1");
    ASSERT_TRUE(handle.load(oneShortRecording()));
    std::vector<char> buffer(1 << 16);
    DateTime begin{};
    DateTime end{};
    asTrappingHost("statistic_recordingPeriod", [&] { WYST_EXPORT(statistic_recordingPeriod)(handle, &begin, &end); });

    // A period after the recording, a day without anything and one of no length.
    const DateTime periods[][2] = {{{2022, 1, 1, 0, 0, 0}, {2022, 2, 1, 0, 0, 0}},
                                   {{2021, 3, 5, 0, 0, 0}, {2021, 3, 6, 0, 0, 0}},
                                   {{2021, 3, 1, 0, 0, 0}, {2021, 3, 1, 0, 0, 0}}};
    for (const auto& period : periods) {
        const std::string when = std::to_string(period[0].year) + "-" + std::to_string(period[0].month) + "-" +
                                 std::to_string(period[0].day);
        asTrappingHost("statistic_selectPeriod " + when,
                       [&] { WYST_EXPORT(statistic_selectPeriod)(handle, &period[0], &period[1]); });
        for (Statistics id = 100; id <= 703; ++id) {
            for (const ProgramSelection program : {0u, 1u, 3u}) {
                for (const ComplianceOption option : {0, 1, 2}) {
                    for (const uint32_t threshold : {0u, 50u, 4000000000u}) {
                        ValueVariant value{};
                        asTrappingHost("statistic_value " + std::to_string(id) + " " + when, [&] {
                            WYST_EXPORT(statistic_value)(handle, id, program, option, threshold, &value);
                        });
                    }
                }
            }
        }
        for (const Statistics id : {400, 401, 510, 511, 512}) {
            asTrappingHost("statistic_usageDays " + std::to_string(id) + " " + when, [&] {
                WYST_EXPORT(statistic_usageDays)(handle, id, 0, 0, 60, buffer.data(), buffer.size());
            });
        }
        for (const size_t days : {size_t{1}, size_t{7}, size_t{400}}) {
            asTrappingHost("statistic_bestCompliancePeriod " + when, [&] {
                WYST_EXPORT(statistic_bestCompliancePeriod)(handle, days, 0, 240, &begin, &end);
            });
        }
        asTrappingHost("statistic_therapyPeriods " + when,
                       [&] { WYST_EXPORT(statistic_therapyPeriods)(handle, buffer.data(), buffer.size()); });
        asTrappingHost("statistic_config " + when,
                       [&] { WYST_EXPORT(statistic_config)(handle, 2, buffer.data(), buffer.size()); });
    }
}

// A log callback that, as host code may, unmasks invalid operation, division
// by zero and overflow in both units and picks 53-bit x87 precision and SSE
// rounding down. It keeps the environment each line finds.
FloatingPointState callbackSets{};
std::vector<FloatingPointState> callbackFound;

void unmaskingCallback(const char*)
{
    callbackFound.push_back(current());
    load(callbackSets);
}

class UnmaskingLogger {
public:
    UnmaskingLogger()
    {
        const FloatingPointState test = current();
        callbackSets = {static_cast<std::uint16_t>((test.x87Control & ~0x0F3F) | x87Trapping | 0x0200), 0,
                        (test.mxcsr & ~0x7FBFu) | sseTrapping | 0x2000u};
        WYST_EXPORT(set_logger)(&unmaskingCallback);
    }
    ~UnmaskingLogger() { WYST_EXPORT(set_logger)(nullptr); }
    UnmaskingLogger(const UnmaskingLogger&) = delete;
    UnmaskingLogger& operator=(const UnmaskingLogger&) = delete;
};

// The library sets its environment again after each line, so every line of
// a call finds the one the export holds, not the one the line before left,
// and the arithmetic after a line does not trap. On return the host has the
// environment it called with, not the one its callback left: what the
// callback set inside the call ends with the call, as the flags raised
// inside do.
TEST(HostFloatingPoint, LogCallbackThatUnmasks)
{
    const UnmaskingLogger logger;
    const FloatingPointState test = current();
    // All masked, 64-bit precision, rounding to nearest.
    const auto heldX87 = static_cast<std::uint16_t>((test.x87Control & ~0x0F3F) | 0x033F);
    constexpr std::uint32_t heldMxcsr = 0x1F80;
    std::size_t mostLines = 0;
    const auto call = [&](const std::string& what, const std::function<void()>& run) {
        callbackFound.clear();
        asTrappingHost(what, run);
        for (const FloatingPointState& found : callbackFound) {
            EXPECT_EQ(found.x87Control, heldX87) << what;
            EXPECT_EQ(found.mxcsr & ~0x3Fu, heldMxcsr) << what;
        }
        mostLines = std::max(mostLines, callbackFound.size());
    };

    Handle handle;
    const std::vector<unsigned char> garbage(64, 0xA5);
    call("loadDb of no image", [&] { handle.load(garbage); });
    const std::vector<unsigned char> image = oneShortRecording();
    call("loadDb", [&] { handle.load(image); });
    const DateTime begin{2021, 3, 1, 0, 0, 0};
    const DateTime end{2021, 4, 1, 0, 0, 0};
    call("statistic_selectPeriod", [&] { WYST_EXPORT(statistic_selectPeriod)(handle, &begin, &end); });
    for (Statistics id = 100; id <= 703; ++id) {
        ValueVariant value{};
        call("statistic_value " + std::to_string(id),
             [&] { WYST_EXPORT(statistic_value)(handle, id, 0, 0, 0, &value); });
    }
    // A statistic that cannot be had logs its own line after the trace line.
    EXPECT_GE(mostLines, 2u);
}

} // namespace

#endif
