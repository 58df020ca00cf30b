/* A Windows host linked against the import library WYST_DLL.lib, as a Visual
   C++ program is. It brings no C runtime (there is none of Microsoft's to link
   with here): KERNEL32 writes the output and ends the process. Prints the
   library version after a handle has read a parameter. */
#include "WystDll.h"

__declspec(dllimport) void* __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(void* file, const void* data, unsigned long size, unsigned long* written,
                                              void* overlapped);
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);

static void write_text(const char* text, unsigned long size)
{
    unsigned long written = 0;
    /* STD_OUTPUT_HANDLE */
    WriteFile(GetStdHandle((unsigned long)-11), text, size, &written, 0);
}

static char* put_number(char* at, uint32_t number)
{
    char digits[10];
    int count = 0;
    do {
        digits[count++] = (char)('0' + number % 10u);
        number /= 10u;
    } while (number != 0u);
    while (count > 0) {
        *at++ = digits[--count];
    }
    return at;
}

/* The entry point: no C runtime calls main. */
void WYST_CALL host_main(void)
{
    char line[40];
    char* at = line;
    ValueVariant value;
    const uint32_t number = version();
    DllHandle handle = createHandle();

    value.type = 0;
    if (handle == 0 || !config_value(handle, "therapyMode", &value) || value.type != VALUE_VARIANT_THERAPY_MODE) {
        write_text("therapyMode not read\n", 21);
        ExitProcess(3);
    }
    freeHandle(handle);
    at = put_number(at, number & 0xffu);
    *at++ = '.';
    at = put_number(at, (number >> 8) & 0xffu);
    *at++ = '.';
    at = put_number(at, number >> 16);
    *at++ = '\n';
    write_text(line, (unsigned long)(at - line));
    ExitProcess(0);
}
