/* Compiled as strict C99 and as C11: the public headers are plain C. */
#include "WystDll.h"

#include <string.h>

static void WYST_CALL host_sink(const char* line)
{
    (void)line;
}

int wyst_public_headers_check(void);

int wyst_public_headers_check(void)
{
    ValueVariant value;
    DateTime date;
    log_callback sink = &host_sink;
    memset(&value, 0, sizeof value);
    memset(&date, 0, sizeof date);
    value.type = VALUE_VARIANT_DOUBLE;
    value.doubleValue = 1.5;
    value.boolValue = true;
    (void)sink;
    /* The layout assertions of the header only run from C11 on; C99 checks
       the double's place with a negative array size instead. */
    {
        typedef char double_at_16[offsetof(ValueVariant, doubleValue) == 16 ? 1 : -1];
        typedef char size_is_72[sizeof(ValueVariant) == 72 ? 1 : -1];
        (void)sizeof(double_at_16);
        (void)sizeof(size_is_72);
    }
    return value.type + (int)date.year;
}
