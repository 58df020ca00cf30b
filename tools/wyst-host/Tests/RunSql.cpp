// Runs SQL on a database file: the host's tests plant, in a database the
// sample generator wrote, a record the generator never writes.
#include <sqlite3.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: run-sql DATABASE SQL\n");
        return 2;
    }
    sqlite3* db = nullptr;
    char* error = nullptr;
    const bool done = sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                      sqlite3_exec(db, argv[2], nullptr, nullptr, &error) == SQLITE_OK;
    if (!done) {
        std::fprintf(stderr, "run-sql: %s\n", error != nullptr ? error : sqlite3_errmsg(db));
    }
    sqlite3_free(error);
    sqlite3_close(db);
    return done ? 0 : 1;
}
