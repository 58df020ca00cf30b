#pragma once

// History functions of the exported layer that other exports use.

#include "ExportFrame.h"
#include "Time/Clocks.h"
#include "WystTypes.h"

struct DllHandleImpl;

namespace Storage {
class LoadedImage;
namespace Incident {
class IncidentProvider;
}
} // namespace Storage

// The incident provider of a loaded image, made by its first call; null
// (after a DEBUG line) without an image or a database.
Storage::Incident::IncidentProvider* initIncidentProvider(Storage::LoadedImage* image);

// The configuration in force at tick (a negative tick asks for the latest
// state), built for productType, as the JSON answer of the export of row,
// which logs under its own signature: the line of arguments, "Invalid input"
// for a null handle or buffer or a size of 0, "IncidentProvider not
// initialized" for a handle without database (each answering 0). `image` is
// the one the export holds for the call. Exceptions pass to the export's
// guard.
size_t configurationAt(const wyst::ExportRow& row, DllHandle handle, Storage::LoadedImage* image, const TickCount& tick,
                       DeviceProductType productType, char* buffer, size_t size);
