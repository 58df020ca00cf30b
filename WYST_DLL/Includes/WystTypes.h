/* Plain types of the exported interface; usable from C and C++. */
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

/* Opaque handle returned by createHandle. */
typedef void* DllHandle;

/* Receives one finished log line; the text is valid only during the call. */
typedef void(WYST_CALL* log_callback)(const char*);

/* Enumerations cross the interface as 32-bit codes. */
typedef int32_t Unit;
typedef int32_t ValueState;
typedef int32_t SpecialValue;
typedef uint32_t DeviceProductType;

/* Statistics: the id of one statistic value (100 to 703), the evaluated
   programs (0 all, 1 to 4 one) and the duration that counts as therapy use
   (1 net usage, that is usage minus deducted time; 2 the deducted time
   itself; any other value usage). */
typedef int32_t Statistics;
typedef uint32_t ProgramSelection;
typedef int32_t ComplianceOption;

/* Type codes of ValueVariant. */
enum ValueVariantType {
    VALUE_VARIANT_NONE = 0,
    VALUE_VARIANT_BOOL = 1,
    VALUE_VARIANT_FLOAT = 2,
    VALUE_VARIANT_DOUBLE = 3,
    VALUE_VARIANT_INT = 4,
    VALUE_VARIANT_STRING = 5,
    VALUE_VARIANT_UINT = 6,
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
   double is aligned to 4 bytes. They carry nothing. */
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
    char stringValue[32];
    uint8_t padding2[4];
} ValueVariant;

/* Wall-clock date and time without zone. */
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
