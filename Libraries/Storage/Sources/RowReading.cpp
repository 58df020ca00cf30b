/*
 * Reads typed columns out of an SqlRecord and binds typed query parameters. Column values are
 * optional variants whose alternatives 0, 1 and 2 are integer, real and text. A reader asking for
 * one alternative gets no conversion, so a wrong type, a NULL or a column past the record's end
 * throws StorageException through violatesExpectation.
 */
#include "Storage/RowReading.h"

#include <variant>

namespace Storage {

namespace {

// The value of a column that exists; NULL stays empty.
const sql::SqlValue& valueAt(const sql::SqlRecord& record, std::size_t column)
{
    if (column >= record.values.size()) {
        violatesExpectation();
    }
    return record.values[column];
}

template <std::size_t Index>
const auto& alternativeAt(const sql::SqlRecord& record, std::size_t column)
{
    const sql::SqlValue& value = valueAt(record, column);
    // A real stored where an integer is wanted fails here just as a NULL does.
    if (!value.has_value() || value->index() != Index) {
        violatesExpectation();
    }
    return std::get<Index>(*value);
}

} // namespace

void violatesExpectation()
{
    throw StorageException("Predicate violates expectation");
}

void expectColumns(const sql::SqlRecord& record, std::size_t count)
{
    // The count must match exactly: an extra column fails too, not only a missing one.
    if (record.values.size() != count) {
        violatesExpectation();
    }
}

bool isNullAt(const sql::SqlRecord& record, std::size_t column)
{
    return !valueAt(record, column).has_value();
}

long long integerAt(const sql::SqlRecord& record, std::size_t column)
{
    return alternativeAt<0>(record, column);
}

std::optional<long long> optionalIntegerAt(const sql::SqlRecord& record, std::size_t column)
{
    // NULL becomes empty, but a non-NULL value of another type still throws in integerAt.
    if (isNullAt(record, column)) {
        return std::nullopt;
    }
    return integerAt(record, column);
}

double realAt(const sql::SqlRecord& record, std::size_t column)
{
    return alternativeAt<1>(record, column);
}

const std::string& textAt(const sql::SqlRecord& record, std::size_t column)
{
    return alternativeAt<2>(record, column);
}

sql::SqlValue integerValue(long long value)
{
    return sql::SqlValue(std::in_place, std::in_place_index<0>, value);
}

sql::SqlValue realValue(double value)
{
    return sql::SqlValue(std::in_place, std::in_place_index<1>, value);
}

sql::SqlValue textValue(const std::string& value)
{
    return sql::SqlValue(std::in_place, std::in_place_index<2>, value);
}

void bindInteger(sql::SqlQuery& query, const std::string& name, long long value)
{
    query.bindParameter(name, integerValue(value));
}

void bindReal(sql::SqlQuery& query, const std::string& name, double value)
{
    query.bindParameter(name, realValue(value));
}

void bindText(sql::SqlQuery& query, const std::string& name, const std::string& value)
{
    query.bindParameter(name, textValue(value));
}

void bindOptionalInteger(sql::SqlQuery& query, const std::string& name, const std::optional<long long>& value)
{
    // An empty optional binds SQL NULL instead of a number.
    query.bindParameter(name, value ? integerValue(*value) : sql::sqlNullValue);
}

} // namespace Storage
