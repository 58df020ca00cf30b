#pragma once

// The state behind a DllHandle and the library's own version.

#include "Statistic/Evaluation.h"
#include "Storage/LoadedImage.h"
#include "TherapyConfiguration/ZelvoTherapyConfiguration.h"
#include "Utilities/ChunkedText.h"
#include "Utilities/Version.h"
#include "WystTypes.h"
#include "WystVersion.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class RenderedAnswer;

// Per-handle state behind a DllHandle. Members are built in declaration
// order and destroyed in reverse; subsystems that are not part of the
// library yet add their members here when they arrive.
struct DllHandleImpl {
    // Every config_ export works on it; a new handle starts with product type 2.
    zelvo::config::TherapyConfiguration configuration{zelvo::config::TherapyConfigurationContext{2}};
    // What the last load that succeeded read, and what the exports read from
    // it later; the image without database until then. Only loadDb replaces it.
    std::shared_ptr<Storage::LoadedImage> image = std::make_shared<Storage::LoadedImage>();
    // Loads that succeeded: an answer rendered from one image never answers
    // for the next, also when a log callback loads during a call.
    std::uint64_t loads = 0;
    std::map<std::string, std::string> options;
    // The last list answer rendered and not yet copied out: the fill after a
    // size probe copies it instead of rendering again. loadDb and set_option
    // drop it.
    std::shared_ptr<RenderedAnswer> renderedAnswer;
    // The memory of the answers copied out, written again by the next one:
    // a long list costs no fresh pages on every call.
    utils::ChunkedText answerText;
    // The evaluations of the last statistic_selectPeriod, of the selected
    // period and of the whole recording. Empty until the first selection;
    // loadDb leaves them.
    statistic::Selection selection;
};

static_assert(WYST_VERSION_MAJOR <= 0xff && WYST_VERSION_MINOR <= 0xff && WYST_VERSION_PATCH <= 0xffff,
              "the version fits the 8/8/16 bits of Version");
inline constexpr Version libraryVersion{WYST_VERSION_MAJOR, WYST_VERSION_MINOR, WYST_VERSION_PATCH};

inline DllHandleImpl* toImpl(DllHandle handle)
{
    return static_cast<DllHandleImpl*>(handle);
}
