#pragma once

// The state behind a DllHandle and the library's own version.

#include "Sql/DatabaseConnection.h"
#include "Statistic/DateTime.h"
#include "Statistic/Filter.h"
#include "Statistic/Record.h"
#include "Statistic/Statistic.h"
#include "TherapyConfiguration/ZelvoTherapyConfiguration.h"
#include "Utilities/Version.h"
#include "WystTypes.h"
#include "WystVersion.h"

#include <array>
#include <map>
#include <memory>
#include <string>

namespace Storage::Incident {
class IncidentProvider;
}
class RenderedAnswer;

using StatisticViews = std::array<statistic::Statistic::View, 10>;

// Ten views of the period that hold no day yet.
inline StatisticViews emptyStatisticViews(const statistic::Period<statistic::DateTime>& period)
{
    const statistic::Statistic::View empty(period, {});
    return {empty, empty, empty, empty, empty, empty, empty, empty, empty, empty};
}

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
    statistic::Records recordings;
    statistic::Period<statistic::DateTime> recordingPeriod =
        statistic::period(recordings, statistic::Filter<statistic::Scope>{});
    // The evaluations of the last statistic_selectPeriod: 0 the whole
    // recording, 1 to 4 its programs; 5 the selected period, 6 to 9 its
    // programs. Empty until the first selection; loadDb leaves them.
    StatisticViews statisticViews = emptyStatisticViews(recordingPeriod);
};

static_assert(WYST_VERSION_MAJOR <= 0xff && WYST_VERSION_MINOR <= 0xff && WYST_VERSION_PATCH <= 0xffff,
              "the version fits the 8/8/16 bits of Version");
inline constexpr Version libraryVersion{WYST_VERSION_MAJOR, WYST_VERSION_MINOR, WYST_VERSION_PATCH};

inline DllHandleImpl* toImpl(DllHandle handle)
{
    return static_cast<DllHandleImpl*>(handle);
}
