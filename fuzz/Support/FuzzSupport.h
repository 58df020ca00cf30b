#pragma once

// What every fuzz target shares: a handle that frees itself, reading the
// configuration document and the parameter ids through the exports, and the
// checks that end a run with a report when an invariant breaks.

#include "ExportFrame.h"
#include "WystDll.h"

#include "TherapyConfiguration/TherapyConfigurationValues.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace fuzz {

// An invariant that does not hold: report and abort, which libFuzzer records
// as a crash together with the input.
[[noreturn]] inline void fail(const char* what, const std::string& detail = {})
{
    std::fprintf(stderr, "invariant broken: %s\n%s\n", what, detail.c_str());
    std::abort();
}

inline void check(bool holds, const char* what, const std::string& detail = {})
{
    if (!holds) {
        fail(what, detail);
    }
}

// WYST_FUZZ_LOG=1 prints the library's log lines, for reading a reproduced
// finding; fuzzing runs without them.
inline void printLogLine(const char* line)
{
    std::fprintf(stderr, "%s\n", line);
}

inline const bool logSwitch = [] {
    if (std::getenv("WYST_FUZZ_LOG") != nullptr) {
        set_logger(&printLogLine);
    }
    return true;
}();

class Handle {
public:
    Handle() : pointer_(createHandle()) { check(pointer_ != nullptr, "createHandle returned null"); }
    ~Handle() { freeHandle(pointer_); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    DllHandle get() const { return pointer_; }

private:
    DllHandle pointer_;
};

// Answers larger than this are only sized, never fetched: a fuzzed indent may
// ask for gigabytes, and the size answer is what the library must get right.
inline constexpr size_t maxFetchedAnswer = size_t{64} << 20;

// The saved configuration document, or the empty text when the export gives
// none (size 0) or the answer is too large to fetch.
inline std::string saveConfiguration(DllHandle handle)
{
    char probe[1] = {'x'};
    const size_t needed = config_saveToJson(handle, probe, sizeof probe);
    check(probe[0] == 'x' || needed <= 1, "a one-byte probe was written to", std::to_string(needed));
    if (needed == 0 || needed > maxFetchedAnswer) {
        return {};
    }
    std::string text(needed, '\0');
    const size_t again = config_saveToJson(handle, text.data(), text.size());
    check(again == needed, "two saves of one configuration differ in size",
          std::to_string(needed) + " then " + std::to_string(again));
    check(text.back() == '\0' && text.find('\0') == needed - 1, "saved text is not one terminated text");
    text.pop_back();
    return text;
}

inline std::vector<std::string> parameterIds()
{
    std::string list(config_parameterIds(nullptr, 0), '\0');
    config_parameterIds(list.data(), list.size());
    list.pop_back();
    std::vector<std::string> ids;
    size_t start = 0;
    while (start <= list.size()) {
        const size_t comma = std::min(list.find(',', start), list.size());
        ids.push_back(list.substr(start, comma - start));
        start = comma + 1;
    }
    return ids;
}

// Bitwise equality of two value snapshots, which fix the saved document: a
// document is built from them alone. Far cheaper than saving twice.
template <typename T>
bool sameField(const T& a, const T& b)
{
    if constexpr (std::is_floating_point_v<T>) {
        return std::memcmp(&a, &b, sizeof a) == 0;
    } else {
        return a == b;
    }
}

inline bool sameValues(const zelvo::config::TherapyConfigurationValues& a,
                       const zelvo::config::TherapyConfigurationValues& b)
{
#define WYST_FUZZ_SAME_DEVICE(id, Name, Type) &&sameField(a.device.id, b.device.id)
#define WYST_FUZZ_SAME_PROGRAM(id, Name, Type) &&sameField(a.programs[p].id, b.programs[p].id)
    bool same = a.deviceProductType == b.deviceProductType ZELVO_THERAPY_PARAMETERS(WYST_FUZZ_SAME_DEVICE,
                                                                                    ZELVO_PARAMETER_IGNORE);
    for (size_t p = 0; p < a.programs.size(); ++p) {
        same = same ZELVO_THERAPY_PARAMETERS(ZELVO_PARAMETER_IGNORE, WYST_FUZZ_SAME_PROGRAM);
    }
#undef WYST_FUZZ_SAME_DEVICE
#undef WYST_FUZZ_SAME_PROGRAM
    return same;
}

// Runs look(wyst::CallFrame&) on the handle between calls, in the frame an
// export runs in: the only way to the handle's state.
template <typename Look>
void inspect(DllHandle handle, Look&& look)
{
    static constexpr auto row = WYST_EXPORT_ROW("fuzz_inspect", "void fuzz_inspect(DllHandle)", "invalid handle", "");
    wyst::withHandle(row, handle, true, [&](wyst::CallFrame& frame) { look(frame); });
}

inline zelvo::config::TherapyConfigurationValues values(DllHandle handle)
{
    zelvo::config::TherapyConfigurationValues result{};
    inspect(handle, [&](wyst::CallFrame& frame) { result = frame.configuration().therapyConfigurationValues(); });
    return result;
}

// Loading a document into a handle: a refused text leaves the configuration
// as it was; an accepted one saves, and that text reloads into a fresh handle
// and saves again to the same text. The handle is kept while documents are
// refused, since they leave it fresh; that is the check.
inline void checkDocumentLoad(const char* text, size_t size)
{
    static auto handle = std::make_unique<Handle>();
    static const auto fresh = values(handle->get());
    const bool loaded = config_loadFromJson(handle->get(), text, size);
    if (!loaded) {
        check(sameValues(values(handle->get()), fresh), "a refused document changed the configuration");
        return;
    }
    const std::string saved = saveConfiguration(handle->get());
    handle = std::make_unique<Handle>();
    check(!saved.empty(), "a loaded configuration does not save");
    Handle reloaded;
    check(config_loadFromJson(reloaded.get(), saved.c_str(), saved.size() + 1), "a saved document does not reload",
          saved);
    const std::string again = saveConfiguration(reloaded.get());
    check(again == saved, "a reloaded document saves to another text", saved + "\n---\n" + again);
}

} // namespace fuzz
