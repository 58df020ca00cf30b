/*
 * WystTypes.h - the plain types and codes of the exported interface (see
 * WystDll.h); plain C (C99 and later) and C++. Every code crosses the interface
 * as a 32-bit number; the codes are the contract, names exist only where
 * given here. ValueVariant and DateTime have the same layout to the byte on
 * every platform, asserted at the end of this file.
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

/* Unit code of a value (config_unit, config_value, statistic_value). The
   codes in use: 0 none (flags, enumerations, texts, plain numbers),
   1 pressure, 3 volume, 4 frequency, 5 flow (leakage, minute volume),
   6 time (e.g. inspiration and expiration times), 14 percent, 15 pulse,
   16 minutes, 20 days, 21 and 22 the filter-change and maintenance reminder
   intervals, 24 minutes per day. */
typedef int32_t Unit;

/* State of one index of a parameter (config_stateOfIndex): 0 unavailable
   (the parameter does not apply now), 1 selectable, 2 out of range (past
   the last index), 3 constrained (a rule between parameters excludes it). */
typedef int32_t ValueState;

/* Mark a parameter gives some of its values (config_is,
   config_specialValueFromValue): 0 none, 2 off (e.g. -1 of an alarm limit,
   0 of epap), 3 auto (0 of tiTimed and inspTriggerSensitivity). */
typedef int32_t SpecialValue;

/* Product type of the device; the codes have no names. A new handle has 2;
   3 selects other defaults and rules. config_setDeviceProductType,
   history_config and statistic_config take any code; a configuration
   document carries only 0, 1, 2, 3, 11 or 12. */
typedef uint32_t DeviceProductType;

/* Statistics: the id of one statistic value (63 ids from 100 to 703; each
   answers one type, 3 double or 6 unsigned, with its unit), the evaluated
   programs (0 all, 1 to 4 one; any other fails the call) and the duration
   that counts as therapy use (1 net usage, that is usage minus deducted
   time; 2 the deducted time itself; any other value usage). */
typedef int32_t Statistics;
typedef uint32_t ProgramSelection;
typedef int32_t ComplianceOption;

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
   day 1 to 31. Fields are not checked: a field out of its range carries
   over as in calendar arithmetic (2021-02-29 is 2021-03-01, hour 25 is
   01:00 of the next day, month 13 January of the next year). */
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
