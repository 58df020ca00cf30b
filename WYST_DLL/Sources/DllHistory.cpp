// Exported history functions: alarms, events and parameter changes of a
// time window, dates as device time points, and the configuration in force
// at a device time point.
#include "DllHistory.h"

#include "CallerBuffer.h"
#include "DllHandleImpl.h"
#include "ExportFrame.h"
#include "HostDateTime.h"
#include "RenderedAnswer.h"
#include "StoredParameterValues.h"
#include "WystDll.h"

#include "Alarm/Catalogue.h"
#include "Storage/ClockChanges.h"
#include "Storage/Incident/HistoryJson.h"
#include "Storage/Incident/IncidentProvider.h"
#include "Storage/LoadedImage.h"
#include "TherapyConfiguration/TherapyConfigurationDocument.h"
#include "TherapyConfiguration/TherapyParameterList.h"
#include "TherapyConfiguration/ZelvoTherapyConfiguration.h"
#include "Time/Calendar.h"
#include "Time/Checked.h"
#include "Utilities/Hash.h"
#include "Utilities/Logger.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <exception>
#include <ios>
#include <optional>
#include <string>
#include <vector>

namespace {

using Storage::Incident::IncidentProvider;
using Storage::Incident::ParameterKey;

// Hosts match log lines by these signatures, so they are fixed texts.
const wyst::ExportRow configRow =
    WYST_EXPORT_ROW("history_config", "size_t history_config(DllHandle, int64_t, DeviceProductType, char*, size_t)",
                    nullptr, "unknown exception");
// Both rows pass nullptr as their invalid-input text: these exports write their own "Invalid
// input" line at a level of their choosing.
const wyst::ExportRow dateToTimepointsRow = WYST_EXPORT_ROW(
    "history_dateToTimepoints", "size_t history_dateToTimepoints(DllHandle, const DateTime*, char*, size_t)", nullptr,
    "unknown exception");

// The names under which the device stores parameter changes: the parameter
// ids with an upper-case first letter, in ascending order of the ids.
#define WYST_STORED_NAME(id, Name, Type) #Name,
// The same macro is used for device and program rows, so the array holds every stored name. Its 79
// entries match the 19 device and 60 program fields asserted further down.
constexpr std::array storedParameterNames{ZELVO_THERAPY_PARAMETERS(WYST_STORED_NAME, WYST_STORED_NAME)};
#undef WYST_STORED_NAME
static_assert(storedParameterNames.size() == 79);

// The stored id is the 32-bit FNV-1a hash of the name's bytes. Callers pass sizeof minus 1, so the
// terminator is never hashed.
constexpr std::uint32_t storedId(const char* name, std::size_t length)
{
    return utils::fnv1a_32(name, static_cast<unsigned>(length));
}

// This id is the hash of the stored name "ActiveProgram"; historySetup hands it over together with
// registerCatalogue.
constexpr std::uint32_t activeProgramId = storedId("ActiveProgram", sizeof("ActiveProgram") - 1);

// Every alarm and event specification is registered, then each stored parameter name in the
// array's order. The provider receives the raw pointers the catalogue entries hold.
void registerCatalogue(IncidentProvider& provider)
{
    for (const auto& entry : zelvo::alarmsystem::alarm::specification) {
        provider.registerAlarm(entry.second.get());
    }
    for (const auto& entry : zelvo::eventsystem::event::specification) {
        provider.registerEvent(entry.second.get());
    }
    for (const char* name : storedParameterNames) {
        provider.registerParameter(Storage::Incident::ParameterProperties{name});
    }
}

// --- history lists ---------------------------------------------------------

// Where a list export writes its line of arguments: hosts read the lines in
// the order each export has always written them.
enum class EntryLine { beforeArgumentTest, afterArgumentTest };

// What differs between the three list exports.
struct HistoryList {
    // The row of the export, used for its log lines and as the name part of the answer key.
    wyst::ExportRow row;
    // Writes the answer for a window.
    void (Storage::LoadedImage::*write)(const Storage::Incident::TickWindow&, utils::JsonWriter&);
    // Only history_alarms tests its arguments before writing the argument line, so for that export
    // a refused call writes just "Invalid input".
    EntryLine entryLine;
};

const HistoryList alarmsList{
    WYST_EXPORT_ROW("history_alarms", "size_t history_alarms(DllHandle, int64_t, int64_t, char*, size_t)", nullptr,
                    "unknown exception"),
    &Storage::LoadedImage::writeAlarms, EntryLine::afterArgumentTest};
const HistoryList eventsList{
    WYST_EXPORT_ROW("history_events", "size_t history_events(DllHandle, int64_t, int64_t, char*, size_t)", nullptr,
                    "unknown exception"),
    &Storage::LoadedImage::writeEvents, EntryLine::beforeArgumentTest};
const HistoryList parametersList{
    WYST_EXPORT_ROW("history_parameters", "size_t history_parameters(DllHandle, int64_t, int64_t, char*, size_t)",
                    nullptr, "unknown exception"),
    &Storage::LoadedImage::writeParameters, EntryLine::beforeArgumentTest};

// The incidents of one kind whose tick lies in [from, from + duration], both
// ends included; the window ends at the largest tick where the sum would
// leave the range.
size_t historyList(const HistoryList& list, DllHandle handle, std::int64_t from, std::int64_t duration, char* buffer,
                   size_t size) noexcept
{
    const wyst::ExportRow& row = list.row;
    // withAnyHandle calls the lambda even when no frame is available, passing null. That is why
    // the frame is tested together with the other arguments instead of being refused earlier.
    return wyst::withAnyHandle<size_t>(row, handle, 0, [&](wyst::CallFrame* frame) -> size_t {
        const auto logEntry = [&] {
            WYST_LOG_EXPORT("DEBUG", row) << "(" << from << ", " << duration << ", " << size << ")";
        };
        if (list.entryLine == EntryLine::beforeArgumentTest) {
            logEntry();
        }
        // A duration of 0 is refused rather than asking for the single tick at from; a negative
        // from is refused as well.
        if (frame == nullptr || from < 0 || duration <= 0 || buffer == nullptr || size == 0) {
            WYST_LOG_EXPORT("DEBUG", row) << "Invalid input";
            return 0;
        }
        if (list.entryLine == EntryLine::afterArgumentTest) {
            logEntry();
        }
        // The image is the one the frame holds for the whole call. Without a database, hasHistory
        // logs its own line and 0 is answered.
        Storage::LoadedImage& image = frame->image();
        if (!hasHistory(image)) {
            WYST_LOG_EXPORT("DEBUG", row) << "IncidentProvider not initialized";
            return 0;
        }
        const int indent = frame->jsonIndent();
        const TickCount first{std::chrono::nanoseconds(from)};
        // from and duration are nanoseconds of device ticks. For example, from 9223372036854775800
        // with duration 100 saturates the last tick at the maximum instead of wrapping negative.
        // Any other duration that saturates there gets the same key as well.
        const Storage::Incident::TickWindow window{first, rtc::saturatedAdd(first, std::chrono::nanoseconds(duration))};
        // The same export, window and indent on the same image give the same
        // answer.
        return frame->answerOnce(
            row.name, std::to_string(from) + ' ' + std::to_string(window.last.time_since_epoch().count()), indent,
            [&](utils::JsonWriter& writer) { (image.*list.write)(window, writer); }, buffer, size);
    });
}

// --- configuration at a time point -----------------------------------------

using Storage::Incident::ParameterValue;
using zelvo::config::DeviceParameterValues;
using zelvo::config::ProgramParameterValues;

// id is the stored id of the parameter's stored name; apply writes one stored value into the
// matching member of the device values.
struct DeviceField {
    std::uint32_t id;
    void (*apply)(DeviceParameterValues&, const ParameterValue&);
};

struct ProgramField {
    std::uint32_t id;
    void (*apply)(ProgramParameterValues&, const ParameterValue&);
};

// The member named by key gets the stored value through set_value_from_db, which is also given the
// key's text.
#define WYST_DEVICE_FIELD(key, Name, Type)                                                                    \
    DeviceField{storedId(#Name, sizeof(#Name) - 1),                                                           \
                [](DeviceParameterValues& values, const ParameterValue& value) {                        \
                    set_value_from_db(values.key, value, #key);                                               \
                }},
#define WYST_PROGRAM_FIELD(key, Name, Type)                                                                   \
    ProgramField{storedId(#Name, sizeof(#Name) - 1),                                                          \
                 [](ProgramParameterValues& values, const ParameterValue& value) {                      \
                     set_value_from_db(values.key, value, #key);                                              \
                 }},
// Each array keeps only its own kind of row: the device rows here, the program rows in
// programFields.
const std::array deviceFields{ZELVO_THERAPY_PARAMETERS(WYST_DEVICE_FIELD, ZELVO_PARAMETER_IGNORE)};
const std::array programFields{ZELVO_THERAPY_PARAMETERS(ZELVO_PARAMETER_IGNORE, WYST_PROGRAM_FIELD)};
#undef WYST_DEVICE_FIELD
#undef WYST_PROGRAM_FIELD
static_assert(std::tuple_size_v<decltype(deviceFields)> == 19);
static_assert(std::tuple_size_v<decltype(programFields)> == 60);

// Device keys first, then each program key for programs 1 to 4.
std::vector<ParameterKey> configurationKeys()
{
    // Both field arrays are walked in declaration order, and storedConfiguration reads the values
    // back in this same order. Any change to the nesting must be made in both functions together.
    std::vector<ParameterKey> keys;
    keys.reserve(deviceFields.size() + programFields.size() * zelvo::config::programCount);
    for (const DeviceField& field : deviceFields) {
        keys.emplace_back(field.id, std::nullopt);
    }
    for (const ProgramField& field : programFields) {
        // Programs are numbered from 1, and device keys carry no program number. If programCount
        // is 4, the list holds 19 + 60 × 4 = 259 keys.
        for (std::uint32_t program = 1; program <= zelvo::config::programCount; ++program) {
            keys.emplace_back(field.id, program);
        }
    }
    return keys;
}

zelvo::config::TherapyConfigurationValues storedConfiguration(Storage::LoadedImage& image, const TickCount& at,
                                                              DeviceProductType productType)
{
    // The key list is built on the first call and kept for every later one; a function-local
    // static is initialised only once, even when called from several threads.
    static const std::vector<ParameterKey> keys = configurationKeys();
    // The values are consumed one per key, in the key order of configurationKeys: device fields
    // first, then each program field for every program in turn. The loops below follow exactly
    // that nesting.
    const std::vector<ParameterValue> values = image.parameterValues(keys, at);
    zelvo::config::TherapyConfigurationValues snapshot{};
    // The product type comes from the caller, not from the handle's own configuration.
    snapshot.deviceProductType = productType;
    auto value = values.begin();
    for (const DeviceField& field : deviceFields) {
        field.apply(snapshot.device, *value++);
    }
    for (const ProgramField& field : programFields) {
        for (ProgramParameterValues& program : snapshot.programs) {
            field.apply(program, *value++);
        }
    }
    return snapshot;
}

} // namespace

// A single static setup is built on the first call and returned by reference. It pairs
// activeProgramId with registerCatalogue for LoadedImage.
const Storage::LoadedImage::HistorySetup& historySetup()
{
    static const Storage::LoadedImage::HistorySetup setup{activeProgramId, registerCatalogue};
    return setup;
}

// The "Invalid handle" text is written at DEBUG whenever the image has no database; callers add
// their own line as well.
bool hasHistory(const Storage::LoadedImage& image)
{
    if (!image.hasDatabase()) {
        LOG_DEBUG << "Invalid handle";
        return false;
    }
    return true;
}

size_t configurationAt(const wyst::ExportRow& row, wyst::CallFrame* frame, const TickCount& tick,
                       DeviceProductType productType, char* buffer, size_t size)
{
    // The product type is an unsigned code: 4000000000 reads as such.
    WYST_LOG_EXPORT("DEBUG", row) << "(" << tick.time_since_epoch().count() << ", " << productType << ", " << size
                                  << ")";
    // A null frame, a null buffer or a zero size answers 0 before the image is touched.
    if (frame == nullptr || buffer == nullptr || size == 0) {
        WYST_LOG_EXPORT("DEBUG", row) << "Invalid input";
        return 0;
    }
    if (!hasHistory(frame->image())) {
        WYST_LOG_EXPORT("DEBUG", row) << "IncidentProvider not initialized";
        return 0;
    }
    // A negative tick asks for the latest state.
    const TickCount at = tick >= TickCount() ? tick : TickCount::max();
    // A negative tick was replaced by TickCount::max just above, so tick -1 reads the latest
    // stored value of every key.
    const auto snapshot = storedConfiguration(frame->image(), at, productType);
    // The configuration is built apart from the handle with the default product type, and the
    // snapshot's own product type then replaces it, so the handle's configuration is never
    // changed. The document is taken from the values the configuration holds after
    // setTherapyConfigurationValues.
    zelvo::config::TherapyConfiguration configuration(
        zelvo::config::TherapyConfigurationContext{zelvo::config::defaultDeviceProductType});
    configuration.setTherapyConfigurationValues(snapshot);
    const zelvo::config::TherapyConfigurationDocument document(configuration.therapyConfigurationValues());
    const auto write = [&document](utils::JsonWriter& writer) { document.write(writer); };
    // The answer is rendered on every call; unlike the history lists, it does not go through
    // answerOnce.
    return render_answer({}, frame->jsonIndent(), write).copyTo(buffer, size);
}

extern "C" {

WYST_API size_t WYST_CALL history_alarms(DllHandle handle, int64_t from, int64_t duration, char* buffer, size_t size)
{
    // The alarms list tests its arguments before logging them; events and parameters log first.
    return historyList(alarmsList, handle, from, duration, buffer, size);
}

WYST_API size_t WYST_CALL history_events(DllHandle handle, int64_t from, int64_t duration, char* buffer, size_t size)
{
    return historyList(eventsList, handle, from, duration, buffer, size);
}

WYST_API size_t WYST_CALL history_parameters(DllHandle handle, int64_t from, int64_t duration, char* buffer, size_t size)
{
    return historyList(parametersList, handle, from, duration, buffer, size);
}

WYST_API size_t WYST_CALL history_config(DllHandle handle, int64_t tick, DeviceProductType productType, char* buffer, size_t size)
{
    // The tick is taken as nanoseconds without any test; a negative value reaches configurationAt,
    // which reads it as the latest state.
    return wyst::withAnyHandle<size_t>(configRow, handle, 0, [&](wyst::CallFrame* frame) {
        return configurationAt(configRow, frame, TickCount(std::chrono::nanoseconds(tick)), productType, buffer, size);
    });
}

WYST_API size_t WYST_CALL history_dateToTimepoints(DllHandle handle, const DateTime* dateTime, char* buffer, size_t size)
{
    return wyst::withAnyHandle<size_t>(dateToTimepointsRow, handle, 0, [&](wyst::CallFrame* frame) -> size_t {
        if (dateTime != nullptr) {
            // The trace line dereferences dateTime, so it is written only for a non-null pointer.
            // std::dec is restored after each pointer so that the following numbers print in
            // decimal.
            WYST_LOG_EXPORT("TRACE", dateToTimepointsRow)
                << "handle = 0x" << std::hex << reinterpret_cast<std::uintptr_t>(handle) << std::dec
                << ", dateTime = DateTime{" << dateTime->year << "," << dateTime->month << "," << dateTime->day << " "
                << dateTime->hour << ":" << dateTime->minute << ":" << dateTime->second << "}, buffer = 0x" << std::hex
                << reinterpret_cast<std::uintptr_t>(buffer) << std::dec << " , size = " << size;
        }
        // Unlike the lists, a missing database is refused here under the same WARN "Invalid input"
        // line as bad arguments; hasHistory is not called.
        if (frame == nullptr || dateTime == nullptr || buffer == nullptr || size == 0 ||
            !frame->image().hasDatabase()) {
            WYST_LOG_EXPORT("WARN", dateToTimepointsRow) << "Invalid input";
            return 0;
        }
        // A date outside the 64-bit range of device time was never shown.
        const std::optional<rtc::Timestamp> time = rtc::toTimestamp(calendarTimeOf(*dateTime));
        const Storage::ClockChanges& clock = frame->image().clockChanges();
        // One calendar time can map to several ticks, so the answer is an array. When the date
        // cannot be converted, the ticks stay empty and the answer is an empty JSON array, which
        // is still copied out.
        const std::vector<TickCount> ticks = time ? clock.ticksAt(*time) : std::vector<TickCount>();
        const RenderedAnswer answer = render_answer({}, frame->jsonIndent(), [&ticks](utils::JsonWriter& writer) {
            writer.beginArray();
            for (const TickCount& tick : ticks) {
                writer.value(tick.time_since_epoch().count());
            }
            writer.endArray();
        });
        // The rendered answer is copied to the caller's buffer; the export answers whatever copyTo
        // returns.
        return answer.copyTo(buffer, size);
    });
}

} // extern "C"
