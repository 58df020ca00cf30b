/* Compiled as strict C99 and as C11: the public headers are plain C. */
#include "WystDll.h"

#include <string.h>

/* Has the log_callback signature, WYST_CALL included, so the assignment to a log_callback in
   wyst_public_headers_check fails to compile if the typedef's calling convention or parameter
   differ; the line itself is dropped. */
static void WYST_CALL host_sink(const char* line)
{
    (void)line;
}

/* Both checks have external linkage and are declared before their definitions, so each definition
   follows a prototype of its own. */
int wyst_public_headers_check(void);
void wyst_pointer_types_check(void);

/* Each export converts to its pointer type without a cast: a type that
   differs is an incompatible pointer, an error here. */
void wyst_pointer_types_check(void)
{
    /* None of the 39 pointers is ever called: the function only has to compile, and the (void)
       casts after the list keep the unused locals from raising warnings. */
    wyst_createHandle_fn f1 = createHandle;
    wyst_freeHandle_fn f2 = freeHandle;
    wyst_loadDb_fn f3 = loadDb;
    wyst_set_logger_fn f4 = set_logger;
    wyst_set_option_fn f5 = set_option;
    wyst_version_fn f6 = version;
    wyst_config_index_fn f7 = config_index;
    wyst_config_indexCount_fn f8 = config_indexCount;
    wyst_config_setIndex_fn f9 = config_setIndex;
    wyst_config_unit_fn f10 = config_unit;
    wyst_config_defaultIndex_fn f11 = config_defaultIndex;
    wyst_config_isEnabled_fn f12 = config_isEnabled;
    wyst_config_isAvailable_fn f13 = config_isAvailable;
    wyst_config_isProgramParameter_fn f14 = config_isProgramParameter;
    wyst_config_stateOfIndex_fn f15 = config_stateOfIndex;
    wyst_config_is_fn f16 = config_is;
    wyst_config_value_fn f17 = config_value;
    wyst_config_valueOfIndex_fn f18 = config_valueOfIndex;
    wyst_config_setValue_fn f19 = config_setValue;
    wyst_config_specialValueFromValue_fn f20 = config_specialValueFromValue;
    wyst_config_parameterIds_fn f21 = config_parameterIds;
    wyst_config_deviceProductType_fn f22 = config_deviceProductType;
    wyst_config_setDeviceProductType_fn f23 = config_setDeviceProductType;
    wyst_config_viewProgram_fn f24 = config_viewProgram;
    wyst_config_viewActiveProgram_fn f25 = config_viewActiveProgram;
    wyst_config_saveToJson_fn f26 = config_saveToJson;
    wyst_config_loadFromJson_fn f27 = config_loadFromJson;
    wyst_history_alarms_fn f28 = history_alarms;
    wyst_history_events_fn f29 = history_events;
    wyst_history_parameters_fn f30 = history_parameters;
    wyst_history_config_fn f31 = history_config;
    wyst_history_dateToTimepoints_fn f32 = history_dateToTimepoints;
    wyst_statistic_recordingPeriod_fn f33 = statistic_recordingPeriod;
    wyst_statistic_selectPeriod_fn f34 = statistic_selectPeriod;
    wyst_statistic_bestCompliancePeriod_fn f35 = statistic_bestCompliancePeriod;
    wyst_statistic_value_fn f36 = statistic_value;
    wyst_statistic_usageDays_fn f37 = statistic_usageDays;
    wyst_statistic_therapyPeriods_fn f38 = statistic_therapyPeriods;
    wyst_statistic_config_fn f39 = statistic_config;
    (void)f1, (void)f2, (void)f3, (void)f4, (void)f5, (void)f6, (void)f7, (void)f8, (void)f9, (void)f10;
    (void)f11, (void)f12, (void)f13, (void)f14, (void)f15, (void)f16, (void)f17, (void)f18, (void)f19, (void)f20;
    (void)f21, (void)f22, (void)f23, (void)f24, (void)f25, (void)f26, (void)f27, (void)f28, (void)f29, (void)f30;
    (void)f31, (void)f32, (void)f33, (void)f34, (void)f35, (void)f36, (void)f37, (void)f38, (void)f39;
}

/* The named codes are plain C constants of the typedefs they go with, and
   the version is one the preprocessor can compare. */
#if WYST_VERSION_MAJOR < 1 || (WYST_VERSION & 0xFF) != WYST_VERSION_MAJOR
#error "WYST_VERSION is no preprocessor number"
#endif
#if WYST_VERSION_NUMBER < 0x01000000UL || WYST_VERSION_NUMBER >> 24 != WYST_VERSION_MAJOR
#error "WYST_VERSION_NUMBER is no preprocessor number"
#endif
/* A file-scope static needs a constant initialiser, so each named code must be a constant
   expression that converts to its typedef; all seven are used in the sum at the end of
   wyst_public_headers_check. */
static const Statistics named_statistic = WYST_STATISTIC_SPO2_MIN;
static const ProgramSelection named_program = WYST_PROGRAM_ALL;
static const ComplianceOption named_option = WYST_COMPLIANCE_NET_USAGE_DURATION;
static const DeviceProductType named_product_type = WYST_PRODUCT_TYPE_DEFAULT;
static const Unit named_unit = WYST_UNIT_MINUTES_PER_DAY;
static const ValueState named_state = WYST_VALUE_STATE_CONSTRAINED;
static const SpecialValue named_special = WYST_SPECIAL_VALUE_AUTO;

int wyst_public_headers_check(void)
{
    ValueVariant value;
    DateTime date;
    log_callback sink = &host_sink;
    /* Zeroing both structs first means every field read later, such as date.year, has a defined
       value. */
    memset(&value, 0, sizeof value);
    memset(&date, 0, sizeof date);
    /* Setting type, doubleValue and boolValue checks that these members exist and take a variant
       tag, 1.5 and true; true and offsetof are not declared by <string.h>, so WystDll.h must
       supply them. */
    value.type = VALUE_VARIANT_DOUBLE;
    value.doubleValue = 1.5;
    value.boolValue = true;
    (void)sink;
    /* The layout assertions of the header only run from C11 on; C99 checks
       the double's place with a negative array size instead. */
    {
        /* A false condition gives an array size of -1, which C rejects, so a double placed at any
           offset other than 16 stops the build. */
        typedef char double_at_16[offsetof(ValueVariant, doubleValue) == 16 ? 1 : -1];
        /* The same check on the whole struct: any size other than 72, padding included, fails to
           compile. */
        typedef char size_is_72[sizeof(ValueVariant) == 72 ? 1 : -1];
        (void)sizeof(double_at_16);
        (void)sizeof(size_is_72);
    }
    /* Summing every constant and field keeps each one in use; the value returned has no meaning of
       its own. */
    return value.type + (int)date.year + named_statistic + (int)named_program + named_option +
           (int)named_product_type + named_unit + named_state + named_special;
}
