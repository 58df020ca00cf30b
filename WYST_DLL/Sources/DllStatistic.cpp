// Exported statistic functions: the recording period, the selection of the
// evaluated period with its evaluations, the best window of compliant days,
// statistic values by id, usage days, therapy periods and the configuration
// at the end of the selection.
#include "CallerBuffer.h"
#include "DllHandleImpl.h"
#include "DllHistory.h"
#include "ExportFrame.h"
#include "RenderedAnswer.h"
#include "StatisticConversion.h"
#include "WystDll.h"

#include "Statistic/Catalogue.h"
#include "Statistic/Evaluation.h"
#include "Statistic/StatisticJson.h"
#include "Storage/ClockChanges.h"
#include "Storage/LoadedImage.h"
#include "Time/Checked.h"
#include "Utilities/JsonWriter.h"
#include "Utilities/Logger.h"

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

using Instant = statistic::DateTime;
using statistic::Period;

// Hosts know the log lines by these signatures. The names start the line of a
// caught exception.
constexpr auto recordingPeriodRow =
    WYST_EXPORT_ROW("statistic_recordingPeriod", "bool statistic_recordingPeriod(DllHandle, DateTime*, DateTime*)",
                    nullptr, "unknown exception");
// The null invalid-input text means a null handle or a null begin or end pointer ends this export
// with its neutral result and no log line.
constexpr auto selectPeriodRow =
    WYST_EXPORT_ROW("statistic_selectPeriod",
                    "void statistic_selectPeriod(DllHandle, const DateTime*, const DateTime*)", nullptr,
                    "unknown exception");
// Lines of a caught exception start with this descriptive name, not the function name. A refusal
// line still names the export by the word before '(' in the signature.
constexpr auto bestCompliancePeriodRow = WYST_EXPORT_ROW(
    "Best therapy compliance period",
    "size_t statistic_bestCompliancePeriod(DllHandle, size_t, ComplianceOption, uint32_t, DateTime*, DateTime*)",
    nullptr, "unknown exception");
// Unlike most rows here, this row has an invalid-input text, so a null handle, a null value
// pointer or an image without a database each write an "invalid input" ERROR line.
constexpr auto valueRow = WYST_EXPORT_ROW(
    "statistic_value",
    "bool statistic_value(DllHandle, Statistics, ProgramSelection, ComplianceOption, uint32_t, ValueVariant*)",
    "invalid input", "unknown exception");
constexpr auto usageDaysRow = WYST_EXPORT_ROW(
    "statistic_usageDays",
    "size_t statistic_usageDays(DllHandle, Statistics, ProgramSelection, ComplianceOption, uint32_t, char*, size_t)",
    "invalid input", "unknown exception");
constexpr auto therapyPeriodsRow =
    WYST_EXPORT_ROW("Therapy usage periods", "size_t statistic_therapyPeriods(DllHandle, char*, size_t)", nullptr,
                    "unknown exception");

// A null handle writes no line here. Buffer and size are tested later, by configurationAt under
// this same row.
constexpr auto configRow =
    WYST_EXPORT_ROW("statistic_config", "size_t statistic_config(DllHandle, DeviceProductType, char*, size_t)", nullptr,
                    "unknown exception");

// ---- Configuration at the end of the selection ----

rtc::Timestamp wallClockTime(const Instant& instant)
{
    // checkedCast yields an empty optional when the instant's timestamp cannot be held in
    // nanoseconds, so an out-of-range instant ends up at the throw instead of wrapping.
    if (const auto time = rtc::checkedCast<std::chrono::nanoseconds>(instant.timestamp())) {
        return *time;
    }
    // The message quotes the instant in seconds. The export's guard turns it into the row's ERROR
    // line and the neutral result.
    throw std::overflow_error("The instant " + std::to_string(instant.count()) + " s lies outside the device's time");
}

// Values the database holds beside the records, read from the loaded image
// when an id asks. A read that fails is logged once, by statistic_value's
// line, which quotes the cause: the lines the read wrote on its way (the
// database's own ERROR line) are dropped; those of a read that succeeds
// come after it, as they were.
class DatabaseTotals final : public statistic::StoredTotals {
public:
    // Holds only a reference, so it must not outlive the image; the call frame keeps the image
    // alive for the whole call.
    explicit DatabaseTotals(Storage::LoadedImage& image_) : image(image_) {}

    std::chrono::nanoseconds therapyTime() const override
    {
        // Reached only when a catalogue row's compute asks for the total, so ids that do not need
        // it never touch the database.
        return logging::heldUntilAnswered([this] { return image.therapyTime(); });
    }
    std::chrono::nanoseconds recorded() const override
    {
        return logging::heldUntilAnswered([this] { return image.recorded(); });
    }

private:
    Storage::LoadedImage& image;
};

} // namespace

extern "C" {

WYST_API bool WYST_CALL statistic_recordingPeriod(DllHandle handle, DateTime* begin, DateTime* end)
{
    return wyst::withHandle<bool>(recordingPeriodRow, handle, begin != nullptr && end != nullptr, false,
                                  [begin, end](wyst::CallFrame& frame) {
                                      const Period<Instant>& recording = frame.image().recordingPeriod();
                                      // An empty recording (equal bounds) answers false and leaves
                                      // both outputs as the host passed them.
                                      if (recording.first == recording.second) {
                                          return false;
                                      }
                                      *begin = to_api(recording.first);
                                      *end = to_api(recording.second);
                                      return true;
                                  });
}

WYST_API void WYST_CALL statistic_selectPeriod(DllHandle handle, const DateTime* begin, const DateTime* end)
{
    wyst::withHandle(selectPeriodRow, handle, begin != nullptr && end != nullptr, [begin, end](wyst::CallFrame& frame) {
        // Both pointers are dereferenced only here, after withHandle has refused null ones.
        statistic::Selection selection = frame.image().select(from_api(*begin), from_api(*end));
        // The selection is installed even when the recording cannot be evaluated; the ERROR line
        // is the only sign of it.
        if (!selection.recordingEvaluated()) {
            WYST_LOG_EXPORT("ERROR", selectPeriodRow)
                << "The recording cannot be evaluated: " << selection.recordingError();
        }
        // Takes effect for later calls only; frame.selection() in this call still returns the
        // selection held when the call began.
        frame.select(std::move(selection));
    });
}

WYST_API size_t WYST_CALL statistic_bestCompliancePeriod(DllHandle handle, size_t days, ComplianceOption option,
                                                         uint32_t minutes, DateTime* begin, DateTime* end)
{
    return wyst::withHandle<size_t>(
        bestCompliancePeriodRow, handle, begin != nullptr && end != nullptr, 0, [&](wyst::CallFrame& frame) -> size_t {
            WYST_LOG_EXPORT("TRACE", bestCompliancePeriodRow) << "Find best therapy compliance period";
            // Only where size_t is wider than 32 bits can days exceed the uint32_t argument of
            // bestOfDays. There, for example, 4294967296 would truncate to 0, so it throws
            // instead.
            if constexpr (sizeof(size_t) > sizeof(std::uint32_t)) {
                if (days > std::numeric_limits<std::uint32_t>::max()) {
                    throw std::out_of_range("Window of " + std::to_string(days) +
                                            " days is longer than 4294967295 days");
                }
            }
            // The window comes from the whole selected period ("all"), with the minutes threshold
            // taken as a std::chrono::minutes duration.
            const auto [window, count] = frame.selection().selected().all().bestOfDays(
                static_cast<std::uint32_t>(days), from_api(option), std::chrono::minutes(minutes));
            *begin = to_api(window.second);
            *end = to_api(window.first);
            return count;
        });
}

WYST_API bool WYST_CALL statistic_value(DllHandle handle, Statistics id, ProgramSelection program,
                                        ComplianceOption option, uint32_t threshold, ValueVariant* value)
{
    return wyst::withHandle<bool>(valueRow, handle, value != nullptr, false, [&](wyst::CallFrame& frame) {
        // An image without a database is treated as invalid input, logged under this row, and
        // never reaches the catalogue.
        if (!frame.image().hasDatabase()) {
            wyst::logInvalidInput(valueRow);
            return false;
        }
        // Hosts read dozens of ids per selection: no line is built unheard.
        if (global_log_callback != nullptr) {
            WYST_LOG_EXPORT("TRACE", valueRow) << "Calculate statistic ID " << id << " for program " << program
                                               << " with threshold " << threshold;
        }
        try {
            // Built per call on the frame's image; it reads database totals lazily through
            // heldUntilAnswered.
            const DatabaseTotals totals(frame.image());
            const statistic::ValueInputs inputs(frame.selection(), program, from_api(option), threshold, totals);
            const statistic::CatalogueRow* row = statistic::findValue(id);
            // An unknown id answers false with no log line.
            if (row == nullptr) {
                return false;
            }
            // Type and unit are written before computing, so a failed or empty result still leaves
            // them set while the value field stays untouched.
            value->type = static_cast<std::int32_t>(row->type);
            value->unit = static_cast<Unit>(row->unit);
            const statistic::Answer result = row->compute(inputs);
            // A failed answer carries its cause in missing(). It is logged only when a callback
            // listens, and the call answers false.
            if (!result.ok()) {
                if (global_log_callback != nullptr) {
                    WYST_LOG_EXPORT("ERROR", valueRow)
                        << "Statistic for ID " << id << " threw exception: " << result.missing();
                }
                return false;
            }
            // A successful answer may still hold no value: nothing is written then and the call
            // returns false.
            if (*result) {
                if (row->type == statistic::ValueType::real) {
                    value->doubleValue = **result;
                } else {
                    // Non-real types are narrowed to uint32_t with static_cast; any fractional
                    // part is dropped.
                    value->uintValue = static_cast<std::uint32_t>(**result);
                }
            }
            // True only when a value was written above.
            return result->has_value();
        } catch (const std::exception& error) {
            WYST_LOG_EXPORT("ERROR", valueRow) << "Statistic for ID " << id << " threw exception: " << error.what();
        }
        return false;
    });
}

// The compliance option is accepted for the interface but unnamed, so it does not affect the
// result.
WYST_API size_t WYST_CALL statistic_usageDays(DllHandle handle, Statistics id, ProgramSelection program,
                                              ComplianceOption, uint32_t threshold, char* buffer, size_t size)
{
    return wyst::withHandle<size_t>(
        usageDaysRow, handle, buffer != nullptr && size != 0, 0, [&](wyst::CallFrame& frame) -> size_t {
            WYST_LOG_EXPORT("TRACE", usageDaysRow) << "Calculating statistic days using ID " << id << " for program "
                                                   << program << " with threshold " << threshold;
            try {
                // The program view is looked up before the id test, so an invalid program throws
                // into the catch below even for an unsupported id.
                const statistic::ProgramView& selected = frame.selection().selected().programSelection(program);
                // Only id 510 is served; any other id writes an ERROR line and answers 0.
                if (id != 510) {
                    WYST_LOG_EXPORT("ERROR", usageDaysRow) << "Unsupported ID " << id;
                    return 0;
                }
                // The threshold is taken as minutes when choosing the days to list.
                const statistic::DateTimesJson days(statistic::daysWithSpO2(selected, std::chrono::minutes(threshold)));
                const auto write = [&days](utils::JsonWriter& writer) { days.write(writer); };
                // Passing an empty key renders the answer anew on every call, so a size probe and
                // its fill each compute and log the same way. The result is copyTo's count.
                return render_answer({}, frame.jsonIndent(), write).copyTo(buffer, size);
            } catch (const std::exception& error) {
                WYST_LOG_EXPORT("ERROR", usageDaysRow)
                    << "Used statistic days for ID " << id << " threw exception: " << error.what();
            }
            return 0;
        });
}

WYST_API size_t WYST_CALL statistic_therapyPeriods(DllHandle handle, char* buffer, size_t size)
{
    return wyst::withHandle<size_t>(
        therapyPeriodsRow, handle, buffer != nullptr && size != 0, 0, [&](wyst::CallFrame& frame) {
            WYST_LOG_EXPORT("TRACE", therapyPeriodsRow) << "List therapy usage periods";
            // Periods come from the recording, not the selected period, so selectPeriod does not
            // narrow this list.
            const statistic::TherapyPeriodsJson periods(statistic::therapyPeriods(frame.selection().recording()));
            const auto write = [&periods](utils::JsonWriter& writer) { periods.write(writer); };
            return render_answer({}, frame.jsonIndent(), write).copyTo(buffer, size);
        });
}

WYST_API size_t WYST_CALL statistic_config(DllHandle handle, DeviceProductType productType, char* buffer, size_t size)
{
    // Arguments are passed as valid here. configurationAt itself answers 0 with "Invalid input"
    // for a null buffer or a size of 0, and with its own line when there is no database.
    return wyst::withHandle<size_t>(configRow, handle, true, 0,
                                    [&](wyst::CallFrame& frame) -> size_t {
        const Storage::ClockChanges* clock = nullptr;
        if (frame.image().hasDatabase()) {
            clock = &frame.image().clockChanges();
        }
        // A selection beyond device time fails also without a database.
        const Period<Instant>& selected = frame.selection().selected().period();
        // Both bounds are converted before the database check, so a selection outside device time
        // throws even when clock is null.
        const rtc::Timestamp first = wallClockTime(selected.first);
        const rtc::Timestamp second = wallClockTime(selected.second);
        // Without a database, or when the clock changes give no tick before the end of the
        // selection, tick is empty.
        const std::optional<TickCount> tick = clock ? clock->tickBeforeEnd(first, second) : std::nullopt;
        if (!tick) {
            // An empty tick answers 0 without any log line.
            return 0;
        }
        // configRow is forwarded, so configurationAt logs under statistic_config's signature.
        return configurationAt(configRow, &frame, *tick, productType, buffer, size);
    });
}

} // extern "C"
