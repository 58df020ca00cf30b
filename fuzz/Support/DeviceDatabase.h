#pragma once

// Small device database images, as seeds and as the image a handle holds
// before a fuzzed one is loaded: the tables and default rows as the storage
// writers create them, and a few rows in every table.

#include "SqlTestSupport.h"

#include "Sql/SqlQuery.h"
#include "Statistic/Ids.h"
#include "Storage/DeviceTables.h"
#include "Storage/Incident/AlarmDao.h"
#include "Storage/Incident/EventDao.h"
#include "Storage/Incident/IncidentDao.h"
#include "Storage/Incident/ParameterDao.h"
#include "Storage/Statistics/CounterDao.h"
#include "Storage/Statistics/DataRecordingDao.h"
#include "Storage/Statistics/FirmwareVersionDao.h"
#include "Storage/Statistics/StatisticDaos.h"
#include "Storage/TimestampOffsetDao.h"
#include "Utilities/Hash.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace fuzz {

// An SQL literal of a stored value.
inline std::string sqlLiteral(const sql::SqlValue& value)
{
    if (!value) {
        return "NULL";
    }
    if (const auto* integer = std::get_if<long long>(&*value)) {
        return std::to_string(*integer);
    }
    if (const auto* real = std::get_if<double>(&*value)) {
        char text[32];
        std::snprintf(text, sizeof text, "%.17g", *real);
        return text;
    }
    if (const auto* text = std::get_if<std::string>(&*value)) {
        std::string quoted = "'";
        for (const char c : *text) {
            quoted += c == '\'' ? std::string("''") : std::string(1, c);
        }
        return quoted + "'";
    }
    static const char hex[] = "0123456789ABCDEF";
    std::string blob = "X'";
    for (const std::byte b : std::get<std::vector<std::byte>>(*value)) {
        blob += hex[std::to_integer<unsigned>(b) >> 4];
        blob += hex[std::to_integer<unsigned>(b) & 15];
    }
    return blob + "'";
}

// The device's tables as its storage writers create them, with the rows the
// writers add themselves (the histogram bucket grids), as SQL. Small pages
// keep the images small, so that mutations hit the structure.
inline std::string deviceTables()
{
    const auto db = sqltest::openWritableMemory();
    Storage::createDeviceTables(db);

    std::string text = "PRAGMA page_size = 512;\n";
    std::vector<std::string> tables;
    sql::SqlQuery schema(db, "SELECT type, name, sql FROM sqlite_master WHERE sql NOT NULL ORDER BY rowid", false);
    for (const sql::SqlRecord& row : schema.execute()) {
        text += std::get<std::string>(*row.values.at(2)) + ";\n";
        if (std::get<std::string>(*row.values.at(0)) == "table") {
            tables.push_back(std::get<std::string>(*row.values.at(1)));
        }
    }
    for (const std::string& table : tables) {
        sql::SqlQuery rows(db, "SELECT * FROM " + table, false);
        for (const sql::SqlRecord& row : rows.execute()) {
            text += "INSERT INTO " + table + " VALUES (";
            for (std::size_t i = 0; i < row.values.size(); ++i) {
                text += (i == 0 ? "" : ", ") + sqlLiteral(row.values[i]);
            }
            text += ");\n";
        }
    }
    return text;
}

// Counts text of a histogram over a grid of `points` points: `count` samples
// at point `at`.
inline std::string countsText(std::size_t points, std::size_t at, unsigned count)
{
    std::string text;
    for (std::size_t i = 0; i < points; ++i) {
        text += (i == 0 ? "" : ";") + std::to_string(i == at ? count : 0u);
    }
    return text;
}

// Rows in every table: three therapy days from 2024-01-01 12:00 in programs
// 1 and 2 with durations, quantities, SpO2 and pulse samples and therapy
// periods; two clock periods; an alarm with its acknowledgement, an event,
// parameter changes; a counter and a data recording.
inline std::string deviceRows()
{
    constexpr long long day = 86400;
    constexpr long long firstNoon = 1704110400;
    constexpr long long second = 1'000'000'000;
    // Wall clock = tick + offset; the clock moves two hours forward at tick 3600 s.
    constexpr long long offset = (firstNoon - 3600) * second;
    const auto id = [](auto value) { return std::to_string(static_cast<std::uint32_t>(value)); };
    using statistic::Durations;
    using statistic::Histograms;
    using statistic::Quantities;

    std::string text = "BEGIN;\n";
    text += "INSERT INTO timestampOffsets VALUES (0, " + std::to_string(offset) + "), (" +
            std::to_string(3600 * second) + ", " + std::to_string(offset + 7200 * second) + ");\n";
    text += "INSERT INTO firmwareVersions VALUES (0, 1, 5, 20), (" + std::to_string(2 * day * second) +
            ", 1, 5, 1);\n";
    for (long long d = 0; d < 3; ++d) {
        const long long record = d + 1;
        const std::string r = std::to_string(record);
        const long long begin = firstNoon + d * day;
        text += "INSERT INTO statistic_scope VALUES (" + r + ", " + std::to_string(begin) + ", " +
                std::to_string(begin + day) + ", " + std::to_string(1 + d % 2) + ", " + r + ", " +
                (d == 2 ? "2" : "1") + ");\n";
        text += "INSERT INTO statistic_durations VALUES (" + r + ", " + id(Durations::usageDuration) + ", " +
                std::to_string(3600 * (4 + d)) + "), (" + r + ", " + id(Durations::deductedDuration) + ", 600), (" +
                r + ", " + id(Durations::shareDuration) + ", 1200);\n";
        text += "INSERT INTO statistic_quantities VALUES (" + r + ", " + id(Quantities::recordedBaseCount) +
                ", 40), (" + r + ", " + id(Quantities::partCountA) + ", 3), (" + r + ", " +
                id(Quantities::partCountD) + ", 5), (" + r + ", " + id(Quantities::secondPartCount) + ", 2);\n";
        // spO2 "50:1:100" (51 points), pulse "10:5:255" (50 points).
        text += "INSERT INTO statistic_histogram_counts VALUES (" + r + ", " + id(Histograms::spO2) + ", '" +
                countsText(51, static_cast<std::size_t>(44 + d), 3000) + "'), (" + r + ", " + id(Histograms::pulse) +
                ", '" + countsText(50, static_cast<std::size_t>(10 + 4 * d), 3000) + "');\n";
        text += "INSERT INTO statistic_therapy_records VALUES (" + r + ", 36000, 43200), (" + r + ", 50000, 60000);\n";
    }
    const auto tick = [&](long long seconds) { return std::to_string(seconds * second); };
    text += "INSERT INTO incidents VALUES (1, " + tick(10) + ", 8, 1), (2, " + tick(100) + ", 1, 1), (3, " +
            tick(200) + ", 2, 1), (4, " + tick(4000) + ", 4, 1), (5, " + tick(5000) + ", 4, 0), (6, " +
            tick(90000) + ", 1, 1);\n";
    text += "INSERT INTO alarms VALUES (2, " + std::to_string(utils::hash("Apnea")) + ", " + tick(150) +
            "), (6, " + std::to_string(utils::hash("Apnea")) + ", NULL);\n";
    text += "INSERT INTO confirmations VALUES (2, " + tick(120) + ");\n";
    text += "INSERT INTO events VALUES (3, " + std::to_string(utils::hash("AirwayPressurePresent")) + ", 1);\n";
    text += "INSERT INTO parameters VALUES (4, " + std::to_string(utils::hash("ActiveProgram")) +
            ", 2, NULL), (5, " + std::to_string(utils::hash("Ipap")) + ", 12.5, 2);\n";
    text += "INSERT INTO counters VALUES (" + std::to_string(0x8ad8a674U) + ", " + tick(3 * 3600) + ");\n";
    text += "INSERT INTO recordings VALUES (" + tick(firstNoon) + ", " + tick(firstNoon + 7200) + ", 0);\n";
    return text + "COMMIT;\n";
}

inline std::vector<unsigned char> deviceImage(bool withRows)
{
    return sqltest::imageFrom(deviceTables() + (withRows ? deviceRows() : std::string{}));
}

} // namespace fuzz
