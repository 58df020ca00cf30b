/*
 * WystTypes.h - the plain types and codes of the exported interface (see
 * WystDll.h); plain C (C99 and later) and C++. Every code crosses the interface
 * as a 32-bit number; the numbers are the contract, and the names below are
 * the same numbers: enumeration constants for the signed codes, unsigned
 * #defines for the unsigned ones. ValueVariant and DateTime have the same
 * layout to the byte on every platform, asserted at the end of this file.
 */
#ifndef WYST_TYPES_H
#define WYST_TYPES_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#if defined(_WIN32)
#if defined(WYST_DLL_BUILD)
#define WYST_API __declspec(dllexport)
#else
#define WYST_API __declspec(dllimport)
#endif
#else
#define WYST_API __attribute__((visibility("default")))
#endif

/* Calling convention of every export and of the log callback. */
#if defined(_WIN32)
#define WYST_CALL __cdecl
#else
#define WYST_CALL
#endif

/* The version these headers belong to.
   WYST_VERSION_NUMBER orders as the versions do (major * 2^24 + minor *
   2^16 + patch; 1.0.1 is 16777217): compare this one, as in
   #if WYST_VERSION_NUMBER >= 0x01010000UL (1.1.0 or later).
   WYST_VERSION is the same version in the encoding version() answers at run
   time, major | minor << 8 | patch << 16, which does NOT order (1.1.0 is
   257, 1.0.1 65537): compare it only for equality with version(). A host
   orders a run-time version()'s v as (v & 0xFF) << 24 | ((v >> 8) & 0xFF)
   << 16 | v >> 16. */
#define WYST_VERSION_MAJOR 1
#define WYST_VERSION_MINOR 0
#define WYST_VERSION_PATCH 1
#define WYST_VERSION (WYST_VERSION_MAJOR + WYST_VERSION_MINOR * 0x100UL + WYST_VERSION_PATCH * 0x10000UL)
#define WYST_VERSION_NUMBER (WYST_VERSION_MAJOR * 0x1000000UL + WYST_VERSION_MINOR * 0x10000UL + WYST_VERSION_PATCH)

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque handle returned by createHandle, valid until its freeHandle. */
typedef void* DllHandle;

/* Receives one finished log line, "LEVEL|file:function:line|message",
   zero-terminated, without a newline; the text is valid only during the
   call. Called on the thread of the export that writes the line; it may
   call the library (see the contract in WystDll.h). */
typedef void(WYST_CALL* log_callback)(const char*);

/* Unit code of a value (config_unit, config_value, statistic_value). */
typedef int32_t Unit;
enum WystUnit {
    WYST_UNIT_NONE = 0,        /* flags, enumerations, texts, plain numbers */
    WYST_UNIT_PRESSURE = 1,    /* cpap, epap, ipap; pressure setpoints */
    WYST_UNIT_VOLUME = 3,      /* tidal and target volumes */
    WYST_UNIT_FREQUENCY = 4,   /* breathing frequency */
    WYST_UNIT_FLOW = 5,        /* leakage, minute volume, target flow */
    WYST_UNIT_TIME = 6,        /* apnea, inspiration and expiration times */
    WYST_UNIT_PERCENT = 14,    /* CO2, FiO2 and SpO2, brightness, shares */
    WYST_UNIT_PULSE = 15,      /* pulse rate */
    WYST_UNIT_MINUTES = 16,    /* soft start and stop times; statistic minutes */
    WYST_UNIT_DAYS = 20,       /* statistic day counts */
    WYST_UNIT_FILTER_CHANGE_INTERVAL = 21, /* reminderFilterChangeInterval */
    WYST_UNIT_MAINTENANCE_INTERVAL = 22,   /* reminderMaintenanceInterval */
    WYST_UNIT_MINUTES_PER_DAY = 24         /* statistic averages per day */
};

/* State of one index of a parameter (config_stateOfIndex). */
typedef int32_t ValueState;
enum WystValueState {
    WYST_VALUE_STATE_UNAVAILABLE = 0,  /* the parameter does not apply now */
    WYST_VALUE_STATE_SELECTABLE = 1,
    WYST_VALUE_STATE_OUT_OF_RANGE = 2, /* past the last index */
    WYST_VALUE_STATE_CONSTRAINED = 3   /* a rule between parameters excludes it */
};

/* Mark a parameter gives some of its values (config_is,
   config_specialValueFromValue). No value carries 1. */
typedef int32_t SpecialValue;
enum WystSpecialValue {
    WYST_SPECIAL_VALUE_NONE = 0,
    WYST_SPECIAL_VALUE_OFF = 2,  /* switches a function off: -1 of an alarm limit, 0 of epap */
    WYST_SPECIAL_VALUE_AUTO = 3  /* 0 of tiTimed and inspTriggerSensitivity */
};

/* Product type of the device. config_setDeviceProductType, history_config
   and statistic_config take any code, and the documents config_saveToJson,
   history_config and statistic_config write carry it as it is; a document
   carries back into config_loadFromJson only 0, 1, 2, 3, 11 or 12. Only
   two codes have a name of their own. */
typedef uint32_t DeviceProductType;
#define WYST_PRODUCT_TYPE_DEFAULT 2u /* what a new handle has */
#define WYST_PRODUCT_TYPE_VARIANT 3u /* selects the variant defaults and rules */

/* The programs a statistic evaluates; any other number fails the call. */
typedef uint32_t ProgramSelection;
#define WYST_PROGRAM_ALL 0u
#define WYST_PROGRAM_1 1u
#define WYST_PROGRAM_2 2u
#define WYST_PROGRAM_3 3u
#define WYST_PROGRAM_4 4u

/* The duration that counts as therapy use ("use" below). Any number other
   than 1 and 2 means the usage duration. */
typedef int32_t ComplianceOption;
enum WystComplianceOption {
    WYST_COMPLIANCE_USAGE_DURATION = 0,
    WYST_COMPLIANCE_NET_USAGE_DURATION = 1, /* usage minus deducted time */
    WYST_COMPLIANCE_DEDUCTED_DURATION = 2   /* the deducted time itself */
};

/* The id of one statistic value (statistic_value): the 63 ids below, from
   100 to 703; every other number is refused. Each id says what it answers;
   its type, uint (VALUE_VARIANT_UINT, uintValue) or double
   (VALUE_VARIANT_DOUBLE, doubleValue), and unit; what it reads; and what
   `threshold` means for it.
   Reads: "selection" is the period of the last statistic_selectPeriod for
   the `program` passed; "recording" the whole recording, aligned to the
   selection's times of day, of all programs whatever `program` says;
   "database" what the database loaded at the call holds, no selection
   needed: after a loadDb these read the new image while the others still
   answer from the selection made on the previous one.
   `program` must be 0 to 4 for every id.
   Use is the duration `option` chooses; ids that do not speak of use
   ignore `option`. Minutes are whole, rounded down; percentages are
   whole, rounded half away from zero, unless one decimal is said. One
   decimal rounds, half away from zero, the value as the device stores it,
   a 32-bit float: a stored 6.45 is 6.4499998 and answers 6.4 (id 367, and
   every id with one decimal alike).
   Samples: an SpO2 or pulse sample lasts one second, so the SpO2-measured
   time is the number of SpO2 samples in seconds, and a limit counts the
   samples strictly below or above it, one second each. The base count is
   the counter the records keep as the base of the part counts A to D,
   stored under id 1298187188; the second base count, the base of the
   second part count, is that same counter.
   Percentiles take `threshold` as the rank r (0 to 100; above 100 fails
   with an ERROR line) over the n values sorted ascending and numbered from
   1: where n * r / 100 is a whole number k, the midpoint of values k and
   k + 1 (value 1 for k = 0, value n for k = n); otherwise value
   ceil(n * r / 100). So 0 is the smallest, 100 the largest. The values
   are the samples of the selection, each at its histogram point, or, for
   "the days' ..." ids, one per day of the selection, from these days only
   (a day left out adds no value, not a 0):
     329           days whose records hold a share duration;
     330           days whose net usage is above 0 and whose records hold a
                   share duration;
     359, 361      EVERY day with a record of the program, where the
                   database defines the pulse histogram: a day whose
                   records hold no pulse sample beyond 90 (40), none at all
                   included, adds 0;
     360, 362      days with SpO2 samples, where the database defines the
                   pulse histogram;
     372-375, 383  days whose records hold both the part count and the base
                   count; a day whose base count is 0, or below its part
                   count, fails the call (see WystDll.h, statistic_value).
   No value at all fails the call ("Samples are empty"). Midpoints of whole
   seconds are rounded up to the second.
   Where an id answers false (no day, no use), type and unit are written
   all the same, and no line. An id that cannot be computed answers false
   with an ERROR line; WystDll.h lists its texts at statistic_value. One of
   them, "Statistic contains no data for <kind> <number>", says that the
   id asked for a value no record in the selection holds, the number
   naming that value. Most numbers are the ids the database stores the
   value under; four name a value the library derives, and no stored id:
     durations  1447514298 usage, 2756773378 deducted time, 1408040718
                share duration; derived: 3343619073 net usage (usage less
                deducted time; missing where no usage is stored), 369199749
                SpO2-measured time (from the SpO2 histogram; ids 221 to
                223 for a program without a record in the selection, or a
                database that defines no SpO2 histogram);
     quantities 4131024925, 54889399, 1165308812, 529195689 part counts A
                to D, 2973510796 second part count; derived: 3509926048
                base count (ids 233, 234, 235 and 238) and 172751091
                second base count (id 236), both missing where no record
                holds the base counter, stored id 1298187188; each stored
                count is read as its low 32 bits (WystDll.h, Statistics,
                Stored numbers);
     histograms 4037285544 and 2464042825 insp. and exp. pressure setpoint,
                695423955 leakage, 2111860595 frequency, 2615215248 Ti/T,
                1304203675, 2799730259, 556282388 tidal volume (all, insp.,
                exp.), 2716272729, 2681694865, 4188726046 minute volume
                (all, insp., exp.), 3449198650 Ti, 898412182 Te, 2888438993
                SpO2, 3648816538 pulse, 4036949815 FiO2, 3577952884 etCO2;
                missing also where the database defines no such histogram. */
typedef int32_t Statistics;
enum WystStatistic {
    /* Use per day of the selection (false without a day).
       uint, minutes per day; selection; threshold unused. */
    WYST_STATISTIC_AVG_USAGE_PER_DAY = 100,
    /* Use per day with at least 1 minute of use (false without one).
       uint, minutes per day; selection; threshold unused. */
    WYST_STATISTIC_AVG_USAGE_PER_USED_DAY = 101,
    /* Use per day of the recording (false without a day).
       uint, minutes per day; recording; threshold unused. */
    WYST_STATISTIC_RECORDING_AVG_USAGE_PER_DAY = 106,
    /* Use; the same as WYST_STATISTIC_USAGE_MINUTES.
       uint, minutes; selection; threshold unused. */
    WYST_STATISTIC_USAGE = 110,
    /* The device's therapy-time counter (0 without one).
       uint, minutes; database; threshold unused. */
    WYST_STATISTIC_THERAPY_TIME_COUNTER = 114,
    /* The summed length of the ended data recordings, hidden ones included.
       uint, minutes; database; threshold unused. */
    WYST_STATISTIC_DATA_RECORDING_TIME = 115,
    /* Days with at least `threshold` minutes of use, of all days.
       double, percent; selection; threshold minutes. */
    WYST_STATISTIC_COMPLIANT_DAYS_PERCENT = 204,
    /* Days with at least 1 minute of use, of all days.
       double, percent; selection; threshold unused. */
    WYST_STATISTIC_USED_DAYS_PERCENT = 205,
    /* The share duration, of the net usage duration (usage minus deducted
       time, whatever `option` says).
       double, percent; selection; threshold unused. */
    WYST_STATISTIC_SHARE_DURATION_PERCENT = 215,
    /* Time with SpO2 below `threshold`, of the SpO2-measured time (false
       without measured time).
       double, percent; selection; threshold SpO2 limit. */
    WYST_STATISTIC_SPO2_BELOW_PERCENT = 221,
    /* Time with a pulse above `threshold`, of the SpO2-measured time (false
       without measured time).
       double, percent; selection; threshold pulse limit. */
    WYST_STATISTIC_PULSE_ABOVE_PERCENT = 222,
    /* Time with a pulse below `threshold`, of the SpO2-measured time (false
       without measured time).
       double, percent; selection; threshold pulse limit. */
    WYST_STATISTIC_PULSE_BELOW_PERCENT = 223,
    /* Days with at least 1 minute of SpO2 samples, of all days.
       double, percent; selection; threshold unused. */
    WYST_STATISTIC_VOMRA_DAYS_PERCENT = 224,
    /* Part count A, of the base count.
       double, percent; selection; threshold unused. */
    WYST_STATISTIC_PART_COUNT_A_PERCENT = 233,
    /* Part count B, of the base count.
       double, percent; selection; threshold unused. */
    WYST_STATISTIC_PART_COUNT_B_PERCENT = 234,
    /* Part count C, of the base count.
       double, percent; selection; threshold unused. */
    WYST_STATISTIC_PART_COUNT_C_PERCENT = 235,
    /* The second part count, of the second base count.
       double, percent; selection; threshold unused. */
    WYST_STATISTIC_SECOND_PART_COUNT_PERCENT = 236,
    /* The program's use, of the use of all programs: 100 for
       WYST_PROGRAM_ALL (false when all programs have no use).
       double, percent; selection; threshold unused. */
    WYST_STATISTIC_PROGRAM_USAGE_PERCENT = 237,
    /* Part count D, of the base count.
       double, percent; selection; threshold unused. */
    WYST_STATISTIC_PART_COUNT_D_PERCENT = 238,
    /* Inspiratory pressure setpoint at a percentile, one decimal.
       double, pressure; selection; threshold rank. */
    WYST_STATISTIC_PRESSURE_SETPOINT_INSP_PERCENTILE = 303,
    /* Expiratory pressure setpoint at a percentile, one decimal.
       double, pressure; selection; threshold rank. */
    WYST_STATISTIC_PRESSURE_SETPOINT_EXP_PERCENTILE = 304,
    /* Leakage at a percentile, one decimal.
       double, flow; selection; threshold rank. */
    WYST_STATISTIC_FLOW_LEAKAGE_PERCENTILE = 327,
    /* The days' share durations at a percentile.
       uint, minutes per day; selection; threshold rank. */
    WYST_STATISTIC_DAILY_SHARE_DURATION_PERCENTILE = 329,
    /* The days' share durations of their net usage durations at a
       percentile, over the days with net usage.
       double, percent; selection; threshold rank. */
    WYST_STATISTIC_DAILY_SHARE_DURATION_PERCENT_PERCENTILE = 330,
    /* Breathing frequency at a percentile, one decimal.
       double, frequency; selection; threshold rank. */
    WYST_STATISTIC_FREQUENCY_PERCENTILE = 331,
    /* Inspiration time of the breath (Ti/T) at a percentile, one decimal.
       double, percent; selection; threshold rank. */
    WYST_STATISTIC_TI2T_PERCENTILE = 342,
    /* Tidal volume at a percentile, one decimal.
       double, volume; selection; threshold rank. */
    WYST_STATISTIC_VOLUME_TIDAL_PERCENTILE = 343,
    /* Minute volume at a percentile, one decimal.
       double, flow; selection; threshold rank. */
    WYST_STATISTIC_MINUTE_VOLUME_PERCENTILE = 344,
    /* SpO2 at a percentile.
       double, percent; selection; threshold rank. */
    WYST_STATISTIC_SPO2_PERCENTILE = 356,
    /* Pulse at a percentile, one decimal.
       double, pulse; selection; threshold rank. */
    WYST_STATISTIC_PULSE_PERCENTILE = 357,
    /* The days' time with a pulse above 90 at a percentile.
       uint, minutes per day; selection; threshold rank. */
    WYST_STATISTIC_DAILY_PULSE_ABOVE_90_PERCENTILE = 359,
    /* The days' time with a pulse above 90 of their SpO2-measured time at
       a percentile, over the measured days.
       double, percent; selection; threshold rank. */
    WYST_STATISTIC_DAILY_PULSE_ABOVE_90_PERCENT_PERCENTILE = 360,
    /* The days' time with a pulse below 40 at a percentile.
       uint, minutes per day; selection; threshold rank. */
    WYST_STATISTIC_DAILY_PULSE_BELOW_40_PERCENTILE = 361,
    /* The days' time with a pulse below 40 of their SpO2-measured time at
       a percentile, over the measured days.
       double, percent; selection; threshold rank. */
    WYST_STATISTIC_DAILY_PULSE_BELOW_40_PERCENT_PERCENTILE = 362,
    /* Inspiration time at a percentile, one decimal.
       double, time; selection; threshold rank. */
    WYST_STATISTIC_TI_PERCENTILE = 366,
    /* Expiration time at a percentile, one decimal.
       double, time; selection; threshold rank. */
    WYST_STATISTIC_TE_PERCENTILE = 367,
    /* The days' part count B of their base count at a percentile.
       double, percent; selection; threshold rank. */
    WYST_STATISTIC_DAILY_PART_COUNT_B_PERCENT_PERCENTILE = 372,
    /* The days' part count A of their base count at a percentile.
       double, percent; selection; threshold rank. */
    WYST_STATISTIC_DAILY_PART_COUNT_A_PERCENT_PERCENTILE = 373,
    /* The days' part count C of their base count at a percentile.
       double, percent; selection; threshold rank. */
    WYST_STATISTIC_DAILY_PART_COUNT_C_PERCENT_PERCENTILE = 374,
    /* The days' second part count of their second base count at a
       percentile.
       double, percent; selection; threshold rank. */
    WYST_STATISTIC_DAILY_SECOND_PART_COUNT_PERCENT_PERCENTILE = 375,
    /* FiO2 at a percentile.
       double, percent; selection; threshold rank. */
    WYST_STATISTIC_FIO2_PERCENTILE = 381,
    /* etCO2 at a percentile.
       double, percent; selection; threshold rank. */
    WYST_STATISTIC_ETCO2_PERCENTILE = 382,
    /* The days' part count D of their base count at a percentile.
       double, percent; selection; threshold rank. */
    WYST_STATISTIC_DAILY_PART_COUNT_D_PERCENT_PERCENTILE = 383,
    /* Inspiratory minute volume at a percentile, one decimal.
       double, flow; selection; threshold rank. */
    WYST_STATISTIC_MINUTE_VOLUME_INSP_PERCENTILE = 384,
    /* Expiratory minute volume at a percentile, one decimal.
       double, flow; selection; threshold rank. */
    WYST_STATISTIC_MINUTE_VOLUME_EXP_PERCENTILE = 385,
    /* Inspiratory tidal volume at a percentile, one decimal.
       double, volume; selection; threshold rank. */
    WYST_STATISTIC_VOLUME_TIDAL_INSP_PERCENTILE = 386,
    /* Expiratory tidal volume at a percentile, one decimal.
       double, volume; selection; threshold rank. */
    WYST_STATISTIC_VOLUME_TIDAL_EXP_PERCENTILE = 387,
    /* Days with at least `threshold` minutes of use.
       uint, days; selection; threshold minutes. */
    WYST_STATISTIC_COMPLIANT_DAYS = 400,
    /* Days with at least 1 minute of use.
       uint, days; selection; threshold unused. */
    WYST_STATISTIC_USED_DAYS = 401,
    /* Days of the recording.
       uint, days; recording; threshold unused. */
    WYST_STATISTIC_RECORDING_DAYS = 403,
    /* Days with at least 1 minute of SpO2 samples.
       uint, days; selection; threshold unused. */
    WYST_STATISTIC_VOMRA_DAYS = 405,
    /* Use; the same as WYST_STATISTIC_USAGE.
       uint, minutes; selection; threshold unused. */
    WYST_STATISTIC_USAGE_MINUTES = 504,
    /* Use over the recording.
       uint, minutes; recording; threshold unused. */
    WYST_STATISTIC_RECORDING_USAGE_MINUTES = 506,
    /* Time with SpO2 samples; also the one id statistic_usageDays takes.
       uint, minutes; selection; threshold unused. */
    WYST_STATISTIC_SPO2_SAMPLE_MINUTES = 510,
    /* Time with SpO2 below `threshold` per day with at least 1 minute of
       SpO2 samples (false without such a day).
       uint, minutes per day; selection; threshold SpO2 limit. */
    WYST_STATISTIC_SPO2_BELOW_PER_VOMRA_DAY = 511,
    /* Time with a pulse above `threshold` per day with at least 1 minute
       of SpO2 samples (false without such a day).
       uint, minutes per day; selection; threshold pulse limit. */
    WYST_STATISTIC_PULSE_ABOVE_PER_VOMRA_DAY = 512,
    /* Time with a pulse below `threshold` per day with at least 1 minute
       of SpO2 samples (false without such a day).
       uint, minutes per day; selection; threshold pulse limit. */
    WYST_STATISTIC_PULSE_BELOW_PER_VOMRA_DAY = 513,
    /* Time with SpO2 samples per day with at least 1 minute of them (false
       without such a day).
       uint, minutes per day; selection; threshold unused. */
    WYST_STATISTIC_SPO2_SAMPLE_MINUTES_PER_VOMRA_DAY = 516,
    /* The highest expiratory pressure setpoint, one decimal.
       double, pressure; selection; threshold unused. */
    WYST_STATISTIC_PRESSURE_SETPOINT_EXP_MAX = 604,
    /* The lowest expiratory pressure setpoint, one decimal.
       double, pressure; selection; threshold unused. */
    WYST_STATISTIC_PRESSURE_SETPOINT_EXP_MIN = 605,
    /* The highest inspiratory pressure setpoint, one decimal.
       double, pressure; selection; threshold unused. */
    WYST_STATISTIC_PRESSURE_SETPOINT_INSP_MAX = 606,
    /* The lowest inspiratory pressure setpoint, one decimal.
       double, pressure; selection; threshold unused. */
    WYST_STATISTIC_PRESSURE_SETPOINT_INSP_MIN = 607,
    /* The lowest SpO2.
       double, percent; selection; threshold unused. */
    WYST_STATISTIC_SPO2_MIN = 703
};

/* Type codes of ValueVariant, each naming the one field that holds the
   value. Parameters use 1, 2, 4, 5 and their enumeration's own code from
   100 up (config_setValue takes any code from 100 for an enumeration);
   statistic values use 3 and 6. 0: no value (a text too long to show). */
enum ValueVariantType {
    VALUE_VARIANT_NONE = 0,
    VALUE_VARIANT_BOOL = 1,   /* boolValue */
    VALUE_VARIANT_FLOAT = 2,  /* floatValue */
    VALUE_VARIANT_DOUBLE = 3, /* doubleValue */
    VALUE_VARIANT_INT = 4,    /* intValue */
    VALUE_VARIANT_STRING = 5, /* stringValue, zero-terminated */
    VALUE_VARIANT_UINT = 6,   /* uintValue */
    /* Enumerations: the code in intValue; its valid codes are the values of
       the parameter's range (config_valueOfIndex). */
    VALUE_VARIANT_BACKGROUND_PICTURE = 100,
    VALUE_VARIANT_DATE_FORMAT = 101,
    VALUE_VARIANT_DISPLAY_ORIENTATION_CONTROL = 102,
    VALUE_VARIANT_EXP_RAMP = 103,
    VALUE_VARIANT_HOSE_SYSTEM = 104,
    VALUE_VARIANT_INSP_RAMP = 105,
    VALUE_VARIANT_LANGUAGE = 106,
    VALUE_VARIANT_PATIENT_TYPE = 107,
    VALUE_VARIANT_PRESSURE_UNIT = 108,
    VALUE_VARIANT_RATE_VTC = 109,
    VALUE_VARIANT_STATUS_CONTROL = 110,
    VALUE_VARIANT_SYSTEM_INTERFACE_CLIENT = 111,
    VALUE_VARIANT_THERAPY_MODE = 112,
    VALUE_VARIANT_TIME_FORMAT = 113,
    VALUE_VARIANT_TRIGGER_SENSITIVITY_INSP = 114
};

/* Tagged value owned by the host; 72 bytes, layout fixed to the byte on every
   platform: the padding members hold the double at offset 16 also where a
   double is aligned to 4 bytes. They carry nothing. The library reads only
   the field that type names and writes type, unit and that field (the
   configuration exports also clear stringValue); it leaves the others as
   they were. */
typedef struct ValueVariant {
    int32_t type; /* ValueVariantType */
    Unit unit;
    float floatValue;
    uint8_t padding0[4];
    double doubleValue;
    bool boolValue;
    uint8_t padding1[3];
    int32_t intValue;
    uint32_t uintValue;
    char stringValue[32]; /* written: at most 31 bytes and a zero */
    uint8_t padding2[4];
} ValueVariant;

/* Date and time of the device's wall clock, without zone; month 1 to 12,
   day 1 to 31. Fields are not checked, and no line says that one was cut
   or carried over. Where the library takes a DateTime
   (statistic_selectPeriod, history_dateToTimepoints), each field keeps
   what its calendar holds:
     year    its low 16 bits as a signed number, -32768 to 32767: 67560 is
             2024 (67560 - 65536), and so is -63512; 40000 is -25536;
     month   its low 8 bits, 0 to 255: 257 is 1, 256 is 0;
     day     its low 8 bits, 0 to 255: 256 is 0;
     hour, minute, second  whole: the time of day is (hour * 60 + minute)
             * 60 + second seconds after the day's midnight.
   A field out of its range then carries over as in calendar arithmetic:
   month 0 is December of the year before, 13 and 14 January and February
   of the next year; day 0 is the last day of the month before, day 40 is
   39 days after the month's first (2024-01-40 is 2024-02-09, 2021-02-29
   is 2021-03-01); hour 25 is 01:00 of the next day. A month of 15 or
   more starts (153 * (month - 3) + 2) / 5 days (rounded down) after March
   1 of the year, no longer on the first of a month: month 15 of 2023 is
   2024-03-02, month 16 2024-04-02. */
typedef struct DateTime {
    int32_t year;
    uint32_t month;
    uint32_t day;
    uint32_t hour;
    uint32_t minute;
    uint32_t second;
} DateTime;

#ifdef __cplusplus
}
#endif

/* Hosts are compiled against this layout; it must not move. */
#if defined(__cplusplus)
#define WYST_LAYOUT_ASSERT(condition, text) static_assert(condition, text)
#define WYST_ALIGNOF(type) alignof(type)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define WYST_LAYOUT_ASSERT(condition, text) _Static_assert(condition, text)
#define WYST_ALIGNOF(type) _Alignof(type)
#endif
#ifdef WYST_LAYOUT_ASSERT
WYST_LAYOUT_ASSERT(sizeof(ValueVariant) == 72, "ValueVariant is 72 bytes");
WYST_LAYOUT_ASSERT(offsetof(ValueVariant, type) == 0, "ValueVariant::type");
WYST_LAYOUT_ASSERT(offsetof(ValueVariant, unit) == 4, "ValueVariant::unit");
WYST_LAYOUT_ASSERT(offsetof(ValueVariant, floatValue) == 8, "ValueVariant::floatValue");
WYST_LAYOUT_ASSERT(offsetof(ValueVariant, doubleValue) == 16, "ValueVariant::doubleValue");
WYST_LAYOUT_ASSERT(offsetof(ValueVariant, boolValue) == 24, "ValueVariant::boolValue");
WYST_LAYOUT_ASSERT(sizeof(bool) == 1, "ValueVariant::boolValue is one byte");
WYST_LAYOUT_ASSERT(offsetof(ValueVariant, intValue) == 28, "ValueVariant::intValue");
WYST_LAYOUT_ASSERT(offsetof(ValueVariant, uintValue) == 32, "ValueVariant::uintValue");
WYST_LAYOUT_ASSERT(offsetof(ValueVariant, stringValue) == 36, "ValueVariant::stringValue");
WYST_LAYOUT_ASSERT(offsetof(ValueVariant, padding2) - offsetof(ValueVariant, stringValue) == 32,
                   "ValueVariant::stringValue");
WYST_LAYOUT_ASSERT(sizeof(DateTime) == 24, "DateTime is 24 bytes");
#if !(defined(__i386__) && !defined(_WIN32))
/* 32-bit x86 outside Windows aligns a double in a structure to 4 bytes; the
   padding keeps the offsets there too. */
WYST_LAYOUT_ASSERT(WYST_ALIGNOF(ValueVariant) == 8, "ValueVariant is aligned to its double");
#endif
#undef WYST_LAYOUT_ASSERT
#undef WYST_ALIGNOF
#endif

#endif
