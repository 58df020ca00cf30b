/* A Windows host that takes the DLL at run time, with no import library:
   LoadLibrary, GetProcAddress and the exports' __cdecl (WYST_CALL). Prints the
   library version after a handle has read a parameter. */
#include "WystDll.h"

#include <stdio.h>
#include <string.h>
#include <windows.h>

typedef uint32_t(WYST_CALL* version_function)(void);
typedef void*(WYST_CALL* create_handle_function)(void);
typedef bool(WYST_CALL* config_value_function)(DllHandle, const char*, ValueVariant*);
typedef void(WYST_CALL* free_handle_function)(DllHandle);

/* GetProcAddress answers a generic FARPROC; the cast through void (*)(void)
   says that the type is the caller's to know. */
#define WYST_EXPORT(library, type, name) ((type)(void (*)(void))GetProcAddress((library), (name)))

int main(void)
{
    HMODULE library = LoadLibraryA("WYST_DLL.dll");
    version_function version_of;
    create_handle_function create_handle;
    config_value_function config_value_of;
    free_handle_function free_handle;
    ValueVariant value;
    DllHandle handle;
    uint32_t number;

    if (library == NULL) {
        fprintf(stderr, "LoadLibrary(WYST_DLL.dll) failed: error %lu\n", (unsigned long)GetLastError());
        return 1;
    }
    version_of = WYST_EXPORT(library, version_function, "version");
    create_handle = WYST_EXPORT(library, create_handle_function, "createHandle");
    config_value_of = WYST_EXPORT(library, config_value_function, "config_value");
    free_handle = WYST_EXPORT(library, free_handle_function, "freeHandle");
    if (version_of == NULL || create_handle == NULL || config_value_of == NULL || free_handle == NULL) {
        fprintf(stderr, "GetProcAddress found no export\n");
        return 2;
    }
    handle = create_handle();
    memset(&value, 0, sizeof value);
    if (handle == NULL || !config_value_of(handle, "therapyMode", &value) || value.type != VALUE_VARIANT_THERAPY_MODE) {
        fprintf(stderr, "therapyMode not read\n");
        return 3;
    }
    free_handle(handle);
    number = version_of();
    FreeLibrary(library);
    printf("%u.%u.%u\n", (unsigned)(number & 0xffu), (unsigned)((number >> 8) & 0xffu), (unsigned)(number >> 16));
    /* Out before the exit: a run killed there is run again only when the
       version shows its work was done. */
    fflush(stdout);
    return 0;
}
