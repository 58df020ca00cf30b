/* Exported functions of the device data library; usable from C and C++. */
#ifndef WYST_DLL_H
#define WYST_DLL_H

#include "WystTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Frame */
WYST_API void* WYST_CALL createHandle(void);
WYST_API void WYST_CALL freeHandle(DllHandle handle);
WYST_API bool WYST_CALL loadDb(DllHandle handle, const unsigned char* data, size_t size);
WYST_API void WYST_CALL set_logger(log_callback callback);
WYST_API bool WYST_CALL set_option(DllHandle handle, const char* key, const char* value);
WYST_API uint32_t WYST_CALL version(void);

/* Configuration: parameters are named by their ids (see config_parameterIds);
   program parameters answer for the shown program. Values pass by address in
   the caller's ValueVariant; a null address is refused like any null argument. */
WYST_API size_t WYST_CALL config_index(DllHandle handle, const char* id);
WYST_API size_t WYST_CALL config_indexCount(DllHandle handle, const char* id);
WYST_API bool WYST_CALL config_setIndex(DllHandle handle, const char* id, size_t index);
WYST_API Unit WYST_CALL config_unit(DllHandle handle, const char* id);
WYST_API size_t WYST_CALL config_defaultIndex(DllHandle handle, const char* id);
WYST_API bool WYST_CALL config_isEnabled(DllHandle handle, const char* id);
WYST_API bool WYST_CALL config_isAvailable(DllHandle handle, const char* id);
WYST_API bool WYST_CALL config_isProgramParameter(DllHandle handle, const char* id);
WYST_API ValueState WYST_CALL config_stateOfIndex(DllHandle handle, const char* id, size_t index);
WYST_API bool WYST_CALL config_is(DllHandle handle, const char* id, const SpecialValue* specialValue);
WYST_API bool WYST_CALL config_value(DllHandle handle, const char* id, ValueVariant* result);
WYST_API bool WYST_CALL config_valueOfIndex(DllHandle handle, const char* id, size_t index, ValueVariant* result);
WYST_API bool WYST_CALL config_setValue(DllHandle handle, const char* id, const ValueVariant* value);
WYST_API SpecialValue WYST_CALL config_specialValueFromValue(DllHandle handle, const char* id, const ValueVariant* value);
WYST_API size_t WYST_CALL config_parameterIds(char* buffer, size_t size);
WYST_API DeviceProductType WYST_CALL config_deviceProductType(DllHandle handle);
WYST_API bool WYST_CALL config_setDeviceProductType(DllHandle handle, DeviceProductType type);
WYST_API void WYST_CALL config_viewProgram(DllHandle handle, size_t program);
WYST_API void WYST_CALL config_viewActiveProgram(DllHandle handle);
WYST_API size_t WYST_CALL config_saveToJson(DllHandle handle, char* buffer, size_t size);
WYST_API bool WYST_CALL config_loadFromJson(DllHandle handle, const char* text, size_t size);

/* History: device times are tick counts of the device's monotonic clock in
   nanoseconds. The lists hold the incidents whose tick count lies in
   [from, from + duration]; answers are JSON texts copied into the caller's
   buffer, and the result is the size the buffer needs (0 on failure). */
WYST_API size_t WYST_CALL history_alarms(DllHandle handle, int64_t from, int64_t duration, char* buffer, size_t size);
WYST_API size_t WYST_CALL history_events(DllHandle handle, int64_t from, int64_t duration, char* buffer, size_t size);
WYST_API size_t WYST_CALL history_parameters(DllHandle handle, int64_t from, int64_t duration, char* buffer, size_t size);
/* The configuration in force at a tick count (negative: the latest), built for the product type. */
WYST_API size_t WYST_CALL history_config(DllHandle handle, int64_t tick, DeviceProductType productType, char* buffer, size_t size);
/* The tick counts at which the device's wall clock showed the date (a JSON array). */
WYST_API size_t WYST_CALL history_dateToTimepoints(DllHandle handle, const DateTime* dateTime, char* buffer, size_t size);

/* Statistics: computed from what loadDb read. Call statistic_selectPeriod after
   loadDb and before reading values; until then every answer is empty. A
   selection ending at 00:00:00 counts every record, one ending at 12:00:00 the
   records of firmware 1.5.2 and later, any other end none. Text answers are
   JSON copied into the caller's buffer; the result is the size the buffer
   needs (0 on failure). */
WYST_API bool WYST_CALL statistic_recordingPeriod(DllHandle handle, DateTime* begin, DateTime* end);
WYST_API void WYST_CALL statistic_selectPeriod(DllHandle handle, const DateTime* begin, const DateTime* end);
WYST_API size_t WYST_CALL statistic_bestCompliancePeriod(DllHandle handle, size_t days, ComplianceOption option,
                                                         uint32_t minutes, DateTime* begin, DateTime* end);
WYST_API bool WYST_CALL statistic_value(DllHandle handle, Statistics id, ProgramSelection program,
                                        ComplianceOption option, uint32_t threshold, ValueVariant* value);
WYST_API size_t WYST_CALL statistic_usageDays(DllHandle handle, Statistics id, ProgramSelection program,
                                              ComplianceOption option, uint32_t threshold, char* buffer, size_t size);
WYST_API size_t WYST_CALL statistic_therapyPeriods(DllHandle handle, char* buffer, size_t size);
WYST_API size_t WYST_CALL statistic_config(DllHandle handle, DeviceProductType productType, char* buffer, size_t size);

#ifdef __cplusplus
}
#endif

#endif
