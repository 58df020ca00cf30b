/*
 * Loads a separately built shared library named by ALARM_CATALOGUE_PROBE and calls its
 * catalogue_probe export, expecting every entry of both maps to be present and consistent once the
 * loader has run the initialisers.
 */
#ifdef ALARM_CATALOGUE_PROBE

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

TEST(CatalogueLoad, BothMapsAreCompleteOnceASharedLibraryIsLoaded)
{
    void* module = dlopen(ALARM_CATALOGUE_PROBE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    using Probe = void(unsigned*, unsigned*);
    auto* probe = reinterpret_cast<Probe*>(dlsym(module, "catalogue_probe"));
    ASSERT_NE(probe, nullptr);
    unsigned alarms = 0;
    unsigned events = 0;
    probe(&alarms, &events);
    EXPECT_EQ(alarms, 148u);
    EXPECT_EQ(events, 31u);
    dlclose(module);
}

} // namespace

#endif
