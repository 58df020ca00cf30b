#pragma once

// The state behind a DllHandle and the library's own version.

#include "Statistic/Evaluation.h"
#include "Storage/LoadedImage.h"
#include "TherapyConfiguration/ZelvoTherapyConfiguration.h"
#include "Utilities/ChunkedText.h"
#include "Utilities/Version.h"
#include "WystTypes.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

class RenderedAnswer;

namespace wyst {
class CallFrame;
}

// Per-handle state behind a DllHandle. An export reaches it only through the
// call frame it runs in (ExportFrame.h), which holds what the call reads for
// the whole call.
class DllHandleImpl {
public:
    DllHandleImpl() = default;
    DllHandleImpl(const DllHandleImpl&) = delete;
    DllHandleImpl& operator=(const DllHandleImpl&) = delete;

private:
    friend class wyst::CallFrame;

    // Every config_ export works on it; a new handle starts with product type 2.
    zelvo::config::TherapyConfiguration configuration_{zelvo::config::TherapyConfigurationContext{2}};
    // What the last load that succeeded read, and what the exports read from
    // it later; the image without database until then. Only loadDb replaces it.
    std::shared_ptr<Storage::LoadedImage> image_ = std::make_shared<Storage::LoadedImage>();
    // Loads that succeeded: the number of image_'s load names it in the keys
    // of its answers, so that an answer of one image never answers for the next.
    std::uint64_t loads_ = 0;
    std::map<std::string, std::string> options_;
    // The last list answer rendered and not yet copied out: the fill after a
    // size probe copies it instead of rendering again. loadDb and set_option
    // drop it.
    std::shared_ptr<RenderedAnswer> renderedAnswer_;
    // The memory of the answers copied out, written again by the next one:
    // a long list costs no fresh pages on every call.
    utils::ChunkedText answerText_;
    // The evaluations of the last statistic_selectPeriod, of the selected
    // period and of the whole recording. Empty until the first selection;
    // loadDb leaves them.
    std::shared_ptr<const statistic::Selection> selection_ = std::make_shared<const statistic::Selection>();
    // Whether a call runs on the handle and whether freeHandle asked for it
    // during one (the CallFrame's bits): atomic, so that a call from another
    // thread is refused rather than racing.
    std::atomic<unsigned> calls_{0};
};

static_assert(WYST_VERSION_MAJOR <= 0xff && WYST_VERSION_MINOR <= 0xff && WYST_VERSION_PATCH <= 0xffff,
              "the version fits the 8/8/16 bits of Version");
inline constexpr Version libraryVersion{WYST_VERSION_MAJOR, WYST_VERSION_MINOR, WYST_VERSION_PATCH};
