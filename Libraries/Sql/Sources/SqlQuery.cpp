/*
 * Wraps prepared SQLite statements of one connection. A SqlQuery shares a Statement that owns the
 * sqlite3_stmt and binds named parameters into it, and execute() opens a Result that steps the
 * rows and converts each column into an SqlValue. Only one Result per statement may be alive: its
 * constructor rewinds the statement and steps the first row, and its destructor rewinds it again.
 * Whole finite doubles travel through SQLite as text ending in ".f", so reading turns such text
 * back into doubles and the text accessors do not offer it as text. record() and textColumn() stop
 * text at its first NUL.
 */
#include "Sql/SqlQuery.h"

#include "Sql/DatabaseConnection.h"
#include "Statement.h"
#include "ThrowLogged.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace sql {

namespace {

// Optional '-', at least one digit, then ".f" and nothing else.
bool matchesTextualReal(const char* text, size_t length) noexcept
{
    // Example: "-12.f" passes. ".f" is too short, "-.f" has no digit, and "1.5f" lacks the dot
    // before the f.
    if (length < 3 || text[length - 2] != '.' || text[length - 1] != 'f') {
        return false;
    }
    size_t position = text[0] == '-' ? 1 : 0;
    const size_t digitsEnd = length - 2;
    if (position == digitsEnd) {
        return false;
    }
    for (; position < digitsEnd; ++position) {
        if (text[position] < '0' || text[position] > '9') {
            return false;
        }
    }
    return true;
}

// The nearest double to the integer part of a textual real.
double textualRealValue(const char* text)
{
    // strtod stops at the ".f"; the digits alone never depend on the locale.
    errno = 0;
    // Example: "42.f" gives 42.0. A digit string too long for a double overflows to infinity with
    // ERANGE and is reported as the out_of_range that std::stod throws.
    const double value = std::strtod(text, nullptr);
    if (errno == ERANGE && std::isinf(value)) {
        throw std::out_of_range("stod");
    }
    return value;
}

// Integer digits of a whole double, exactly, followed by ".f". Returns the
// length written into buffer.
size_t formatTextualReal(double value, char* buffer, size_t size)
{
    // -0.0 compares equal to 0.0, so this test also catches it.
    if (value == 0.0) {
        // Negative zero is written as plain zero.
        value = 0.0;
    }
    // Three bytes are held back for ".f" and the terminating NUL. Fixed notation with precision 0
    // writes the exact integer digits, e.g. 1e20 as "100000000000000000000".
    const auto result = std::to_chars(buffer, buffer + size - 3, value, std::chars_format::fixed, 0);
    if (result.ec != std::errc()) {
        // The buffer holds every finite double; this is only a guard.
        SQL_THROW_LOGGED(DatabaseMisuse("Formatting SQL textual real value failed"));
    }
    char* end = result.ptr;
    *end++ = '.';
    *end++ = 'f';
    *end = '\0';
    // The length excludes the NUL: 42.0 gives "42.f" and 4.
    return static_cast<size_t>(end - buffer);
}

bool isWholeFinite(double value) noexcept
{
    // NaN and the infinities fail isfinite, and 2.5 differs from its truncation, so all of these
    // are bound as plain REAL values.
    return std::isfinite(value) && value == std::trunc(value);
}

} // namespace

bool isTextualReal(std::string_view text) noexcept
{
    return matchesTextualReal(text.data(), text.size());
}

// ---------------------------------------------------------------- Statement

SqlQuery::Statement::Statement(const std::shared_ptr<DatabaseConnection>& connection, const std::string& sql,
                               bool persistent, bool ownsConnection)
    : connection_(connection)
{
    if (!connection_) {
        SQL_THROW_LOGGED(DatabaseMisuse("A SQL query statement can not be created without a database connection"));
    }
    // The handle is read here, before a detached statement drops its reference to the connection
    // below.
    sqlite3* db = connection_->db;
    const char* tail = nullptr;
    try {
        // Length -1 makes SQLite read up to the NUL, so anything after an embedded NUL is never
        // compiled.
        if (sqlite3_prepare_v3(db, sql.c_str(), -1, persistent ? SQLITE_PREPARE_PERSISTENT : 0, &handle_, &tail) !=
            SQLITE_OK) {
            SQL_THROW_LOGGED(DatabaseError(db, "Preparing SQL query '" + sql + "'"));
        }
        // Text holding only whitespace or comments prepares without error but yields no statement.
        if (handle_ == nullptr) {
            SQL_THROW_LOGGED(DatabaseMisuse("Prepared SQL query '" + sql + "' contains no statements"));
        }
        // tail points past the first statement, so anything but the string's end means more SQL
        // followed: "SELECT 1;SELECT 2" leaves "SELECT 2".
        if (tail != nullptr && tail != sql.c_str() + sql.size()) {
            SQL_THROW_LOGGED(DatabaseMisuse("Prepared SQL query '" + sql +
                                            "' is limited to first statement thus leaving '" + tail +
                                            "' uncompiled"));
        }
    } catch (...) {
        // Finalizing a null handle does nothing in SQLite, so this also covers a failure before a
        // statement existed.
        sqlite3_finalize(handle_);
        handle_ = nullptr;
        throw;
    }
    // A detached statement keeps no reference, so the transaction queries the connection caches
    // cannot keep their own connection alive.
    if (!ownsConnection) {
        connection_.reset();
    }
}

SqlQuery::Statement::~Statement()
{
    sqlite3_finalize(handle_);
}

// ---------------------------------------------------------------- SqlQuery

SqlQuery::SqlQuery(const std::shared_ptr<DatabaseConnection>& connection, const std::string& sql,
                   const bool& persistent)
    : statement_(std::make_shared<Statement>(connection, sql, persistent, true))
{
}

SqlQuery::SqlQuery(const std::shared_ptr<DatabaseConnection>& connection, const std::string& sql,
                   const bool& persistent, Detached)
    : statement_(std::make_shared<Statement>(connection, sql, persistent, false))
{
}

void SqlQuery::bindParameter(const std::string& name, const SqlValue& value)
{
    sqlite3_stmt* handle = statement_->handle();
    // Index 0 means the statement has no parameter of this name; the name includes its prefix
    // character as written in the SQL, such as ":id".
    const int index = sqlite3_bind_parameter_index(handle, name.c_str());
    if (index == 0) {
        SQL_THROW_LOGGED(DatabaseError(handle, "Binding SQL parameter " + name));
    }
    int rc = SQLITE_OK;
    // An empty value binds SQL NULL.
    if (!value) {
        rc = sqlite3_bind_null(handle, index);
    } else {
        rc = std::visit(
            [handle, index](const auto& alternative) -> int {
                using T = std::decay_t<decltype(alternative)>;
                if constexpr (std::is_same_v<T, long long>) {
                    return sqlite3_bind_int64(handle, index, alternative);
                } else if constexpr (std::is_same_v<T, double>) {
                    // Example: 42.0 is bound as the text "42.f" and comes back from record() as
                    // 42.0.
                    if (isWholeFinite(alternative)) {
                        // Up to 309 digits, a sign and ".f".
                        char text[320];
                        formatTextualReal(alternative, text, sizeof text);
                        return sqlite3_bind_text(handle, index, text, -1, SQLITE_TRANSIENT);
                    }
                    return sqlite3_bind_double(handle, index, alternative);
                } else if constexpr (std::is_same_v<T, std::string>) {
                    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's value may
                    // change or die after binding.
                    return sqlite3_bind_text(handle, index, alternative.c_str(), -1, SQLITE_TRANSIENT);
                } else {
                    static_assert(std::is_same_v<T, std::vector<std::byte>>);
                    // SQLite binds a null pointer as NULL; an empty vector
                    // may have one, yet it is an empty BLOB.
                    static const std::byte noBytes{};
                    const std::byte* bytes = alternative.empty() ? &noBytes : alternative.data();
                    return sqlite3_bind_blob64(handle, index, bytes, static_cast<sqlite3_uint64>(alternative.size()),
                                               SQLITE_TRANSIENT);
                }
            },
            *value);
    }
    if (rc != SQLITE_OK) {
        SQL_THROW_LOGGED(DatabaseError(handle, "Binding SQL parameter " + name));
    }
    // Names form a set, so binding one name twice counts once in execute's check for unbound
    // parameters.
    boundNames_.insert(name);
}

void SqlQuery::clearParameters()
{
    sqlite3_stmt* handle = statement_->handle();
    if (sqlite3_clear_bindings(handle) != SQLITE_OK) {
        SQL_THROW_LOGGED(DatabaseError(handle, "Clearing SQL parameters"));
    }
    // sqlite3_clear_bindings sets every parameter to NULL. Emptying the names makes execute refuse
    // to run until all of them are bound again.
    boundNames_.clear();
}

SqlQuery::Result SqlQuery::execute()
{
    sqlite3_stmt* handle = statement_->handle();
    // SQLite's parameter count is compared with the number of distinct names bound so far.
    if (static_cast<size_t>(sqlite3_bind_parameter_count(handle)) > boundNames_.size()) {
        SQL_THROW_LOGGED(
            DatabaseMisuse("Executed SQL query '" + getExpandedSql(handle) + "' contains unbound parameters"));
    }
    if (statement_->hasLiveResult()) {
        // A second execution would rewind the rows under the first result.
        SQL_THROW_LOGGED(DatabaseMisuse("Executed SQL query '" + getExpandedSql(handle) +
                                        "' while a result of it is still alive"));
    }
    return Result(statement_);
}

std::string SqlQuery::sql() const
{
    const char* text = sqlite3_sql(statement_->handle());
    // sqlite3_sql can give null, and the answer is then empty.
    return text != nullptr ? std::string(text) : std::string();
}

// ---------------------------------------------------------------- Result

SqlQuery::Result::Result(const std::shared_ptr<Statement>& statement) : statement_(statement)
{
    if (!statement_) {
        SQL_THROW_LOGGED(DatabaseMisuse("A SQL query result can not be created without a query statement"));
    }
    sqlite3_stmt* handle = statement_->handle();
    // This rewinds any rows of an earlier execution and marks the statement live before stepping.
    // A throw below must undo both, as the catch does, because a constructor that throws never
    // runs the destructor.
    sqlite3_reset(handle);
    statement_->setLiveResult(true);
    try {
        if (!sqlite3_stmt_readonly(handle)) {
            // A statement that inserts nothing then reports row id 0.
            sqlite3_set_last_insert_rowid(sqlite3_db_handle(handle), 0);
        }
        // This steps to the first row at once, so a writing statement runs here. A first row
        // leaves row_ at 0; an empty or finished statement leaves it at -1.
        if (next()) {
            row_ = 0;
        }
    } catch (...) {
        sqlite3_reset(handle);
        statement_->setLiveResult(false);
        throw;
    }
}

SqlQuery::Result::~Result()
{
    if (statement_) {
        // Rewinding and clearing the live flag let SqlQuery::execute open a new result on the same
        // statement.
        sqlite3_reset(statement_->handle());
        statement_->setLiveResult(false);
    }
}

bool SqlQuery::Result::next()
{
    // -1 marks the rows as exhausted or failed. Stepping again would start the statement over
    // instead of going on.
    if (row_ == -1) {
        return false;
    }
    sqlite3_stmt* handle = statement_->handle();
    const int rc = sqlite3_step(handle);
    switch (rc) {
    case SQLITE_ROW:
        ++row_;
        return true;
    case SQLITE_DONE:
        row_ = -1;
        if (!sqlite3_stmt_readonly(handle)) {
            sqlite3* db = sqlite3_db_handle(handle);
            // Only writing statements take these values; a read-only statement leaves both members
            // untouched.
            insertedRowId_ = sqlite3_last_insert_rowid(db);
            modifiedRows_ = sqlite3_changes(db);
        }
        return false;
    // BUSY and INTERRUPT get their own exception types, carrying the SQL text, and are thrown
    // without the logging wrapper, so callers can tell them apart from other failures.
    case SQLITE_BUSY:
        row_ = -1;
        throw DatabaseBusy(sqlite3_sql(handle));
    case SQLITE_INTERRUPT:
        row_ = -1;
        throw DatabaseInterrupt(sqlite3_sql(handle));
    default:
        row_ = -1;
        SQL_THROW_LOGGED(DatabaseError(handle, "Executing SQL query"));
    }
}

SqlRecord SqlQuery::Result::record() const
{
    SqlRecord result;
    record(result);
    return result;
}

void SqlQuery::Result::record(SqlRecord& target) const
{
    if (row_ == -1) {
        SQL_THROW_LOGGED(DatabaseMisuse("Non existing result record can not be accessed"));
    }
    sqlite3_stmt* handle = statement_->handle();
    sqlite3* db = sqlite3_db_handle(handle);
    const int columns = sqlite3_column_count(handle);
    target.row = row_;
    // Resizing keeps the existing values, so passing the same record row after row lets the TEXT
    // branch reuse its string buffers.
    target.values.resize(static_cast<size_t>(columns));
    size_t delivered = 0;
    for (int column = 0; column < columns; ++column) {
        SqlValue& value = target.values[static_cast<size_t>(column)];
        // Numbers are read from the column's value, one call into the
        // connection per column instead of two.
        sqlite3_value* const columnValue = sqlite3_column_value(handle, column);
        switch (sqlite3_value_type(columnValue)) {
        case SQLITE_INTEGER:
            value = static_cast<long long>(sqlite3_value_int64(columnValue));
            break;
        case SQLITE_FLOAT:
            value = sqlite3_value_double(columnValue);
            break;
        case SQLITE_TEXT: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(handle, column));
            // A null pointer or NOMEM after the conversion means SQLite could not allocate the
            // text.
            if (text == nullptr || sqlite3_errcode(db) == SQLITE_NOMEM) {
                SQL_THROW_LOGGED(DatabaseError(handle, "Allocating memory for TEXT column value"));
            }
            // Up to the first NUL, like every text of the layer.
            const size_t length = std::strlen(text);
            // Text in textual-real form comes back as a double: "42.f" gives 42.0.
            if (matchesTextualReal(text, length)) {
                value = textualRealValue(text);
            } else if (value && value->index() == 2) {
                // Reuse the text buffer of a record read before.
                std::get<std::string>(*value).assign(text, length);
            } else {
                value.emplace(std::in_place_index<2>, text, length);
            }
            break;
        }
        case SQLITE_BLOB: {
            const auto* bytes = static_cast<const std::byte*>(sqlite3_column_blob(handle, column));
            const int size = sqlite3_column_bytes(handle, column);
            if (sqlite3_errcode(db) == SQLITE_NOMEM) {
                SQL_THROW_LOGGED(DatabaseError(handle, "Allocating memory for BLOB column value"));
            }
            // SQLite gives a null pointer for a zero-length BLOB. It is delivered as an empty
            // vector, not as NULL, which matches how bindParameter binds an empty one.
            if (size > 0 && bytes != nullptr) {
                value.emplace(std::in_place_index<3>, bytes, bytes + size);
            } else {
                value.emplace(std::in_place_index<3>);
            }
            break;
        }
        case SQLITE_NULL:
            value.reset();
            break;
        default:
            // An unknown type skips the count, which makes the check below throw.
            continue;
        }
        ++delivered;
    }
    if (delivered != static_cast<size_t>(columns)) {
        SQL_THROW_LOGGED(DatabaseMisuse("Implementation of record access of SQL query result fails to deliver the "
                                        "expected number of values"));
    }
}

bool SqlQuery::Result::readInteger(int column, long long& value) const
{
    if (row_ == -1) {
        throwNoRecord();
    }
    sqlite3_value* const columnValue = sqlite3_column_value(statement_->handle(), column);
    // NULL, REAL, TEXT and BLOB all answer false and leave value unchanged; no conversion is
    // tried.
    if (sqlite3_value_type(columnValue) != SQLITE_INTEGER) {
        return false;
    }
    value = static_cast<long long>(sqlite3_value_int64(columnValue));
    return true;
}

std::optional<std::string_view> SqlQuery::Result::textColumn(int column) const
{
    const std::optional<std::string_view> stored = storedText(column);
    if (!stored) {
        return std::nullopt;
    }
    // Up to the first NUL, like every text of the layer.
    const auto* nul = static_cast<const char*>(std::memchr(stored->data(), 0, stored->size()));
    // Example: stored text "ab", a NUL, then "cd" gives the length 2.
    const size_t length = nul != nullptr ? static_cast<size_t>(nul - stored->data()) : stored->size();
    // A textual real is a number, so it is not offered as text.
    if (matchesTextualReal(stored->data(), length)) {
        return std::nullopt;
    }
    // The view points into the statement's current row and lasts only until the next step or
    // reset.
    return stored->substr(0, length);
}

bool SqlQuery::Result::readStoredText(int column, std::string_view& text) const
{
    if (row_ == -1) {
        throwNoRecord();
    }
    // The column's value read directly, as record() reads numbers: one call
    // into the connection instead of one per property.
    sqlite3_value* const value = sqlite3_column_value(statement_->handle(), column);
    if (sqlite3_value_type(value) != SQLITE_TEXT) {
        return false;
    }
    const auto* stored = reinterpret_cast<const char*>(sqlite3_value_text(value));
    if (stored == nullptr) {
        SQL_THROW_LOGGED(DatabaseError(statement_->handle(), "Allocating memory for TEXT column value"));
    }
    // Unlike in record(), the length comes from SQLite, so embedded NULs are kept.
    text = std::string_view(stored, static_cast<size_t>(sqlite3_value_bytes(value)));
    return true;
}

void SqlQuery::Result::throwNoRecord()
{
    SQL_THROW_LOGGED(DatabaseMisuse("Non existing result record can not be accessed"));
}

// ---------------------------------------------------------------- Iterator

SqlRecord SqlQuery::Result::Iterator::operator*() const
{
    // A null result marks the end iterator.
    if (result_ == nullptr) {
        SQL_THROW_LOGGED(DatabaseMisuse("End iterator of SQL query result can not be accessed"));
    }
    return result_->record();
}

SqlQuery::Result::Iterator& SqlQuery::Result::Iterator::operator++()
{
    if (result_ == nullptr) {
        SQL_THROW_LOGGED(DatabaseMisuse("End iterator of SQL query result can not be incremented"));
    }
    // A row past the last one leaves row_ at -1, which record() and so the dereference refuse.
    result_->next();
    return *this;
}

} // namespace sql
