#pragma once

// History functions of the exported layer that other exports use.

#include "ExportFrame.h"
#include "Storage/LoadedImage.h"
#include "Time/Clocks.h"
#include "WystTypes.h"

// How every loaded image reads its history: the catalogue, the stored
// parameter names and the active program's id.
const Storage::LoadedImage::HistorySetup& historySetup();

// Whether the image has a history to read; false (after a DEBUG line)
// without a database.
bool hasHistory(const Storage::LoadedImage& image);

// The configuration in force at tick (a negative tick asks for the latest
// state), built for productType, as the JSON answer of the export of row,
// which logs under its own signature: the line of arguments, "Invalid input"
// for a null handle (frame) or buffer or a size of 0, "IncidentProvider not
// initialized" for a handle without database (each answering 0). It reads
// the image the call holds. Exceptions pass to the export's guard.
size_t configurationAt(const wyst::ExportRow& row, wyst::CallFrame* frame, const TickCount& tick,
                       DeviceProductType productType, char* buffer, size_t size);
