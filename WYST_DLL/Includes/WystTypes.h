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

#if defined(__cplusplus)
#define WYST_ALIGN8 alignas(8)
#else
#define WYST_ALIGN8 _Alignas(8)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque handle returned by createHandle. */
typedef void* DllHandle;

/* Receives one finished log line; the text is valid only during the call. */
typedef void (*log_callback)(const char*);

/* Enumerations cross the interface as 32-bit codes. */
typedef int32_t Unit;
typedef int32_t ValueState;
typedef int32_t SpecialValue;
typedef uint32_t DeviceProductType;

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

/* Tagged value owned by the host; 72 bytes, layout fixed to the byte. */
typedef struct ValueVariant {
    int32_t type; /* ValueVariantType */
    Unit unit;
    float floatValue;
    WYST_ALIGN8 double doubleValue;
    bool boolValue;
    int32_t intValue;
    uint32_t uintValue;
    char stringValue[32];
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

#endif
