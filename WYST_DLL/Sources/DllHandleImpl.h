#pragma once

// The state behind a DllHandle and the library's own version.

#include "Sql/DatabaseConnection.h"
#include "Statistic/DateTime.h"
#include "Statistic/Filter.h"
#include "Statistic/Record.h"
#include "TherapyConfiguration/ZelvoTherapyConfiguration.h"
#include "Utilities/Version.h"
#include "WystTypes.h"

#include <map>
#include <memory>
#include <string>

// Per-handle state behind a DllHandle. Members are built in declaration
// order and destroyed in reverse; subsystems that are not part of the
// library yet add their members here when they arrive.
struct DllHandleImpl {
    // Every config_ export works on it; a new handle starts with product type 2.
    zelvo::config::TherapyConfiguration configuration{zelvo::config::TherapyConfigurationContext{2}};
    // Empty until loadDb opens an image; replaced only by a load that succeeds.
    std::shared_ptr<sql::DatabaseConnection> connection;
    std::map<std::string, std::string> options;
    // Every stored scope with its record, and the period they span; loadDb
    // replaces both together with the connection.
    statistic::Records recordings;
    statistic::Period<statistic::DateTime> recordingPeriod =
        statistic::period(recordings, statistic::Filter<statistic::Scope>{});
};

inline constexpr Version libraryVersion{1, 0, 1};

inline DllHandleImpl* toImpl(DllHandle handle)
{
    return static_cast<DllHandleImpl*>(handle);
}
