#pragma once

#include "Sql/DatabaseException.h"

#include <cstddef>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace sql {

class DatabaseConnection;
class StrictDatabaseTransaction;
std::shared_ptr<StrictDatabaseTransaction> beginStrictTransaction(const std::shared_ptr<DatabaseConnection>& connection);

// One column or parameter value; empty is SQL NULL. The alternative index is
// part of the interface: 0 INTEGER, 1 REAL (or a textual real), 2 TEXT, 3 BLOB.
using SqlValue = std::optional<std::variant<long long, double, std::string, std::vector<std::byte>>>;

inline const SqlValue sqlNullValue{};

// Whole-number doubles are stored as the text of their integer value plus
// ".f" (12.0 as "12.f"); a text of exactly that form reads back as a double.
// True when the text is such a textual real: optional '-', digits, ".f".
bool isTextualReal(std::string_view text) noexcept;

// One result row: its index within the result and one value per column.
struct SqlRecord {
    int row = 0;
    std::vector<SqlValue> values;
};

// One prepared statement with named parameters (":name").
class SqlQuery {
public:
    class Statement;

    // One execution of the statement. A query must not have two live results.
    class Result {
    public:
        class Iterator {
        public:
            using iterator_category = std::input_iterator_tag;
            using value_type = SqlRecord;
            using difference_type = std::ptrdiff_t;
            using pointer = const SqlRecord*;
            using reference = SqlRecord;

            explicit Iterator(Result* result) : result_(result) {}
            virtual ~Iterator() = default;
            Iterator(const Iterator&) = default;
            Iterator& operator=(const Iterator&) = default;

            SqlRecord operator*() const;
            Iterator& operator++();
            // Only the at-end states are compared.
            bool operator!=(const Iterator& other) const { return atEnd() != other.atEnd(); }
            bool operator==(const Iterator& other) const { return !(*this != other); }

        private:
            bool atEnd() const { return result_ == nullptr || !result_->hasRecord(); }
            Result* result_;
        };

        explicit Result(const std::shared_ptr<Statement>& statement);
        virtual ~Result();
        Result(Result&& other) noexcept = default;
        Result& operator=(Result&& other) = delete;
        Result(const Result&) = delete;
        Result& operator=(const Result&) = delete;

        bool next();
        bool hasRecord() const { return row_ != -1; }
        SqlRecord record() const;
        // Reads the current row into an existing record, reusing its storage.
        void record(SqlRecord& target) const;
        // One column of the current row without copying it, for readers of
        // large tables: the INTEGER, or the TEXT up to its first NUL (valid
        // until the next step). Nothing for any other kind, a textual real
        // included, just as record() would not read it as that kind.
        std::optional<long long> integerColumn(int column) const
        {
            // Through a flag, so that the optional is built where it is read
            // rather than passed back through memory.
            long long value = 0;
            if (!readInteger(column, value)) {
                return std::nullopt;
            }
            return value;
        }
        std::optional<std::string_view> textColumn(int column) const;
        // The TEXT as stored, NULs included and without the textual-real
        // test, for parsers that stop at a NUL and test the rare text
        // themselves: textColumn() is this up to its first NUL, unless that
        // is a textual real.
        std::optional<std::string_view> storedText(int column) const
        {
            std::string_view text;
            if (!readStoredText(column, text)) {
                return std::nullopt;
            }
            return text;
        }
        // The two above as a flag and an output, false for any other kind.
        bool readInteger(int column, long long& value) const;
        bool readStoredText(int column, std::string_view& text) const;

        Iterator begin() { return Iterator(this); }
        Iterator end() const { return Iterator(nullptr); }

        long long insertedRowId() const { return insertedRowId_; }
        int modifiedRows() const { return modifiedRows_; }

    private:
        [[noreturn]] static void throwNoRecord();

        std::shared_ptr<Statement> statement_;
        long long insertedRowId_ = 0;
        int modifiedRows_ = 0;
        int row_ = 0;
    };

    SqlQuery(const std::shared_ptr<DatabaseConnection>& connection, const std::string& sql, const bool& persistent);
    virtual ~SqlQuery() = default;
    SqlQuery(const SqlQuery&) = delete;
    SqlQuery& operator=(const SqlQuery&) = delete;
    SqlQuery(SqlQuery&&) noexcept = default;
    SqlQuery& operator=(SqlQuery&&) noexcept = default;

    void bindParameter(const std::string& name, const SqlValue& value);
    void clearParameters();
    // Throws DatabaseMisuse while a parameter is unbound or while a result of
    // an earlier execution is alive (drop it first).
    Result execute();
    std::string sql() const;

private:
    friend std::shared_ptr<StrictDatabaseTransaction> beginStrictTransaction(
        const std::shared_ptr<DatabaseConnection>& connection);

    struct Detached {};
    // A statement the connection caches for itself: it must not keep its own
    // connection alive.
    SqlQuery(const std::shared_ptr<DatabaseConnection>& connection, const std::string& sql, const bool& persistent,
             Detached);

    std::shared_ptr<Statement> statement_;
    std::set<std::string> boundNames_;
};

} // namespace sql
