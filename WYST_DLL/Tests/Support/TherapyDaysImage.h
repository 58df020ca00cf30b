#pragma once

// A device image for export tests that reaches every export: three days of
// therapy with the tables the statistic exports read, and the history of
// those days (alarms with acknowledgements, events, parameter changes, day
// changes, a clock set back an hour), sound or with damage of its content.

#include "HistoryFixture.h"
#include "StatisticImage.h"

#include "Statistic/Ids.h"
#include "StorageTestSupport/DeviceSchema.h"

#include <cstdint>
#include <string>
#include <vector>

namespace wysttest {

inline constexpr long long second = 1'000'000'000LL;
inline constexpr long long hour = 3600 * second;
// 2024-03-01 00:00:00 in wall-clock seconds.
inline constexpr long long march2024 = 1709251200LL;

// A stored parameter id that no export asks for.
inline constexpr std::uint32_t unaskedId = 4242;

// What the history of an image holds beside its sound rows.
struct History {
    // False: no alarms table and no alarms.
    bool alarms;
    // A value stored as bytes for the unasked id, and for EPAP of program 2.
    bool bytesUnasked;
    bool bytesProgram;
};

// Three days of therapy with the tables every export reads, and the history
// of those days.
inline StatisticImage soundImage(const History& history = History{true, false, false})
{
    using statistic::Durations;
    using statistic::Histograms;
    using statistic::Quantities;
    StatisticImage image;
    const long long start = march2024;
    for (int day = 0; day < 3; ++day) {
        const long long begin = start + day * 86400 + 12 * 3600;
        const long long record = image.scope(begin, begin + 86400, 1 + day % 2);
        image.duration(record, static_cast<std::uint32_t>(Durations::usageDuration), 5 * 3600 + day * 600)
            .duration(record, static_cast<std::uint32_t>(Durations::spO2SampleDuration), 3 * 3600)
            .quantity(record, static_cast<std::uint32_t>(Quantities::recordedBaseCount), 40 + day)
            .samples(record, static_cast<std::uint32_t>(Histograms::spO2), {{90, 10}, {95, 20 + day}})
            .therapy(record, 22 * 3600, 26 * 3600);
    }
    image.counter(statistic::therapyTimeCounter, 15 * hour).recording(0, 2 * hour);
    std::string schema = storagetest::incidentSchema;
    if (!history.alarms) {
        const std::size_t create = schema.find("CREATE TABLE alarms");
        schema.erase(create, schema.find(");", create) + 2 - create);
    }
    image.sql(schema);
    // Device ticks from 0 at 2024-03-01 00:00; the clock is set back an hour
    // on the second day.
    const long long offset = march2024 * second;
    image.sql("INSERT INTO timestampOffsets VALUES (0, " + std::to_string(offset) + ");");
    image.sql("INSERT INTO timestampOffsets VALUES (" + std::to_string(30 * hour) + ", " +
              std::to_string(offset - hour) + ");");
    long long pk = 1;
    const auto incident = [&](long long tick, int type) {
        image.sql("INSERT INTO incidents VALUES (" + std::to_string(pk) + ", " + std::to_string(tick) + ", " +
                  std::to_string(type) + ", 1);");
        return pk++;
    };
    const auto stored = [&](long long tick, std::uint32_t id, const std::string& value, const char* program) {
        const long long key = incident(tick, 4);
        image.sql("INSERT INTO parameters VALUES (" + std::to_string(key) + ", " + std::to_string(id) + ", " + value +
                  ", " + program + ");");
    };
    const auto parameter = [&](long long tick, const char* name, const std::string& value, const char* program) {
        stored(tick, storedId(name), value, program);
    };
    parameter(1 * hour, "ActiveProgram", "1", "NULL");
    parameter(2 * hour, "Ipap", "15.5", "1");
    parameter(2 * hour, "ProgramName", "'Night'", "1");
    if (history.bytesUnasked) {
        stored(3 * hour, unaskedId, "x'00'", "NULL");
    }
    for (int n = 0; n < 6; ++n) {
        const long long tick = (4 + 11 * n) * hour;
        if (history.alarms) {
            const long long alarm = incident(tick, 1);
            image.sql("INSERT INTO alarms VALUES (" + std::to_string(alarm) + ", " + std::to_string(1000 + n % 3) +
                      ", " + std::to_string(tick + hour) + ");");
            image.sql("INSERT INTO confirmations VALUES (" + std::to_string(alarm) + ", " +
                      std::to_string(tick + 60 * second) + ");");
        }
        const long long event = incident(tick + 5 * second, 2);
        image.sql("INSERT INTO events VALUES (" + std::to_string(event) + ", " + std::to_string(2000 + n) + ", " +
                  std::to_string(n % 2) + ");");
        if (n == 2) {
            parameter(tick + hour, "ActiveProgram", "2", "NULL");
            parameter(tick + hour, "Epap", history.bytesProgram ? "x'00'" : "6", "2");
        }
        incident(tick + 2 * hour, 8);
    }
    return image;
}

// The same with damage the image's content decides: an alarm without its
// detail row, a clock change that is no number, a counter that is text.
inline StatisticImage damagedImage()
{
    StatisticImage image = soundImage();
    image.sql("INSERT INTO incidents VALUES (900, " + std::to_string(50 * hour) + ", 1, 1);");
    image.sql("INSERT INTO timestampOffsets VALUES (" + std::to_string(60 * hour) + ", 'later');");
    image.sql("UPDATE counters SET value = 'many';");
    return image;
}

// The image's bytes, sound or damaged.
inline std::vector<unsigned char> therapyDaysImage(bool damaged)
{
    return (damaged ? damagedImage() : soundImage()).image();
}

} // namespace wysttest
