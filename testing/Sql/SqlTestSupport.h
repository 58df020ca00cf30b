#pragma once

#include "Sql/DatabaseConnection.h"

#include <sqlite3.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace sqltest {

// The bytes of a database file built from SQL in a private in-memory database.
inline std::vector<unsigned char> imageFrom(const std::string& sql)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(":memory:", &db) != SQLITE_OK) {
        sqlite3_close(db);
        throw std::runtime_error("cannot open fixture database");
    }
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::string text = error != nullptr ? error : "unknown";
        sqlite3_free(error);
        sqlite3_close(db);
        throw std::runtime_error("fixture SQL failed: " + text);
    }
    sqlite3_int64 size = 0;
    unsigned char* bytes = sqlite3_serialize(db, "main", &size, 0);
    std::vector<unsigned char> image(bytes, bytes + size);
    sqlite3_free(bytes);
    sqlite3_close(db);
    return image;
}

inline std::shared_ptr<sql::DatabaseConnection> openImage(const std::vector<unsigned char>& image)
{
    return std::make_shared<sql::DatabaseConnection>(image.data(), image.size());
}

// A private, writable in-memory database.
inline std::shared_ptr<sql::DatabaseConnection> openWritableMemory()
{
    return std::make_shared<sql::DatabaseConnection>(std::string_view(":memory:"), true);
}

} // namespace sqltest
