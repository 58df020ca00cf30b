// Any bytes as the device database image, with a tail of parameters for the
// history and statistic calls. The handle first holds a valid image; a
// refused image leaves every answer as it was, an accepted one answers
// without harm and the same way twice. Every text answer is sized and
// fetched the same way and is one terminated JSON text.
#include "DeviceDatabase.h"
#include "FuzzSupport.h"
#include "ImageInput.h"

#include "ExportFrame.h"
#include "Storage/TimestampOffsetDao.h"

#include <date/date.h>
#include <nlohmann/json.hpp>

#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Every statistic value id the library knows, and two it does not.
constexpr Statistics statisticIds[] = {
    0,   100, 101, 106, 110, 114, 115, 204, 205, 215, 221, 222, 223, 224, 233, 234, 235, 236, 237, 238, 303, 304,
    327, 329, 330, 331, 342, 343, 344, 356, 357, 359, 360, 361, 362, 366, 367, 372, 373, 374, 375, 381, 382,
    383, 384, 385, 386, 387, 400, 401, 403, 405, 504, 506, 510, 511, 512, 513, 516, 604, 605, 606, 607, 703, 999};

// What a host can learn from a handle after a load.
struct Answers {
    // Which load answers.
    std::uint64_t load = 0;
    zelvo::config::TherapyConfigurationValues configuration;
    std::string clockChanges;
    // Every history and statistic answer, in the order asked.
    std::string reads;

    bool operator==(const Answers& other) const
    {
        return load == other.load && fuzz::sameValues(configuration, other.configuration) &&
               clockChanges == other.clockChanges && reads == other.reads;
    }
};

std::string describeClockChanges(Storage::LoadedImage& image)
{
    if (!image.hasDatabase()) {
        return "no database";
    }
    try {
        std::string text;
        for (const auto& change : image.clockChanges().changes()) {
            text += std::to_string(change.timestamp.time_since_epoch().count()) + ":" +
                    std::to_string(change.offset.count()) + ";";
        }
        return text;
    } catch (const std::exception& error) {
        return std::string("refused: ") + error.what();
    }
}

std::string checkedJson(const char* what, std::string text)
{
    fuzz::check(text.back() == '\0' && text.find('\0') == text.size() - 1, "an answer is not one terminated text",
                what);
    text.pop_back();
    fuzz::check(nlohmann::json::accept(text), "an answer is no JSON text", std::string(what) + ": " + text);
    return text;
}

std::string describe(const DateTime& d)
{
    char text[96];
    std::snprintf(text, sizeof text, "%d-%u-%u %u:%u:%u", static_cast<int>(d.year), static_cast<unsigned>(d.month),
                  static_cast<unsigned>(d.day), static_cast<unsigned>(d.hour), static_cast<unsigned>(d.minute),
                  static_cast<unsigned>(d.second));
    return text;
}

// A text answer: sized with a one-byte buffer, which stays untouched unless
// the answer is the empty text, then fetched; both calls agree, and the text
// is one terminated JSON text.
template <typename Call>
std::string fetch(const char* what, Call call)
{
    char probe[1] = {'x'};
    const size_t needed = call(probe, sizeof probe);
    fuzz::check(probe[0] == 'x' || needed <= 1, "a one-byte probe was written to", what);
    if (needed == 0) {
        return "-";
    }
    fuzz::check(needed <= fuzz::maxFetchedAnswer, "an answer is far larger than its image", what);
    std::string text(needed, '\0');
    const size_t again = call(text.data(), text.size());
    fuzz::check(again == needed, "two calls for one answer differ in size", what);
    return checkedJson(what, std::move(text));
}

// A configuration answer, whose building takes most of a run: one call
// into a buffer that holds any configuration.
template <typename Call>
std::string fetchConfiguration(const char* what, Call call)
{
    static std::string buffer(size_t{1} << 16, '\0');
    const size_t needed = call(buffer.data(), buffer.size());
    if (needed == 0) {
        return "-";
    }
    if (needed > buffer.size()) {
        return fetch(what, call);
    }
    return checkedJson(what, buffer.substr(0, needed));
}

// The date `days` after the date of `first`, at a time of day: 0 midnight,
// 1 noon, any other value modulo a day in seconds.
DateTime dateAt(const DateTime& first, int days, std::uint32_t timeChoice)
{
    const std::uint32_t secondsOfDay = timeChoice == 0 ? 0 : timeChoice == 1 ? 43200 : timeChoice % 86400;
    const date::year_month_day day{
        date::sys_days(date::year(first.year) / date::month(first.month) / date::day(first.day)) + date::days(days)};
    return {static_cast<int>(day.year()), static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()),
            secondsOfDay / 3600, secondsOfDay / 60 % 60, secondsOfDay % 60};
}

// The fuzzed selection: near the recording, or date fields from the input.
void selectPeriod(DllHandle handle, const fuzz::ImageParameters& p, const DateTime& first)
{
    DateTime begin{};
    DateTime end{};
    if (p.selectionMode % 2 == 0) {
        begin = dateAt(first, p.beginDays, p.beginTime);
        end = dateAt(first, p.endDays, p.endTime);
    } else {
        begin = {p.year, p.month[0] % 16u, p.day[0] % 40u, p.hour[0], p.minute[0], p.second[0]};
        end = {p.year + p.endYearDelta % 2, p.month[1] % 16u, p.day[1] % 40u, p.hour[1], p.minute[1], p.second[1]};
    }
    statistic_selectPeriod(handle, &begin, &end);
}

// Small values most of the time, the raw ones when the top bit is set.
std::uint32_t mostlySmall(std::uint32_t value, std::uint32_t bound)
{
    return (value & 0x80000000U) != 0 ? value : value % bound;
}

std::string readAll(DllHandle handle, const fuzz::ImageParameters& p)
{
    std::string text;
    DateTime first{2024, 1, 1, 12, 0, 0};
    DateTime last = first;
    const bool recorded = statistic_recordingPeriod(handle, &first, &last);
    text += "recording " + std::to_string(recorded) + " " + describe(first) + " " + describe(last) + "\n";

    // A known selection first, so that a refused fuzzed one leaves views that
    // do not depend on earlier inputs.
    statistic_selectPeriod(handle, &first, &first);
    selectPeriod(handle, p, first);

    const int64_t from = p.historyFrom;
    const int64_t duration = p.historyDuration;
    text += fetch("history_alarms", [&](char* b, size_t s) { return history_alarms(handle, from, duration, b, s); });
    text += fetch("history_events", [&](char* b, size_t s) { return history_events(handle, from, duration, b, s); });
    text += fetch("history_parameters",
                  [&](char* b, size_t s) { return history_parameters(handle, from, duration, b, s); });
    const DeviceProductType productType = mostlySmall(p.productType, 16);
    const int64_t tick = p.configTick;
    text += fetchConfiguration("history_config",
                               [&](char* b, size_t s) { return history_config(handle, tick, productType, b, s); });
    DateTime date{p.dateYear, p.dateFields[0], p.dateFields[1], p.dateFields[2], p.dateFields[3], p.dateFields[4]};
    if (p.dateMode % 2 == 0) {
        date = dateAt(first, static_cast<int8_t>(p.dateYear), p.dateFields[0]);
    }
    text += fetch("history_dateToTimepoints",
                  [&](char* b, size_t s) { return history_dateToTimepoints(handle, &date, b, s); });

    const ProgramSelection program = mostlySmall(p.program, 6);
    const ComplianceOption option = static_cast<int8_t>(p.option);
    const std::uint32_t threshold = mostlySmall(p.threshold, 1500);
    for (const Statistics id : statisticIds) {
        ValueVariant value{};
        value.type = -1;
        const bool answered = statistic_value(handle, id, program, option, threshold, &value);
        char line[160];
        std::snprintf(line, sizeof line, "%d %d %d %d %a %" PRIu32 "\n", static_cast<int>(id), answered,
                      static_cast<int>(value.type), static_cast<int>(value.unit), value.doubleValue, value.uintValue);
        text += line;
    }
    for (const Statistics id : {Statistics{510}, Statistics{100}}) {
        text += fetch("statistic_usageDays", [&](char* b, size_t s) {
            return statistic_usageDays(handle, id, program, option, threshold, b, s);
        });
    }
    text += fetch("statistic_therapyPeriods",
                  [&](char* b, size_t s) { return statistic_therapyPeriods(handle, b, s); });
    DateTime windowBegin{};
    DateTime windowEnd{};
    const size_t compliant =
        statistic_bestCompliancePeriod(handle, mostlySmall(p.windowDays, 40), static_cast<int8_t>(p.windowOption),
                                       mostlySmall(p.windowMinutes, 1500), &windowBegin, &windowEnd);
    text += "window " + std::to_string(compliant) + " " + describe(windowBegin) + " " + describe(windowEnd) + "\n";
    text += fetchConfiguration("statistic_config",
                               [&](char* b, size_t s) { return statistic_config(handle, productType, b, s); });
    return text;
}

Answers observe(DllHandle handle, const fuzz::ImageParameters& parameters)
{
    Answers answers;
    fuzz::inspect(handle, [&](wyst::CallFrame& frame) {
        answers.load = frame.load();
        answers.configuration = frame.configuration().therapyConfigurationValues();
        answers.clockChanges = describeClockChanges(frame.image());
    });
    answers.reads = readAll(handle, parameters);
    return answers;
}

std::string difference(const Answers& before, const Answers& after)
{
    return before.clockChanges + "\n" + before.reads + "\n---\n" + after.clockChanges + "\n" + after.reads;
}

const std::vector<unsigned char>& validImage()
{
    static const std::vector<unsigned char> image = fuzz::deviceImage(true);
    return image;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    validImage();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    size_t imageSize = size;
    const fuzz::ImageParameters parameters = fuzz::readParameters(data, imageSize);

    // Loads leave the configuration alone (checked below), so one handle serves.
    static fuzz::Handle handle;
    fuzz::check(loadDb(handle.get(), validImage().data(), validImage().size()), "the valid image does not load");
    // The valid image's answers depend on the parameters alone (the same
    // image answers the same way twice, checked below), and most inputs
    // share their tails: they are kept rather than asked again.
    static std::map<std::string, Answers> validAnswers;
    const std::string key(reinterpret_cast<const char*>(data) + imageSize, size - imageSize);
    auto known = validAnswers.find(key);
    if (known == validAnswers.end()) {
        if (validAnswers.size() >= 512) {
            validAnswers.clear();
        }
        known = validAnswers.emplace(key, observe(handle.get(), parameters)).first;
    }
    Answers before = known->second;
    fuzz::inspect(handle.get(), [&](wyst::CallFrame& frame) { before.load = frame.load(); });

    // A copy of exactly the image's bytes, so that reading past them is caught.
    const std::vector<unsigned char> image(data, data + imageSize);
    const bool loaded = loadDb(handle.get(), image.empty() ? nullptr : image.data(), image.size());
    const Answers after = observe(handle.get(), parameters);
    if (!loaded) {
        fuzz::check(after == before, "a refused image changed the handle's answers", difference(before, after));
        return 0;
    }
    fuzz::check(after.load != before.load, "an accepted image did not replace the database");
    fuzz::check(fuzz::sameValues(after.configuration, before.configuration),
                "loading an image changed the configuration");
    const Answers again = observe(handle.get(), parameters);
    fuzz::check(again == after, "the same image answers differently twice", difference(after, again));
    return 0;
}
