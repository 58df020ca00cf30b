/* A Windows host that takes the DLL at run time, with no import library:
   LoadLibrary, GetProcAddress and the headers' pointer types, which carry the
   exports' __cdecl (WYST_CALL). Prints the library version after a handle
   has read a parameter and the version matched the headers'. */
#include "WystDll.h"

#include <stdio.h>
#include <string.h>
#include <windows.h>

/* GetProcAddress answers a generic FARPROC; the cast through void (*)(void)
   says that the type is the caller's to know. */
#define WYST_EXPORT(library, type, name) ((type)(void (*)(void))GetProcAddress((library), (name)))

int main(void)
{
    HMODULE library = LoadLibraryA("WYST_DLL.dll");
    wyst_version_fn version_of;
    wyst_createHandle_fn create_handle;
    wyst_config_value_fn config_value_of;
    wyst_freeHandle_fn free_handle;
    ValueVariant value;
    DllHandle handle;
    uint32_t number;

    if (library == NULL) {
        fprintf(stderr, "LoadLibrary(WYST_DLL.dll) failed: error %lu\n", (unsigned long)GetLastError());
        return 1;
    }
    version_of = WYST_EXPORT(library, wyst_version_fn, "version");
    create_handle = WYST_EXPORT(library, wyst_createHandle_fn, "createHandle");
    config_value_of = WYST_EXPORT(library, wyst_config_value_fn, "config_value");
    free_handle = WYST_EXPORT(library, wyst_freeHandle_fn, "freeHandle");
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
    if (number != WYST_VERSION) {
        fprintf(stderr, "the DLL is %lx, the headers %lx\n", (unsigned long)number, (unsigned long)WYST_VERSION);
        return 4;
    }
    printf("%u.%u.%u\n", (unsigned)(number & 0xffu), (unsigned)((number >> 8) & 0xffu), (unsigned)(number >> 16));
    /* Out before the exit: where Wine kills the host as it exits, its answer
       stands only when this line, its last, shows its work was done. */
    fflush(stdout);
    return 0;
}
