#pragma once

// The input of the therapy_rules target: a product type, then moves of one
// byte each, most followed by argument bytes. The seed writer builds inputs
// from the same names.

#include "FuzzSupport.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace fuzz {
namespace therapy {

// The product types a move picks from: those the document accepts, and one
// it does not.
inline constexpr DeviceProductType productTypes[] = {0, 1, 2, 3, 11, 12, 7};

enum class Move : unsigned char {
    ProductType,  // type
    TherapyMode,  // index, one past the modes too
    HoseSystem,   // index
    PatientType,  // index
    View,         // program 0 to 3, the active program, or no program
    Limit,        // parameter, place against its limits
    Switch,       // parameter, index 0 or 1
    Code,         // parameter, code from -1 on, written as a value
    Name,         // one of the program names below
    Probe,        // parameter: the state of every index is read
    Count
};

// Where a Limit move puts a value, against the lowest and highest index the
// parameter accepts now (its limits).
enum class Place : unsigned char {
    Lowest,
    Highest,
    InsideLowest,   // one index above the lowest
    InsideHighest,  // one index below the highest
    BelowLowest,    // one index below: excluded or the range's end
    AboveHighest,
    First,          // index 0 and the last index, whatever the limits
    Last,
    PastEnd,        // the index count: out of range
    BelowLowestOffGrid,   // a float a step of its own below the lowest value
    AboveHighestOffGrid,
    BetweenLowest,  // halfway between the lowest value and the one below it
    BetweenHighest,
    PlusInfinity,
    MinusInfinity,
    HugeNegative,   // the largest finite floats
    HugePositive,
    Off,            // -1, an alarm limit switched off
    Zero,
    Count
};

inline const char* const programNames[] = {"Night 1", "Hello World", "AB-CD", "Name  ", "AB  !", "    ", "",
                                           "\xc3\xa9t\xc3\xa9", "12345678901234567890123456789012"};

// The argument that names a parameter: its position in the id list.
inline std::size_t parameter(const std::string& id)
{
    static const std::vector<std::string> ids = parameterIds();
    return static_cast<std::size_t>(std::find(ids.begin(), ids.end(), id) - ids.begin());
}

// A byte stream of moves.
class Moves {
public:
    // The product type by its position in productTypes.
    explicit Moves(std::size_t productType) { bytes_.push_back(static_cast<unsigned char>(productType)); }

    Moves& add(Move move, std::initializer_list<std::size_t> arguments = {})
    {
        bytes_.push_back(static_cast<unsigned char>(move));
        for (const std::size_t argument : arguments) {
            bytes_.push_back(static_cast<unsigned char>(argument));
        }
        return *this;
    }

    const std::vector<unsigned char>& bytes() const { return bytes_; }

private:
    std::vector<unsigned char> bytes_;
};

} // namespace therapy
} // namespace fuzz
