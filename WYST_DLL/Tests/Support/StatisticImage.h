/*
 * Builds a device image for tests as a growing SQL script: each builder call appends one or more
 * statements to sql_ in call order, and image() hands the whole script to deviceImage. The
 * constructor presets two bucket grids and creates the counters and recordings tables. scope()
 * hands out record ids and firmware rows from counters starting at 1, and the duration, quantity,
 * samples and therapy calls take such a record id. samples() needs a grid for its histogram in
 * grids_ first, set by the constructor or by grid(), or it throws.
 */
#pragma once

// Device images with statistic records for export tests, written as the rows
// of the device's tables: scopes with their firmware, durations, quantities,
// histogram counts over their bucket grids, therapy periods, counters and
// data recordings.

#include "DeviceImage.h"

#include <date/date.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace wysttest {

// Seconds from the epoch to a calendar day, plus seconds into that day.
inline long long at(int year, unsigned month, unsigned dayOfMonth, long long seconds = 0)
{
    // Days since the epoch from the date library: at(2024, 3, 1) gives 19783 days, so 19783 *
    // 86400 = 1709251200 seconds.
    const long long days =
        date::sys_days(date::year(year) / date::month(month) / date::day(dayOfMonth)).time_since_epoch().count();
    return days * 86400 + seconds;
}

struct FirmwareVersion {
    int major;
    int minor;
    int patch;
};

class StatisticImage {
public:
    struct Grid {
        double lower;
        double step;
        double upper;
    };

    StatisticImage()
    {
        // The grids of the base image, and the tables it does not create.
        grids_[0xac2a14d1U] = {50, 1, 100};
        grids_[0xd5433a74U] = {1, 1, 20};
        // Only these two tables are created here; counter() and recording() insert into them.
        sql_ += "CREATE TABLE counters (id INTEGER PRIMARY KEY ASC, value INTEGER);\n"
                "CREATE TABLE recordings (begin INTEGER PRIMARY KEY ASC, end INTEGER, "
                "hidden BOOLEAN NOT NULL DEFAULT false);\n";
    }

    // A bucket grid of one segment for a histogram id.
    StatisticImage& grid(std::uint32_t histogram, Grid grid)
    {
        // A later grid for the same id replaces the earlier one here, and INSERT OR REPLACE keeps
        // one table row per id too.
        grids_[histogram] = grid;
        // The grid is stored as lower:step:upper text, so {50, 1, 100} becomes '50:1:100'.
        sql_ += "INSERT OR REPLACE INTO statistic_histogram_buckets VALUES (" + std::to_string(histogram) + ", '" +
                number(grid.lower) + ":" + number(grid.step) + ":" + number(grid.upper) + "');\n";
        return *this;
    }

    // A scope in wall-clock seconds of session 0; returns its record id.
    long long scope(long long begin, long long end, std::optional<int> program, FirmwareVersion firmware = {1, 5, 2})
    {
        // Every scope takes a fresh record id and a fresh firmware row; the firmware row's
        // timestamp is set to its own rowid.
        const long long record = nextRecord_++;
        const long long firmwareRow = nextFirmware_++;
        sql_ += "INSERT INTO firmwareVersions (rowid, timestamp, major, minor, patch) VALUES (" +
                std::to_string(firmwareRow) + ", " + std::to_string(firmwareRow) + ", " +
                std::to_string(firmware.major) + ", " + std::to_string(firmware.minor) + ", " +
                std::to_string(firmware.patch) + ");\n";
        // Columns in order: record id, begin, end, program or NULL, session 0, firmware row.
        sql_ += "INSERT INTO statistic_scope VALUES (" + std::to_string(record) + ", " + std::to_string(begin) + ", " +
                std::to_string(end) + ", " + (program ? std::to_string(*program) : std::string("NULL")) + ", 0, " +
                std::to_string(firmwareRow) + ");\n";
        return record;
    }

    StatisticImage& duration(long long record, std::uint32_t id, long long seconds)
    {
        sql_ += "INSERT INTO statistic_durations VALUES (" + std::to_string(record) + ", " + std::to_string(id) +
                ", " + std::to_string(seconds) + ");\n";
        return *this;
    }

    StatisticImage& quantity(long long record, std::uint32_t id, long long value)
    {
        sql_ += "INSERT INTO statistic_quantities VALUES (" + std::to_string(record) + ", " + std::to_string(id) +
                ", " + std::to_string(value) + ");\n";
        return *this;
    }

    // Samples as (grid point, count) pairs.
    StatisticImage& samples(long long record, std::uint32_t histogram,
                            const std::vector<std::pair<double, unsigned>>& counted)
    {
        const auto found = grids_.find(histogram);
        if (found == grids_.end()) {
            throw std::logic_error("no grid for histogram " + std::to_string(histogram));
        }
        const Grid& g = found->second;
        // Grid points counted inclusively: {50, 1, 100} gives (100 - 50) / 1 + 1 = 51 counts.
        const auto points = static_cast<std::size_t>(std::llround((g.upper - g.lower) / g.step)) + 1;
        std::vector<unsigned> counts(points, 0);
        for (const auto& [value, count] : counted) {
            // Each value is rounded to its nearest grid index, so 95 on {50, 1, 100} lands at
            // index 45; repeated values add up, and a value off the grid makes at() throw
            // std::out_of_range.
            counts.at(static_cast<std::size_t>(std::llround((value - g.lower) / g.step))) += count;
        }
        std::string text;
        for (std::size_t i = 0; i < counts.size(); ++i) {
            // The counts are joined with semicolons, one number for every grid point, zeros
            // included.
            text += (i == 0 ? "" : ";") + std::to_string(counts[i]);
        }
        sql_ += "INSERT INTO statistic_histogram_counts VALUES (" + std::to_string(record) + ", " +
                std::to_string(histogram) + ", '" + text + "');\n";
        return *this;
    }

    // A therapy period in seconds since the day's start.
    StatisticImage& therapy(long long record, long long begin, long long end)
    {
        sql_ += "INSERT INTO statistic_therapy_records VALUES (" + std::to_string(record) + ", " +
                std::to_string(begin) + ", " + std::to_string(end) + ");\n";
        return *this;
    }

    StatisticImage& counter(std::uint32_t id, long long value)
    {
        sql_ += "INSERT INTO counters VALUES (" + std::to_string(id) + ", " + std::to_string(value) + ");\n";
        return *this;
    }

    StatisticImage& recording(long long begin, std::optional<long long> end, bool hidden = false)
    {
        sql_ += "INSERT INTO recordings VALUES (" + std::to_string(begin) + ", " +
                (end ? std::to_string(*end) : std::string("NULL")) + ", " + (hidden ? "1" : "0") + ");\n";
        return *this;
    }

    StatisticImage& sql(const std::string& text)
    {
        // Raw text is appended as is, with a newline to separate it from the next statement.
        sql_ += text + "\n";
        return *this;
    }

    std::vector<unsigned char> image() const { return deviceImage(sql_); }

private:
    static std::string number(double value)
    {
        // std::to_string prints six decimals, so 0.5 becomes "0.500000" and 50 becomes
        // "50.000000".
        std::string text = std::to_string(value);
        // Trailing zeros are cut: "0.500000" becomes "0.5", and "50.000000" becomes "50.".
        text.erase(text.find_last_not_of('0') + 1);
        // A dot left over from a whole number is dropped, so "50." becomes "50".
        if (!text.empty() && text.back() == '.') {
            text.pop_back();
        }
        return text;
    }

    std::string sql_;
    std::map<std::uint32_t, Grid> grids_;
    // Record ids and firmware rows both start at 1 and grow by one per scope() call.
    long long nextRecord_ = 1;
    long long nextFirmware_ = 1;
};

} // namespace wysttest
