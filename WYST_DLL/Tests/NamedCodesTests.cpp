// The names WystTypes.h and WystDll.h give hosts, held against what the
// loaded library answers: a name that drifts from its number, type or unit
// fails here.
#include "HistoryFixture.h"
#include "StatisticImage.h"
#include "WystHost.h"

#include "Alarm/Catalogue.h"
#include "Statistic/Ids.h"
#include "Utilities/Hash.h"
#include "Utilities/Version.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace named_codes {

// ---- Pointer types ----

// Every export, for the check that its pointer type is its own.
#define WYST_EACH_EXPORT(X)                                                                                           \
    X(createHandle) X(freeHandle) X(loadDb) X(set_logger) X(set_option) X(version) X(config_index)                    \
    X(config_indexCount) X(config_setIndex) X(config_unit) X(config_defaultIndex) X(config_isEnabled)                 \
    X(config_isAvailable) X(config_isProgramParameter) X(config_stateOfIndex) X(config_is) X(config_value)            \
    X(config_valueOfIndex) X(config_setValue) X(config_specialValueFromValue) X(config_parameterIds)                  \
    X(config_deviceProductType) X(config_setDeviceProductType) X(config_viewProgram) X(config_viewActiveProgram)      \
    X(config_saveToJson) X(config_loadFromJson) X(history_alarms) X(history_events) X(history_parameters)             \
    X(history_config) X(history_dateToTimepoints) X(statistic_recordingPeriod) X(statistic_selectPeriod)              \
    X(statistic_bestCompliancePeriod) X(statistic_value) X(statistic_usageDays) X(statistic_therapyPeriods)          \
    X(statistic_config)

// The same type, calling convention included: a host assigns what dlsym or
// GetProcAddress found to it and calls through it.
#define WYST_SAME_POINTER_TYPE(name)                                                                                  \
    static_assert(std::is_same_v<decltype(&::name), wyst_##name##_fn>, #name " and wyst_" #name "_fn differ");
// Expands to one static_assert per export, so a pointer type that drifts from its function fails
// the build and not just a test; an export missing from this list is caught by the test below.
WYST_EACH_EXPORT(WYST_SAME_POINTER_TYPE)
#undef WYST_SAME_POINTER_TYPE

TEST(NamedCodes, EveryExportOfTheLinkersListHasItsPointerType)
{
    // WYST_EXPORT_NAMES is one comma-separated string; each piece becomes one name, taken as it
    // stands, with nothing trimmed, so a blank beside a comma would stay part of the name.
    std::set<std::string> exported;
    std::istringstream names(WYST_EXPORT_NAMES);
    for (std::string name; std::getline(names, name, ',');) {
        exported.insert(name);
    }
// Stringizes each export of the list; the trailing comma is allowed in the braced list that
// follows.
#define WYST_NAME(name) #name,
    const std::set<std::string> checked{WYST_EACH_EXPORT(WYST_NAME)};
#undef WYST_NAME
    // Set equality fails both ways: an export the linker lists that the macro lacks, and one the
    // macro names that is not exported; a name repeated on either side collapses to one.
    EXPECT_EQ(checked, exported);
}

// ---- Version ----

static_assert(WYST_VERSION == (WYST_VERSION_MAJOR | WYST_VERSION_MINOR << 8 | WYST_VERSION_PATCH << 16),
              "WYST_VERSION is encoded as version() encodes");
// Usable where a host tests it before compiling a call.
#if (WYST_VERSION & 0xFF) != WYST_VERSION_MAJOR || (WYST_VERSION >> 16) != WYST_VERSION_PATCH
#error "WYST_VERSION does not reach the preprocessor"
#endif

// version_number puts the major in the top byte, the minor in the next and the patch in the low 16
// bits, which is what the #if below checks.
static_assert(WYST_VERSION_NUMBER ==
                  version_number(Version{WYST_VERSION_MAJOR, WYST_VERSION_MINOR, WYST_VERSION_PATCH}),
              "WYST_VERSION_NUMBER is the library's version_number");
#if WYST_VERSION_NUMBER >> 24 != WYST_VERSION_MAJOR || (WYST_VERSION_NUMBER & 0xFFFF) != WYST_VERSION_PATCH
#error "WYST_VERSION_NUMBER does not reach the preprocessor"
#endif

TEST(NamedCodes, TheCompileTimeVersionIsTheLibrarys)
{
    const uint32_t word = WYST_EXPORT(version)();
    // Worked example, 1.2.3: the word is 1 | 2 << 8 | 3 << 16 = 0x00030201, and the recipe turns
    // it into 1 << 24 | 2 << 16 | 3 = 0x01020003, the version number.
    EXPECT_EQ(word, WYST_VERSION);
    // The header's recipe that orders a run-time version.
    EXPECT_EQ((word & 0xFF) << 24 | ((word >> 8) & 0xFF) << 16 | word >> 16, WYST_VERSION_NUMBER);
}

TEST(NamedCodes, TheVersionNumberOrdersWhereTheWordDoesNot)
{
    // Listed in ascending order; 1.255.65535 fills the minor and patch fields to their tops, so a
    // field spilling into the next would break the order against 2.0.0.
    const Version releases[] = {{1, 0, 1}, {1, 0, 2}, {1, 1, 0}, {1, 255, 65535}, {2, 0, 0}};
    for (size_t i = 1; i < std::size(releases); ++i) {
        // Each release against the one before it, so the whole list must rise strictly.
        EXPECT_LT(version_number(releases[i - 1]), version_number(releases[i])) << i;
    }
    // 1.1.0 below 1.0.1 in version()'s encoding: the reason for the number.
    EXPECT_LT(version_word(releases[2]), version_word(releases[0]));
}

// ---- Configuration codes ----

TEST(NamedCodes, UnitsStatesAndSpecialValuesAreThoseTheConfigurationAnswers)
{
    wysttest::Handle handle;
    struct Case {
        const char* id;
        Unit unit;
    };
    // One id per unit code; the id is only a carrier for the unit it answers.
    for (const Case& c : {
             Case{"activeProgram", WYST_UNIT_NONE},
             Case{"cpap", WYST_UNIT_PRESSURE},
             Case{"targetVolume", WYST_UNIT_VOLUME},
             Case{"frequency", WYST_UNIT_FREQUENCY},
             Case{"alarmLimitLeakageHigh", WYST_UNIT_FLOW},
             Case{"ti", WYST_UNIT_TIME},
             Case{"alarmLimitSpO2Low", WYST_UNIT_PERCENT},
             Case{"alarmLimitPulseHigh", WYST_UNIT_PULSE},
             Case{"softStartTime", WYST_UNIT_MINUTES},
             Case{"reminderFilterChangeInterval", WYST_UNIT_FILTER_CHANGE_INTERVAL},
             Case{"reminderMaintenanceInterval", WYST_UNIT_MAINTENANCE_INTERVAL},
         }) {
        // The answer is compared as the header's constant, so a renumbered unit fails here.
        EXPECT_EQ(WYST_EXPORT(config_unit)(handle, c.id), c.unit) << c.id;
    }

    // EPAP where it is, past its range, and at its top, which the rule that
    // keeps it 4 hPa below IPAP excludes with the default hose system.
    const size_t count = WYST_EXPORT(config_indexCount)(handle, "epap");
    // A fresh handle's current EPAP index is expected to be selectable as it stands.
    const size_t current = WYST_EXPORT(config_index)(handle, "epap");
    EXPECT_EQ(WYST_EXPORT(config_stateOfIndex)(handle, "epap", current), WYST_VALUE_STATE_SELECTABLE);
    // count is one past the last index, the first one out of range.
    EXPECT_EQ(WYST_EXPORT(config_stateOfIndex)(handle, "epap", count), WYST_VALUE_STATE_OUT_OF_RANGE);
    // count - 1 is the last index, in range yet constrained.
    EXPECT_EQ(WYST_EXPORT(config_stateOfIndex)(handle, "epap", count - 1), WYST_VALUE_STATE_CONSTRAINED);
    // cpap applies to the CPAP mode only, not the default one.
    ASSERT_FALSE(WYST_EXPORT(config_isAvailable)(handle, "cpap"));
    // An unavailable parameter answers unavailable even for index 0, ahead of any range check.
    EXPECT_EQ(WYST_EXPORT(config_stateOfIndex)(handle, "cpap", 0), WYST_VALUE_STATE_UNAVAILABLE);

    // Zero-initialized first, so only the type tag and the float matter to the calls below.
    ValueVariant value{};
    value.type = VALUE_VARIANT_FLOAT;
    value.floatValue = 0.0f;
    // The same value 0.0 is a special value of its own per id: off for epap, auto for tiTimed.
    EXPECT_EQ(WYST_EXPORT(config_specialValueFromValue)(handle, "epap", &value), WYST_SPECIAL_VALUE_OFF);
    EXPECT_EQ(WYST_EXPORT(config_specialValueFromValue)(handle, "tiTimed", &value), WYST_SPECIAL_VALUE_AUTO);
    value.floatValue = 10.0f;
    // A plain pressure of 10.0 carries no special meaning.
    EXPECT_EQ(WYST_EXPORT(config_specialValueFromValue)(handle, "cpap", &value), WYST_SPECIAL_VALUE_NONE);
}

TEST(NamedCodes, ProductTypes)
{
    wysttest::Handle handle;
    // A fresh handle starts with the default product type.
    EXPECT_EQ(WYST_EXPORT(config_deviceProductType)(handle), WYST_PRODUCT_TYPE_DEFAULT);
    // The pressure unit's default is its last code but one for the default
    // type, its first for the variant.
    EXPECT_EQ(WYST_EXPORT(config_defaultIndex)(handle, "pressureUnit"), 1u);
    // The call answers true for a change to another type; the default index of pressureUnit then
    // moves from 1 to 0.
    ASSERT_TRUE(WYST_EXPORT(config_setDeviceProductType)(handle, WYST_PRODUCT_TYPE_VARIANT));
    EXPECT_EQ(WYST_EXPORT(config_deviceProductType)(handle), WYST_PRODUCT_TYPE_VARIANT);
    EXPECT_EQ(WYST_EXPORT(config_defaultIndex)(handle, "pressureUnit"), 0u);
}

// ---- Statistic ids ----

// What the header says an id reads, and what `threshold` is for it.
enum class Reads { selection, recording, database };
// Each value selects one branch of ThresholdsMeanWhatTheHeaderSays; unused rows are also asked
// with threshold 0 elsewhere.
enum class Threshold { unused, minutes, rank, spO2Limit, pulseLimit };

// One row per statistic id of the header, with its expected type tag, unit and the two words that
// steer the tests.
struct NamedStatistic {
    Statistics id;
    const char* name;
    // Signed like ValueVariant's type field, which the tests compare it with.
    std::int32_t type;
    Unit unit;
    Reads reads;
    Threshold threshold;
};

// The id, the printed name and the type and unit constants all come from the same token, so a row
// cannot name one id and test another.
#define WYST_ROW(name, type, unit, reads, threshold)                                                                  \
    NamedStatistic { WYST_STATISTIC_##name, "WYST_STATISTIC_" #name, VALUE_VARIANT_##type, WYST_UNIT_##unit,          \
                     Reads::reads, Threshold::threshold }

// The header's words for each id, taken from the comment above it by the
// build: "uint, minutes per day; selection; threshold unused."
const std::vector<NamedStatistic>& namedStatistics()
{
    // Built once on first use and then shared by every test of the fixture.
    static const std::vector<NamedStatistic> rows{
#include "WystStatisticNames.inc"
    };
    return rows;
}
#undef WYST_ROW

// The image builder takes plain numbers; this turns the enum class ids of each kind into them.
template <typename Id>
constexpr std::uint32_t stored(Id id)
{
    return static_cast<std::uint32_t>(id);
}

// One midnight day of program 1 with every value a statistic reads: the
// durations, the counted quantities and samples in all 17 histograms, two
// minutes of them for SpO2 and pulse.
std::vector<unsigned char> everyValueImage()
{
    using statistic::Durations;
    using statistic::Histograms;
    using statistic::Quantities;
    wysttest::StatisticImage image;
    // The record that every value below is attached to, through the key it returns.
    const long long record =
        image.scope(wysttest::at(2021, 3, 1, 3600), wysttest::at(2021, 3, 1, 5 * 3600), 1);
    // Usage 3600, deducted 600: the 60, 50 and 10 minutes ProgramsAndComplianceOptions expects for
    // usage, net usage (3600 - 600) and deducted duration.
    image.duration(record, stored(Durations::usageDuration), 3600)
        .duration(record, stored(Durations::deductedDuration), 600)
        .duration(record, stored(Durations::shareDuration), 1200);
    image.quantity(record, stored(Quantities::recordedBaseCount), 1000)
        .quantity(record, stored(Quantities::partCountA), 100)
        .quantity(record, stored(Quantities::partCountB), 200)
        .quantity(record, stored(Quantities::partCountC), 300)
        .quantity(record, stored(Quantities::partCountD), 400)
        .quantity(record, stored(Quantities::secondPartCount), 500);
    // Values 90 and 95, 60 each: the two minutes the comment above names, with a limit of 92
    // falling between them.
    image.samples(record, stored(Histograms::spO2), {{90, 60}, {95, 60}});
    image.samples(record, stored(Histograms::etCO2), {{5, 10}});
    for (const Histograms id :
         {Histograms::minuteVolume, Histograms::minuteVolumeInsp, Histograms::minuteVolumeExp, Histograms::frequency,
          Histograms::volumeTidal, Histograms::volumeTidalInsp, Histograms::volumeTidalExp, Histograms::ti,
          Histograms::te, Histograms::ti2T, Histograms::flowLeakage, Histograms::pressureSetpointInsp,
          Histograms::pressureSetpointExp, Histograms::pulse, Histograms::fiO2}) {
        image.grid(stored(id), {0, 1, 200});
        // Pulse gets 35, 60 and 95 so that limits 0, 92 and 201 each split the samples
        // differently; every other histogram gets 10 and 12.
        image.samples(record, stored(id), id == Histograms::pulse ? std::vector<std::pair<double, unsigned>>{
                                                                        {35, 30}, {60, 30}, {95, 60}}
                                                                  : std::vector<std::pair<double, unsigned>>{
                                                                        {10, 5}, {12, 5}});
    }
    // The LL suffix keeps 90 * 60'000'000'000 = 5.4e12 in 64 bits; in int it would overflow.
    image.counter(statistic::therapyTimeCounter, 90 * 60'000'000'000LL);
    image.recording(0, 30 * 60'000'000'000LL);
    return image.image();
}

class StatisticNames : public ::testing::Test {
protected:
    // The image is loaded and the whole day of its record selected before any test asks a value,
    // because statistic_value reads the selected period.
    StatisticNames()
    {
        const std::vector<unsigned char> image = everyValueImage();
        EXPECT_TRUE(WYST_EXPORT(loadDb)(handle_, image.data(), image.size()));
        const DateTime begin{2021, 3, 1, 0, 0, 0};
        const DateTime end{2021, 3, 2, 0, 0, 0};
        WYST_EXPORT(statistic_selectPeriod)(handle_, &begin, &end);
        // Loading and selecting write lines; cleared so a test's log checks see only its own
        // calls.
        logs_.clear();
    }

    struct Answer {
        bool ok;
        ValueVariant value;
    };
    Answer value(Statistics id, ProgramSelection program, ComplianceOption option, std::uint32_t threshold) const
    {
        Answer answer{false, {}};
        // -1 is no type tag, so a refused call that left the value alone is seen by
        // EveryIdWithoutANameIsRefused.
        answer.value.type = -1;
        answer.ok = WYST_EXPORT(statistic_value)(handle_, id, program, option, threshold, &answer.value);
        return answer;
    }
    static double number(const Answer& answer)
    {
        // Only the uint tag is read as uintValue; every other tag is read as doubleValue.
        return answer.value.type == VALUE_VARIANT_UINT ? answer.value.uintValue : answer.value.doubleValue;
    }

    wysttest::Handle handle_;
    wysttest::Logs logs_;
};

TEST_F(StatisticNames, EveryNamedIdAnswersItsTypeAndUnit)
{
    for (const NamedStatistic& row : namedStatistics()) {
        // A threshold that means something for every kind.
        const std::uint32_t threshold = row.threshold == Threshold::unused ? 0 : 50;
        for (const ProgramSelection program : {WYST_PROGRAM_ALL, WYST_PROGRAM_1}) {
            const Answer answer = value(row.id, program, WYST_COMPLIANCE_USAGE_DURATION, threshold);
            EXPECT_TRUE(answer.ok) << row.name << " for program " << program;
            EXPECT_EQ(answer.value.type, row.type) << row.name;
            EXPECT_EQ(answer.value.unit, row.unit) << row.name;
        }
    }
}

TEST_F(StatisticNames, EveryIdWithoutANameIsRefused)
{
    std::set<Statistics> named;
    for (const NamedStatistic& row : namedStatistics()) {
        // insert answers false for an id already seen, so a header naming one id twice fails here.
        EXPECT_TRUE(named.insert(row.id).second) << row.name << " names an id twice";
    }
    // Adding an id to the header means raising this count.
    EXPECT_EQ(named.size(), 63u);
    // The type's extremes and -1 join 0 to 1000, so ids far from the named range are refused too.
    std::vector<Statistics> ids{std::numeric_limits<Statistics>::min(), -1, std::numeric_limits<Statistics>::max()};
    for (Statistics id = 0; id <= 1000; ++id) {
        ids.push_back(id);
    }
    for (const Statistics id : ids) {
        if (named.count(id) == 0) {
            const Answer answer = value(id, WYST_PROGRAM_ALL, 0, 0);
            EXPECT_FALSE(answer.ok) << id << " answers, but WystTypes.h names no such id or leaves out its line "
                                           "\"<type>, <unit>; <reads>; threshold <what>.\"";
            // A refused id must not write into the value: its type stays the -1 the wrapper set.
            EXPECT_EQ(answer.value.type, -1) << id << ": the value stays untouched";
        }
    }
}

TEST_F(StatisticNames, ThresholdsMeanWhatTheHeaderSays)
{
    for (const NamedStatistic& row : namedStatistics()) {
        // Threshold 0 is the baseline every row must answer; each branch compares against it or
        // asks further.
        const Answer low = value(row.id, WYST_PROGRAM_ALL, 0, 0);
        ASSERT_TRUE(low.ok) << row.name;
        switch (row.threshold) {
        case Threshold::unused:
            // Not even a rank beyond 100 changes the answer.
            for (const std::uint32_t threshold : {101u, std::numeric_limits<std::uint32_t>::max()}) {
                const Answer other = value(row.id, WYST_PROGRAM_ALL, 0, threshold);
                EXPECT_TRUE(other.ok) << row.name;
                EXPECT_EQ(number(other), number(low)) << row.name;
            }
            break;
        case Threshold::rank:
            logs_.clear();
            // 101 is one past the largest rank; the call refuses it and names the range in its
            // ERROR line.
            EXPECT_FALSE(value(row.id, WYST_PROGRAM_ALL, 0, 101).ok) << row.name;
            EXPECT_TRUE(logs_.has("ERROR", "Statistic for ID " + std::to_string(row.id) +
                                               " threw exception: Rank 101 is out of range [0,100]"))
                << row.name;
            break;
        case Threshold::minutes:
            // An hour of use: the day counts up to 60 minutes asked.
            EXPECT_NE(number(value(row.id, WYST_PROGRAM_ALL, 0, 60)), 0) << row.name;
            // The image holds 3600 s of use, 60 minutes: asking for 60 counts the day, asking for
            // 61 does not.
            EXPECT_EQ(number(value(row.id, WYST_PROGRAM_ALL, 0, 61)), 0) << row.name;
            break;
        case Threshold::spO2Limit:
        case Threshold::pulseLimit: {
            // Samples beyond a limit: some of them between the limits of
            // either kind, none beyond both ends.
            const std::uint32_t limits[] = {row.threshold == Threshold::spO2Limit ? 50u : 0u, 92u, 201u};
            std::vector<double> numbers;
            for (const std::uint32_t limit : limits) {
                const Answer answer = value(row.id, WYST_PROGRAM_ALL, 0, limit);
                EXPECT_TRUE(answer.ok) << row.name;
                numbers.push_back(number(answer));
            }
            EXPECT_NE(numbers[0], numbers[1]) << row.name;
            EXPECT_NE(numbers[1], numbers[2]) << row.name;
            break;
        }
        }
    }
}

TEST_F(StatisticNames, WhatAnIdReadsDecidesWhetherTheProgramMatters)
{
    // Program 1 has every record, program 2 none.
    for (const NamedStatistic& row : namedStatistics()) {
        // Program 2 has no records, so an id that reads the selection must answer differently for
        // it or refuse.
        const std::uint32_t threshold = row.threshold == Threshold::unused ? 0 : 50;
        const Answer all = value(row.id, WYST_PROGRAM_ALL, 0, threshold);
        const Answer none = value(row.id, WYST_PROGRAM_2, 0, threshold);
        if (row.reads == Reads::selection) {
            EXPECT_TRUE(!none.ok || number(none) != number(all)) << row.name;
        } else {
            // Ids that read the recording or the database ignore the program: every program
            // answers what all programs answer.
            for (const ProgramSelection program : {WYST_PROGRAM_1, WYST_PROGRAM_2, WYST_PROGRAM_3, WYST_PROGRAM_4}) {
                const Answer answer = value(row.id, program, 0, threshold);
                EXPECT_TRUE(answer.ok) << row.name;
                EXPECT_EQ(number(answer), number(all)) << row.name << " for program " << program;
            }
        }
    }
}

TEST_F(StatisticNames, ProgramsAndComplianceOptions)
{
    // One hour of use, ten minutes deducted, all of it in program 1.
    struct Case {
        ProgramSelection program;
        ComplianceOption option;
        double minutes;
    };
    for (const Case& c : {
             Case{WYST_PROGRAM_ALL, WYST_COMPLIANCE_USAGE_DURATION, 60},
             Case{WYST_PROGRAM_ALL, WYST_COMPLIANCE_NET_USAGE_DURATION, 50},
             Case{WYST_PROGRAM_ALL, WYST_COMPLIANCE_DEDUCTED_DURATION, 10},
             Case{WYST_PROGRAM_1, WYST_COMPLIANCE_USAGE_DURATION, 60},
             Case{WYST_PROGRAM_2, WYST_COMPLIANCE_USAGE_DURATION, 0},
             Case{WYST_PROGRAM_3, WYST_COMPLIANCE_USAGE_DURATION, 0},
             Case{WYST_PROGRAM_4, WYST_COMPLIANCE_USAGE_DURATION, 0},
         }) {
        const Answer answer = value(WYST_STATISTIC_USAGE, c.program, c.option, 0);
        ASSERT_TRUE(answer.ok) << c.program << " " << c.option;
        EXPECT_EQ(number(answer), c.minutes) << c.program << " " << c.option;
    }
    // One past the last program is refused.
    EXPECT_FALSE(value(WYST_STATISTIC_USAGE, WYST_PROGRAM_4 + 1, 0, 0).ok);
}

// ---- The alarm and event catalogue ----

// docs/catalogue.md, the catalogue integrators read, row by row (generated
// from it at configure time), against the tables the library answers from.
struct CatalogueAlarm {
    const char* name;
    std::uint16_t code;
    std::uint32_t id;
    std::uint32_t group;
    int priority;
    bool flagA;
    bool flagB;
};
struct CatalogueEvent {
    const char* name;
    std::int32_t code;
    std::uint32_t id;
    bool flagA;
    bool flagB;
    std::optional<std::int64_t> number;
    bool flagC;
};
// The generated rows spell their flags yes and no; these make them booleans.
constexpr bool yes = true;
constexpr bool no = false;
// The row file is included twice: this pass keeps the alarm rows and drops the event rows, the
// next pass the other way round.
#define WYST_CATALOGUE_ALARM(name, code, id, group, priority, flagA, flagB) \
    CatalogueAlarm{#name, code, id, group, priority, flagA, flagB},
#define WYST_CATALOGUE_EVENT(name, code, id, flagA, flagB, number, flagC)
const CatalogueAlarm documentedAlarms[] = {
#include "WystCatalogueRows.inc"
};
#undef WYST_CATALOGUE_ALARM
#undef WYST_CATALOGUE_EVENT
#define WYST_CATALOGUE_ALARM(name, code, id, group, priority, flagA, flagB)
#define WYST_CATALOGUE_EVENT(name, code, id, flagA, flagB, number, flagC) \
    CatalogueEvent{#name, code, id, flagA, flagB, number, flagC},
const CatalogueEvent documentedEvents[] = {
#include "WystCatalogueRows.inc"
};
#undef WYST_CATALOGUE_ALARM
#undef WYST_CATALOGUE_EVENT

TEST(Catalogue, EveryDocumentedAlarmIsTheLibrarysAndNoneIsMissing)
{
    const auto& table = zelvo::alarmsystem::alarm::specification;
    std::set<std::uint32_t> documented;
    for (const CatalogueAlarm& row : documentedAlarms) {
        SCOPED_TRACE(row.name);
        // The id must be the hash of the name itself, so a renamed alarm with an old id fails.
        EXPECT_EQ(row.id, utils::hash(row.name)) << "the id is the hash of the name with its zero byte";
        EXPECT_TRUE(documented.insert(row.id).second) << "listed twice";
        const auto found = table.find(row.id);
        ASSERT_NE(found, table.end()) << "not in the library's table";
        const alarmsystem::AlarmProperties& alarm = found->second.get();
        EXPECT_EQ(alarm.name, row.name);
        EXPECT_EQ(alarm.code, row.code);
        EXPECT_EQ(static_cast<std::uint32_t>(alarm.group), row.group);
        EXPECT_EQ(alarm.priority.value(), row.priority);
        EXPECT_EQ(alarm.flagA, row.flagA);
        EXPECT_EQ(alarm.flagB, row.flagB);
    }
    // The other direction: every alarm of the library's table must appear in the catalogue once.
    for (const auto& [id, alarm] : table) {
        EXPECT_EQ(documented.count(id), 1u) << alarm.get().name << " is missing from the catalogue";
    }
    // The catalogue's size; an alarm added to both the table and the catalogue needs this raised.
    EXPECT_EQ(documented.size(), 148u);
}

TEST(Catalogue, EveryDocumentedEventIsTheLibrarysAndNoneIsMissing)
{
    const auto& table = zelvo::eventsystem::event::specification;
    std::set<std::uint32_t> documented;
    for (const CatalogueEvent& row : documentedEvents) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.id, utils::hash(row.name)) << "the id is the hash of the name with its zero byte";
        EXPECT_TRUE(documented.insert(row.id).second) << "listed twice";
        const auto found = table.find(row.id);
        ASSERT_NE(found, table.end()) << "not in the library's table";
        const eventsystem::EventProperties& event = found->second.get();
        EXPECT_EQ(event.name, row.name);
        EXPECT_EQ(event.code, row.code);
        EXPECT_EQ(event.flagA, row.flagA);
        EXPECT_EQ(event.flagB, row.flagB);
        EXPECT_EQ(event.number, row.number);
        EXPECT_EQ(event.flagC, row.flagC);
    }
    for (const auto& [id, event] : table) {
        EXPECT_EQ(documented.count(id), 1u) << event.get().name << " is missing from the catalogue";
    }
    // The same for events: 31 rows.
    EXPECT_EQ(documented.size(), 31u);
}

// What a host meets: an alarm and an event of the catalogue, stored by
// their ids, are listed with the documented name and code.
TEST(Catalogue, TheHistoryAnswersTheDocumentedNamesAndCodes)
{
    wysttest::HistoryDatabase database;
    const CatalogueAlarm& alarm = documentedAlarms[1];
    const CatalogueEvent& event = documentedEvents[std::size(documentedEvents) - 1];
    database.alarm(100, alarm.id);
    database.event(200, event.id, 0);
    wysttest::Handle handle;
    ASSERT_TRUE(handle.load(database.image()));
    // One 64 KiB buffer serves both answers; each answer is parsed before the next call overwrites
    // it.
    std::vector<char> buffer(1 << 16);
    ASSERT_GT(WYST_EXPORT(history_alarms)(handle, 0, 1000, buffer.data(), buffer.size()), 0u);
    // The answer is parsed as zero-terminated text from the start of the buffer.
    const nlohmann::json alarms = nlohmann::json::parse(buffer.data())["alarms"];
    ASSERT_GT(WYST_EXPORT(history_events)(handle, 0, 1000, buffer.data(), buffer.size()), 0u);
    const nlohmann::json events = nlohmann::json::parse(buffer.data())["events"];
    ASSERT_EQ(alarms.size(), 1u);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(alarms[0]["name"], alarm.name);
    EXPECT_EQ(alarms[0]["code"], alarm.code);
    // The id is answered as stored, the hash the catalogue lists.
    EXPECT_EQ(alarms[0]["id"], alarm.id);
    EXPECT_EQ(events[0]["name"], event.name);
    EXPECT_EQ(events[0]["code"], event.code);
    EXPECT_EQ(events[0]["id"], event.id);
}

} // namespace named_codes
