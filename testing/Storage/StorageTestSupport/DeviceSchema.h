/*
 * SQL scripts that build a device database holding no rows besides the two bucket definitions;
 * each is a run of statements ended by semicolons, so one multi-statement exec runs it.
 * statisticSchema creates the firmware versions, the scope table keyed by recordId, and four
 * detail tables whose recordId references it with ON DELETE CASCADE; SQLite enforces such
 * references only on a connection with foreign keys switched on. incidentSchema builds the
 * history: incidents keyed by pk, with alarms, events and parameters each keyed by their incident.
 * Its confirmations table is WITHOUT ROWID with a primary key of incident and timestamp that
 * ignores conflicts, so inserting the same pair twice keeps one row.
 */
#pragma once

// The tables of a device database that loading reads, as a device creates
// them: the statistic tables with two bucket definitions (spO2: 51 points,
// etCO2: 20 points), the clock changes and the firmware versions.

#include <string>

namespace storagetest {

// The statistic tables and the firmware versions alone, for fixtures that
// create the clock changes themselves.
inline const std::string statisticSchema = R"(
CREATE TABLE firmwareVersions (timestamp INTEGER NOT NULL, major INTEGER NOT NULL, minor INTEGER NOT NULL,
                               patch INTEGER NOT NULL);
CREATE TABLE statistic_scope (recordId INTEGER NOT NULL PRIMARY KEY ASC, begin INTEGER NOT NULL,
                              end INTEGER NOT NULL, program INTEGER, session INTEGER NOT NULL,
                              firmwareVersionRow INTEGER);
CREATE TABLE statistic_durations (recordId INTEGER NOT NULL REFERENCES statistic_scope (recordId) ON DELETE CASCADE,
                                  durationId INTEGER NOT NULL, value INTEGER NOT NULL,
                                  PRIMARY KEY(recordId ASC, durationId ASC));
CREATE TABLE statistic_quantities (recordId INTEGER NOT NULL REFERENCES statistic_scope (recordId) ON DELETE CASCADE,
                                   quantityId INTEGER NOT NULL, value INTEGER NOT NULL,
                                   PRIMARY KEY(recordId ASC, quantityId ASC));
CREATE TABLE statistic_histogram_counts (recordId INTEGER NOT NULL REFERENCES statistic_scope (recordId)
                                         ON DELETE CASCADE, histogramId INTEGER NOT NULL, counts TEXT NOT NULL,
                                         PRIMARY KEY(recordId ASC, histogramId ASC));
CREATE TABLE statistic_histogram_buckets (histogramId INTEGER NOT NULL PRIMARY KEY ASC, buckets TEXT NOT NULL);
CREATE TABLE statistic_therapy_records (recordId INTEGER NOT NULL REFERENCES statistic_scope (recordId)
                                        ON DELETE CASCADE, begin INTEGER NOT NULL, end INTEGER NOT NULL,
                                        PRIMARY KEY(recordId ASC, begin ASC));
INSERT INTO statistic_histogram_buckets VALUES (2888438993, '50:1:100'), (3577952884, '1:1:20');
)";

// The history tables as the device creates them.
inline const std::string incidentSchema = R"(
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
)";

// The clock-change table is placed in front of the statistic tables, and the incident tables are
// left out.
inline const std::string deviceSchema =
    "\nCREATE TABLE timestampOffsets (timestamp INTEGER PRIMARY KEY ASC, offset INTEGER NOT NULL);" + statisticSchema;

} // namespace storagetest
