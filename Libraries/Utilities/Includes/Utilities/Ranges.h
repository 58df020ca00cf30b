#pragma once

#include "Utilities/Logger.h"

#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// Value grids of configuration parameters: the mapping between a zero-based
// index and the admissible values. Numbers (float, int) live on stepped
// sub-ranges; every other value type (enumerations, bool, text) is a list of
// single values.
//
// The stepped arithmetic is done in long double (x87 extended precision on
// the targets) in a fixed order; stored grid values and indices depend on
// it, so the project never builds with -ffast-math. Rounding to an index or
// an int is done here, exactly, rather than by the C runtime's roundl.
namespace range {

// Numbers are stepped, everything else is a list of single values.
template <typename ValueType>
inline constexpr bool isStepped = std::is_arithmetic_v<ValueType> && !std::is_same_v<ValueType, bool>;

struct FindResult {
    bool found = false;
    size_t index = 0;
};

namespace detail {

// Below this magnitude a long double converts to a long long exactly after
// truncation, and the dropped fraction is exact as well.
inline constexpr long double exactIntegerLimit = 4611686018427387904.0L; // 2^62

// A position rounded half away from zero and turned into an index, without
// undefined conversions: NaN and positions up to zero give 0, huge ones the
// largest usable index. Exact everywhere, unlike some C runtimes' roundl,
// which rounds values just below one half up.
inline size_t roundedIndex(long double position)
{
    if (!(position > 0.0L)) {
        return 0;
    }
    constexpr size_t largest = std::numeric_limits<size_t>::max() - 1;
    if (position >= static_cast<long double>(largest)) {
        return largest;
    }
    // Below 2^64 the truncation is exact, and so is the dropped fraction.
    const size_t whole = static_cast<size_t>(position);
    const long double fraction = position - static_cast<long double>(whole);
    return whole + (fraction >= 0.5L ? 1 : 0);
}

template <typename ValueType>
ValueType fromExtended(long double value)
{
    if constexpr (std::is_floating_point_v<ValueType>) {
        return static_cast<ValueType>(value);
    } else {
        // Half away from zero, as std::round, without the library call.
        if (value > -exactIntegerLimit && value < exactIntegerLimit) {
            long long whole = static_cast<long long>(value);
            const long double fraction = value - static_cast<long double>(whole);
            if (fraction >= 0.5L) {
                ++whole;
            } else if (fraction <= -0.5L) {
                --whole;
            }
            return static_cast<ValueType>(whole);
        }
        return static_cast<ValueType>(std::round(value));
    }
}

} // namespace detail

template <typename ValueType>
class IRange {
public:
    virtual ~IRange() = default;

    virtual size_t size() const = 0;
    virtual ValueType at(const size_t& index) const = 0;
    virtual FindResult find(const ValueType& value) const = 0;

    // Largest grid value not above `value`. Every index is visited because a
    // range need not be sorted; NaN is never taken. Meant for float ranges.
    std::optional<ValueType> floor(const ValueType& value) const
    {
        std::optional<ValueType> result;
        for (size_t i = 0; i < size(); ++i) {
            const ValueType x = at(i);
            if (x <= value && (!result || x > *result)) {
                result = x;
            }
        }
        return result;
    }

protected:
    IRange() = default;
    IRange(const IRange&) = default;
    IRange(IRange&&) noexcept = default;
    IRange& operator=(const IRange&) = default;
    IRange& operator=(IRange&&) noexcept = default;
};

// One sub-range. The second parameter selects the stepped or the
// single-value form from the value type.
template <typename ValueType, typename Enable = void>
class LinearRange;

// Stepped form: steps + 1 points from min to max at equal distances (min may
// lie above max). steps == 0 is the single point max.
template <typename ValueType>
class LinearRange<ValueType, std::enable_if_t<isStepped<ValueType>>> final : public IRange<ValueType> {
public:
    ValueType min{};
    ValueType max{};
    size_t steps = 0;

    LinearRange() = default;
    LinearRange(ValueType minimum, ValueType maximum, size_t stepCount)
        : min(minimum)
        , max(maximum)
        , steps(stepCount)
    {
    }

    // A sub-range from an interval and a step width. A step that does not
    // divide the interval evenly spreads the points evenly over it. A step
    // that is zero, negative or not finite gives the single point min.
    template <typename V = ValueType, std::enable_if_t<std::is_floating_point_v<V>, int> = 0>
    static LinearRange fromInterval(const ValueType& minimum, const ValueType& maximum, const ValueType& step)
    {
        if (minimum == maximum || !(step > 0) || !std::isfinite(step)) {
            return LinearRange(minimum, minimum, 0);
        }
        const long double quotient =
            (static_cast<long double>(maximum) - static_cast<long double>(minimum)) / static_cast<long double>(step);
        return LinearRange(minimum, maximum, detail::roundedIndex(quotient));
    }

    size_t size() const override { return steps + 1; }

    ValueType at(const size_t& index) const override
    {
        if (index >= steps) {
            return max;
        }
        // Quotient first, then times the difference, then plus min: the order
        // fixes the last bits of the grid values.
        const long double q = static_cast<long double>(index) / static_cast<long double>(steps);
        const long double d = static_cast<long double>(max) - static_cast<long double>(min);
        const long double r = static_cast<long double>(min) + q * d;
        return detail::fromExtended<ValueType>(r);
    }

    FindResult find(const ValueType& value) const override
    {
        ValueType gridValue;
        return find(value, gridValue);
    }

    // find() that also hands out the grid value it compared with.
    FindResult find(const ValueType& value, ValueType& gridValue) const
    {
        if (steps == 0) {
            gridValue = max;
            return {value == max, 0};
        }
        const size_t index = detail::roundedIndex(position(value) * static_cast<long double>(steps));
        gridValue = candidate(index);
        return {value == gridValue, index};
    }

    // The grid value that find() compares with for a found index.
    ValueType candidate(const size_t& index) const { return index >= steps ? max : at(index); }

private:
    // Relative position of value between min and max, clamped to [0, 1];
    // NaN stays NaN. A flat grid (min == max) is not divided by: above it
    // counts as the far end, below as the near end, on it (or NaN) as NaN.
    long double position(const ValueType& value) const
    {
        const long double v = static_cast<long double>(value);
        const long double lo = static_cast<long double>(min);
        const long double d = static_cast<long double>(max) - lo;
        long double t;
        if (d == 0.0L) {
            t = v > lo ? 1.0L : (v < lo ? 0.0L : std::numeric_limits<long double>::quiet_NaN());
        } else {
            t = (v - lo) / d;
        }
        if (t < 0.0L) {
            t = 0.0L;
        } else if (t > 1.0L) {
            t = 1.0L;
        }
        return t;
    }
};

// Single-value form: one admissible value.
template <typename ValueType>
class LinearRange<ValueType, std::enable_if_t<!isStepped<ValueType>>> : public IRange<ValueType> {
public:
    ValueType value{};

    LinearRange() = default;
    LinearRange(ValueType single)
        : value(std::move(single))
    {
    }

    size_t size() const override { return 1; }
    ValueType at(const size_t&) const override { return value; }
    FindResult find(const ValueType& other) const override { return {other == value, 0}; }
};

// A whole range: sub-ranges in the order given, neither sorted nor merged.
// The global index runs through the sub-ranges in that order.
template <typename ValueType>
class Range : public IRange<ValueType> {
public:
    std::vector<LinearRange<ValueType>> ranges;

    Range() = default;
    Range(std::initializer_list<LinearRange<ValueType>> subRanges)
        : ranges(subRanges)
    {
    }
    explicit Range(std::vector<LinearRange<ValueType>> subRanges)
        : ranges(std::move(subRanges))
    {
    }

    size_t size() const override
    {
        size_t total = 0;
        for (const auto& sub : ranges) {
            total += sub.size();
        }
        return total;
    }

    ValueType at(const size_t& index) const override
    {
        size_t remaining = index;
        for (const auto& sub : ranges) {
            const size_t subSize = sub.size();
            if (remaining < subSize) {
                return sub.at(remaining);
            }
            remaining -= subSize;
        }
        // Hosts match this line by its fixed line number.
        WYST_LOG_AT("FATAL", 328) << "Index out of range: " << index << " (size is " << size() << ")";
        if constexpr (std::is_floating_point_v<ValueType>) {
            return std::numeric_limits<ValueType>::quiet_NaN();
        } else {
            return ValueType{};
        }
    }

    // Numbers: the nearest grid point over all sub-ranges. The first exact
    // hit wins; otherwise a later candidate replaces the best one when it is
    // at least as close, so ties go to the later sub-range.
    // Other kinds: the position of the first equal value.
    FindResult find(const ValueType& value) const override
    {
        if constexpr (isStepped<ValueType>) {
            if (ranges.empty()) {
                return {false, 0};
            }
            size_t best = 0;
            // The value at best, kept instead of asking at(best) again: the
            // best point always is the candidate of the sub-range that set it.
            ValueType b = ranges.front().at(0);
            size_t offset = 0;
            for (const auto& sub : ranges) {
                ValueType c;
                const FindResult hit = sub.find(value, c);
                if (hit.found) {
                    return {true, offset + hit.index};
                }
                if (!(b == c)) {
                    const long double u = (static_cast<long double>(value) - static_cast<long double>(b)) /
                                          (static_cast<long double>(c) - static_cast<long double>(b));
                    // At least halfway to the candidate (u >= 0.5 is what
                    // rounding u half away from zero to a non-zero tests).
                    if (u >= 0.5L) {
                        best = offset + hit.index;
                        b = c;
                    }
                }
                offset += sub.size();
            }
            return {false, best};
        } else {
            size_t position = 0;
            for (const auto& sub : ranges) {
                if (sub.value == value) {
                    return {true, position};
                }
                ++position;
            }
            return {false, 0};
        }
    }
};

} // namespace range
