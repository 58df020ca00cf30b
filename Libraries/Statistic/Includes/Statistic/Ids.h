#pragma once

#include <cstdint>

namespace statistic {

// Ids of recorded values as the device stores them: 32-bit hashes, ordered as
// unsigned numbers. Any other stored id is valid as well; the named ones are
// those the library computes with.

enum class Durations : std::uint32_t {
    usageDuration = 0x564750baU,
    deductedDuration = 0xa4510602U,
    netUsageDuration = 0xc74b9401U,   // derived: usage minus deducted
    spO2SampleDuration = 0x16018a85U, // derived: SpO2 samples, one second each
    shareDuration = 0x53ecff0eU,
};

enum class Quantities : std::uint32_t {
    recordedBaseCount = 0x4d60c3b4U, // the one stored base of the derived counts
    baseCount = 0xd13538a0U,         // derived: the recorded base
    secondBaseCount = 0x0a4bf8f3U,   // derived: the recorded base
    partCountA = 0xf63a701dU,
    partCountB = 0x03458bb7U,
    partCountC = 0x4575338cU,
    partCountD = 0x1f8ae2a9U,
    secondPartCount = 0xb13c2c8cU,
    baseWithoutPartD = 0x45b7ba9fU,         // derived: recorded base minus part D
    baseWithoutSecondPart = 0x4026f196U,    // derived: recorded base minus second part
};

enum class Histograms : std::uint32_t {
    minuteVolume = 0xa1e70859U,
    minuteVolumeInsp = 0x9fd76a91U,
    minuteVolumeExp = 0xf9aae31eU,
    frequency = 0x7de06f73U,
    volumeTidal = 0x4dbc919bU,
    volumeTidalInsp = 0xa6e07e53U,
    volumeTidalExp = 0x21283214U,
    ti = 0xcd96983aU,
    te = 0x358cae96U,
    ti2T = 0x9be10490U,
    flowLeakage = 0x297353d3U,
    pressureSetpointInsp = 0xf0a416a8U,
    pressureSetpointExp = 0x92de4f49U,
    spO2 = 0xac2a14d1U,
    pulse = 0xd97c859aU,
    fiO2 = 0xf09ef737U,
    etCO2 = 0xd5433a74U,
};

// The device's therapy-time counter in the counters table, in nanoseconds.
constexpr std::uint32_t therapyTimeCounter = 0x8ad8a674U;

} // namespace statistic
