/*
 * Simulates a home ventilation device day by day and writes what it would record into a fresh
 * database through the storage writers, while filling a Summary with the same facts. generate
 * builds a Device, which creates the file, tables and writers; run then simulates the days in
 * weekly transactions. Each day queues timed actions (events, alarms, parameter rows, the clock
 * change, the firmware update) and builds per-program statistic records from the planned sessions,
 * then runs the actions in wall-time order and persists the records. Every random value comes from
 * one seeded stream in a fixed order, so the same options give the same database. toJson renders
 * the Summary.
 */
#include "SampleDevice/SampleDevice.h"

#include "Alarm/Catalogue.h"
#include "Sql/DatabaseConnection.h"
#include "Sql/DatabaseTransaction.h"
#include "Statistic/Ids.h"
#include "Statistic/Record.h"
#include "Statistic/Scope.h"
#include "Storage/DeviceTables.h"
#include "Storage/Incident/AlarmDao.h"
#include "Storage/Incident/EventDao.h"
#include "Storage/Incident/IncidentDao.h"
#include "Storage/Incident/ParameterDao.h"
#include "Storage/Statistics/CounterDao.h"
#include "Storage/Statistics/DataRecordingDao.h"
#include "Storage/Statistics/FirmwareVersionDao.h"
#include "Storage/Statistics/StatisticDaos.h"
#include "Storage/Statistics/StatisticHistogramBucketsDao.h"
#include "Storage/TimestampOffsetDao.h"
#include "TherapyConfiguration/ZelvoTherapyConfiguration.h"
#include "Time/Calendar.h"
#include "Time/Clocks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace sample {

namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;

constexpr std::int64_t secondsPerDay = 86400;
constexpr std::int64_t noon = 12 * 3600;

// Our own draws from the engine's raw output: the standard distributions
// differ between runtime libraries, and the database must not.
class Random {
public:
    // The 32-bit seed initialises the Mersenne Twister directly, so every later draw follows from
    // Options::seed alone.
    explicit Random(std::uint32_t seed) : engine(seed) {}

    // Keeps the top 24 bits of each 32-bit output and divides by 2^24. The result lies in [0, 1)
    // in steps of 2^-24, which a double holds exactly.
    double uniform() { return static_cast<double>(engine() >> 8) / 16777216.0; }
    double uniform(double low, double high) { return low + (high - low) * uniform(); }
    // low to high, both included.
    std::int64_t integer(std::int64_t low, std::int64_t high)
    {
        // The span has high - low + 1 values and the product is truncated. For example, integer(4,
        // 8) scales u by 5, truncates to 0..4 and adds 4, giving 4..8. High is reached because u
        // never equals 1.
        return low + static_cast<std::int64_t>(uniform() * static_cast<double>(high - low + 1));
    }
    bool chance(double p) { return uniform() < p; }
    // Sum of twelve uniforms: close enough to a normal draw, and portable.
    double normal(double mean, double deviation)
    {
        double sum = 0;
        for (int i = 0; i < 12; ++i) {
            sum += uniform();
        }
        // Twelve uniforms sum to a mean of 6 with a variance of 1, so sum - 6 has a unit
        // deviation. Results never leave mean ± 6 deviations.
        return mean + (sum - 6.0) * deviation;
    }
    double clamped(double mean, double deviation, double low, double high)
    {
        return std::clamp(normal(mean, deviation), low, high);
    }

private:
    std::mt19937 engine;
};

// Counts whole days from 1970 on the device's wall calendar. Multiplied by secondsPerDay, it gives
// the midnight starting that date.
std::int64_t daysSinceEpoch(const date::year_month_day& day)
{
    return rtc::toWallDays(day).time_since_epoch().count();
}

template <typename T>
Storage::Incident::ParameterValue stored(const T& value)
{
    // Floats and strings are stored as they are, bools become 0 or 1, and every other type (enums,
    // integers) is stored as int.
    if constexpr (std::is_same_v<T, float>) {
        return value;
    } else if constexpr (std::is_same_v<T, std::string>) {
        return value;
    } else if constexpr (std::is_same_v<T, bool>) {
        return value ? 1 : 0;
    } else {
        return static_cast<int>(value);
    }
}

// A session of a day as the simulation plans it, before it is written.
struct PlannedSession {
    // The deducted seconds are mask-off time within the session. planSessions caps them at a
    // twelfth of the session length.
    Session session;
    bool oximeter = false;
    std::int64_t deducted = 0;
};

class Device {
public:
    // The old file and its journal are deleted and an empty file is created before connecting, so
    // nothing from an earlier run survives. A file that cannot be created throws before any table
    // is made.
    Device(const std::string& path, const Options& options_, Summary& summary_)
        : options(options_), summary(summary_), random(options_.seed),
          configuration(zelvo::config::TherapyConfigurationContext{zelvo::config::defaultDeviceProductType})
    {
        std::remove(path.c_str());
        std::remove((path + "-journal").c_str());
        {
            std::ofstream create(path, std::ios::binary | std::ios::trunc);
            if (!create) {
                throw std::runtime_error("cannot create " + path);
            }
        }
        connection = std::make_shared<sql::DatabaseConnection>(std::string_view(path), true);
        // The tables exist before any writer is built on the connection.
        createTables();
        offsets = std::make_shared<Storage::TimestampOffsetDao>(connection);
        // The incident writer shares the timestamp-offset writer. The alarm, event and parameter
        // writers all share that one incident writer.
        incidents = std::make_shared<Storage::Incident::IncidentDao>(connection, offsets);
        alarmDao = std::make_unique<Storage::Incident::AlarmDao>(connection, incidents);
        eventDao = std::make_unique<Storage::Incident::EventDao>(connection, incidents);
        parameterDao = std::make_unique<Storage::Incident::ParameterDao>(connection, incidents);
        statistics = std::make_unique<Storage::StatisticDaos>(connection);
        counters = std::make_unique<Storage::CounterDao>(connection);
        recordings = std::make_unique<Storage::DataRecordingDao>(connection);
        firmware = std::make_unique<Storage::FirmwareVersionDao>(connection);
        // Read once. bin copies an empty histogram from this map into a record the first time that
        // record needs that id.
        emptyHistograms = Storage::StatisticHistogramBucketsDao(connection).getEmptyHistograms();
    }

    void run()
    {
        // With the default 365 days, recordingEnd is recordingBegin + 31,536,000 s: noon of the
        // first date to noon after the last day.
        const std::int64_t firstDay = daysSinceEpoch(options.start);
        summary.options = options;
        summary.recordingBegin = firstDay * secondsPerDay + noon;
        summary.recordingEnd = summary.recordingBegin + static_cast<std::int64_t>(options.days) * secondsPerDay;
        summary.firmwareBefore = Version{1, 5, 20};
        summary.firmwareAfter = Storage::FirmwareVersionDao::builtInVersion;
        // Statistic scopes carry this version until the firmware-update action switches it.
        version = summary.firmwareBefore;

        // Drawn first, so the vacation draws always precede every day's draws in the random
        // stream.
        planVacation();
        // A week per transaction: each commit waits for the disk.
        constexpr unsigned daysPerTransaction = 7;
        // For example, 365 days make 53 transactions: 52 full weeks and a last one holding day 364
        // only.
        for (unsigned index = 0; index < options.days; index += daysPerTransaction) {
            auto transaction = sql::beginTransaction(connection);
            for (unsigned i = index; i < std::min(options.days, index + daysPerTransaction); ++i) {
                simulateDay(i, firstDay + i);
            }
            sql::end(std::move(transaction));
        }
        // Read after the last day, so it reflects every change the simulation applied.
        summary.activeProgram = static_cast<unsigned>(configuration.activeProgram().value());
        summary.configuration = configuration.therapyConfigurationValues();
    }

private:
    using Action = std::function<void()>;

    void createTables() { Storage::createDeviceTables(connection); }

    TickCount ticks(std::int64_t wallSeconds) const
    {
        // Converts with the current offset. Actions replayed after the clock change therefore
        // convert with the shifted offset.
        const std::optional<TickCount> at = rtc::ticksAt(rtc::WallSeconds(seconds(wallSeconds)), offset);
        if (!at) {
            throw std::out_of_range("the simulated time " + std::to_string(wallSeconds) + " s has no device tick");
        }
        return *at;
    }
    rtc::TimePoint timePoint(std::int64_t wallSeconds) const { return {ticks(wallSeconds), offset}; }

    // Actions are only queued here. simulateDay sorts them by wall second and runs them after
    // planning the day, and clears the list before and after, so only actions queued while
    // simulating a day are ever run.
    void at(std::int64_t wallSeconds, Action action) { actions.push_back({wallSeconds, std::move(action)}); }

    void event(std::int64_t wall, const eventsystem::EventProperties& properties, Storage::Incident::EventState state)
    {
        // The event row and its count happen only when the action runs, not when it is queued.
        at(wall, [this, wall, &properties, state] {
            eventDao->insert({properties.id(), ticks(wall), state, Storage::Incident::Visibility::Visible});
            ++summary.events;
        });
    }

    // An alarm from begin to end; acknowledged `ack` seconds after begin when
    // given, reset `reset` seconds after its end when given.
    void alarm(std::int64_t begin, std::int64_t end, const alarmsystem::AlarmProperties& properties,
               std::optional<std::int64_t> ack, std::optional<std::int64_t> reset)
    {
        // The alarm is inserted open, without an end, then updated with its end and confirmations.
        // An acknowledgement is kept only if it falls before the end; a reset confirmation lands
        // reset seconds after the end.
        at(begin, [=, &properties] {
            Storage::Incident::AlarmDto alarm{properties.id(), ticks(begin), std::nullopt, {}};
            const auto pk = alarmDao->insert(alarm);
            alarm.end = ticks(end);
            if (ack && begin + *ack < end) {
                alarm.confirmations.push_back(ticks(begin + *ack));
            }
            if (reset) {
                alarm.confirmations.push_back(ticks(end + *reset));
            }
            alarmDao->update(pk, alarm);
            ++summary.alarms;
        });
    }

    // Writes at once rather than queueing. It is called from inside queued actions through
    // writeDifferences.
    void writeParameter(std::int64_t wall, const char* name, std::optional<std::uint32_t> program,
                        Storage::Incident::ParameterValue value)
    {
        const Storage::Incident::ParameterProperties properties{name};
        parameterDao->insert(
            {properties.id(), program, ticks(wall), std::move(value), Storage::Incident::Visibility::Visible});
        ++summary.parameterChanges;
    }

    // Writes every value that differs between the two snapshots (all of them
    // when `all`), as the device records a change of its configuration.
    void writeDifferences(std::int64_t wall, const zelvo::config::TherapyConfigurationValues& before,
                          const zelvo::config::TherapyConfigurationValues& after, bool all)
    {
// The parameter list macro expands its first argument for device parameters and its second for
// program ones. Device rows carry no program number; the loop below writes program rows with the
// 1-based program p + 1. The row name is the stringified parameter name.
#define SAMPLE_DEVICE_DIFF(id, Name, Type)                                                                            \
    if (all || !(before.device.id == after.device.id)) {                                                               \
        writeParameter(wall, #Name, std::nullopt, stored(after.device.id));                                            \
    }
        ZELVO_THERAPY_PARAMETERS(SAMPLE_DEVICE_DIFF, ZELVO_PARAMETER_IGNORE)
#undef SAMPLE_DEVICE_DIFF
        for (std::uint32_t p = 0; p < zelvo::config::programCount; ++p) {
#define SAMPLE_PROGRAM_DIFF(id, Name, Type)                                                                           \
    if (all || !(before.programs[p].id == after.programs[p].id)) {                                                     \
        writeParameter(wall, #Name, p + 1, stored(after.programs[p].id));                                              \
    }
            ZELVO_THERAPY_PARAMETERS(ZELVO_PARAMETER_IGNORE, SAMPLE_PROGRAM_DIFF)
#undef SAMPLE_PROGRAM_DIFF
        }
    }

    // Changes the configuration as the device's user interface does and
    // records what the configuration then holds. The change applies at once,
    // so that the sessions planned after it see it; the rows are written when
    // the day's incidents are.
    void change(std::int64_t wall, const std::function<void(zelvo::config::TherapyConfiguration&)>& edit,
                bool all = false)
    {
        // Snapshots are taken before and after the edit, so the queued action later writes exactly
        // what this edit changed, even if other changes follow on the same day.
        auto before = configuration.therapyConfigurationValues();
        edit(configuration);
        // Edits select other programs with viewProgram, so the view is returned to the active
        // program before the after-snapshot.
        configuration.viewActiveProgram();
        auto after = configuration.therapyConfigurationValues();
        at(wall, [this, wall, before = std::move(before), after = std::move(after), all] {
            writeDifferences(wall, before, after, all);
        });
    }

    static void setProgram(zelvo::config::TherapyConfiguration& c, unsigned program, float ipap, float epap,
                           const std::string& name)
    {
        // Programs are numbered 1 to 4 here, while viewProgram takes the 0-based index.
        c.viewProgram(program - 1);
        c.programEnabled().setValue(true);
        c.programName().setValue(name);
        c.ipap().setValue(ipap);
        c.epap().setValue(epap);
    }

    void setUp(std::int64_t wall)
    {
        // The firmware version is written first, at 12:30 on the first day, before any
        // configuration row.
        at(wall, [this, wall] {
            firmware->setVersion(version, timePoint(wall));
        });
        event(wall + 60, zelvo::eventsystem::event::UserModeExpert, Storage::Incident::EventState::Start);
        // With all set, every device and program parameter is written, not only those differing
        // from the defaults, as the initial configuration.
        change(
            wall + 120,
            [](zelvo::config::TherapyConfiguration& c) {
                setProgram(c, 1, 14.0F, 6.0F, "Night");
                setProgram(c, 2, 12.0F, 5.0F, "Comfort");
                setProgram(c, 3, 15.0F, 6.5F, "Travel");
                c.activeProgram().setValue(1);
                c.audioLevelAlarm().setValue(5);
            },
            true);
        event(wall + 600, zelvo::eventsystem::event::UserModeExpert, Storage::Incident::EventState::End);
        event(wall + 660, zelvo::eventsystem::event::CircuitTestSuccessful, Storage::Incident::EventState::Occurred);
    }

    // A clinician's visit: new pressures for one program.
    void titration(std::int64_t wall, unsigned program, float ipapStep, float epapStep)
    {
        event(wall, zelvo::eventsystem::event::UserModeExpert, Storage::Incident::EventState::Start);
        // Adds the steps to the program's current pressures. On the first visit program 1 gets
        // +1.0 IPAP and +0.5 EPAP; on the second, program 2 gets +0.5 IPAP only.
        change(wall + 60, [program, ipapStep, epapStep](zelvo::config::TherapyConfiguration& c) {
            c.viewProgram(program - 1);
            c.ipap().setValue(c.ipap().value() + ipapStep);
            c.epap().setValue(c.epap().value() + epapStep);
        });
        event(wall + 300, zelvo::eventsystem::event::UserModeExpert, Storage::Incident::EventState::End);
    }

    void planVacation()
    {
        // Shorter recordings get no vacation: vacationBegin and vacationLength stay 0, so no index
        // satisfies the vacation test in planSessions.
        if (options.days >= 60) {
            // The vacation starts at day 20 at the earliest and no later than 30 days before the
            // end, lasting 4 to 8 days.
            vacationBegin = static_cast<unsigned>(random.integer(20, options.days - 30));
            vacationLength = static_cast<unsigned>(random.integer(4, 8));
        }
    }

    unsigned pickProgram(bool nap)
    {
        const double u = random.uniform();
        if (nap) {
            // Naps use program 2 with 60% chance, else program 3. Nights use program 1 for u below
            // 0.68, program 2 up to 0.9, else 3. Program 4 is never picked.
            return u < 0.6 ? 2 : 3;
        }
        return u < 0.68 ? 1 : (u < 0.9 ? 2 : 3);
    }

    // Returns the nap (if any) before the night session, both timed from the date's midnight. Each
    // draw is made in a fixed order; adding, removing or reordering a draw here changes every
    // later value of every database.
    std::vector<PlannedSession> planSessions(unsigned index, std::int64_t midnight)
    {
        std::vector<PlannedSession> sessions;
        const bool onVacation = index >= vacationBegin && index < vacationBegin + vacationLength;
        // Vacation days and 8% of other days have no therapy. Both cases return before any further
        // draw.
        if (onVacation || random.chance(0.08)) {
            return sessions;
        }
        if (random.chance(0.18)) {
            // Naps begin between 13:30 and 16:00 and last 25 to 95 minutes.
            const std::int64_t begin = midnight + random.integer(13 * 60 + 30, 16 * 60) * 60;
            const std::int64_t minutes = random.integer(25, 95);
            sessions.push_back({{begin, begin + minutes * 60, pickProgram(true)}, false, 0});
        }
        const std::int64_t begin = midnight + random.integer(21 * 60 + 15, 23 * 60 + 50) * 60;
        // 12% of nights are short (50 to 220 minutes). The rest follow about 440 ± 70 minutes,
        // held to 250 to 600.
        std::int64_t minutes = random.chance(0.12) ? random.integer(50, 220)
                                                    : static_cast<std::int64_t>(random.clamped(440, 70, 250, 600));
        const unsigned program = pickProgram(false);
        // Only program 1 nights can carry the oximeter, with even odds.
        const bool oximeter = program == 1 && random.chance(0.5);
        sessions.push_back({{begin, begin + minutes * 60, program}, oximeter, 0});
        for (auto& planned : sessions) {
            const std::int64_t length = planned.session.end - planned.session.begin;
            // For example, a 480-minute night has a cap of 28,800 / 12 = 2,400 s, so the 0 to 900
            // s draw always stands. A 30-minute nap caps at 150 s.
            planned.deducted = std::min<std::int64_t>(length / 12, random.integer(0, 900));
        }
        return sessions;
    }

    // Ids with no empty template are skipped silently, so the record only holds histograms the
    // database knows.
    void bin(statistic::Record& record, statistic::Histograms id, double value, std::uint32_t count)
    {
        auto found = record.histograms.find(id);
        if (found == record.histograms.end()) {
            const auto empty = emptyHistograms.find(id);
            if (empty == emptyHistograms.end()) {
                return;
            }
            found = record.histograms.emplace(id, empty->second).first;
        }
        found->second.bin(static_cast<float>(value), count);
    }

    // Minute by minute values of one session into the program's record.
    void measure(statistic::Record& record, const PlannedSession& planned, float ipap, float epap)
    {
        using H = statistic::Histograms;
        // Only whole minutes are measured; a trailing part-minute adds no samples and no breaths.
        const std::int64_t minutes = (planned.session.end - planned.session.begin) / 60;
        std::uint32_t breaths = 0;
        for (std::int64_t minute = 0; minute < minutes; ++minute) {
            const double frequency = random.clamped(14.5, 2.2, 8, 30);
            const double tidal = random.clamped(470, 70, 200, 900);
            const double ti = random.clamped(1.15, 0.15, 0.6, 2.0);
            // For example, frequency 15 and ti 1.2 give te = 4.0 - 1.2 = 2.8 s and ti2T = 100 ×
            // 1.2 / 4.0 = 30. The 0.3 s floor keeps te positive at high rates.
            const double te = std::max(0.3, 60.0 / frequency - ti);
            // Each minute adds 60 counts to each histogram. SpO2 and pulse are binned only on
            // oximeter sessions.
            bin(record, H::pressureSetpointInsp, ipap, 60);
            bin(record, H::pressureSetpointExp, epap, 60);
            bin(record, H::flowLeakage, random.clamped(16, 9, 0, 120), 60);
            bin(record, H::frequency, frequency, 60);
            bin(record, H::volumeTidal, tidal, 60);
            bin(record, H::volumeTidalInsp, tidal * 1.03, 60);
            bin(record, H::volumeTidalExp, tidal * 0.97, 60);
            bin(record, H::minuteVolume, frequency * tidal / 1000.0, 60);
            bin(record, H::minuteVolumeInsp, frequency * tidal * 1.03 / 1000.0, 60);
            bin(record, H::minuteVolumeExp, frequency * tidal * 0.97 / 1000.0, 60);
            bin(record, H::ti, ti, 60);
            bin(record, H::te, te, 60);
            bin(record, H::ti2T, 100.0 * ti / (ti + te), 60);
            if (planned.oximeter) {
                bin(record, H::spO2, random.clamped(94.5, 1.8, 80, 100), 60);
                bin(record, H::pulse, random.clamped(64, 7, 35, 140), 60);
            }
            // Breaths accumulate the rounded breathing rate of each minute.
            breaths += static_cast<std::uint32_t>(std::lround(frequency));
        }
        using Q = statistic::Quantities;
        // Each share draws its own fraction once per session and truncates breaths × fraction. The
        // draw order of the five calls below is part of the fixed random stream.
        const auto share = [&](double low, double high) {
            return static_cast<std::uint32_t>(breaths * random.uniform(low, high));
        };
        record.quantities[Q::recordedBaseCount] += breaths;
        record.quantities[Q::partCountA] += share(0.55, 0.8);
        record.quantities[Q::partCountB] += share(0.05, 0.2);
        record.quantities[Q::partCountC] += share(0.0, 0.05);
        record.quantities[Q::partCountD] += share(0.1, 0.3);
        record.quantities[Q::secondPartCount] += share(0.3, 0.6);
    }

    // The alarms, events and recordings of one session.
    void sessionIncidents(const PlannedSession& planned)
    {
        using namespace zelvo::alarmsystem::alarm;
        using State = Storage::Incident::EventState;
        const Session& s = planned.session;
        const std::int64_t length = s.end - s.begin;
        event(s.begin, zelvo::eventsystem::event::VentilationRunning, State::Start);
        // 6% of sessions get a data recording from 5 s after the start to 5 s before the end.
        if (random.chance(0.06)) {
            recordingAt(s.begin + 5, s.end - 5);
        }
        // Picks a second from 600 s after the start to 900 s before the end. Sessions shorter than
        // 1,501 s fall back to 600 or 601 s.
        const auto sometime = [&] { return s.begin + random.integer(600, std::max<std::int64_t>(601, length - 900)); };
        // Each draw is a statement of its own: the arguments of one call have
        // no order, and compilers drew them in different ones. The order is
        // the one the databases made so far were drawn in.
        if (random.chance(0.14)) {
            const std::int64_t begin = sometime();
            const std::int64_t end = begin + random.integer(60, 300);
            const auto reset = random.chance(0.5) ? std::optional<std::int64_t>(random.integer(5, 40)) : std::nullopt;
            const std::int64_t ack = random.integer(10, 50);
            alarm(begin, end, LeakageHigh, ack, reset);
        }
        if (random.chance(0.06)) {
            // The alarm kinds shift their begins by 7, 13, 19 and 23 s from the drawn second.
            const std::int64_t begin = sometime() + 7;
            const std::int64_t reset = random.integer(2, 15);
            const std::int64_t ack = random.integer(5, 20);
            const std::int64_t end = begin + random.integer(30, 90);
            alarm(begin, end, DisconnectionPatient, ack, reset);
        }
        if (s.program == 1 && random.chance(0.05)) {
            const std::int64_t begin = sometime() + 13;
            alarm(begin, begin + random.integer(15, 40), Apnea, std::nullopt, std::nullopt);
        }
        if (planned.oximeter && random.chance(0.15)) {
            const std::int64_t begin = sometime() + 19;
            const std::int64_t ack = random.integer(20, 80);
            const std::int64_t end = begin + random.integer(90, 400);
            alarm(begin, end, SpO2Low, ack, std::nullopt);
        }
        if (random.chance(0.01)) {
            const std::int64_t begin = sometime() + 23;
            const std::int64_t end = begin + random.integer(300, 1800);
            // The internal-battery event brackets the DC supply alarm, starting 1 s after its
            // begin and ending 1 s after its end.
            event(begin + 1, zelvo::eventsystem::event::SupplySourceBatteryInt, State::Start);
            const std::int64_t reset = random.integer(30, 120);
            const std::int64_t ack = random.integer(5, 30);
            alarm(begin, end, DcSupplyLost, ack, reset);
            event(end + 1, zelvo::eventsystem::event::SupplySourceBatteryInt, State::End);
        }
        event(s.end, zelvo::eventsystem::event::VentilationRunning, State::End);
    }

    void recordingAt(std::int64_t begin, std::int64_t end)
    {
        // Start and stop are separate actions, so other incidents sorted between them land inside
        // the recording. The recording is counted at its stop.
        at(begin, [this, begin] { recordings->start(ticks(begin)); });
        at(end, [this, end] {
            recordings->stop(ticks(end));
            ++summary.dataRecordings;
        });
    }

    // index is the 0-based day of the recording, and dayNumber the days since 1970 of its date.
    // The therapy day runs from noon of that date to noon of the next.
    void simulateDay(unsigned index, std::int64_t dayNumber)
    {
        using State = Storage::Incident::EventState;
        const std::int64_t midnight = dayNumber * secondsPerDay;
        Day day;
        day.date = date::year_month_day(date::sys_days(date::days(dayNumber)));
        actions.clear();

        if (index == 0) {
            // Setup happens at 12:30 on the first day only.
            setUp(midnight + noon + 1800);
        }
        // For example, with 365 days the clock changes on day 182, the firmware updates on day
        // 243, and the visits fall on days 109 and 273.
        if (index == options.days / 2 && options.days >= 2) {
            // The clock ran an hour late; the patient sets it at 15:00.
            const std::int64_t wall = midnight + 15 * 3600;
            at(wall, [this, wall] {
                const TickCount tick = ticks(wall);
                // The offset moves before the row is written, so the stored time point pairs the
                // change tick with the new offset. The session number steps, giving later
                // statistics a new scope.
                offset += std::chrono::hours(1);
                offsets->insert(rtc::TimePoint(tick, offset));
                summary.clockChangeTicks = tick;
                summary.clockChangeOffset = offset;
                ++session;
                // The ClockChanged event is placed one nanosecond after the change tick.
                eventDao->insert({zelvo::eventsystem::event::ClockChanged.id(), tick + nanoseconds(1), State::Occurred,
                                  Storage::Incident::Visibility::Visible});
                ++summary.events;
            });
        }
        if (index == (options.days * 2) / 3 && options.days >= 3) {
            const std::int64_t wall = midnight + 17 * 3600;
            at(wall, [this, wall] {
                // The version switches before the day's records are persisted, so the update day's
                // statistics already carry the new version.
                version = Storage::FirmwareVersionDao::builtInVersion;
                firmware->updateVersion(timePoint(wall));
                summary.firmwareUpdateTicks = ticks(wall);
            });
            event(wall + 90, zelvo::eventsystem::event::SoftwareUpdated, State::Occurred);
        }
        // Visits need at least 10 days and never fall on day 0. The first visit is at 30% of the
        // days, the second at 75%.
        if (index > 0 && options.days >= 10 && (index == options.days * 3 / 10 || index == options.days * 3 / 4)) {
            const bool first = index == options.days * 3 / 10;
            titration(midnight + 16 * 3600, first ? 1 : 2, first ? 1.0F : 0.5F, first ? 0.5F : 0.0F);
        }
        if (index > 0 && index % 30 == 0) {
            event(midnight + 13 * 3600, zelvo::eventsystem::event::FilterChangeRequired, State::Occurred);
            event(midnight + 13 * 3600 + 1200, zelvo::eventsystem::event::FilterChangeAsserted, State::Occurred);
        }
        if (day.date.day() == date::day{1}) {
            event(midnight + 14 * 3600, zelvo::eventsystem::event::TherapyDataExportStart, State::Occurred);
            event(midnight + 14 * 3600 + 40, zelvo::eventsystem::event::TherapyDataExportSuccessful, State::Occurred);
        }
        if (date::weekday(day.date) == date::Saturday) {
            // Saturday's app connection falls between 09:00 and 09:50 the next morning, still
            // within the same therapy day.
            const std::int64_t wall = midnight + secondsPerDay + 9 * 3600 + random.integer(0, 3000);
            event(wall, zelvo::eventsystem::event::MobileAppConnected, State::Start);
            event(wall + random.integer(60, 600), zelvo::eventsystem::event::MobileAppConnected, State::End);
        }

        std::map<unsigned, statistic::Record> records;
        for (const PlannedSession& planned : planSessions(index, midnight)) {
            const Session& s = planned.session;
            // A session on another program switches the active program 60 s before it starts. The
            // change applies at once, so later sessions of the day compare against it.
            if (static_cast<unsigned>(configuration.activeProgram().value()) != s.program) {
                const int program = static_cast<int>(s.program);
                change(s.begin - 60, [program](zelvo::config::TherapyConfiguration& c) {
                    c.activeProgram().setValue(program);
                });
            }
            sessionIncidents(planned);
            // One statistic record per program used that day; a program with no session gets no
            // record.
            statistic::Record& record = records[s.program];
            const std::int64_t length = s.end - s.begin;
            record.therapies.push_back({statistic::TimeOfDay(seconds(s.begin - midnight)),
                                        statistic::TimeOfDay(seconds(s.end - midnight))});
            record.durations[statistic::Durations::usageDuration] += seconds(length);
            record.durations[statistic::Durations::deductedDuration] += seconds(planned.deducted);
            const std::int64_t net = length - planned.deducted;
            // The share duration takes 35% to 80% of the usage minus the deducted seconds.
            record.durations[statistic::Durations::shareDuration] +=
                seconds(static_cast<std::int64_t>(static_cast<double>(net) * random.uniform(0.35, 0.8)));
            day.usage[s.program - 1] += length;
            day.deducted[s.program - 1] += planned.deducted;
            if (planned.oximeter) {
                // Counts whole minutes in seconds, matching the minutes measure bins for SpO2.
                day.spO2[s.program - 1] += (length / 60) * 60;
            }
            day.sessions.push_back(s);
            // The program's pressures at the time of the session.
            const auto values = configuration.therapyConfigurationValues();
            measure(record, planned, values.programs[s.program - 1].ipap, values.programs[s.program - 1].epap);
            therapyTime += seconds(length);
        }

        // A stable sort keeps queued order among actions on the same second, such as an alarm's
        // begin and an event queued after it.
        std::stable_sort(actions.begin(), actions.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& action : actions) {
            action.second();
        }
        actions.clear();

        const statistic::DateTime begin{statistic::Timestamp(seconds(midnight + noon))};
        const statistic::DateTime end{statistic::Timestamp(seconds(midnight + noon + secondsPerDay))};
        for (auto& [program, record] : records) {
            // Each record's scope spans noon to noon, with the current session number, firmware
            // version and program.
            statistics->persistRecord(statistic::Scope{session, begin, end, version, program, std::nullopt}, record);
        }
        // The counter holds the cumulative therapy time of all days so far, rewritten after each
        // day.
        counters->set(statistic::therapyTimeCounter, static_cast<long long>(therapyTime.count()));
        summary.days.push_back(std::move(day));
    }

    Options options;
    Summary& summary;
    Random random;
    zelvo::config::TherapyConfiguration configuration;
    std::shared_ptr<sql::DatabaseConnection> connection;
    std::shared_ptr<Storage::TimestampOffsetDao> offsets;
    std::shared_ptr<Storage::Incident::IncidentDao> incidents;
    std::unique_ptr<Storage::Incident::AlarmDao> alarmDao;
    std::unique_ptr<Storage::Incident::EventDao> eventDao;
    std::unique_ptr<Storage::Incident::ParameterDao> parameterDao;
    std::unique_ptr<Storage::StatisticDaos> statistics;
    std::unique_ptr<Storage::CounterDao> counters;
    std::unique_ptr<Storage::DataRecordingDao> recordings;
    std::unique_ptr<Storage::FirmwareVersionDao> firmware;
    std::map<statistic::Histograms, statistic::Histogram> emptyHistograms;

    // Pairs of wall second and deferred write, filled while a day is planned and emptied after it
    // is replayed.
    std::vector<std::pair<std::int64_t, Action>> actions;
    // Wall clock minus device ticks. It is zero until the clock change adds one hour.
    nanoseconds offset{0};
    std::uint32_t session = 0;
    Version version{};
    nanoseconds therapyTime{0};
    unsigned vacationBegin = 0;
    unsigned vacationLength = 0;
};

template <typename T>
nlohmann::json jsonValue(const T& value)
{
    // Enums are written as their integer value; other values go to the JSON library as they are.
    if constexpr (std::is_enum_v<T>) {
        return static_cast<int>(value);
    } else {
        return value;
    }
}

std::string dateText(const date::year_month_day& day)
{
    // Formats as year-month-day with the %F specifier.
    return date::format("%F", date::sys_days(day));
}

} // namespace

std::int64_t Day::totalUsage() const
{
    std::int64_t total = 0;
    // Sums usage over all four programs; deducted time is not subtracted.
    for (const auto seconds : usage) {
        total += seconds;
    }
    return total;
}

unsigned Summary::daysWithTherapy() const
{
    // A day counts only when some program has usage above zero, so vacation and skipped days are
    // excluded.
    return static_cast<unsigned>(
        std::count_if(days.begin(), days.end(), [](const Day& day) { return day.totalUsage() > 0; }));
}

std::int64_t Summary::totalUsage() const
{
    std::int64_t total = 0;
    for (const Day& day : days) {
        total += day.totalUsage();
    }
    return total;
}

Summary generate(const std::string& path, const Options& options)
{
    // Zero days is rejected before the database file is touched.
    if (options.days == 0) {
        throw std::invalid_argument("at least one day is needed");
    }
    Summary summary;
    // The Device fills this summary by reference while it writes, so it is complete once run
    // returns.
    Device device(path, options, summary);
    device.run();
    return summary;
}

nlohmann::json toJson(const Summary& summary)
{
    nlohmann::json document;
    document["seed"] = summary.options.seed;
    document["days"] = summary.options.days;
    document["recordingBegin"] = summary.recordingBegin;
    document["recordingEnd"] = summary.recordingEnd;
    document["daysWithTherapy"] = summary.daysWithTherapy();
    document["totalUsageSeconds"] = summary.totalUsage();
    document["alarms"] = summary.alarms;
    document["events"] = summary.events;
    document["parameterChanges"] = summary.parameterChanges;
    document["dataRecordings"] = summary.dataRecordings;
    document["activeProgram"] = summary.activeProgram;
    // Tick and offset counts are written as raw integers. The offset is in nanoseconds, so the
    // hour change is 3,600,000,000,000.
    document["clockChange"] = {{"ticks", summary.clockChangeTicks.time_since_epoch().count()},
                               {"offset", summary.clockChangeOffset.count()}};
    document["firmware"] = {{"before", version_string(summary.firmwareBefore, "")},
                            {"after", version_string(summary.firmwareAfter, "")},
                            {"updateTicks", summary.firmwareUpdateTicks.time_since_epoch().count()}};
    nlohmann::json usage = nlohmann::json::array();
    for (const Day& day : summary.days) {
        // One entry per simulated day, each with three arrays of four values ordered by program 1
        // to 4.
        usage.push_back({{"date", dateText(day.date)},
                         {"usage", day.usage},
                         {"deducted", day.deducted},
                         {"spO2", day.spO2}});
    }
    document["usage"] = std::move(usage);
    nlohmann::json device;
    const auto& values = summary.configuration;
// Keys are the parameter ids as the list macro spells them. Device parameters go under device, and
// each program's parameters go in a list in program order.
#define SAMPLE_DEVICE_JSON(id, Name, Type) device[#id] = jsonValue(values.device.id);
    ZELVO_THERAPY_PARAMETERS(SAMPLE_DEVICE_JSON, ZELVO_PARAMETER_IGNORE)
#undef SAMPLE_DEVICE_JSON
    nlohmann::json programs = nlohmann::json::array();
    for (const auto& program : values.programs) {
        nlohmann::json entry;
#define SAMPLE_PROGRAM_JSON(id, Name, Type) entry[#id] = jsonValue(program.id);
        ZELVO_THERAPY_PARAMETERS(ZELVO_PARAMETER_IGNORE, SAMPLE_PROGRAM_JSON)
#undef SAMPLE_PROGRAM_JSON
        programs.push_back(std::move(entry));
    }
    document["configuration"] = {{"device", std::move(device)}, {"programs", std::move(programs)}};
    return document;
}

} // namespace sample
