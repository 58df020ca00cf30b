/* Exported functions of the device data library; usable from C and C++. */
#ifndef WYST_DLL_H
#define WYST_DLL_H

#include "WystTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Frame */
WYST_API void* createHandle(void);
WYST_API void freeHandle(DllHandle handle);
WYST_API bool loadDb(DllHandle handle, const unsigned char* data, size_t size);
WYST_API void set_logger(log_callback callback);
WYST_API bool set_option(DllHandle handle, const char* key, const char* value);
WYST_API uint32_t version(void);

#ifdef __cplusplus
}
#endif

#endif
