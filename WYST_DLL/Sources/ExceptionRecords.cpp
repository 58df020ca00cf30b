// The C++ runtime finds each thread's caught and uncaught exceptions through
// __cxa_get_globals. libstdc++ keeps them in a thread_local, which mingw
// makes emulated TLS: its first use on a thread allocates, and aborts the
// host when that fails, as at the first exception a shortage throws. No
// exception crosses an export, so the records are needed only while a call
// runs: they live in the call's thread state, and these definitions take the
// place of the runtime's own (linked statically, whose object holding them
// then stays out of the DLL; the shipped-DLL check fails if it does not).
#include "Utilities/ThreadState.h"

#include <cxxabi.h>

namespace {

// Outside any call: only the loader's thread runs DLL code then, while the
// DLL attaches or detaches.
utils::ThreadState outsideCalls;

__cxxabiv1::__cxa_eh_globals* records() noexcept
{
    utils::ThreadState* state = utils::currentThreadState();
    return reinterpret_cast<__cxxabiv1::__cxa_eh_globals*>(&(state != nullptr ? state : &outsideCalls)->exceptions);
}

} // namespace

namespace __cxxabiv1 {

extern "C" __cxa_eh_globals* __cxa_get_globals() noexcept
{
    return records();
}

extern "C" __cxa_eh_globals* __cxa_get_globals_fast() noexcept
{
    return records();
}

} // namespace __cxxabiv1
