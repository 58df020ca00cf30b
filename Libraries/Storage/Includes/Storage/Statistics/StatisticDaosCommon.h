#pragma once

#include "Utilities/Version.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Storage::StatisticDaosCommon {

// recordId of a statistic_scope row; the record tables key their rows by it.
using RecordId = long long;

// Firmware of a scope whose firmwareVersions row is unknown.
inline constexpr Version defaultFirmwareVersion{1, 1, 1};

// Calls piece(std::string_view) for every piece of text between delimiters:
// each delimiter ends a piece (which may be empty), characters after the last
// delimiter form a last piece only when there are any, and the empty text has
// no piece. Nothing is allocated.
template <typename Piece>
void forEachPiece(std::string_view text, char delimiter, Piece&& piece)
{
    std::size_t position = 0;
    while (position < text.size()) {
        const std::size_t next = text.find(delimiter, position);
        if (next == std::string_view::npos) {
            piece(text.substr(position));
            return;
        }
        piece(text.substr(position, next - position));
        position = next + 1;
    }
}

// The pieces of forEachPiece as texts.
std::vector<std::string> split(const std::string& text, char delimiter);

// Reads a decimal number the way a 32-bit unsigned long conversion does:
// leading white space, an optional sign, then the digits up to the first
// other character. No digit: std::invalid_argument("stoul"); a magnitude
// above 4294967295: std::out_of_range("stoul"); a minus sign negates modulo
// 2^32. The platform's own conversion is 64 bits wide on some targets.
std::uint32_t parseUnsigned32(std::string_view text);

} // namespace Storage::StatisticDaosCommon
