/*
 * Builds fixture database images: imageFrom runs SQL in a fresh in-memory database and copies its
 * main schema out through serializedImage, whose bytes openImage can reopen.
 */
#include "SqlTestSupport.h"

#include <stdexcept>

namespace sqltest {

std::vector<unsigned char> serializedImage(sqlite3* db)
{
    sqlite3_int64 size = 0;
    unsigned char* bytes = sqlite3_serialize(db, "main", &size, 0);
    std::vector<unsigned char> image(bytes, bytes + size);
    // With flags 0 SQLite hands over its own allocation, freed here after the copy.
    sqlite3_free(bytes);
    return image;
}

std::vector<unsigned char> imageFrom(const std::string& sql)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(":memory:", &db) != SQLITE_OK) {
        // sqlite3_open can set a handle even when it fails, so it is closed.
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
    std::vector<unsigned char> image = serializedImage(db);
    sqlite3_close(db);
    return image;
}

} // namespace sqltest
