/*
 * Converts a signed integer to an unsigned type by clamping instead of wrapping: a negative value
 * gives 0 and a value above the target's maximum gives that maximum, each leaving an ERROR line
 * with both type names, the value and the caller's file and line, which NUMERIC_CAST fills in from
 * where it is written.
 */
#pragma once

#include "Utilities/Logger.h"

#include <cstdint>
#include <limits>
#include <type_traits>
#include <typeinfo>

// Signed to unsigned conversion that clamps instead of wrapping and leaves an
// ERROR line naming the caller's place.
template <typename ResultType, typename ValueType,
          std::enable_if_t<std::is_integral_v<ResultType> && std::is_unsigned_v<ResultType> &&
                               std::is_integral_v<ValueType> && std::is_signed_v<ValueType>,
                           int> = 0>
ResultType numeric_cast(ValueType value, const char* file, unsigned int line)
{
    if (value < 0) {
        LOG_ERROR << "Underflow" << " casting " << typeid(ValueType).name() << "(" << static_cast<long long>(value)
                  << ") to " << typeid(ResultType).name() << " from " << file << " line " << line;
        return 0;
    }
    // The value is non-negative by now, so widening both sides to uintmax_t keeps them exact; e.g.
    // int 300 cast to std::uint8_t compares 300 > 255 and returns 255.
    if (static_cast<std::uintmax_t>(value) > static_cast<std::uintmax_t>(std::numeric_limits<ResultType>::max())) {
        LOG_ERROR << "Overflow" << " casting " << typeid(ValueType).name() << "(" << static_cast<long long>(value)
                  << ") to " << typeid(ResultType).name() << " from " << file << " line " << line;
        return std::numeric_limits<ResultType>::max();
    }
    return static_cast<ResultType>(value);
}

#define NUMERIC_CAST(ResultType, value) numeric_cast<ResultType>((value), __FILE__, __LINE__)
