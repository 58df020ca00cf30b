// A shared library that links the catalogue the way the product library does,
// so a test can load it and look at the catalogue the loader built.

#include "Alarm/Catalogue.h"

namespace {

template <class Map>
unsigned consistentEntries(const Map& map)
{
    unsigned count = 0;
    for (const auto& [id, properties] : map) {
        if (!properties.get().name.empty() && properties.get().id() == id) {
            ++count;
        }
    }
    return count;
}

} // namespace

extern "C" __attribute__((visibility("default"))) void catalogue_probe(unsigned* alarms, unsigned* events)
{
    *alarms = consistentEntries(zelvo::alarmsystem::alarm::specification);
    *events = consistentEntries(zelvo::eventsystem::event::specification);
}
