#pragma once

// History functions of the exported layer that other exports use.

#include "ExportFrame.h"
#include "Time/Clocks.h"
#include "WystTypes.h"

struct DllHandleImpl;

namespace Storage::Incident {
class IncidentProvider;
}

// The incident provider of the handle's loaded image, made by the first call
// after each load; null (after a DEBUG line) for a null handle or a handle
// without database.
Storage::Incident::IncidentProvider* initIncidentProvider(DllHandleImpl* handle);

// The configuration in force at tick (a negative tick asks for the latest
// state), built for productType, as the JSON answer of the export of row,
// which logs under its own signature: the line of arguments, "Invalid input"
// for a null handle or buffer or a size of 0, "IncidentProvider not
// initialized" for a handle without database (each answering 0). Exceptions
// pass to the export's guard.
size_t configurationAt(const wyst::ExportRow& row, DllHandle handle, const TickCount& tick,
                       DeviceProductType productType, char* buffer, size_t size);
