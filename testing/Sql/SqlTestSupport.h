#pragma once

#include "Sql/DatabaseConnection.h"

#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

namespace sqltest {

// The bytes of the main database of an open connection, as a database file
// holds them.
std::vector<unsigned char> serializedImage(sqlite3* db);

// The bytes of a database file built from SQL in a private in-memory database.
std::vector<unsigned char> imageFrom(const std::string& sql);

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
