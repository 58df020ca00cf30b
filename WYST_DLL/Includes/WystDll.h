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

#ifdef __cplusplus
}
#endif

#endif
