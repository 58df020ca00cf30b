// The range search is tuned for speed; stored grid values and indices must
// not move by a single bit. This compares it with a plain copy of the earlier
// algorithm (kept here as the reference) over every float and int range of
// TherapyParameterSpecification and over ranges made to be awkward.
#include "TherapyConfiguration/TherapyParameterSpecification.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using range::FindResult;
using range::LinearRange;
using range::Range;

// The earlier search, step by step: the sub-range finds its nearest point,
// and the range asks its own at() for the best point so far on every
// sub-range, rounding half away from zero as roundl.
namespace reference {

// roundl as the C standard defines it; some runtimes' roundl rounds values
// just below one half up. Truncation and the difference are exact.
long double roundHalfAway(long double value)
{
    // Works for negatives through copysign: -2.5 truncates to -2, the remainder 0.5 reaches the
    // threshold, and the result is -3.
    const long double whole = std::trunc(value);
    if (std::fabs(value - whole) >= 0.5L) {
        return whole + std::copysign(1.0L, value);
    }
    return whole;
}

size_t toIndex(long double position)
{
    // Negative and NaN positions both fail this test and map to index 0.
    if (!(position > 0.0L)) {
        return 0;
    }
    // Positions at or past this bound saturate, so the cast below never sees a value outside
    // size_t.
    constexpr size_t largest = std::numeric_limits<size_t>::max() - 1;
    if (position >= static_cast<long double>(largest)) {
        return largest;
    }
    return static_cast<size_t>(position);
}

template <typename T>
T fromExtended(long double value)
{
    // Floats take the extended value as it is; integers round half away from zero, so an int grid
    // {0, 1, 4} at index 2 gives 0.5 and then 1.
    if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(value);
    } else {
        return static_cast<T>(roundHalfAway(value));
    }
}

template <typename T>
T at(const LinearRange<T>& s, size_t index)
{
    // Index steps and beyond return max exactly, instead of computing min + 1 * d.
    if (index >= s.steps) {
        return s.max;
    }
    // Interpolates in long double: {0, 10, 4} at index 1 gives 0 + 0.25 * 10 = 2.5.
    const long double q = static_cast<long double>(index) / static_cast<long double>(s.steps);
    const long double d = static_cast<long double>(s.max) - static_cast<long double>(s.min);
    const long double r = static_cast<long double>(s.min) + q * d;
    return fromExtended<T>(r);
}

template <typename T>
long double position(const LinearRange<T>& s, const T& value)
{
    const long double v = static_cast<long double>(value);
    const long double lo = static_cast<long double>(s.min);
    const long double d = static_cast<long double>(s.max) - lo;
    long double t;
    // On a flat range, values above or below min go to the ends. An equal value, or a NaN one,
    // gives NaN; the clamps below leave it as NaN and toIndex turns it into index 0.
    if (d == 0.0L) {
        t = v > lo ? 1.0L : (v < lo ? 0.0L : std::numeric_limits<long double>::quiet_NaN());
    } else {
        t = (v - lo) / d;
    }
    // Clamped to [0, 1], so values past either end pick the first or the last point.
    if (t < 0.0L) {
        t = 0.0L;
    } else if (t > 1.0L) {
        t = 1.0L;
    }
    return t;
}

template <typename T>
T candidate(const LinearRange<T>& s, size_t index)
{
    return index >= s.steps ? s.max : at(s, index);
}

template <typename T>
FindResult find(const LinearRange<T>& s, const T& value)
{
    // A range with no steps has one point, max, and always answers index 0.
    if (s.steps == 0) {
        return {value == s.max, 0};
    }
    // Nearest point by rounding the fraction times steps: value 6 on {0, 10, 4} gives 0.6 * 4 =
    // 2.4, index 2, candidate 5, so not found.
    const long double k = roundHalfAway(position(s, value) * static_cast<long double>(s.steps));
    const size_t index = toIndex(k);
    // found uses ==, so NaN never matches and -0.0 matches 0.0.
    return {value == candidate(s, index), index};
}

// Range::at without its log line (never reached out of range here).
template <typename T>
T at(const std::vector<LinearRange<T>>& ranges, size_t index)
{
    // Each sub-range owns steps + 1 consecutive indices: {0, 10, 4} then {20, 30, 5} own indices
    // 0-4 and 5-10.
    size_t remaining = index;
    for (const auto& sub : ranges) {
        if (remaining < sub.steps + 1) {
            return at(sub, remaining);
        }
        remaining -= sub.steps + 1;
    }
    ADD_FAILURE() << "reference at() out of range: " << index;
    return T{};
}

template <typename T>
FindResult find(const std::vector<LinearRange<T>>& ranges, const T& value)
{
    // best starts at global index 0 before any sub-range has been looked at.
    size_t best = 0;
    size_t offset = 0;
    for (const auto& sub : ranges) {
        // The first sub-range that holds the value exactly wins, even if a later one holds it too.
        const FindResult hit = find(sub, value);
        if (hit.found) {
            return {true, offset + hit.index};
        }
        // The best point is read again through the flat at() on every sub-range, as the earlier
        // search did.
        const T b = at(ranges, best);
        const T c = candidate(sub, hit.index);
        if (!(b == c)) {
            // u places value on the line from b (at 0) to c (at 1).
            const long double u = (static_cast<long double>(value) - static_cast<long double>(b)) /
                                  (static_cast<long double>(c) - static_cast<long double>(b));
            // The candidate takes over when value lies past c, or on c's half of the segment; u =
            // 0.5 rounds to 1, so a tie goes to the later sub-range. Example: b = 10, c = 20,
            // value 16 gives u = 0.6 and a switch. Negative or NaN u keeps best.
            if (u > 1.0L || (u >= 0.0L && roundHalfAway(u) != 0.0L)) {
                best = offset + hit.index;
            }
        }
        // The next sub-range's indices begin after this one's steps + 1 points.
        offset += sub.steps + 1;
    }
    return {false, best};
}

} // namespace reference

template <typename T>
std::string describe(const Range<T>& r)
{
    std::ostringstream text;
    // Nine significant digits print any float so that it can be told apart from its neighbours.
    text.precision(9);
    for (const auto& sub : r.ranges) {
        text << '{' << sub.min << ", " << sub.max << ", " << sub.steps << '}';
    }
    return text.str();
}

// Grid points, or a sample of them for very fine grids.
template <typename T>
std::vector<size_t> indicesToVisit(const Range<T>& r)
{
    const size_t size = r.size();
    std::vector<size_t> indices;
    // Grids above 20000 points are strided by size / 20000, which leaves between about 20000 and
    // 40000 visits. The last point is added on its own so the end is always checked, sometimes
    // twice.
    const size_t stride = size <= 20000 ? 1 : size / 20000;
    for (size_t i = 0; i < size; i += stride) {
        indices.push_back(i);
    }
    if (size > 0) {
        indices.push_back(size - 1);
    }
    return indices;
}

// Compares find (and at, which find builds on) with the reference; returns
// the number of values compared.
template <typename T>
size_t compare(const Range<T>& r, const std::vector<T>& values, const std::string& name)
{
    // Only the first five mismatches per call are reported, counted across both the whole-range
    // and the sub-range checks.
    int failures = 0;
    for (const T& value : values) {
        const FindResult expected = reference::find(r.ranges, value);
        const FindResult actual = r.find(value);
        if (actual.found != expected.found || actual.index != expected.index) {
            if (++failures <= 5) {
                ADD_FAILURE() << name << ' ' << describe(r) << " value " << std::hexfloat << +value << ": found "
                              << actual.found << " index " << actual.index << ", expected " << expected.found
                              << " index " << expected.index;
            }
        }
        // Each sub-range is also checked on its own, which separates a fault in the nearest-point
        // step from one in merging the sub-ranges.
        for (const auto& sub : r.ranges) {
            const FindResult subExpected = reference::find(sub, value);
            const FindResult subActual = sub.find(value);
            if (subActual.found != subExpected.found || subActual.index != subExpected.index) {
                if (++failures <= 5) {
                    ADD_FAILURE() << name << " sub-range " << describe(Range<T>{sub}) << " value " << std::hexfloat
                                  << +value;
                }
            }
        }
    }
    // Counts values probed, not checks made.
    return values.size();
}

template <typename T>
void compareAt(const Range<T>& r, const std::string& name)
{
    int failures = 0;
    for (const size_t i : indicesToVisit(r)) {
        const T expected = reference::at(r.ranges, i);
        const T actual = r.at(i);
        // Bytewise comparison tells -0.0 from 0.0; any two NaNs count as equal whatever their
        // bits.
        const bool same = std::memcmp(&expected, &actual, sizeof(T)) == 0 ||
                          (std::is_floating_point_v<T> && actual != actual && expected != expected);
        if (!same && ++failures <= 5) {
            ADD_FAILURE() << name << ' ' << describe(r) << " at(" << i << "): " << std::hexfloat << +actual
                          << ", expected " << +expected;
        }
    }
}

float bitsToFloat(std::uint32_t bits)
{
    float value;
    // memcpy reinterprets the bit pattern without breaking aliasing rules.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::vector<float> floatProbes(const Range<float>& r, std::mt19937& random)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    // Fixed extremes: both NaN signs, infinities, signed zeros, the largest, smallest normal and
    // smallest denormal magnitudes.
    std::vector<float> values{std::numeric_limits<float>::quiet_NaN(),
                              -std::numeric_limits<float>::quiet_NaN(),
                              inf,
                              -inf,
                              0.0f,
                              -0.0f,
                              std::numeric_limits<float>::max(),
                              std::numeric_limits<float>::lowest(),
                              std::numeric_limits<float>::min(),
                              std::numeric_limits<float>::denorm_min(),
                              -std::numeric_limits<float>::denorm_min()};
    const auto indices = indicesToVisit(r);
    float low = inf;
    float high = -inf;
    for (size_t n = 0; n < indices.size(); ++n) {
        const float x = reference::at(r.ranges, indices[n]);
        if (x < low) {
            low = x;
        }
        if (x > high) {
            high = x;
        }
        // The point, its neighbours a few ulps away, and the points halfway to
        // the next grid value (in float and just around the exact middle).
        float down = x;
        float up = x;
        values.push_back(x);
        for (int step = 0; step < 3; ++step) {
            down = std::nextafter(down, -inf);
            up = std::nextafter(up, inf);
            values.push_back(down);
            values.push_back(up);
        }
        if (n + 1 < indices.size()) {
            const float y = reference::at(r.ranges, indices[n + 1]);
            // The middle is taken in double so that x + y cannot overflow a float. Its float
            // rounding and the float's two neighbours cover a tie from either side.
            const float middle = static_cast<float>((static_cast<double>(x) + static_cast<double>(y)) / 2.0);
            values.push_back(middle);
            values.push_back(std::nextafter(middle, -inf));
            values.push_back(std::nextafter(middle, inf));
            // Quarter points probe values clearly nearer to one grid point.
            values.push_back(x + (y - x) * 0.25f);
            values.push_back(x + (y - x) * 0.75f);
        }
    }
    const double span = static_cast<double>(high) - static_cast<double>(low);
    // Skipped when no finite grid values were seen or when an infinite endpoint makes the span
    // infinite or NaN.
    if (low <= high && std::isfinite(span)) {
        // 2000 draws over the grid padded by its span plus one on each side. Draws beyond float
        // range become infinities, so no cast goes out of range.
        std::uniform_real_distribution<double> around(static_cast<double>(low) - span - 1.0,
                                                      static_cast<double>(high) + span + 1.0);
        const double limit = std::numeric_limits<float>::max();
        for (int i = 0; i < 2000; ++i) {
            const double x = around(random);
            values.push_back(x > limit ? inf : (x < -limit ? -inf : static_cast<float>(x)));
        }
    }
    // 500 arbitrary bit patterns, which reach NaNs, denormals and huge values the grid never comes
    // near.
    std::uniform_int_distribution<std::uint32_t> bits;
    for (int i = 0; i < 500; ++i) {
        values.push_back(bitsToFloat(bits(random)));
    }
    return values;
}

std::vector<int> intProbes(const Range<int>& r, std::mt19937& random)
{
    // Zero, plus and minus one, and the int extremes with their inner neighbours.
    std::vector<int> values{0, -1, 1, std::numeric_limits<int>::max(), std::numeric_limits<int>::min(),
                            std::numeric_limits<int>::max() - 1, std::numeric_limits<int>::min() + 1};
    const auto indices = indicesToVisit(r);
    // Kept in long long so neighbours of the int limits and the sums for midpoints cannot
    // overflow; neighbours outside int are dropped.
    long long low = std::numeric_limits<long long>::max();
    long long high = std::numeric_limits<long long>::min();
    for (size_t n = 0; n < indices.size(); ++n) {
        const long long x = reference::at(r.ranges, indices[n]);
        low = std::min(low, x);
        high = std::max(high, x);
        for (long long delta = -3; delta <= 3; ++delta) {
            const long long v = x + delta;
            if (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max()) {
                values.push_back(static_cast<int>(v));
            }
        }
        if (n + 1 < indices.size()) {
            const long long y = reference::at(r.ranges, indices[n + 1]);
            // The midpoint of two ints always fits in int.
            values.push_back(static_cast<int>((x + y) / 2));
        }
    }
    if (low <= high) {
        // The span plus one keeps the padding above zero when every point has the same value.
        const long long span = high - low + 1;
        // Bounds are clamped to int so every draw converts without loss.
        std::uniform_int_distribution<long long> around(
            std::max<long long>(low - span, std::numeric_limits<int>::min()),
            std::min<long long>(high + span, std::numeric_limits<int>::max()));
        for (int i = 0; i < 2000; ++i) {
            values.push_back(static_cast<int>(around(random)));
        }
    }
    std::uniform_int_distribution<int> any(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    for (int i = 0; i < 500; ++i) {
        values.push_back(any(random));
    }
    return values;
}

// Declared ahead so compareRow can call it before its definition.
template <typename T>
size_t compareEverywhere(const Range<T>& r, const std::string& name, std::mt19937& random);

// Rows of the other kinds have no grid arithmetic.
template <typename T>
void compareRow(const Range<T>& r, const std::string& name, std::mt19937& random, size_t& ranges, size_t& values)
{
    // Rows of other types are dropped at compile time and are not counted.
    if constexpr (std::is_same_v<T, float> || std::is_same_v<T, int>) {
        values += compareEverywhere(r, name, random);
        ++ranges;
    }
}

template <typename T>
size_t compareEverywhere(const Range<T>& r, const std::string& name, std::mt19937& random)
{
    compareAt(r, name);
    if constexpr (std::is_same_v<T, float>) {
        return compare(r, floatProbes(r, random), name);
    } else {
        return compare(r, intProbes(r, random), name);
    }
}

TEST(RangeFindEquivalence, EveryNumberRangeOfTheParameterTable)
{
    const zelvo::config::TherapyParameterSpecification specification;
    // Fixed seeds make the probe values the same on every run, so a failure reproduces.
    std::mt19937 random(20261214);
    size_t ranges = 0;
    size_t values = 0;
// The parameter list expands each device and program row into a compareRow call, with the field's
// range and its name as a string.
#define ZELVO_COMPARE_ROW(id, Name, Type) compareRow(specification.Name.range, #Name, random, ranges, values);
    ZELVO_THERAPY_PARAMETERS(ZELVO_COMPARE_ROW, ZELVO_COMPARE_ROW)
#undef ZELVO_COMPARE_ROW
    // 44 float and 6 int parameters.
    EXPECT_EQ(ranges, 50u);
    // Guards against probe generation quietly shrinking.
    EXPECT_GT(values, 100000u);
}

TEST(RangeFindEquivalence, AwkwardFloatRanges)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float big = std::numeric_limits<float>::max();
    constexpr float tiny = std::numeric_limits<float>::denorm_min();
    using F = Range<float>;
    // F{} has no sub-ranges at all, so it checks the empty search path.
    std::vector<F> cases{
        F{},
        F{{0.0f, 10.0f, 4}},
        F{{10.0f, 0.0f, 4}},                                    // falling
        F{{5.0f, 5.0f, 3}},                                     // flat with steps
        F{{5.0f, 5.0f, 0}, {5.0f, 5.0f, 2}},                    // repeated points
        F{{0.0f, 1.0f, 3}},                                     // thirds
        F{{0.0f, 10.0f, 10}, {20.0f, 30.0f, 5}},                // ties between sub-ranges
        F{{20.0f, 30.0f, 10}, {0.0f, 10.0f, 10}},               // out of order
        F{{0.0f, 10.0f, 2}, {5.0f, 5.0f, 0}},                   // repeated value
        F{{0.0f, 10.0f, 10}, {0.5f, 9.5f, 9}, {10.0f, 0.0f, 20}}, // interleaved and falling
        F{{-1.0f, -1.0f, 0}, {0.0f, 20.0f, 40}, {-1.0f, -1.0f, 0}},
        F{{0.1f, 40.0f, 399}, {0.3f, 0.7f, 3}},
        F{{-big, big, 1000}},
        F{{big, -big, 7}},
        F{{0.0f, tiny * 16, 7}},                                // denormal grid
        F{{1.0f, std::nextafter(1.0f, 2.0f), 5}},               // finer than a float ulp
        F{{16777216.0f, 16777226.0f, 20}},                      // half steps not representable
        F{{0.0f, inf, 4}},
        F{{-inf, inf, 4}},
        F{{nan, 1.0f, 4}},
        F{{0.0f, nan, 4}, {2.0f, 3.0f, 1}},
        F{{0.0f, -0.0f, 3}},
        F{{-0.0f, 0.0f, 3}, {0.0f, 1.0f, 1}},
        F{LinearRange<float>::fromInterval(0.0f, 1.0f, 0.3f)},
        F{LinearRange<float>::fromInterval(4.0f, 20.0f, 0.2f), LinearRange<float>::fromInterval(0.2f, 0.75f, 0.05f)},
    };
    // Grids with more than 2^32 points exist only where size_t has more than 32 bits; compareAt
    // strides them and the probes sample them.
    if constexpr (std::numeric_limits<size_t>::digits > 32) {
        cases.insert(cases.end(), {
            F{{0.0f, 1.0f, static_cast<size_t>(1ull << 40)}},       // very fine grid
            F{{0.0f, 1.0f, static_cast<size_t>((1ull << 62) + 3)}}, // positions past 2^62
            F{{-1.0f, 1.0f, static_cast<size_t>(1ull << 63)}},
        });
    }
    std::mt19937 random(7);
    for (const auto& r : cases) {
        // Every awkward case shares the one label; describe() in the failure text tells the cases
        // apart.
        compareEverywhere(r, "awkward", random);
    }
}

TEST(RangeFindEquivalence, AwkwardIntRanges)
{
    constexpr int most = std::numeric_limits<int>::max();
    constexpr int least = std::numeric_limits<int>::min();
    using I = Range<int>;
    std::vector<I> cases{
        I{},
        I{{0, 10, 4}},
        I{{-10, 0, 4}},
        I{{10, -10, 7}},
        I{{7, 7, 3}},
        I{{0, 1, 4}},                       // rounded grid repeats values
        I{{-1, -1, 0}, {5, 30, 25}},
        I{{1, 26, 25}, {-1, -1, 0}},
        I{{0, 3, 3}, {2, 5, 3}, {1, 1, 0}}, // overlapping
        I{{least, most, 7}},
        I{{most, least, 9}},
        I{{-5, 5, 20}},                     // more steps than values
    };
    if constexpr (std::numeric_limits<size_t>::digits > 32) {
        // A grid far finer than the ints it covers, where many indices round to the same value.
        cases.push_back(I{{0, 1000000, static_cast<size_t>(1ull << 40)}});
    }
    std::mt19937 random(11);
    for (const auto& r : cases) {
        compareEverywhere(r, "awkward", random);
    }
}

} // namespace
