#pragma once

// A simulated device that writes its own database the way the device does:
// through the storage writers on a read-write connection. Used by the sample
// database generator and by tests that compare the library's answers with
// what the simulation recorded.

#include "TherapyConfiguration/TherapyConfigurationValues.h"
#include "Time/TimePoint.h"
#include "Utilities/Version.h"

#include <date/date.h>
#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace sample {

struct Options {
    // Therapy days (noon to noon) to simulate.
    unsigned days = 365;
    std::uint32_t seed = 1;
    // Date of the first noon of the recording.
    date::year_month_day start{date::year{2024}, date::month{1}, date::day{1}};
};

// One therapy session, in device wall-clock seconds since 1970.
struct Session {
    std::int64_t begin = 0;
    std::int64_t end = 0;
    unsigned program = 1;
};

// One therapy day: from 12:00 of `date` to 12:00 of the next date.
struct Day {
    date::year_month_day date;
    std::vector<Session> sessions;
    // Seconds of therapy, mask-off time and SpO2 samples, by program 1 to 4.
    std::array<std::int64_t, 4> usage{};
    std::array<std::int64_t, 4> deducted{};
    std::array<std::int64_t, 4> spO2{};

    std::int64_t totalUsage() const;
};

// What the simulation wrote.
struct Summary {
    Options options;
    // Wall-clock seconds: noon of the first day and noon after the last one.
    std::int64_t recordingBegin = 0;
    std::int64_t recordingEnd = 0;
    std::vector<Day> days;
    unsigned alarms = 0;
    unsigned events = 0;
    unsigned parameterChanges = 0;
    unsigned dataRecordings = 0;
    // Active program and every parameter value in force at the end.
    unsigned activeProgram = 1;
    zelvo::config::TherapyConfigurationValues configuration;
    // The one clock change: from tick `clockChangeTicks` on, wall clock = ticks + offset.
    TickCount clockChangeTicks{};
    std::chrono::nanoseconds clockChangeOffset{0};
    Version firmwareBefore{};
    Version firmwareAfter{};
    TickCount firmwareUpdateTicks{};

    unsigned daysWithTherapy() const;
    std::int64_t totalUsage() const;
};

// Writes a new database file at path (an existing file is replaced).
// Deterministic for the options. Throws on any storage error.
Summary generate(const std::string& path, const Options& options);

// The summary as JSON: the recording, totals, counts and the configuration
// in force at the end (parameter ids as keys).
nlohmann::json toJson(const Summary& summary);

} // namespace sample
