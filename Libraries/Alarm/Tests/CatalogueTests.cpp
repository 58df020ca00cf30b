/*
 * Checks the fixed catalogue against tables written out here rather than taken from the row files,
 * so a changed or lost row shows up as a mismatch. Names are turned into keys with utils::hash on
 * the C string, and the lookups rely on that giving the same value as id(). The tests cover map
 * sizes, whether each key matches its constant, full event rows, sampled alarm rows, how the alarm
 * columns are distributed, and whether ids and codes are distinct across both kinds. alarmCodes
 * lists every alarm once, in name order, with its code.
 */
#include "Alarm/Catalogue.h"
#include "Utilities/Hash.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace alarm = zelvo::alarmsystem::alarm;
namespace event = zelvo::eventsystem::event;
using alarmsystem::AlarmGroup;
using alarmsystem::AlarmPriority;
using alarmsystem::AlarmProperties;
using eventsystem::EventProperties;

// Every alarm's name and code as the device documents them.
const std::vector<std::pair<std::string, unsigned>> alarmCodes = {
    {"AccelerationSensorMissing", 175}, {"Apnea", 458}, {"AudioAmplifierMissing", 176},
    {"AuthenticationDataInvalid", 639}, {"BackwardBreathing", 796}, {"BarometerInvalid", 107},
    {"BarometerMissing", 106}, {"BatteryExt1ChargeFailure", 566}, {"BatteryExt1CommunicationFailure", 573},
    {"BatteryExt1FetTemperatureHigh", 578}, {"BatteryExt1Invalid", 575}, {"BatteryExt1LifetimeExpired", 562},
    {"BatteryExt1Overtemperature", 564}, {"BatteryExt1SupplyLost", 585},
    {"BatteryExt1TemperatureCriticallyHigh", 547}, {"BatteryExt1TemperatureHigh", 568},
    {"BatteryExt1TemperatureLow", 570}, {"BatteryExt2ChargeFailure", 567}, {"BatteryExt2CommunicationFailure", 574},
    {"BatteryExt2FetTemperatureHigh", 579}, {"BatteryExt2Invalid", 576}, {"BatteryExt2LifetimeExpired", 563},
    {"BatteryExt2Overtemperature", 565}, {"BatteryExt2SupplyLost", 586},
    {"BatteryExt2TemperatureCriticallyHigh", 548}, {"BatteryExt2TemperatureHigh", 569},
    {"BatteryExt2TemperatureLow", 571}, {"BatteryIntAtteCritical", 550}, {"BatteryIntAtteLow", 551},
    {"BatteryIntChargeFailure", 558}, {"BatteryIntCommunicationFailure", 572}, {"BatteryIntFetTemperatureHigh", 577},
    {"BatteryIntLifetimeExpired", 561}, {"BatteryIntMissing", 553}, {"BatteryIntOvertemperature", 556},
    {"BatteryIntTemperatureCriticallyHigh", 555}, {"BatteryIntTemperatureHigh", 559},
    {"BatteryIntTemperatureLow", 560}, {"BatteryIntVoltageInvalid", 549}, {"BlowerCharacteristicNotPlausible", 251},
    {"BlowerFunctionCheckFailure", 201}, {"BlowerNotRunning", 202}, {"CO2High", 497}, {"CO2Low", 496},
    {"CO2SensorDisconnected", 780}, {"CoolingFanNotRunning", 290}, {"CoolingFanSpeedInvalid", 291},
    {"DataRecordingFailure", 827}, {"Dc24VRailFailure", 280}, {"DcInputVoltageInvalid", 282}, {"DcSupplyLost", 581},
    {"DisconnectionAirwayPressure", 461}, {"DisconnectionDeviceOut", 460}, {"DisconnectionExpBlock", 463},
    {"DisconnectionPatient", 464}, {"DisconnectionPatientHft", 465}, {"DisconnectionValvePressure", 798},
    {"DisplayPortLvdsConverterMissing", 174}, {"ErrorHoseSystem", 795}, {"FiO2CellDisconnected", 771},
    {"FiO2CellEmpty", 773}, {"FiO2CellVoltageInvalid", 770}, {"FiO2High", 495}, {"FiO2Low", 494}, {"FlowLow", 364},
    {"FlowSensorDeviceOutInvalid", 254}, {"FlowSensorDeviceOutMissing", 105}, {"FlowSensorExpBlockInvalid", 182},
    {"FlowSensorExpBlockMissing", 180}, {"FlowSensorExpBlockZeroLevelInvalid", 181}, {"FpgaI2cBusFailure", 198},
    {"FpgaUpdateFailure", 894}, {"FrequencyHigh", 453}, {"FrequencyLow", 452}, {"GoldCapVoltageHigh", 258},
    {"GoldCapVoltageLow", 257}, {"GpioExpanderMissing", 178}, {"IccWatchdogLcSc", 853}, {"IccWatchdogScLc", 852},
    {"IccWatchdogScMc", 859}, {"IccWatchdogScVc", 858}, {"LeakageHigh", 459}, {"LeakageSystemMissing", 753},
    {"McTaskFailure", 856}, {"MicrophoneMissing", 165}, {"MinuteVolumeHigh", 455}, {"MinuteVolumeLow", 454},
    {"MotorSupplyVoltageFailure", 281}, {"Occlusion", 757}, {"OvertemperatureBlower", 799}, {"PowerLost", 580},
    {"PressureContinuouslyConstant", 758}, {"PressureHigh", 456}, {"PressureLimitExceeded", 811},
    {"PressureLimitReached", 825}, {"PressureLow", 457}, {"PressurePermanentLow", 755},
    {"PressureSensor1Invalid", 150}, {"PressureSensor1Missing", 102}, {"PressureSensor1ZeroLevelInvalid", 103},
    {"PressureSensor2Invalid", 153}, {"PressureSensor2Missing", 151}, {"PressureSensor2ZeroLevelInvalid", 152},
    {"PressureSensor3Invalid", 172}, {"PressureSensor3Missing", 170}, {"PressureSensor3ZeroLevelInvalid", 171},
    {"PressureSensor4Invalid", 162}, {"PressureSensor4Missing", 160}, {"PressureSensor4ZeroLevelInvalid", 161},
    {"PressureSensorDiscrepancy", 252}, {"PrimaryAlarmSystemSelftestFailure", 272}, {"PulseHigh", 493},
    {"PulseLow", 492}, {"RevertedPressureCircuits", 760}, {"RtcError", 110}, {"ScI2cBus1Failure", 193},
    {"ScI2cBus2Failure", 194}, {"ScI2cBus3Failure", 195}, {"ScI2sBusFailure", 197}, {"ScTaskFailure", 857},
    {"SpO2DeviceDisconnected", 793}, {"SpO2FingerClipDisconnected", 791}, {"SpO2High", 491}, {"SpO2Low", 490},
    {"SpO2SignalQualityLow", 792}, {"SpO2SignalQualityPoor", 790}, {"SuctionAirBlocked", 759},
    {"TemperatureBlowerDisconnected", 188}, {"TemperatureBlowerHigh", 789}, {"TemperatureBlowerInvalid", 208},
    {"TemperatureComputerModuleHigh", 264}, {"TemperatureMainboardHigh", 263}, {"TemperatureMainboardInvalid", 185},
    {"TemperatureSuctionAirDisconnected", 186}, {"TemperatureSuctionAirHigh", 262},
    {"TemperatureSuctionAirInvalid", 187}, {"TotalCurrentFailure", 583}, {"TouchControllerMissing", 177},
    {"TouchEventsMissing", 173}, {"UsbcPowerDeliveryControllerMissing", 179}, {"VcI2cBus1Failure", 190},
    {"VcI2cBus2Failure", 191}, {"VcI2cBus3Failure", 192}, {"VcTaskFailure", 855}, {"VentilationSwitchedOff", 794},
    {"VolumeHigh", 451}, {"VolumeLow", 450}, {"VolumePermanentLow", 756},
};

TEST(Catalogue, MapsAreCompleteAndKeyedByTheConstantsIds)
{
    // byId keeps the first entry for an id, so two rows whose names hashed alike would leave fewer
    // than 148 or 31 entries; ASSERT stops the test before the loops run on a wrong map.
    ASSERT_EQ(alarm::specification.size(), 148u);
    ASSERT_EQ(event::specification.size(), 31u);
    for (const auto& [id, properties] : alarm::specification) {
        EXPECT_FALSE(properties.get().name.empty());
        // The key must be the id() of the constant it refers to, or a lookup by hashing a name
        // would miss it.
        EXPECT_EQ(id, properties.get().id()) << properties.get().name;
    }
    for (const auto& [id, properties] : event::specification) {
        EXPECT_FALSE(properties.get().name.empty());
        EXPECT_EQ(id, properties.get().id()) << properties.get().name;
    }
    // The maps refer to the named constants, not to copies.
    EXPECT_EQ(&alarm::specification.at(alarm::Apnea.id()).get(), &alarm::Apnea);
    // The same address check for events, through ClockChanged.
    EXPECT_EQ(&event::specification.at(event::ClockChanged.id()).get(), &event::ClockChanged);
}

TEST(Catalogue, EveryAlarmIsFoundByTheIdOfItsName)
{
    // Guards the table itself, so a line dropped from alarmCodes cannot let the loop pass with
    // fewer names.
    ASSERT_EQ(alarmCodes.size(), 148u);
    for (const auto& [name, code] : alarmCodes) {
        // The name is hashed from its C string, and this matches a map key only if utils::hash
        // agrees with id().
        const auto found = alarm::specification.find(utils::hash(name.c_str()));
        // ASSERT ends the test at the first missing name, and the streamed name says which one.
        ASSERT_NE(found, alarm::specification.end()) << name;
        EXPECT_EQ(found->second.get().name, name);
        // The code comes from the device's documented list, e.g. Apnea must carry 458.
        EXPECT_EQ(found->second.get().code, code) << name;
    }
}

TEST(Catalogue, EventRows)
{
    // Row holds the constructor arguments in their order, plus the latching() result expected for
    // them.
    struct Row {
        const char* name;
        int code;
        bool flagA, flagB;
        std::optional<std::int64_t> number;
        bool flagC, latching;
    };
    // none stands for an absent number, which all rows except the two 86400 rows use.
    const std::optional<std::int64_t> none;
    const Row rows[] = {
        {"AirwayPressurePresent", 81, true, false, none, true, false},
        {"AlarmSystemAudioPauseAborted", 968, false, false, none, false, false},
        {"AlarmSystemAudioPauseTriggered", 969, false, false, none, false, false},
        {"CircuitTestFailed", 83, false, false, none, false, false},
        {"CircuitTestSuccessful", 82, false, false, none, false, false},
        {"ClockChanged", 53, false, false, none, false, false},
        {"ConfigurationReset", 51, true, false, none, true, false},
        {"FilterChangeAsserted", 57, false, false, none, false, false},
        {"FilterChangeRequired", 301, true, true, 86400, false, false},
        {"MaintenanceAsserted", 58, false, false, none, false, false},
        {"MaintenanceRequired", 302, true, true, 86400, false, false},
        {"ManualAlarmtestFailed", 971, false, false, none, false, false},
        {"ManualAlarmtestSuccessful", 970, false, false, none, false, false},
        {"MobileAppConnected", 64, true, true, none, true, true},
        {"O2CellCalibrationFailed", 978, false, false, none, false, false},
        {"O2CellCalibrationSuccessful", 977, false, false, none, false, false},
        {"O2CellNearlyEmpty", 772, true, true, none, false, false},
        {"PatientDataReset", 52, false, false, none, false, false},
        {"ProximalFlowSensorPresent", 974, true, false, none, true, false},
        {"SoftwareUpdated", 0, false, true, none, false, true},
        {"SupplySourceBatteryExt1", 989, true, true, none, false, false},
        {"SupplySourceBatteryExt2", 988, true, true, none, false, false},
        {"SupplySourceBatteryInt", 966, true, true, none, false, false},
        {"SupplySourceDc12V", 992, true, true, none, false, false},
        {"SupplySourceDc24V", 991, true, true, none, false, false},
        {"SupplySourceDc48V", 990, true, true, none, false, false},
        {"TherapyDataExportFailed", 610, false, true, none, false, true},
        {"TherapyDataExportStart", 614, false, true, none, false, true},
        {"TherapyDataExportSuccessful", 615, false, true, none, false, true},
        {"UserModeExpert", 56, true, false, none, true, false},
        {"VentilationRunning", 55, true, false, none, true, false},
    };
    // Each row is found by the hash of its name and then checked against a freshly built
    // EventProperties, so code, the three flags and number are all checked in one comparison.
    for (const Row& row : rows) {
        const auto found = event::specification.find(utils::hash(row.name));
        ASSERT_NE(found, event::specification.end()) << row.name;
        const EventProperties& properties = found->second.get();
        // Full equality also holds number, so FilterChangeRequired must carry 86400 and a row
        // written with none would fail.
        EXPECT_EQ(properties, EventProperties(row.name, row.code, row.flagA, row.flagB, row.number, row.flagC));
        // For example, MobileAppConnected has all three flags set and latches, O2CellNearlyEmpty
        // has flagA and flagB set without flagC and does not, and SoftwareUpdated has only flagB
        // set and latches.
        EXPECT_EQ(properties.latching(), row.latching) << row.name;
    }
}

TEST(Catalogue, KnownIdsAndMisses)
{
    // This key is the id that PropertiesTests expects for Apnea, so the entry found must carry
    // Apnea's code.
    EXPECT_EQ(alarm::specification.at(0x9a17cbb0u).get().code, 458u);
    // This key is the id PropertiesTests expects for ClockChanged, whose code is 53.
    EXPECT_EQ(event::specification.at(0xce3e2059u).get().code, 53);
    // One fixed key must give back both the name and the code of the same event.
    EXPECT_EQ(event::specification.at(0x8b8c08ddu).get().name, "VentilationRunning");
    EXPECT_EQ(event::specification.at(0x8b8c08ddu).get().code, 55);
    // The id of the parameter name "ActiveProgram" names nothing.
    EXPECT_EQ(alarm::specification.count(0x714b2273u), 0u);
    EXPECT_EQ(event::specification.count(0x714b2273u), 0u);
    // Alarms and events sit in separate maps, so each kind's id is missing from the other kind's
    // map.
    EXPECT_EQ(event::specification.count(alarm::Apnea.id()), 0u);
    EXPECT_EQ(alarm::specification.count(event::ClockChanged.id()), 0u);
    // Code 0 is a real catalogue code here, distinct from the -1 that a default-built event
    // carries.
    EXPECT_EQ(event::SoftwareUpdated.code, 0);
}

TEST(Catalogue, TellingAlarmRows)
{
    struct Row {
        // The reference reads each field straight off the named constant, without going through
        // the map.
        const AlarmProperties& alarm;
        const char* name;
        unsigned code, group;
        int priority;
        bool flagA, flagB;
    };
    // The rows span the lowest priority (100), the highest (2992), the boundary value 1000, all
    // four flag pairs and groups 0, 1, 2, 3, 4 and 6.
    const Row rows[] = {
        {alarm::Apnea, "Apnea", 458, 0, 2505, false, false},
        {alarm::AccelerationSensorMissing, "AccelerationSensorMissing", 175, 2, 100, false, false},
        {alarm::AuthenticationDataInvalid, "AuthenticationDataInvalid", 639, 4, 800, true, false},
        {alarm::BatteryExt2LifetimeExpired, "BatteryExt2LifetimeExpired", 563, 6, 1000, true, false},
        {alarm::BlowerCharacteristicNotPlausible, "BlowerCharacteristicNotPlausible", 251, 3, 1950, false, false},
        {alarm::TouchEventsMissing, "TouchEventsMissing", 173, 4, 2200, false, false},
        {alarm::LeakageSystemMissing, "LeakageSystemMissing", 753, 1, 2992, false, false},
        {alarm::BlowerNotRunning, "BlowerNotRunning", 202, 3, 2980, true, true},
        {alarm::IccWatchdogLcSc, "IccWatchdogLcSc", 853, 4, 2955, false, true},
        {alarm::VentilationSwitchedOff, "VentilationSwitchedOff", 794, 1, 2555, true, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.alarm.name, row.name);
        EXPECT_EQ(row.alarm.code, row.code) << row.name;
        // group is an enum, so the table's plain number is wrapped in AlarmGroup before the
        // comparison.
        EXPECT_EQ(row.alarm.group, AlarmGroup{row.group}) << row.name;
        // Comparing as AlarmPriority uses value equality, e.g. 2505 against 2505.
        EXPECT_EQ(row.alarm.priority, AlarmPriority(row.priority)) << row.name;
        EXPECT_EQ(row.alarm.flagA, row.flagA) << row.name;
        EXPECT_EQ(row.alarm.flagB, row.flagB) << row.name;
    }
}

TEST(Catalogue, AlarmColumnDistributions)
{
    std::map<unsigned, unsigned> groups;
    std::map<AlarmPriority::Level, unsigned> levels;
    std::map<std::pair<bool, bool>, unsigned> flags;
    std::set<int> priorities;
    std::set<std::string> groupZero;
    std::set<std::string> groupSeven;
    // The extreme starting values make the first alarm replace both bounds.
    int lowest = 1 << 30;
    int highest = -1;
    for (const auto& entry : alarm::specification) {
        const AlarmProperties& a = entry.second.get();
        // The enum is cast to unsigned so it can serve as a plain map key and be compared with 0
        // and 7.
        const auto group = static_cast<unsigned>(a.group);
        ++groups[group];
        // Counting by level() checks the 1000 and 2000 boundaries against real data.
        ++levels[a.priority.level()];
        ++flags[{a.flagA, a.flagB}];
        priorities.insert(a.priority.value());
        lowest = std::min(lowest, a.priority.value());
        highest = std::max(highest, a.priority.value());
        if (group == 0) {
            groupZero.insert(a.name);
            // Every group 0 alarm has both flags clear.
            EXPECT_FALSE(a.flagA || a.flagB) << a.name;
        }
        if (group == 7) {
            groupSeven.insert(a.name);
        }
    }
    // The counts add up to 148: 18 + 19 + 37 + 6 + 17 + 13 + 28 + 5 + 5.
    const std::map<unsigned, unsigned> expectedGroups = {{0, 18}, {1, 19}, {2, 37}, {3, 6}, {4, 17},
                                                         {5, 13}, {6, 28}, {7, 5},  {8, 5}};
    EXPECT_EQ(groups, expectedGroups);
    EXPECT_EQ(groupZero, (std::set<std::string>{"Apnea", "CO2High", "CO2Low", "FiO2High", "FiO2Low", "FrequencyHigh",
                                                "FrequencyLow", "LeakageHigh", "MinuteVolumeHigh", "MinuteVolumeLow",
                                                "PressureHigh", "PressureLow", "PulseHigh", "PulseLow", "SpO2High",
                                                "SpO2Low", "VolumeHigh", "VolumeLow"}));
    EXPECT_EQ(groupSeven, (std::set<std::string>{"CO2SensorDisconnected", "SpO2DeviceDisconnected",
                                                 "SpO2FingerClipDisconnected", "SpO2SignalQualityLow",
                                                 "SpO2SignalQualityPoor"}));
    // 148 distinct values mean no two alarms share a priority, so DescendingPriorityComparator
    // never meets a tie among catalogue alarms.
    EXPECT_EQ(priorities.size(), 148u);
    EXPECT_EQ(lowest, 100);
    EXPECT_EQ(highest, 2992);
    // 96 + 41 + 11 = 148, so every alarm falls into exactly one level.
    EXPECT_EQ(levels[AlarmPriority::Level::High], 96u);
    EXPECT_EQ(levels[AlarmPriority::Level::Medium], 41u);
    EXPECT_EQ(levels[AlarmPriority::Level::Low], 11u);
    const std::map<std::pair<bool, bool>, unsigned> expectedFlags = {
        {{false, false}, 74}, {{true, false}, 45}, {{true, true}, 28}, {{false, true}, 1}};
    EXPECT_EQ(flags, expectedFlags);
}

TEST(Catalogue, NamesIdsAndCodesAreDistinctAcrossBothKinds)
{
    std::set<unsigned> ids;
    std::set<unsigned> alarmCodeSet;
    std::set<int> eventCodeSet;
    // Alarms are collected first, so alarmCodeSet is complete before any event code is checked
    // against it.
    for (const auto& entry : alarm::specification) {
        ids.insert(entry.first);
        alarmCodeSet.insert(entry.second.get().code);
    }
    for (const auto& entry : event::specification) {
        ids.insert(entry.first);
        eventCodeSet.insert(entry.second.get().code);
        // The event code is cast to unsigned to match the alarm set; event codes range from 0 to
        // 992, so none is negative.
        EXPECT_EQ(alarmCodeSet.count(static_cast<unsigned>(entry.second.get().code)), 0u);
    }
    // 148 + 31 = 179, so no id is shared by two entries, not even an alarm and an event.
    EXPECT_EQ(ids.size(), 179u);
    EXPECT_EQ(alarmCodeSet.size(), 148u);
    // std::set keeps its elements ordered, so begin() and rbegin() give the smallest and largest
    // code.
    EXPECT_EQ(*alarmCodeSet.begin(), 102u);
    EXPECT_EQ(*alarmCodeSet.rbegin(), 894u);
    EXPECT_EQ(eventCodeSet.size(), 31u);
    EXPECT_EQ(*eventCodeSet.begin(), 0);
    EXPECT_EQ(*eventCodeSet.rbegin(), 992);
}

} // namespace
