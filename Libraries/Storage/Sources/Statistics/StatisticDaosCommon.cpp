/*
 * String helpers for the statistic DAOs: splitting text on a delimiter, and parsing an unsigned
 * 32-bit number in the manner of std::stoul, with the same exception types for no digits and for
 * overflow.
 */
#include "Storage/Statistics/StatisticDaosCommon.h"

#include <stdexcept>

namespace Storage::StatisticDaosCommon {

std::vector<std::string> split(const std::string& text, char delimiter)
{
    std::vector<std::string> pieces;
    forEachPiece(text, delimiter, [&pieces](std::string_view piece) { pieces.emplace_back(piece); });
    return pieces;
}

std::uint32_t parseUnsigned32(std::string_view text)
{
    std::size_t position = 0;
    // The white space of the "C" locale, whatever the host has set.
    while (position < text.size() && (text[position] == ' ' || (text[position] >= '\t' && text[position] <= '\r'))) {
        ++position;
    }
    bool negative = false;
    if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
        negative = text[position] == '-';
        ++position;
    }
    constexpr std::uint64_t limit = 0xFFFFFFFFull;
    std::uint64_t magnitude = 0;
    bool tooLarge = false;
    const std::size_t digitsStart = position;
    // Digits stop being added once the value exceeds 32 bits, so the 64-bit accumulator cannot
    // wrap on long input; trailing non-digits are ignored.
    for (; position < text.size() && text[position] >= '0' && text[position] <= '9'; ++position) {
        if (!tooLarge) {
            magnitude = magnitude * 10 + static_cast<std::uint64_t>(text[position] - '0');
            tooLarge = magnitude > limit;
        }
    }
    if (position == digitsStart) {
        throw std::invalid_argument("stoul");
    }
    if (tooLarge) {
        throw std::out_of_range("stoul");
    }
    const auto value = static_cast<std::uint32_t>(magnitude);
    // A leading minus wraps modulo 2^32, e.g. "-5" gives 4294967291.
    return negative ? static_cast<std::uint32_t>(0u - value) : value;
}

} // namespace Storage::StatisticDaosCommon
