#pragma once

// Small device database images built from the device's table definitions,
// as seeds and as the image a handle holds before a fuzzed one is loaded.

#include "SqlTestSupport.h"

#include <string>
#include <vector>

namespace fuzz {

// Every table of the device database, as the device creates it. Small pages
// keep the images small, so that mutations hit the structure.
inline std::string deviceTables()
{
    return R"(
PRAGMA page_size = 512;
CREATE TABLE timestampOffsets (timestamp INTEGER PRIMARY KEY ASC, offset INTEGER NOT NULL);
CREATE TABLE incidents (pk INTEGER PRIMARY KEY ASC, timestamp INTEGER NOT NULL, type INTEGER NOT NULL,
                        visibility INTEGER NOT NULL);
CREATE TABLE alarms (incident_fk INTEGER PRIMARY KEY ASC REFERENCES incidents (pk) ON DELETE CASCADE,
                     id INTEGER NOT NULL, end INTEGER);
CREATE TABLE IF NOT EXISTS confirmations (incident_fk INTEGER REFERENCES incidents (pk), timestamp INTEGER NOT NULL,
                                          PRIMARY KEY (incident_fk, timestamp) ON CONFLICT IGNORE) WITHOUT ROWID;
CREATE TABLE events (incident_fk INTEGER PRIMARY KEY ASC REFERENCES incidents (pk) ON DELETE CASCADE,
                     id INTEGER NOT NULL, state INTEGER NOT NULL);
CREATE TABLE parameters (incident_fk INTEGER PRIMARY KEY ASC REFERENCES incidents (pk) ON DELETE CASCADE,
                         id INTEGER NOT NULL, value BLOB NOT NULL, program INTEGER);
CREATE TABLE statistic_scope (recordId INTEGER NOT NULL PRIMARY KEY ASC, begin INTEGER NOT NULL, end INTEGER NOT NULL,
                              program INTEGER, session INTEGER NOT NULL, firmwareVersionRow INTEGER);
CREATE TABLE counters (id INTEGER PRIMARY KEY ASC, value INTEGER);
CREATE TABLE recordings (begin INTEGER PRIMARY KEY ASC, end INTEGER, hidden BOOLEAN NOT NULL DEFAULT false);
CREATE TABLE firmwareVersions (timestamp INTEGER NOT NULL, major INTEGER NOT NULL, minor INTEGER NOT NULL,
                               patch INTEGER NOT NULL);
)";
}

// A few rows in each table: two clock changes, an alarm with its
// acknowledgement, an event, a parameter change and one statistic scope.
inline std::string deviceRows()
{
    return R"(
INSERT INTO timestampOffsets VALUES (0, 1600000000000000000), (3600000000000, 1600000000000000000 + 7200000000000);
INSERT INTO incidents VALUES (1, 1000000000, 0, 1), (2, 2000000000, 1, 1), (3, 3000000000, 2, 1);
INSERT INTO alarms VALUES (1, 1234567, 1500000000);
INSERT INTO confirmations VALUES (1, 1100000000);
INSERT INTO events VALUES (2, 7654321, 1);
INSERT INTO parameters VALUES (3, 1900000000, X'0000C841', 1);
INSERT INTO statistic_scope VALUES (1, 1600000000, 1600003600, 1, 1, 1);
INSERT INTO counters VALUES (1, 42);
INSERT INTO recordings VALUES (1600000000, 1600003600, 0);
INSERT INTO firmwareVersions VALUES (1600000000, 1, 0, 1);
)";
}

inline std::vector<unsigned char> deviceImage(bool withRows)
{
    return sqltest::imageFrom(deviceTables() + (withRows ? deviceRows() : std::string{}));
}

} // namespace fuzz
