/*
 * Checks that a fetched SQL row has the expected shape and pulls typed values out of it, throwing
 * StorageException through violated() on any mismatch. Readers call expectColumns first, then the
 * typed getters by column index, while integer and text build values for binding. The getters
 * index row.values without a bounds check, so the column count has to be verified first.
 */
#pragma once

#include "Sql/SqlQuery.h"
#include "Storage/StorageException.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace Storage::rows {

[[noreturn]] inline void violated()
{
    throw StorageException("Predicate violates expectation");
}

inline void expectColumns(const sql::SqlRecord& row, std::size_t count)
{
    if (row.values.size() != count) {
        violated();
    }
}

// A stored integer, never NULL, a real, a text or a blob.
inline long long integerAt(const sql::SqlRecord& row, std::size_t column)
{
    const sql::SqlValue& value = row.values[column];
    if (!value.has_value() || value->index() != 0) {
        violated();
    }
    return std::get<0>(*value);
}

inline std::optional<long long> optionalIntegerAt(const sql::SqlRecord& row, std::size_t column)
{
    // Only NULL yields nullopt; a present real or text still throws inside integerAt.
    if (!row.values[column].has_value()) {
        return std::nullopt;
    }
    return integerAt(row, column);
}

inline long long integerInRange(const sql::SqlRecord& row, std::size_t column, long long lowest, long long highest)
{
    const long long value = integerAt(row, column);
    // Both bounds are inclusive.
    if (value < lowest || value > highest) {
        violated();
    }
    return value;
}

inline std::uint32_t unsigned32At(const sql::SqlRecord& row, std::size_t column)
{
    // The range check makes the cast lossless: -1 or 4294967296 throws instead of wrapping.
    return static_cast<std::uint32_t>(integerInRange(row, column, 0, 0xFFFFFFFFLL));
}

inline const std::string& textAt(const sql::SqlRecord& row, std::size_t column)
{
    const sql::SqlValue& value = row.values[column];
    if (!value.has_value() || value->index() != 2) {
        violated();
    }
    // The reference points into row, so it is valid only while row lives.
    return std::get<2>(*value);
}

inline sql::SqlValue integer(long long value)
{
    return sql::SqlValue(std::in_place, std::in_place_index<0>, value);
}

inline sql::SqlValue text(const std::string& value)
{
    return sql::SqlValue(std::in_place, std::in_place_index<2>, value);
}

} // namespace Storage::rows
