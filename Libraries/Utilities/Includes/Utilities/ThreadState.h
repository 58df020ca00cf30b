#pragma once

// What a thread keeps of its own calls into the library is thread_local. A
// host may load the library with dlopen and unload it with dlclose: in the
// ELF builds such state lives in the static TLS block (initial-exec), which
// an unload leaves clean, where a block of dynamic TLS would stay listed for
// the thread after the library went (LeakSanitizer then scans freed memory
// at the host's exit). A few bytes: the static block's reserve holds them.
// Only trivially destructible state: mingw's emulated TLS may free a
// thread's storage before a destructor registered for it runs.
#if defined(__ELF__)
#define WYST_THREAD_STATE __attribute__((tls_model("initial-exec"))) thread_local
#else
#define WYST_THREAD_STATE thread_local
#endif
