/*
 * Builds the clinician report through the library's exports alone. Writer::run reads the recording
 * period and derives from it a noon-aligned window of at most 30 days. It then writes each section
 * into its own buffer. A Refused thrown while a section is written drops that whole section and
 * records its title and reason in the Report, and other exceptions pass out to the caller. Each
 * section that reads statistics makes its own selection first, so the library's selection after
 * run is whatever the last of them chose. The incident sections work on device ticks instead.
 */
#include "Report.h"

#include <date/date.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iomanip>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace wysthost {

namespace {

using json = nlohmann::json;

// A call the library refused, named; thrown right after it, so that it
// knows whether that call logged why.
class Refused : public std::runtime_error {
public:
    // callLogged is read here, in the constructor, so a library call made between the refusal and
    // the throw would make this flag describe the wrong call.
    explicit Refused(const std::string& what) : std::runtime_error(what), logged(callLogged()) {}

    bool logged;
};

constexpr std::int64_t secondsPerDay = 86400;
constexpr std::int64_t noon = 12 * 3600;
constexpr unsigned reportDays = 30;
constexpr unsigned weekDays = 7;
// The threshold of a compliant day, 240 minutes, passed both to the compliant-day statistics and
// to the best-window search.
constexpr std::uint32_t compliantMinutes = 4 * 60;

// The seconds are device wall-clock seconds, and formatting them as system time shows that wall
// clock unchanged, with no time-zone shift.
std::string format(std::int64_t seconds, const char* pattern)
{
    return date::format(pattern, date::sys_seconds{std::chrono::seconds(seconds)});
}

// 135 gives "2 h 15 min" and 65 gives "1 h  5 min", since the minutes are padded to two columns
// with a space. Callers clamp values to zero or more before passing them.
std::string duration(std::int64_t minutes)
{
    std::ostringstream text;
    text << minutes / 60 << " h " << std::setw(2) << minutes % 60 << " min";
    return text.str();
}

// "2024-12-24T02:13:10" of a JSON answer as seconds; -1 when unreadable.
std::int64_t parseTime(const std::string& text)
{
    const std::optional<DateTime> value = parseDateTime(text);
    return value ? toSeconds(*value) : -1;
}

// Takes "HH:MM:SS" from characters 11 to 18 of a full "YYYY-MM-DDTHH:MM:SS" text, and returns
// shorter text as it is.
std::string clock(const std::string& text)
{
    return text.size() >= 19 ? text.substr(11, 8) : text;
}

// A JSON answer of the library, which answers every one the report asks for
// once a database is loaded: none is a refusal.
json jsonAnswer(const std::string& text, const std::string& what)
{
    if (text.empty()) {
        throw Refused("the library gave no " + what);
    }
    // Parsing does not throw: malformed text yields a discarded value, which fails the callers'
    // is_object and is_array checks and so reads as "(not available)" or "(none)".
    return json::parse(text, nullptr, false);
}

class Writer {
public:
    Writer(const Api& api_, DllHandle handle_) : api(api_), handle(handle_) {}

    Report run()
    {
        const std::string configurationTitle = "Configuration at the end of the recording";
        DateTime begin{};
        DateTime end{};
        // Without a recording period only the configuration is written, and the selected bounds
        // stay zero and unused.
        if (!api.recordingPeriod(handle, &begin, &end)) {
            section(configurationTitle, [&](std::ostream& out) { configuration(out); });
            page << "\nThe database holds no therapy statistics.\n";
            return done();
        }
        recordingBegin = toSeconds(begin);
        recordingEnd = toSeconds(end);
        // Days run from noon to noon, the way the device records them.
        selectedEnd = recordingEnd - ((recordingEnd - noon) % secondsPerDay + secondsPerDay) % secondsPerDay;
        if (selectedEnd < recordingEnd) {
            selectedEnd += secondsPerDay;
        }
        // Whole days back from the selected end until the recording begin is covered, capped at
        // 30. A recording begin 10.5 days before the end gives 11 days; one 45 days before gives
        // 30.
        selectedBegin = std::max(selectedEnd - reportDays * secondsPerDay,
                                 selectedEnd - (selectedEnd - recordingBegin + secondsPerDay - 1) / secondsPerDay *
                                                   secondsPerDay);
        // The day count rounds the recording's span up, so any part of a day counts as one.
        page << "Recording      " << format(recordingBegin, "%F %R") << " to " << format(recordingEnd, "%F %R") << "  ("
            << (recordingEnd - recordingBegin + secondsPerDay - 1) / secondsPerDay << " days)\n";
        section(configurationTitle, [&](std::ostream& out) { configuration(out); });
        section("Last " + std::to_string((selectedEnd - selectedBegin) / secondsPerDay) + " days (" +
                    format(selectedBegin, "%F") + " to " + format(selectedEnd, "%F") + ", noon to noon)",
                [&](std::ostream& out) { compliance(out); });
        section("Usage per day (each # is 15 min, | marks 4 h)", [&](std::ostream& out) { usagePerDay(out); });
        section("Therapy periods of the last 7 days", [&](std::ostream& out) { therapyPeriods(out); });
        section("Alarms of the last 7 days", [&](std::ostream& out) { incidents(out, api.alarms, "alarms"); });
        section("Events of the last 7 days", [&](std::ostream& out) { incidents(out, api.events, "events"); });
        return done();
    }

private:
    // A section under its title; left out, and named, when the library
    // refuses one of its calls.
    template <typename Write>
    void section(const std::string& title, Write write)
    {
        // Buffered so that a section refused part way leaves nothing of itself on the page.
        std::ostringstream body;
        try {
            write(body);
        } catch (const Refused& refusal) {
            report.leftOut += (report.leftOut.empty() ? "\"" : "; \"") + title + "\": " + refusal.what();
            // Stays true once any refused call logged a reason.
            report.logged = report.logged || refusal.logged;
            return;
        }
        page << '\n' << title << '\n' << std::string(title.size(), '-') << '\n' << body.str();
    }

    Report done()
    {
        report.text = page.str();
        return report;
    }

    void select(std::int64_t from, std::int64_t to)
    {
        const DateTime a = toDateTime(from);
        const DateTime b = toDateTime(to);
        if (!selectPeriod(api, handle, a, b)) {
            throw Refused("the library refused the selection " + dateText(a) + " to " + dateText(b));
        }
    }

    // A value of the selected period for all programs; -1 when there is none.
    double value(Statistics id, std::uint32_t threshold = 0)
    {
        // The result starts zeroed, and a false answer becomes -1, which callers treat as no value
        // instead of a refusal, so a missing value never drops a section.
        ValueVariant result{};
        if (!call(api.statisticValue, handle, id, WYST_PROGRAM_ALL, WYST_COMPLIANCE_USAGE_DURATION, threshold,
                  &result)) {
            return -1;
        }
        // Any type other than an unsigned value is read from its double member.
        return result.type == VALUE_VARIANT_UINT ? static_cast<double>(result.uintValue) : result.doubleValue;
    }

    void configuration(std::ostream& out)
    {
        const json document = jsonAnswer(textAnswer([&](char* buffer, size_t size) {
            return api.configAt(handle, -1, WYST_PRODUCT_TYPE_DEFAULT, buffer, size);
        }), "configuration");
        // The configuration may hold device and programs at its top level or wrapped under
        // data.content; both shapes are accepted.
        const json* content = document.is_object() ? &document : nullptr;
        if (content != nullptr && content->contains("data")) {
            content = &(*content)["data"]["content"];
        }
        if (content == nullptr || !content->contains("device") || !content->contains("programs")) {
            out << "  (not available)\n";
            return;
        }
        const int active = (*content)["device"].value("activeProgram", 0);
        out << "  Active program  " << active << '\n';
        out << "  Program  Name       Mode   IPAP   EPAP   (hPa)\n";
        const json& programs = (*content)["programs"];
        // Programs are numbered from 1 by position, disabled ones are skipped without closing the
        // gap, and the active one is starred when activeProgram equals that number.
        for (std::size_t p = 0; p < programs.size(); ++p) {
            const json& program = programs[p];
            if (!program.value("programEnabled", false)) {
                continue;
            }
            char line[128];
            std::snprintf(line, sizeof line, "  %s %-5zu %-10s %4d %6.1f %6.1f\n",
                          static_cast<int>(p + 1) == active ? "*" : " ", p + 1,
                          program.value("programName", std::string()).c_str(), program.value("therapyMode", 0),
                          program.value("ipap", 0.0), program.value("epap", 0.0));
            out << line;
        }
    }

    void compliance(std::ostream& out)
    {
        // Every value below is of this selection of the whole window; days is its length, 30 at
        // most.
        select(selectedBegin, selectedEnd);
        const std::int64_t days = (selectedEnd - selectedBegin) / secondsPerDay;
        const double used = value(WYST_STATISTIC_USED_DAYS);
        const double compliant = value(WYST_STATISTIC_COMPLIANT_DAYS, compliantMinutes);
        const double total = value(WYST_STATISTIC_USAGE);
        char line[160];
        std::snprintf(line, sizeof line, "  Days used              %3.0f of %lld  (%.0f %%)\n", used,
                      static_cast<long long>(days), value(WYST_STATISTIC_USED_DAYS_PERCENT));
        out << line;
        std::snprintf(line, sizeof line, "  Days with >= 4 h       %3.0f        (%.0f %%)\n", compliant,
                      value(WYST_STATISTIC_COMPLIANT_DAYS_PERCENT, compliantMinutes));
        out << line;
        const double perDay = value(WYST_STATISTIC_AVG_USAGE_PER_DAY);
        const double perUsedDay = value(WYST_STATISTIC_AVG_USAGE_PER_USED_DAY);
        // A missing average, -1, is clamped and shown as "0 h  0 min".
        out << "  Average usage          " << duration(static_cast<std::int64_t>(std::max(0.0, perDay)))
            << " per day, " << duration(static_cast<std::int64_t>(std::max(0.0, perUsedDay))) << " per day used\n";
        out << "  Total usage            " << duration(static_cast<std::int64_t>(std::max(0.0, total))) << '\n';
        // A refused window prints no line and does not drop the section.
        const std::optional<Window> best =
            bestWindow(api, handle, weekDays, WYST_COMPLIANCE_USAGE_DURATION, compliantMinutes);
        if (best) {
            out << "  Best 7-day window      " << format(toSeconds(best->begin), "%F") << " to "
                << format(toSeconds(best->end), "%F") << ": " << best->compliant << " of 7 days with >= 4 h\n";
        }
        // For these statistics the threshold carries the percentile rank; each line is printed
        // only when the selection has the value.
        const double leak = value(WYST_STATISTIC_FLOW_LEAKAGE_PERCENTILE, 95);
        const double pressure = value(WYST_STATISTIC_PRESSURE_SETPOINT_INSP_PERCENTILE, 95);
        const double spO2 = value(WYST_STATISTIC_SPO2_PERCENTILE, 50);
        if (leak >= 0) {
            std::snprintf(line, sizeof line, "  Leakage, 95th pct      %.1f L/min\n", leak);
            out << line;
        }
        if (pressure >= 0) {
            std::snprintf(line, sizeof line, "  Insp. pressure, 95th   %.1f hPa\n", pressure);
            out << line;
        }
        if (spO2 >= 0) {
            std::snprintf(line, sizeof line, "  SpO2, median           %.0f %%  (nights with oximetry)\n", spO2);
            out << line;
        }
    }

    void usagePerDay(std::ostream& out)
    {
        // One selection per noon-to-noon day, so a single refused day drops the whole bar chart,
        // and the library is left with the last day selected.
        for (std::int64_t day = selectedBegin; day < selectedEnd; day += secondsPerDay) {
            select(day, day + secondsPerDay);
            const auto minutes = static_cast<std::int64_t>(std::max(0.0, value(WYST_STATISTIC_USAGE)));
            // One '#' per 15 minutes, at most 48 (12 h). Bars shorter than 4 h are padded to 16
            // columns so the '|' falls at 4 h: 150 minutes gives ten '#', six spaces and '|',
            // while 300 minutes gives twenty '#' and no marker.
            std::string bar(static_cast<std::size_t>(std::min<std::int64_t>(minutes / 15, 48)), '#');
            if (bar.size() < 16) {
                bar.resize(16, ' ');
                bar += '|';
            }
            out << "  " << format(day, "%a %F") << "  " << std::setw(11) << (minutes > 0 ? duration(minutes) : "-")
                << "  " << bar << '\n';
        }
    }

    void therapyPeriods(std::ostream& out)
    {
        // The list reads the recording through a selection: one of this
        // database, with the days' noon ends.
        select(selectedBegin, selectedEnd);
        const json periods = jsonAnswer(
            textAnswer([&](char* buffer, size_t size) { return api.therapyPeriods(handle, buffer, size); }),
            "therapy periods");
        struct Row {
            std::int64_t begin;
            std::int64_t seconds;
            int program;
        };
        std::vector<Row> rows;
        // Only periods that begin in the window's last 7 days are listed. An unreadable begin
        // parses as -1 and falls outside.
        const std::int64_t weekBegin = selectedEnd - weekDays * secondsPerDay;
        if (periods.is_array()) {
            for (const json& period : periods) {
                const std::int64_t begin = parseTime(period.value("begin", std::string()));
                if (begin >= weekBegin && begin < selectedEnd) {
                    rows.push_back({begin, period.value("duration", std::int64_t{0}), period.value("program", 0)});
                }
            }
        }
        std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.begin < b.begin; });
        for (const Row& row : rows) {
            // The duration field is read in seconds and shown in minutes.
            out << "  " << format(row.begin, "%a %F %R") << "  " << std::setw(11) << duration(row.seconds / 60)
                << "  program " << row.program << '\n';
        }
        if (rows.empty()) {
            out << "  (none)\n";
        }
    }

    // Tick count of the first or latest moment the device clock showed the
    // date; false when it never did.
    bool ticksOf(std::int64_t seconds, bool latest, long long& tick)
    {
        const std::optional<std::vector<long long>> ticks = deviceTicks(api, handle, toDateTime(seconds));
        if (!ticks) {
            throw Refused("the library gave no device time of " + format(seconds, "%FT%T"));
        }
        if (ticks->empty()) {
            return false;
        }
        // front and back rely on the ticks coming in the order of the clock's periods.
        tick = latest ? ticks->back() : ticks->front();
        return true;
    }

    template <typename List>
    void incidents(std::ostream& out, List list, const char* key)
    {
        long long from = 0;
        long long to = 0;
        // The span runs from the first tick of the day seven days before the end to the latest
        // tick of the end. A date the clock never showed, or a span that is not increasing, is
        // shown as unavailable instead of treated as a refusal.
        if (!ticksOf(selectedEnd - weekDays * secondsPerDay, false, from) || !ticksOf(selectedEnd, true, to) ||
            to <= from) {
            out << "  (not available)\n";
            return;
        }
        const json answer = jsonAnswer(
            textAnswer([&](char* buffer, size_t size) { return list(handle, from, to - from, buffer, size); }), key);
        if (!answer.is_object() || !answer.contains(key)) {
            out << "  (not available)\n";
            return;
        }
        for (const json& entry : answer[key]) {
            // Entries with a begin are alarms, which may carry acknowledgements, an end and a
            // reset. The others are events with a datetime and a state.
            const bool alarm = entry.contains("begin");
            const std::string when = entry.value(alarm ? "begin" : "datetime", std::string());
            out << "  " << format(parseTime(when), "%a %F %T") << "  " << std::left << std::setw(26)
                << entry.value("name", std::string()) << std::right;
            if (alarm) {
                if (entry.contains("acks")) {
                    out << " acknowledged " << clock(entry["acks"].front().get<std::string>()) << ',';
                }
                out << (entry.contains("end") ? " ended " + clock(entry["end"].get<std::string>()) : " still active");
                if (entry.contains("reset")) {
                    out << ", reset " << clock(entry["reset"].get<std::string>());
                }
                out << "  (program " << entry.value("program", 0) << ')';
            } else {
                out << ' ' << entry.value("state", std::string());
            }
            out << '\n';
        }
        if (answer[key].empty()) {
            out << "  (none)\n";
        }
    }

    // Held by reference: the Writer must not outlive the Api it was given.
    const Api& api;
    DllHandle handle;
    std::ostringstream page;
    Report report;
    std::int64_t recordingBegin = 0;
    std::int64_t recordingEnd = 0;
    // Noon-aligned wall-clock seconds set by run before any section that reads them.
    std::int64_t selectedBegin = 0;
    std::int64_t selectedEnd = 0;
};

} // namespace

Report reportText(const Api& api, DllHandle handle)
{
    // A fresh Writer per report, so no page, bounds or left-out sections carry over from an
    // earlier one.
    return Writer(api, handle).run();
}

} // namespace wysthost
