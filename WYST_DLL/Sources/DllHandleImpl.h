#pragma once

// The state behind a DllHandle and the library's own version.

#include "Sql/DatabaseConnection.h"
#include "Statistic/DateTime.h"
#include "Statistic/Evaluation.h"
#include "Statistic/Recording.h"
#include "TherapyConfiguration/ZelvoTherapyConfiguration.h"
#include "Utilities/Version.h"
#include "WystTypes.h"
#include "WystVersion.h"

#include <map>
#include <memory>
#include <string>

namespace Storage::Incident {
class IncidentProvider;
}
class RenderedAnswer;

// Per-handle state behind a DllHandle. Members are built in declaration
// order and destroyed in reverse; subsystems that are not part of the
// library yet add their members here when they arrive.
struct DllHandleImpl {
    // Every config_ export works on it; a new handle starts with product type 2.
    zelvo::config::TherapyConfiguration configuration{zelvo::config::TherapyConfigurationContext{2}};
    // Empty until loadDb opens an image; replaced only by a load that succeeds.
    std::shared_ptr<sql::DatabaseConnection> connection;
    // Made by the first history call on each connection, then reused.
    std::shared_ptr<Storage::Incident::IncidentProvider> incidentProvider;
    std::map<std::string, std::string> options;
    // The last list answer rendered and not yet copied out: the fill after a
    // size probe copies it instead of rendering again. loadDb and set_option
    // drop it.
    std::shared_ptr<RenderedAnswer> renderedAnswer;
    // Every stored scope with its record, and the period they span; loadDb
    // replaces both together with the connection.
    statistic::Recording recording;
    statistic::Period<statistic::DateTime> recordingPeriod = recording.period();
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
