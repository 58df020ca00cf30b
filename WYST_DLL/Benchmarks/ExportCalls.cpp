// Calls every export of the library as a host does, for callgrind to count:
// export-costs.sh runs it and prints each row's instructions per call, the
// export's inclusive cost on the calls its row makes.
//
//   ExportCalls DATABASE [LIBRARY]
//
// Each row is a function of its own in namespace row that calls one export,
// on a fresh handle with DATABASE loaded and no log callback. A row is
// flattened, so that the calls it makes through the templates below are its
// own in callgrind's records; every other call of the library a row needs
// (the handle, the size of a text answer, the change a call undoes) goes
// through a helper kept out of line, whose calls are the helper's. A text
// answer goes into a buffer of its exact size.

#include "SharedLibrary.h"
#include "WystDll.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#define OUT_OF_LINE __attribute__((noinline))
#define ROW __attribute__((noinline, flatten))

namespace {

constexpr int calls = 2000;
// The costly exports: loading, whole lists, whole documents, evaluations.
constexpr int fewCalls = 50;

const wysthost::SharedLibrary* library = nullptr;
std::vector<unsigned char> image;

template <typename Function>
Function* exported(const char* name)
{
    Function* function = library->function<Function>(name);
    if (function == nullptr) {
        std::fprintf(stderr, "ExportCalls: the library has no export %s\n", name);
        std::exit(1);
    }
    return function;
}
#define EXPORT(name) exported<decltype(::name)>(#name)

// One id of each kind of value: bool, float, int, text, enumeration.
constexpr const char* fiveIds[] = {"offlineMode", "ipap", "displayBrightness", "programName", "therapyMode"};

// 30 days from noon to noon, the days wyst-sample-db --days 30 simulates.
constexpr DateTime selectionBegin = {2024, 1, 1, 12, 0, 0};
constexpr DateTime selectionEnd = {2024, 1, 31, 12, 0, 0};

// A history list's duration from tick 0: the whole list.
constexpr std::int64_t wholeList = std::numeric_limits<std::int64_t>::max();

ValueVariant floatValue(float value)
{
    ValueVariant variant{};
    variant.type = VALUE_VARIANT_FLOAT;
    variant.floatValue = value;
    return variant;
}

ValueVariant boolValue(bool value)
{
    ValueVariant variant{};
    variant.type = VALUE_VARIANT_BOOL;
    variant.boolValue = value;
    return variant;
}

OUT_OF_LINE DllHandle made()
{
    return EXPORT(createHandle)();
}

OUT_OF_LINE void release(DllHandle handle)
{
    EXPORT(freeHandle)(handle);
}

OUT_OF_LINE DllHandle loaded()
{
    const DllHandle handle = made();
    if (!EXPORT(loadDb)(handle, image.data(), image.size())) {
        std::fprintf(stderr, "ExportCalls: the library did not load the database\n");
        std::exit(1);
    }
    return handle;
}

OUT_OF_LINE DllHandle selected()
{
    const DllHandle handle = loaded();
    EXPORT(statistic_selectPeriod)(handle, &selectionBegin, &selectionEnd);
    return handle;
}

// The size a text answer needs, asked with a buffer too small.
template <typename Ask>
OUT_OF_LINE size_t needed(Ask ask)
{
    char probe = 0;
    const size_t size = ask(&probe, size_t{1});
    if (size <= 1) {
        std::fprintf(stderr, "ExportCalls: an export answered no text\n");
        std::exit(1);
    }
    return size;
}

// The values a reading export of the five ids is given: each id's own.
OUT_OF_LINE std::vector<ValueVariant> valuesOfFiveIds(DllHandle handle)
{
    std::vector<ValueVariant> values;
    for (const char* id : fiveIds) {
        values.emplace_back();
        EXPORT(config_value)(handle, id, &values.back());
    }
    return values;
}

OUT_OF_LINE size_t indexOf(DllHandle handle, const char* id, float value)
{
    const ValueVariant variant = floatValue(value);
    EXPORT(config_setValue)(handle, id, &variant);
    return EXPORT(config_index)(handle, id);
}

OUT_OF_LINE void viewSecondProgram(DllHandle handle)
{
    EXPORT(config_viewProgram)(handle, 1);
}

OUT_OF_LINE std::string savedDocument(float ipap)
{
    const DllHandle handle = made();
    const ValueVariant variant = floatValue(ipap);
    EXPORT(config_setValue)(handle, "ipap", &variant);
    const auto save = EXPORT(config_saveToJson);
    std::string document(needed([&](char* buffer, size_t size) { return save(handle, buffer, size); }), '\0');
    save(handle, &document[0], document.size());
    document.pop_back(); // the terminator
    release(handle);
    return document;
}

// A row's loop: `times` calls on its handle, which it then frees.
template <typename Call>
void repeat(DllHandle handle, int times, Call call)
{
    for (int i = 0; i < times; ++i) {
        call(handle, i);
    }
    release(handle);
}

// The reading exports of a parameter, each of the five ids in turn.
template <typename Read>
void readFiveIds(Read read)
{
    repeat(loaded(), calls, [read](DllHandle handle, int i) { read(handle, fiveIds[i % 5]); });
}

// A text answer `times` times, into a buffer of its exact size.
template <typename Ask>
void answerText(DllHandle handle, int times, Ask ask)
{
    std::vector<char> buffer(needed([handle, ask](char* probe, size_t size) { return ask(handle, probe, size); }));
    repeat(handle, times, [ask, &buffer](DllHandle on, int) { ask(on, buffer.data(), buffer.size()); });
}

} // namespace

// The rows: each calls its export and, itself, nothing else of the library.
namespace row {

ROW void createHandle()
{
    const auto create = EXPORT(createHandle);
    for (int i = 0; i < calls; ++i) {
        release(create());
    }
}

ROW void freeHandle()
{
    const auto freeOne = EXPORT(freeHandle);
    for (int i = 0; i < calls; ++i) {
        freeOne(made());
    }
}

ROW void createHandle_allKept()
{
    const auto create = EXPORT(createHandle);
    std::vector<DllHandle> handles(calls);
    for (auto& handle : handles) {
        handle = create();
    }
    for (const DllHandle handle : handles) {
        release(handle);
    }
}

ROW void freeHandle_allKept()
{
    const auto freeOne = EXPORT(freeHandle);
    std::vector<DllHandle> handles(calls);
    for (auto& handle : handles) {
        handle = made();
    }
    for (const DllHandle handle : handles) {
        freeOne(handle);
    }
}

ROW void loadDb()
{
    const auto load = EXPORT(loadDb);
    repeat(loaded(), fewCalls, [load](DllHandle handle, int) { load(handle, image.data(), image.size()); });
}

ROW void set_logger()
{
    const auto setLogger = EXPORT(set_logger);
    for (int i = 0; i < calls; ++i) {
        setLogger(nullptr);
    }
}

ROW void set_option()
{
    const auto setOption = EXPORT(set_option);
    repeat(loaded(), calls, [setOption](DllHandle handle, int) { setOption(handle, "json.indent", "2"); });
}

ROW void version()
{
    const auto libraryVersion = EXPORT(version);
    for (int i = 0; i < calls; ++i) {
        libraryVersion();
    }
}

ROW void config_index()
{
    readFiveIds(EXPORT(config_index));
}

ROW void config_indexCount()
{
    readFiveIds(EXPORT(config_indexCount));
}

ROW void config_unit()
{
    readFiveIds(EXPORT(config_unit));
}

ROW void config_defaultIndex()
{
    readFiveIds(EXPORT(config_defaultIndex));
}

ROW void config_isEnabled()
{
    readFiveIds(EXPORT(config_isEnabled));
}

ROW void config_isAvailable()
{
    readFiveIds(EXPORT(config_isAvailable));
}

ROW void config_isProgramParameter()
{
    readFiveIds(EXPORT(config_isProgramParameter));
}

ROW void config_stateOfIndex()
{
    const auto stateOfIndex = EXPORT(config_stateOfIndex);
    readFiveIds([stateOfIndex](DllHandle handle, const char* id) { stateOfIndex(handle, id, 0); });
}

ROW void config_is()
{
    const auto is = EXPORT(config_is);
    const SpecialValue off = WYST_SPECIAL_VALUE_OFF;
    readFiveIds([is, &off](DllHandle handle, const char* id) { is(handle, id, &off); });
}

ROW void config_value()
{
    const auto value = EXPORT(config_value);
    ValueVariant result{};
    readFiveIds([value, &result](DllHandle handle, const char* id) { value(handle, id, &result); });
}

ROW void config_valueOfIndex()
{
    const auto valueOfIndex = EXPORT(config_valueOfIndex);
    ValueVariant result{};
    readFiveIds([valueOfIndex, &result](DllHandle handle, const char* id) { valueOfIndex(handle, id, 0, &result); });
}

ROW void config_specialValueFromValue()
{
    const auto specialValue = EXPORT(config_specialValueFromValue);
    const DllHandle handle = loaded();
    const std::vector<ValueVariant> values = valuesOfFiveIds(handle);
    repeat(handle, calls, [specialValue, &values](DllHandle on, int i) {
        specialValue(on, fiveIds[i % 5], &values[static_cast<size_t>(i % 5)]);
    });
}

// IPAP between 8 and 12 hPa, each call a change.
ROW void config_setIndex()
{
    const auto setIndex = EXPORT(config_setIndex);
    const DllHandle handle = loaded();
    const size_t indexes[] = {indexOf(handle, "ipap", 8.0f), indexOf(handle, "ipap", 12.0f)};
    repeat(handle, calls, [setIndex, &indexes](DllHandle on, int i) { setIndex(on, "ipap", indexes[i % 2]); });
}

ROW void config_setValue()
{
    const auto setValue = EXPORT(config_setValue);
    const ValueVariant values[] = {floatValue(8.0f), floatValue(12.0f)};
    repeat(loaded(), calls, [setValue, &values](DllHandle handle, int i) { setValue(handle, "ipap", &values[i % 2]); });
}

ROW void config_setValue_offlineMode()
{
    const auto setValue = EXPORT(config_setValue);
    const ValueVariant values[] = {boolValue(true), boolValue(false)};
    repeat(loaded(), calls,
           [setValue, &values](DllHandle handle, int i) { setValue(handle, "offlineMode", &values[i % 2]); });
}

// Refused, with its ERROR line.
ROW void config_setValue_NaN()
{
    const auto setValue = EXPORT(config_setValue);
    const ValueVariant nan = floatValue(std::numeric_limits<float>::quiet_NaN());
    repeat(loaded(), calls, [setValue, &nan](DllHandle handle, int) { setValue(handle, "ipap", &nan); });
}

ROW void config_parameterIds()
{
    const auto parameterIds = EXPORT(config_parameterIds);
    answerText(loaded(), calls,
               [parameterIds](DllHandle, char* buffer, size_t size) { return parameterIds(buffer, size); });
}

ROW void config_deviceProductType()
{
    const auto productType = EXPORT(config_deviceProductType);
    repeat(loaded(), calls, [productType](DllHandle handle, int) { productType(handle); });
}

ROW void config_setDeviceProductType()
{
    const auto setProductType = EXPORT(config_setDeviceProductType);
    const DeviceProductType types[] = {WYST_PRODUCT_TYPE_VARIANT, WYST_PRODUCT_TYPE_DEFAULT};
    repeat(loaded(), calls,
           [setProductType, &types](DllHandle handle, int i) { setProductType(handle, types[i % 2]); });
}

// Programs 2 and 3 in turn, neither the active one.
ROW void config_viewProgram()
{
    const auto viewProgram = EXPORT(config_viewProgram);
    repeat(loaded(), calls, [viewProgram](DllHandle handle, int i) { viewProgram(handle, 1 + i % 2); });
}

// Back from program 2 each time.
ROW void config_viewActiveProgram()
{
    const auto viewActiveProgram = EXPORT(config_viewActiveProgram);
    repeat(loaded(), calls, [viewActiveProgram](DllHandle handle, int) {
        viewSecondProgram(handle);
        viewActiveProgram(handle);
    });
}

ROW void config_saveToJson()
{
    const auto save = EXPORT(config_saveToJson);
    answerText(loaded(), calls, save);
}

// Two saved documents in turn, IPAP 8 and 12 hPa: each load a change.
ROW void config_loadFromJson()
{
    const auto load = EXPORT(config_loadFromJson);
    const std::string documents[] = {savedDocument(8.0f), savedDocument(12.0f)};
    repeat(loaded(), fewCalls, [load, &documents](DllHandle handle, int i) {
        load(handle, documents[i % 2].data(), documents[i % 2].size());
    });
}

ROW void history_alarms()
{
    const auto alarms = EXPORT(history_alarms);
    answerText(loaded(), fewCalls, [alarms](DllHandle handle, char* buffer, size_t size) {
        return alarms(handle, 0, wholeList, buffer, size);
    });
}

ROW void history_events()
{
    const auto events = EXPORT(history_events);
    answerText(loaded(), fewCalls, [events](DllHandle handle, char* buffer, size_t size) {
        return events(handle, 0, wholeList, buffer, size);
    });
}

ROW void history_parameters()
{
    const auto parameters = EXPORT(history_parameters);
    answerText(loaded(), fewCalls, [parameters](DllHandle handle, char* buffer, size_t size) {
        return parameters(handle, 0, wholeList, buffer, size);
    });
}

// The latest configuration.
ROW void history_config()
{
    const auto config = EXPORT(history_config);
    answerText(loaded(), fewCalls, [config](DllHandle handle, char* buffer, size_t size) {
        return config(handle, -1, WYST_PRODUCT_TYPE_DEFAULT, buffer, size);
    });
}

ROW void history_dateToTimepoints()
{
    const auto timepoints = EXPORT(history_dateToTimepoints);
    const DateTime date = {2024, 1, 15, 12, 0, 0};
    answerText(loaded(), calls, [timepoints, &date](DllHandle handle, char* buffer, size_t size) {
        return timepoints(handle, &date, buffer, size);
    });
}

ROW void statistic_recordingPeriod()
{
    const auto recordingPeriod = EXPORT(statistic_recordingPeriod);
    DateTime begin{};
    DateTime end{};
    repeat(loaded(), calls,
           [recordingPeriod, &begin, &end](DllHandle handle, int) { recordingPeriod(handle, &begin, &end); });
}

ROW void statistic_selectPeriod()
{
    const auto selectPeriod = EXPORT(statistic_selectPeriod);
    repeat(loaded(), fewCalls,
           [selectPeriod](DllHandle handle, int) { selectPeriod(handle, &selectionBegin, &selectionEnd); });
}

// The best week of at least 4 hours a day.
ROW void statistic_bestCompliancePeriod()
{
    const auto bestPeriod = EXPORT(statistic_bestCompliancePeriod);
    DateTime begin{};
    DateTime end{};
    repeat(selected(), calls, [bestPeriod, &begin, &end](DllHandle handle, int) {
        bestPeriod(handle, 7, WYST_COMPLIANCE_USAGE_DURATION, 240, &begin, &end);
    });
}

// The usage of all programs.
ROW void statistic_value()
{
    const auto value = EXPORT(statistic_value);
    ValueVariant result{};
    repeat(selected(), calls, [value, &result](DllHandle handle, int) {
        value(handle, 110, WYST_PROGRAM_ALL, WYST_COMPLIANCE_USAGE_DURATION, 0, &result);
    });
}

// The days with an hour of SpO2 samples.
ROW void statistic_usageDays()
{
    const auto usageDays = EXPORT(statistic_usageDays);
    answerText(selected(), calls, [usageDays](DllHandle handle, char* buffer, size_t size) {
        return usageDays(handle, 510, WYST_PROGRAM_ALL, WYST_COMPLIANCE_USAGE_DURATION, 60, buffer, size);
    });
}

ROW void statistic_therapyPeriods()
{
    const auto therapyPeriods = EXPORT(statistic_therapyPeriods);
    answerText(selected(), fewCalls, therapyPeriods);
}

ROW void statistic_config()
{
    const auto config = EXPORT(statistic_config);
    answerText(selected(), fewCalls, [config](DllHandle handle, char* buffer, size_t size) {
        return config(handle, WYST_PRODUCT_TYPE_DEFAULT, buffer, size);
    });
}

} // namespace row

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: ExportCalls DATABASE [LIBRARY]\n");
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    const std::string read = bytes.str();
    image.assign(read.begin(), read.end());
    if (image.empty()) {
        std::fprintf(stderr, "ExportCalls: cannot read %s\n", argv[1]);
        return 1;
    }
    const wysthost::SharedLibrary loadedLibrary(argc == 3 ? argv[2] : WYST_DLL_PATH);
    if (!loadedLibrary.loaded()) {
        std::fprintf(stderr, "ExportCalls: %s\n", loadedLibrary.error().c_str());
        return 1;
    }
    library = &loadedLibrary;

    for (const auto run : {
             row::createHandle,
             row::freeHandle,
             row::createHandle_allKept,
             row::freeHandle_allKept,
             row::loadDb,
             row::set_logger,
             row::set_option,
             row::version,
             row::config_index,
             row::config_indexCount,
             row::config_unit,
             row::config_defaultIndex,
             row::config_isEnabled,
             row::config_isAvailable,
             row::config_isProgramParameter,
             row::config_stateOfIndex,
             row::config_is,
             row::config_value,
             row::config_valueOfIndex,
             row::config_specialValueFromValue,
             row::config_setIndex,
             row::config_setValue,
             row::config_setValue_offlineMode,
             row::config_setValue_NaN,
             row::config_parameterIds,
             row::config_deviceProductType,
             row::config_setDeviceProductType,
             row::config_viewProgram,
             row::config_viewActiveProgram,
             row::config_saveToJson,
             row::config_loadFromJson,
             row::history_alarms,
             row::history_events,
             row::history_parameters,
             row::history_config,
             row::history_dateToTimepoints,
             row::statistic_recordingPeriod,
             row::statistic_selectPeriod,
             row::statistic_bestCompliancePeriod,
             row::statistic_value,
             row::statistic_usageDays,
             row::statistic_therapyPeriods,
             row::statistic_config,
         }) {
        run();
    }
    return 0;
}
