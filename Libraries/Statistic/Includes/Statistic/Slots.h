#pragma once

// Fixed places of the recorded values that some answer reads. The database
// may hold other ids as well; no answer reads them, so the dense model keeps
// only these. Slots run in ascending unsigned id order, the order of the ids
// in a Record's maps.

#include "Statistic/Ids.h"
#include "Statistic/Samples.h"
#include "Time/Checked.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace statistic {

inline constexpr std::array<Durations, 3> durationSlots = {
    Durations::shareDuration, Durations::usageDuration, Durations::deductedDuration};

inline constexpr std::array<Quantities, 6> quantitySlots = {
    Quantities::partCountB,         Quantities::partCountD,      Quantities::partCountC,
    Quantities::recordedBaseCount, Quantities::secondPartCount, Quantities::partCountA};

inline constexpr std::array<Histograms, 17> histogramSlots = {
    Histograms::volumeTidalExp,   Histograms::flowLeakage,          Histograms::te,
    Histograms::volumeTidal,      Histograms::frequency,            Histograms::pressureSetpointExp,
    Histograms::ti2T,             Histograms::minuteVolumeInsp,     Histograms::minuteVolume,
    Histograms::volumeTidalInsp,  Histograms::spO2,                 Histograms::ti,
    Histograms::etCO2,            Histograms::pulse,                Histograms::fiO2,
    Histograms::pressureSetpointInsp, Histograms::minuteVolumeExp};

template <typename Id, std::size_t N>
constexpr bool ascending(const std::array<Id, N>& slots)
{
    for (std::size_t i = 1; i < N; ++i) {
        if (!(static_cast<std::uint32_t>(slots[i - 1]) < static_cast<std::uint32_t>(slots[i]))) {
            return false;
        }
    }
    return true;
}
static_assert(ascending(durationSlots) && ascending(quantitySlots) && ascending(histogramSlots));

// The slot of a stored id; nothing for an id no answer reads.
template <typename Id, std::size_t N>
constexpr std::optional<std::size_t> slotOf(const std::array<Id, N>& slots, Id id)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (slots[i] == id) {
            return i;
        }
    }
    return std::nullopt;
}

template <typename Id, std::size_t N>
constexpr std::size_t requiredSlot(const std::array<Id, N>& slots, Id id)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (slots[i] == id) {
            return i;
        }
    }
    return N; // not a slot: fails the static_asserts below when used in one
}

namespace slot {
inline constexpr std::size_t share = requiredSlot(durationSlots, Durations::shareDuration);
inline constexpr std::size_t usage = requiredSlot(durationSlots, Durations::usageDuration);
inline constexpr std::size_t deducted = requiredSlot(durationSlots, Durations::deductedDuration);
inline constexpr std::size_t recordedBase = requiredSlot(quantitySlots, Quantities::recordedBaseCount);
inline constexpr std::size_t partD = requiredSlot(quantitySlots, Quantities::partCountD);
inline constexpr std::size_t secondPart = requiredSlot(quantitySlots, Quantities::secondPartCount);
inline constexpr std::size_t spO2 = requiredSlot(histogramSlots, Histograms::spO2);
inline constexpr std::size_t pulse = requiredSlot(histogramSlots, Histograms::pulse);
static_assert(share < 3 && usage < 3 && deducted < 3 && recordedBase < 6 && partD < 6 && secondPart < 6 &&
              spO2 < 17 && pulse < 17);
} // namespace slot

// Values in fixed slots with a presence bit each: a value that was never
// recorded stays apart from one recorded as zero. Sums are checked as the
// guarded operations are (increment of Samples.h).
template <typename T, std::size_t N>
struct SlotValues {
    std::array<T, N> values{};
    std::uint32_t present = 0;

    bool has(std::size_t i) const { return (present >> i & 1U) != 0; }
    std::optional<T> find(std::size_t i) const { return has(i) ? std::optional<T>(values[i]) : std::nullopt; }
    void set(std::size_t i, const T& value)
    {
        values[i] = value;
        present |= 1U << i;
    }
};

using DurationValues = SlotValues<std::chrono::seconds, durationSlots.size()>;
using QuantityValues = SlotValues<std::uint32_t, quantitySlots.size()>;

// Adds every present value of `from` to `to`; throws the overflow and
// underflow errors of increment(), naming the values.
inline void add(DurationValues& to, const DurationValues& from)
{
    for (std::size_t i = 0; i < durationSlots.size(); ++i) {
        if (from.has(i)) {
            if (const std::optional<std::chrono::seconds> sum = rtc::checkedAdd(to.values[i], from.values[i])) {
                to.values[i] = *sum;
            } else {
                increment(to.values[i], from.values[i]); // throws, naming both
            }
            to.present |= 1U << i;
        }
    }
}

inline void add(QuantityValues& to, const QuantityValues& from)
{
    for (std::size_t i = 0; i < quantitySlots.size(); ++i) {
        if (from.has(i)) {
            std::uint32_t sum = 0;
            if (__builtin_add_overflow(to.values[i], from.values[i], &sum)) {
                increment(to.values[i], from.values[i]); // throws, naming both
            }
            to.values[i] = sum;
            to.present |= 1U << i;
        }
    }
}

// A duration by id, stored or derived: netUsage is usage less deducted (or
// usage alone), spO2SampleDuration the SpO2 samples, one second each, when
// the sum holds the SpO2 histogram. Nothing where the value, or a part of
// it, is missing.
inline std::optional<std::chrono::seconds> findDuration(const DurationValues& durations, Durations id,
                                                        std::optional<std::uint32_t> spO2Samples)
{
    const auto stored = [&durations](Durations storedId) -> std::optional<std::chrono::seconds> {
        const auto at = slotOf(durationSlots, storedId);
        return at ? durations.find(*at) : std::nullopt;
    };
    switch (id) {
    case Durations::spO2SampleDuration:
        if (!spO2Samples) {
            return std::nullopt;
        }
        return std::chrono::seconds(*spO2Samples);
    case Durations::netUsageDuration: {
        const std::optional<std::chrono::seconds> usage = stored(Durations::usageDuration);
        if (!usage) {
            return std::nullopt;
        }
        const std::optional<std::chrono::seconds> deducted = stored(Durations::deductedDuration);
        if (!deducted) {
            return usage;
        }
        // Two's-complement difference: stored values are far from the limits,
        // and a wrapped result is no worse than an undefined one.
        return std::chrono::seconds(static_cast<std::int64_t>(static_cast<std::uint64_t>(usage->count()) -
                                                              static_cast<std::uint64_t>(deducted->count())));
    }
    default:
        return stored(id);
    }
}

// A counter by id, stored or derived: the base counts are the recorded base,
// the differences from it wrap modulo 2^32. Nothing where the value, or a
// part of it, is missing.
inline std::optional<std::uint32_t> findQuantity(const QuantityValues& quantities, Quantities id)
{
    const auto stored = [&quantities](Quantities storedId) -> std::optional<std::uint32_t> {
        const auto at = slotOf(quantitySlots, storedId);
        return at ? quantities.find(*at) : std::nullopt;
    };
    const auto difference = [&stored](Quantities subtracted) -> std::optional<std::uint32_t> {
        const std::optional<std::uint32_t> base = stored(Quantities::recordedBaseCount);
        const std::optional<std::uint32_t> part = stored(subtracted);
        if (!base || !part) {
            return std::nullopt;
        }
        return *base - *part;
    };
    switch (id) {
    case Quantities::baseCount:
    case Quantities::secondBaseCount:
        return stored(Quantities::recordedBaseCount);
    case Quantities::baseWithoutPartD:
        return difference(Quantities::partCountD);
    case Quantities::baseWithoutSecondPart:
        return difference(Quantities::secondPartCount);
    default:
        return stored(id);
    }
}

} // namespace statistic
