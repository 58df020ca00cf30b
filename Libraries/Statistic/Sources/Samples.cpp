/*
 * Provides the arithmetic behind statistic samples: percentile ranks and midpoints, checked
 * increments and decrements of 32-bit quantities and second durations, and portions of a whole.
 * Each fallible computation has two forms. A find* function returns a Checked value that carries a
 * Missing reason, and a plain one unwraps it with value(). Missing turns its kind and one or two
 * numbers into text through a digit writer that ignores locales. raise() throws that text as
 * out_of_range for absent data and as invalid_argument otherwise. Overflowing updates throw
 * overflow_error or underflow_error before the target is changed.
 */
#include "Statistic/Samples.h"

#include <charconv>
#include <cmath>
#include <ostream>
#include <sstream>
#include <type_traits>

namespace statistic {

namespace {

using std::chrono::seconds;

// The int64 limits of a seconds count, used to test sums and differences before they are formed.
constexpr std::int64_t largestSeconds = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t smallestSeconds = std::numeric_limits<std::int64_t>::min();

// Count followed by "s", so -5 s gives "-5s".
std::string text(const seconds& s) { return std::to_string(s.count()) + "s"; }

// The magnitude of a negative count as text, also for the smallest one.
std::string magnitudeText(const seconds& s)
{
    // Negating in unsigned arithmetic keeps the smallest count representable: -5 becomes 2^64-5
    // and 0 minus that wraps to 5, while -2^63 gives 2^63, which int64 could not hold.
    return std::to_string(0 - static_cast<std::uint64_t>(s.count())) + "s";
}

// The message names the duration as it stood before the failed update, and the amount as text
// prepared by the caller.
[[noreturn]] void throwDurationOverflow(const seconds& d, const std::string& amount)
{
    throw std::overflow_error("Incrementing the duration " + text(d) + " by " + amount + " would overflow");
}

[[noreturn]] void throwDurationUnderflow(const seconds& d, const std::string& amount)
{
    throw std::underflow_error("Decrementing the duration " + text(d) + " by " + amount + " would underflow");
}

// Midpoint of two integral samples, rounded toward the upper one, without
// overflow.
template <typename T>
T integralMidpoint(T low, T high)
{
    using Unsigned = std::make_unsigned_t<T>;
    // Unsigned copies make the difference exact modulo 2^N, and it never exceeds the unsigned
    // range, so it is the true distance. Rounding goes toward the argument high: low 1, high 4
    // gives 4 - 3/2 = 3; low 4, high 1 gives 1 + 3/2 = 2; low -3, high 2 gives 2 - 5/2 = 0.
    const Unsigned l = static_cast<Unsigned>(low);
    const Unsigned h = static_cast<Unsigned>(high);
    if (low < high) {
        return static_cast<T>(h - (h - l) / 2);
    }
    return static_cast<T>(h + (l - h) / 2);
}

// True for finite, nonzero, non-subnormal values; zero, subnormals and infinities give false, and
// so does NaN because its comparisons are false.
bool isNormalMagnitude(float v)
{
    const float magnitude = std::fabs(v);
    return magnitude >= std::numeric_limits<float>::min() && magnitude <= std::numeric_limits<float>::max();
}

// A number in plain decimal, as std::to_string writes it, whatever locale
// the stream has.
struct Decimal {
    std::uint32_t value;
};

std::ostream& operator<<(std::ostream& out, Decimal number)
{
    // Ten characters fit any uint32_t, whose largest value 4294967295 has ten digits; to_chars
    // ignores locales, unlike stream insertion of an integer.
    char digits[10];
    const auto end = std::to_chars(digits, digits + sizeof digits, number.value).ptr;
    return out.write(digits, end - digits);
}

} // namespace

// first_ holds the id for duration, quantity and histogram, the rank for rank, and the part for
// partAboveWhole, with second_ holding the whole. A kind outside the listed cases falls to the
// generic line after the switch.
std::ostream& operator<<(std::ostream& out, const Missing& missing)
{
    const char* noData = "Statistic contains no data for ";
    const Decimal first{missing.first_};
    switch (missing.kind_) {
    case Missing::Kind::duration:
        return out << noData << "duration " << first;
    case Missing::Kind::quantity:
        return out << noData << "quantity " << first;
    case Missing::Kind::histogram:
        return out << noData << "histogram " << first;
    case Missing::Kind::noSamples:
        return out << "Samples are empty";
    case Missing::Kind::rank:
        return out << "Rank " << first << " is out of range [0,100]";
    case Missing::Kind::zeroWhole:
        return out << "Whole is zero";
    case Missing::Kind::partAboveWhole:
        return out << "Part " << first << " is greater than whole " << Decimal{missing.second_};
    }
    return out << "Statistic is missing";
}

std::string Missing::text() const
{
    std::ostringstream out;
    out << *this;
    return out.str();
}

void Missing::raise() const
{
    // Absent-data kinds raise out_of_range, the same type Statistic's own lookups throw; empty
    // samples, a bad rank and portion errors raise invalid_argument.
    switch (kind_) {
    case Kind::duration:
    case Kind::quantity:
    case Kind::histogram:
        throw std::out_of_range(text());
    default:
        throw std::invalid_argument(text());
    }
}

PercentileRanks percentileRanks(std::uint32_t n, std::uint32_t rank)
{
    return findPercentileRanks(n, rank).value();
}

Checked<PercentileRanks> findPercentileRanks(std::uint32_t n, std::uint32_t rank)
{
    // Empty samples are checked first, so n = 0 with rank 150 reports noSamples, not the rank.
    if (n == 0) {
        return Missing(Missing::Kind::noSamples);
    }
    if (rank > 100) {
        return Missing(Missing::Kind::rank, rank);
    }
    // floor(n * rank / 100) without leaving 32 bits.
    const std::uint32_t k = (n / 100) * rank + ((n % 100) * rank) / 100;
    // k is exact: with n = 100q + r it equals q*rank + floor(r*rank/100), and q*rank never exceeds
    // n. hi caps k at the last index, so n 4 with rank 100 gives k 4 and hi 3.
    const std::uint32_t hi = k < n - 1 ? k : n - 1;
    // whole is true when n*rank is a multiple of 100, tested on residues; the pair is then (k-1,
    // hi), otherwise both are hi. n 4, rank 50: k 2, 200 divisible, pair {1,2}; n 5, rank 50: k 2,
    // 250 not divisible, pair {2,2}; rank 0 gives {0,0}.
    const bool whole = ((rank % 100) * (n % 100)) % 100 == 0;
    return PercentileRanks{whole ? (k == 0 ? 0 : k - 1) : hi, hi};
}

float percentileMidpoint(float low, float high)
{
    // When both are normal the halves are added; otherwise the sum is halved. Either way the work
    // is done in long double and narrowed once, so 1 and 2 give 1.5.
    const long double l = low;
    const long double h = high;
    if (isNormalMagnitude(low) && isNormalMagnitude(high)) {
        return static_cast<float>(l / 2 + h / 2);
    }
    return static_cast<float>((l + h) / 2);
}

seconds percentileMidpoint(const seconds& low, const seconds& high)
{
    // Uses the integral helper, so the result cannot overflow and rounds toward high.
    return seconds(integralMidpoint(low.count(), high.count()));
}

void increment(std::uint32_t& quantity, const std::uint32_t& amount)
{
    // Compared against max - amount so the test itself cannot wrap; on failure quantity is left
    // unchanged.
    if (quantity > std::numeric_limits<std::uint32_t>::max() - amount) {
        throw std::overflow_error("Incrementing the quantity " + std::to_string(quantity) + " by " +
                                  std::to_string(amount) + " would overflow");
    }
    quantity += amount;
}

void decrement(std::uint32_t& quantity, const std::uint32_t& amount)
{
    // An amount above quantity would wrap, so the check throws first and leaves quantity as it
    // was.
    if (amount > quantity) {
        throw std::underflow_error("Decrementing the quantity " + std::to_string(quantity) + " by " +
                                   std::to_string(amount) + " would underflow");
    }
    quantity -= amount;
}

void increment(seconds& duration, const seconds& amount)
{
    const std::int64_t d = duration.count();
    const std::int64_t b = amount.count();
    // Each bound is formed on the side where it cannot overflow: max - b for b >= 0, and min - b
    // for negative b. A negative amount that would go below min is reported as a decrement by its
    // magnitude; -3 s added to min+1 reads "by 3s".
    if (b >= 0) {
        if (d > largestSeconds - b) {
            throwDurationOverflow(duration, text(amount));
        }
    } else if (d < smallestSeconds - b) {
        throwDurationUnderflow(duration, magnitudeText(amount));
    }
    duration = seconds(d + b);
}

void decrement(seconds& duration, const seconds& amount)
{
    const std::int64_t d = duration.count();
    const std::int64_t b = amount.count();
    // Mirror of increment: subtracting a negative amount adds, so it is checked against max + b
    // and reported as an increment by its magnitude. An amount of -2^63 is accepted only for d <=
    // -1.
    if (b >= 0) {
        if (d < smallestSeconds + b) {
            throwDurationUnderflow(duration, text(amount));
        }
    } else if (d > largestSeconds + b) {
        throwDurationOverflow(duration, magnitudeText(amount));
    }
    duration = seconds(d - b);
}

float calculatePortion(const std::uint32_t& part, const std::uint32_t& whole)
{
    // Unwraps findPortion's result with value(); the seconds overload below does the same.
    return findPortion(part, whole).value();
}

float calculatePortion(const seconds& part, const seconds& whole)
{
    return findPortion(part, whole).value();
}

Checked<float> findPortion(std::uint32_t part, std::uint32_t whole)
{
    if (whole == 0) {
        return Missing(Missing::Kind::zeroWhole);
    }
    if (part > whole) {
        return Missing(Missing::Kind::partAboveWhole, part, whole);
    }
    // Divided in double and narrowed to float, so the result lies within [0,1]; 1 of 3 gives about
    // 0.333.
    return static_cast<float>(static_cast<double>(part) / static_cast<double>(whole));
}

Checked<float> findPortion(const seconds& part, const seconds& whole)
{
    // Each count is reduced modulo 2^32 through its two's-complement bits before the integral
    // checks, so 2^32 + 5 s counts as 5.
    const auto low32 = [](const seconds& s) {
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(s.count()));
    };
    return findPortion(low32(part), low32(whole));
}

} // namespace statistic
