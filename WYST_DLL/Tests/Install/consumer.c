/* A host built against the installed library: links it directly, creates a
   handle, reads a parameter and prints the library version, which must be
   the installed headers' own. */
#include "WystDll.h"

#include <stdio.h>
#include <string.h>

static int created = 0;

static void WYST_CALL on_line(const char* line)
{
    if (strstr(line, "|Created handle for DLL in version ") != NULL) {
        created = 1;
    }
}

int main(void)
{
    ValueVariant value;
    DllHandle handle;
    const uint32_t number = version();

    set_logger(&on_line);
    handle = createHandle();
    if (handle == NULL || !created) {
        fprintf(stderr, "no handle or no creation line\n");
        return 1;
    }
    memset(&value, 0, sizeof value);
    if (!config_value(handle, "therapyMode", &value) || value.type != VALUE_VARIANT_THERAPY_MODE) {
        fprintf(stderr, "therapyMode not read\n");
        return 2;
    }
    freeHandle(handle);
    set_logger(NULL);
    if (number != WYST_VERSION) {
        fprintf(stderr, "the library is %lx, the headers %lx\n", (unsigned long)number, (unsigned long)WYST_VERSION);
        return 3;
    }
    printf("%u.%u.%u\n", (unsigned)(number & 0xffu), (unsigned)((number >> 8) & 0xffu), (unsigned)(number >> 16));
    return 0;
}
