/*
 * Builds the SQL text of device databases for the history tests and turns it into image bytes. A
 * HistoryDatabase starts its script with the device and incident schemas and an open transaction.
 * Each helper adds one incidents row under the next primary key, then the row of its own kind
 * keyed by that same key. image() closes the transaction and hands the whole script to
 * sqltest::imageFrom. storedId hashes names the way the parameter rows store them.
 */
#pragma once

// Device databases for the history tests, built from the table definitions
// (the statistic tables empty).

#include "SqlTestSupport.h"
#include "StorageTestSupport/DeviceSchema.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace wysttest {

// FNV-1a id of a stored name, as the device writes it.
inline std::uint32_t storedId(const std::string& name)
{
    std::uint32_t h = 2166136261u;
    // The loop runs to i == size(), so the terminating NUL is hashed as well: a one-letter name
    // takes two rounds.
    for (size_t i = 0; i <= name.size(); ++i) {
        // Each char is sign-extended before the XOR, so a byte such as 0xE9 enters as 0xFFFFFFE9
        // and flips the upper 24 bits too.
        h = (h ^ static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(name.c_str()[i])))) *
            16777619u;
    }
    return h;
}

class HistoryDatabase {
public:
    HistoryDatabase()
        // The statistic tables and clock changes a load needs, then the history tables.
        : sql_(storagetest::deviceSchema + storagetest::incidentSchema + "BEGIN;\n")
    {
    }

    // Only an incidents row, with its own type code and no row of a kind table.
    long long dayChange(long long tick, bool visible = true) { return incident(tick, 8, visible); }

    long long alarm(long long tick, std::uint32_t id, std::optional<long long> end = std::nullopt,
                    std::initializer_list<long long> confirmations = {}, bool visible = true)
    {
        // The alarm, confirmations and incident rows all share this key.
        const long long pk = incident(tick, 1, visible);
        add("INSERT INTO alarms VALUES (" + std::to_string(pk) + ", " + std::to_string(id) + ", " +
            (end ? std::to_string(*end) : "NULL") + ");");
        // One confirmations row per tick listed. An empty list adds none.
        for (long long confirmation : confirmations) {
            add("INSERT INTO confirmations VALUES (" + std::to_string(pk) + ", " + std::to_string(confirmation) + ");");
        }
        return pk;
    }

    long long event(long long tick, std::uint32_t id, int state, bool visible = true)
    {
        const long long pk = incident(tick, 2, visible);
        add("INSERT INTO events VALUES (" + std::to_string(pk) + ", " + std::to_string(id) + ", " +
            std::to_string(state) + ");");
        return pk;
    }

    // value is an SQL literal: 3, 2.5 or 'text'.
    long long parameter(long long tick, const std::string& name, const std::string& value,
                        std::optional<std::uint32_t> program = std::nullopt, bool visible = true)
    {
        const long long pk = incident(tick, 4, visible);
        // The value is spliced in as it stands, so text needs its quotes.
        add("INSERT INTO parameters VALUES (" + std::to_string(pk) + ", " + std::to_string(storedId(name)) + ", " +
            value + ", " + (program ? std::to_string(*program) : "NULL") + ");");
        return pk;
    }

    // Writes no incident and takes no primary key.
    void clockChange(long long tick, long long offset)
    {
        add("INSERT INTO timestampOffsets VALUES (" + std::to_string(tick) + ", " + std::to_string(offset) + ");");
    }

    void add(const std::string& statement) { sql_ += statement + "\n"; }

    std::vector<unsigned char> image() const { return sqltest::imageFrom(sql_ + "COMMIT;"); }

private:
    long long incident(long long tick, int type, bool visible)
    {
        // Keys run 1, 2, 3 in call order, across all kinds.
        const long long pk = nextPk_++;
        add("INSERT INTO incidents VALUES (" + std::to_string(pk) + ", " + std::to_string(tick) + ", " +
            std::to_string(type) + ", " + (visible ? "1" : "0") + ");");
        return pk;
    }

    std::string sql_;
    long long nextPk_ = 1;
};

} // namespace wysttest
