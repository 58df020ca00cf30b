/*
 * Adds and reads slot-based duration and quantity value sets, where a presence bit per slot says
 * whether its value counts. Derived ids are computed from stored slots. SpO2 duration comes from a
 * sample count, net usage is usage less deducted time, and the base-less counts are differences
 * from the recorded base.
 */
#include "Statistic/Slots.h"

#include "Statistic/Samples.h"

namespace statistic {

using std::chrono::seconds;

void add(DurationValues& to, const DurationValues& from)
{
    // Only slots present in from are added and marked present in to. increment throws on overflow,
    // and slots added before the throw stay added.
    for (std::size_t i = 0; i < durationSlots.size(); ++i) {
        if (from.has(i)) {
            increment(to.values[i], from.values[i]);
            to.present |= 1U << i;
        }
    }
}

void add(QuantityValues& to, const QuantityValues& from)
{
    for (std::size_t i = 0; i < quantitySlots.size(); ++i) {
        if (from.has(i)) {
            increment(to.values[i], from.values[i]);
            to.present |= 1U << i;
        }
    }
}

std::optional<seconds> findDuration(const DurationValues& durations, Durations id,
                                    std::optional<std::uint32_t> spO2Samples)
{
    switch (id) {
    case Durations::spO2SampleDuration:
        if (!spO2Samples) {
            return std::nullopt;
        }
        // One second per SpO2 sample, so 600 samples give 600 s.
        return seconds(*spO2Samples);
    case Durations::netUsageDuration: {
        const auto usage = durations.find(slot::usage);
        if (!usage) {
            return std::nullopt;
        }
        const auto deducted = durations.find(slot::deducted);
        if (!deducted) {
            return usage;
        }
        // Two's-complement difference: stored values are far from the limits,
        // and a wrapped result is no worse than an undefined one.
        return seconds(static_cast<std::int64_t>(static_cast<std::uint64_t>(usage->count()) -
                                                 static_cast<std::uint64_t>(deducted->count())));
    }
    default: {
        // An id without a slot in durationSlots has no value.
        const auto at = slotOf(durationSlots, id);
        return at ? durations.find(*at) : std::nullopt;
    }
    }
}

std::optional<std::uint32_t> findQuantity(const QuantityValues& quantities, Quantities id)
{
    // Empty when either the base slot or the subtracted slot is absent.
    const auto difference = [&quantities](std::size_t subtracted) -> std::optional<std::uint32_t> {
        const auto base = quantities.find(slot::recordedBase);
        const auto part = quantities.find(subtracted);
        if (!base || !part) {
            return std::nullopt;
        }
        return *base - *part; // wraps modulo 2^32, as recorded
    };
    switch (id) {
    // Both base ids read the same recorded slot.
    case Quantities::baseCount:
    case Quantities::secondBaseCount:
        return quantities.find(slot::recordedBase);
    case Quantities::baseWithoutPartD:
        return difference(slot::partD);
    case Quantities::baseWithoutSecondPart:
        return difference(slot::secondPart);
    default: {
        const auto at = slotOf(quantitySlots, id);
        return at ? quantities.find(*at) : std::nullopt;
    }
    }
}

} // namespace statistic
