#pragma once

// The statistic values a host reads by id: one row per id with its kind, its
// unit and how it is computed from a selection. Adding a value is one row.

#include "Statistic/Evaluation.h"
#include "Statistic/Ids.h"
#include "Statistic/Missing.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

namespace statistic {

// The type codes of the host's tagged value.
enum class ValueType : std::int32_t { real = 3, count = 6 };

// The unit codes of the host's tagged value.
enum class Unit : std::uint32_t {
    pressure = 1,
    volume = 3,
    frequency = 4,
    flow = 5, // leakage, minute volume
    time = 6, // inspiration and expiration times
    percent = 14,
    pulse = 15,
    minutes = 16,
    days = 20,
    minutesPerDay = 24,
};

// Values the database holds outside the statistic records, read when asked.
class StoredTotals {
public:
    virtual ~StoredTotals() = default;
    // The device's therapy-time counter, 0 without one.
    virtual std::chrono::nanoseconds therapyTime() const = 0;
    // The summed length of every ended data recording, hidden ones included.
    virtual std::chrono::nanoseconds recorded() const = 0;
};

// One question: the selection, the program (0 all, 1 to 4 one), the duration
// that counts as use, and the threshold whose meaning depends on the id
// (minutes, a percentile rank or a sample limit).
struct ValueInputs {
    // Throws std::out_of_range for a program other than 0 to 4.
    ValueInputs(const Selection& selection, std::uint32_t program, Durations compliance, std::uint32_t threshold,
                const StoredTotals& stored);

    const Selection& selection;
    const ProgramView& view; // the program's view of the selected period
    Durations compliance;
    std::uint32_t threshold;
    const StoredTotals& stored;
};

// The value, nothing where the id has none (no day, no use), or why the data
// it needs is missing or does not fit (the cases of the statistic model's
// errors, as values). Throws only where the whole recording could not be
// evaluated or a stored total cannot be read. Counts are whole numbers below
// 2^32.
using Answer = Checked<std::optional<double>>;
using ComputeValue = Answer (*)(const ValueInputs& in);

struct CatalogueRow {
    std::int32_t id;
    ValueType type;
    Unit unit;
    ComputeValue compute;
};

inline constexpr std::size_t catalogueSize = 63;
const std::array<CatalogueRow, catalogueSize>& valueCatalogue();
// Nothing for an id outside the catalogue.
const CatalogueRow* findValue(std::int32_t id);

} // namespace statistic
