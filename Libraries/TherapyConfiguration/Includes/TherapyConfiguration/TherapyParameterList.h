#pragma once

// The 79 therapy parameters, the single place that fixes their names, value
// types, store and order. Every record, property set, parameter table row,
// accessor and id list of the configuration is generated from this list.
//
// ZELVO_THERAPY_PARAMETERS(DEVICE, PROGRAM) expands DEVICE(id, Name, Type) for
// each device parameter and PROGRAM(id, Name, Type) for each program parameter,
// in ascending byte order of the ids (which is also the field order of each
// values record and the order of the public id list). The id is the lowerCamel
// parameter id (field and accessor name); Name is the parameter table name, the
// id with an upper-case first letter.
//
// Pass ZELVO_PARAMETER_IGNORE for the kind that is not wanted.

#define ZELVO_PARAMETER_IGNORE(id, Name, Type)

#define ZELVO_THERAPY_PARAMETERS(DEVICE, PROGRAM) \
    DEVICE(activeProgram, ActiveProgram, int) \
    PROGRAM(alarmLimitApnea, AlarmLimitApnea, float) \
    PROGRAM(alarmLimitCO2High, AlarmLimitCO2High, float) \
    PROGRAM(alarmLimitCO2Low, AlarmLimitCO2Low, float) \
    PROGRAM(alarmLimitFiO2High, AlarmLimitFiO2High, float) \
    PROGRAM(alarmLimitFiO2Low, AlarmLimitFiO2Low, float) \
    PROGRAM(alarmLimitFrequencyHigh, AlarmLimitFrequencyHigh, float) \
    PROGRAM(alarmLimitFrequencyLow, AlarmLimitFrequencyLow, float) \
    PROGRAM(alarmLimitLeakageHigh, AlarmLimitLeakageHigh, float) \
    PROGRAM(alarmLimitMinuteVolumeHigh, AlarmLimitMinuteVolumeHigh, float) \
    PROGRAM(alarmLimitMinuteVolumeLow, AlarmLimitMinuteVolumeLow, float) \
    PROGRAM(alarmLimitPressureHigh, AlarmLimitPressureHigh, float) \
    PROGRAM(alarmLimitPressureLow, AlarmLimitPressureLow, float) \
    PROGRAM(alarmLimitPulseHigh, AlarmLimitPulseHigh, float) \
    PROGRAM(alarmLimitPulseLow, AlarmLimitPulseLow, float) \
    PROGRAM(alarmLimitSpO2High, AlarmLimitSpO2High, float) \
    PROGRAM(alarmLimitSpO2Low, AlarmLimitSpO2Low, float) \
    PROGRAM(alarmLimitVolumeHigh, AlarmLimitVolumeHigh, float) \
    PROGRAM(alarmLimitVolumeLow, AlarmLimitVolumeLow, float) \
    PROGRAM(alarmLimitVolumeLowMpvvEnabled, AlarmLimitVolumeLowMpvvEnabled, bool) \
    DEVICE(alarmVentilationSwitchedOffEnabled, AlarmVentilationSwitchedOffEnabled, bool) \
    DEVICE(audioLevelAlarm, AudioLevelAlarm, int) \
    DEVICE(audioLevelAlarmExpert, AudioLevelAlarmExpert, int) \
    PROGRAM(autoF, AutoF, bool) \
    DEVICE(autoLockExpertAccess, AutoLockExpertAccess, bool) \
    DEVICE(autoLockTouch, AutoLockTouch, bool) \
    DEVICE(bluetoothEnabled, BluetoothEnabled, bool) \
    PROGRAM(cpap, Cpap, float) \
    PROGRAM(displayBrightness, DisplayBrightness, int) \
    DEVICE(displayOrientationControl, DisplayOrientationControl, zelvo::DisplayOrientationControl) \
    PROGRAM(epap, Epap, float) \
    PROGRAM(epapMax, EpapMax, float) \
    PROGRAM(epapMin, EpapMin, float) \
    PROGRAM(expRamp, ExpRamp, zelvo::ExpRamp) \
    PROGRAM(expTriggerSensitivity, ExpTriggerSensitivity, float) \
    PROGRAM(frequency, Frequency, float) \
    PROGRAM(frequencySimv, FrequencySimv, float) \
    DEVICE(guiBackgroundPicture, GuiBackgroundPicture, zelvo::BackgroundPicture) \
    DEVICE(guiDateFormat, GuiDateFormat, ::DateFormat) \
    DEVICE(guiLanguagePrimary, GuiLanguagePrimary, ::Language) \
    DEVICE(guiLanguageSecondary, GuiLanguageSecondary, ::Language) \
    DEVICE(guiTimeFormat, GuiTimeFormat, ::TimeFormat) \
    PROGRAM(hoseSystem, HoseSystem, zelvo::HoseSystem) \
    PROGRAM(inspRamp, InspRamp, zelvo::InspRamp) \
    PROGRAM(inspTriggerLockoutTime, InspTriggerLockoutTime, float) \
    PROGRAM(inspTriggerSensitivity, InspTriggerSensitivity, zelvo::TriggerSensitivityInsp) \
    PROGRAM(ipap, Ipap, float) \
    PROGRAM(ipapMaxVtc, IpapMaxVtc, float) \
    DEVICE(o2CellControl, O2CellControl, zelvo::StatusControl) \
    DEVICE(offlineMode, OfflineMode, bool) \
    PROGRAM(patientType, PatientType, zelvo::PatientType) \
    PROGRAM(pinsp, Pinsp, float) \
    PROGRAM(pinspMaxVtc, PinspMaxVtc, float) \
    DEVICE(pressureUnit, PressureUnit, ::PressureUnit) \
    PROGRAM(programEnabled, ProgramEnabled, bool) \
    PROGRAM(programName, ProgramName, std::string) \
    PROGRAM(ps, Ps, float) \
    PROGRAM(rateVtc, RateVtc, zelvo::RateVtc) \
    DEVICE(reminderFilterChangeInterval, ReminderFilterChangeInterval, int) \
    DEVICE(reminderMaintenanceInterval, ReminderMaintenanceInterval, int) \
    PROGRAM(softStartDeltaPinspSoft, SoftStartDeltaPinspSoft, bool) \
    PROGRAM(softStartEnabled, SoftStartEnabled, bool) \
    PROGRAM(softStartEpap, SoftStartEpap, float) \
    PROGRAM(softStartEpapMin, SoftStartEpapMin, float) \
    PROGRAM(softStartTime, SoftStartTime, float) \
    PROGRAM(softStartTimeMax, SoftStartTimeMax, float) \
    PROGRAM(softStopEnabled, SoftStopEnabled, bool) \
    PROGRAM(softStopTime, SoftStopTime, float) \
    PROGRAM(softStopTimeMax, SoftStopTimeMax, float) \
    DEVICE(systemInterfaceClient, SystemInterfaceClient, zelvo::SystemInterfaceClient) \
    PROGRAM(targetFlowHft, TargetFlowHft, float) \
    PROGRAM(targetVolume, TargetVolume, float) \
    PROGRAM(targetVolumeVtc, TargetVolumeVtc, float) \
    PROGRAM(therapyMode, TherapyMode, zelvo::TherapyMode) \
    PROGRAM(ti, Ti, float) \
    PROGRAM(tiMax, TiMax, float) \
    PROGRAM(tiMin, TiMin, float) \
    PROGRAM(tiTimed, TiTimed, float) \
    PROGRAM(vtcEnabled, VtcEnabled, bool)

