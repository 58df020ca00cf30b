// Any bytes as a configuration document: refused texts change nothing, loaded
// ones survive a save and reload unchanged.
#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The text is bounded by size, not by a terminating zero.
    fuzz::checkDocumentLoad(reinterpret_cast<const char*>(data), size);
    return 0;
}
