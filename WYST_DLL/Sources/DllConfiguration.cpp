// Exported configuration functions: parameters found by their ids, values in
// the host's ValueVariant, the shown program and product type, and the
// configuration document.
#include "CallerBuffer.h"
#include "ExportFrame.h"
#include "ParameterDispatch.h"
#include "RenderedAnswer.h"
#include "ValueVariantConversion.h"
#include "WystDll.h"

#include "TherapyConfiguration/ConfigurationDocumentText.h"
#include "TherapyConfiguration/TherapyConfigurationDocument.h"
#include "Utilities/Logger.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace {

// Hosts match log lines by these signature texts, so they stay as hosts
// know them, also where a text names a reference for a pointer argument.
#define WYST_CONFIG_ROW(name, signature) WYST_EXPORT_ROW(name, signature, "invalid input", "unknown exception")
// Each row pairs an export's name with the signature text its log lines carry and, through the
// macro, the texts for invalid input and for an unknown exception; every export below hands its
// row to dispatch, guarded or withHandle.
constexpr auto indexRow = WYST_CONFIG_ROW("config_index", "size_t config_index(DllHandle, const char*)");
constexpr auto indexCountRow = WYST_CONFIG_ROW("config_indexCount", "size_t config_indexCount(DllHandle, const char*)");
constexpr auto setIndexRow = WYST_CONFIG_ROW("config_setIndex", "bool config_setIndex(DllHandle, const char*, size_t)");
constexpr auto unitRow = WYST_CONFIG_ROW("config_unit", "Unit config_unit(DllHandle, const char*)");
constexpr auto defaultIndexRow =
    WYST_CONFIG_ROW("config_defaultIndex", "size_t config_defaultIndex(DllHandle, const char*)");
constexpr auto isEnabledRow = WYST_CONFIG_ROW("config_isEnabled", "bool config_isEnabled(DllHandle, const char*)");
constexpr auto isAvailableRow =
    WYST_CONFIG_ROW("config_isAvailable", "bool config_isAvailable(DllHandle, const char*)");
constexpr auto isProgramParameterRow =
    WYST_CONFIG_ROW("config_isProgramParameter", "bool config_isProgramParameter(DllHandle, const char*)");
constexpr auto stateOfIndexRow =
    WYST_CONFIG_ROW("config_stateOfIndex", "config::ValueState config_stateOfIndex(DllHandle, const char*, size_t)");
constexpr auto isRow =
    WYST_CONFIG_ROW("config_is", "bool config_is(DllHandle, const char*, const config::SpecialValue&)");
constexpr auto valueRow = WYST_CONFIG_ROW("config_value", "bool config_value(DllHandle, const char*, ValueVariant*)");
constexpr auto valueOfIndexRow =
    WYST_CONFIG_ROW("config_valueOfIndex", "bool config_valueOfIndex(DllHandle, const char*, size_t, ValueVariant*)");
// Null arguments go without a line here.
constexpr auto setValueRow =
    WYST_EXPORT_ROW("config_setValue", "bool config_setValue(DllHandle, const char*, const ValueVariant&)", nullptr,
                    "unknown exception");
constexpr auto specialValueFromValueRow =
    WYST_CONFIG_ROW("config_specialValueFromValue",
                    "config::SpecialValue config_specialValueFromValue(DllHandle, const char*, const ValueVariant&)");
constexpr auto parameterIdsRow = WYST_CONFIG_ROW("config_parameterIds", "size_t config_parameterIds(char*, size_t)");
constexpr auto deviceProductTypeRow =
    WYST_CONFIG_ROW("config_deviceProductType", "DeviceProductType config_deviceProductType(DllHandle)");
constexpr auto setDeviceProductTypeRow =
    WYST_CONFIG_ROW("config_setDeviceProductType", "bool config_setDeviceProductType(DllHandle, DeviceProductType)");
constexpr auto viewProgramRow = WYST_CONFIG_ROW("config_viewProgram", "void config_viewProgram(DllHandle, size_t)");
constexpr auto viewActiveProgramRow =
    WYST_CONFIG_ROW("config_viewActiveProgram", "void config_viewActiveProgram(DllHandle)");
constexpr auto saveToJsonRow =
    WYST_CONFIG_ROW("config_saveToJson", "size_t config_saveToJson(DllHandle, char*, size_t)");
constexpr auto loadFromJsonRow =
    WYST_CONFIG_ROW("config_loadFromJson", "bool config_loadFromJson(DllHandle, const char*, size_t)");
#undef WYST_CONFIG_ROW

// An index of the interface that the parameter's 32-bit index cannot hold is
// out of range; it is never cut to 32 bits.
bool fitsIndex(size_t index)
{
    // With a 64-bit size_t, index 4294967296 is one past the unsigned maximum 4294967295 and
    // answers false. Where size_t is no wider than unsigned, every value fits and the comparison
    // is dropped at compile time.
    if constexpr (sizeof(size_t) > sizeof(unsigned)) {
        return index <= std::numeric_limits<unsigned>::max();
    } else {
        return true;
    }
}

} // namespace

extern "C" {

WYST_API size_t WYST_CALL config_index(DllHandle handle, const char* id)
{
    // The fallback 0 is the answer when dispatch does not run the lambda. The index getters pass
    // UnknownId::Silent for an unknown id, where the other getters below pass UnknownId::Logged.
    return dispatch<size_t>(indexRow, 0, handle, id, true, UnknownId::Silent,
                            [](auto& parameter) -> size_t { return parameter.index(); });
}

WYST_API size_t WYST_CALL config_indexCount(DllHandle handle, const char* id)
{
    return dispatch<size_t>(indexCountRow, 0, handle, id, true, UnknownId::Silent,
                            [](auto& parameter) -> size_t { return parameter.indexCount(); });
}

WYST_API bool WYST_CALL config_setIndex(DllHandle handle, const char* id, size_t index)
{
    // Access::change is passed here and in config_setValue; the reading exports keep dispatch's
    // default access.
    return dispatch<bool, Access::change>(setIndexRow, false, handle, id, true, UnknownId::Silent, [index](auto& parameter) {
        if (!fitsIndex(index)) {
            // The answer the value range gives for any index past its end.
            WYST_LOG_EXPORT("FATAL", setIndexRow)
                << "Index out of range: " << index << " (size is " << parameter.indexCount() << ")";
            return false;
        }
        // The cast cannot cut the value, since fitsIndex has just accepted it. The answer is
        // whatever the parameter's own setIndex returns.
        return parameter.setIndex(static_cast<unsigned>(index));
    });
}

WYST_API Unit WYST_CALL config_unit(DllHandle handle, const char* id)
{
    // A Unit of 0 is the answer when dispatch does not run the lambda.
    return dispatch<Unit>(unitRow, 0, handle, id, true, UnknownId::Logged,
                          [](auto& parameter) { return parameter.unit(); });
}

WYST_API size_t WYST_CALL config_defaultIndex(DllHandle handle, const char* id)
{
    return dispatch<size_t>(defaultIndexRow, 0, handle, id, true, UnknownId::Logged,
                            [](auto& parameter) -> size_t { return parameter.defaultIndex(); });
}

WYST_API bool WYST_CALL config_isEnabled(DllHandle handle, const char* id)
{
    return dispatch<bool>(isEnabledRow, false, handle, id, true, UnknownId::Logged,
                          [](auto& parameter) { return parameter.isEnabled(); });
}

WYST_API bool WYST_CALL config_isAvailable(DllHandle handle, const char* id)
{
    return dispatch<bool>(isAvailableRow, false, handle, id, true, UnknownId::Logged,
                          [](auto& parameter) { return parameter.isAvailable(); });
}

WYST_API bool WYST_CALL config_isProgramParameter(DllHandle handle, const char* id)
{
    return dispatch<bool>(isProgramParameterRow, false, handle, id, true, UnknownId::Logged,
                          [](auto& parameter) { return parameter.isProgramParameter(); });
}

WYST_API ValueState WYST_CALL config_stateOfIndex(DllHandle handle, const char* id, size_t index)
{
    // On a 64-bit size_t, index 4294967297 is narrowed to 4294967295 rather than wrapping to 1.
    // Wrapping would report the state of a real index the host never asked about.
    return dispatch<ValueState>(stateOfIndexRow, 0, handle, id, true, UnknownId::Logged, [index](auto& parameter) {
        // Every index the 32-bit index cannot hold lies past the end, so
        // the largest one answers for it.
        const unsigned narrowed =
            fitsIndex(index) ? static_cast<unsigned>(index) : std::numeric_limits<unsigned>::max();
        return static_cast<ValueState>(parameter.stateOfIndex(narrowed));
    });
}

WYST_API bool WYST_CALL config_is(DllHandle handle, const char* id, const SpecialValue* specialValue)
{
    // The null test of specialValue is passed as the argument check, so the dereference in the
    // lambda never runs on a null pointer. The host's SpecialValue is cast to config::SpecialValue
    // before the parameter compares it.
    return dispatch<bool>(
        isRow, false, handle, id, specialValue != nullptr, UnknownId::Logged,
        [specialValue](auto& parameter) { return parameter.is(static_cast<config::SpecialValue>(*specialValue)); });
}

WYST_API bool WYST_CALL config_value(DllHandle handle, const char* id, ValueVariant* result)
{
    return dispatch<bool>(valueRow, false, handle, id, result != nullptr, UnknownId::Logged, [result](auto& parameter) {
        // The unit is read first and passed with the value, so that value_to_configvariant can
        // fill result with both. The answer is true once result is written.
        const Unit unit = parameter.unit();
        const auto value = parameter.value();
        value_to_configvariant(value, unit, result);
        return true;
    });
}

WYST_API bool WYST_CALL config_valueOfIndex(DllHandle handle, const char* id, size_t index, ValueVariant* result)
{
    return dispatch<bool>(valueOfIndexRow, false, handle, id, result != nullptr, UnknownId::Logged,
                          [index, result](auto& parameter) {
                              const Unit unit = parameter.unit();
                              const unsigned count = parameter.indexCount();
                              // The comparison is made in size_t, before any narrowing. For
                              // example, with count 5, index 5 fails here, and so does 4294967301,
                              // which a cut to 32 bits would have turned into 5. The cast further
                              // down therefore always stays within the count.
                              if (index >= count) {
                                  WYST_LOG_EXPORT("FATAL", valueOfIndexRow)
                                      << "Index out of range: " << index << " (size is " << count << ")";
                                  return false;
                              }
                              const auto value = parameter.valueOfIndex(static_cast<unsigned>(index));
                              value_to_configvariant(value, unit, result);
                              return true;
                          });
}

WYST_API bool WYST_CALL config_setValue(DllHandle handle, const char* id, const ValueVariant* value)
{
    return dispatch<bool, Access::change>(setValueRow, false, handle, id, value != nullptr, UnknownId::Logged,
                          [id, value](auto& parameter) {
                              using T = std::decay_t<decltype(parameter.value())>;
                              // T is the parameter's value type with const and reference removed.
                              // variant_to_fitting_value answers empty when the host's variant
                              // type does not fit T, and that case is logged with the type code
                              // and the id.
                              const std::optional<T> converted = variant_to_fitting_value<T>(*value);
                              // The zero value of a type that does not fit would
                              // be a setting the host never asked for.
                              if (!converted) {
                                  WYST_LOG_EXPORT("ERROR", setValueRow)
                                      << "Type '" << value->type << "' does not fit '" << id << "', nothing changed";
                                  return false;
                              }
                              // The answer says the value was handed over; the
                              // parameter may have fitted, refused or changed it.
                              // A NaN it throws back ends as the frame's ERROR
                              // line and false, with nothing changed.
                              parameter.setValue(*converted);
                              // The answer is true even where the parameter kept a different value
                              // than the one handed over. A host that needs the stored value must
                              // read it back with config_value.
                              return true;
                          });
}

WYST_API SpecialValue WYST_CALL config_specialValueFromValue(DllHandle handle, const char* id, const ValueVariant* value)
{
    return dispatch<SpecialValue>(
        specialValueFromValueRow, 0, handle, id, value != nullptr, UnknownId::Logged, [value](auto& parameter) {
            using T = std::decay_t<decltype(parameter.value())>;
            // The conversion here uses variant_to_value rather than the fitting variant, so no
            // type-mismatch refusal is made in this export. Its result goes to the parameter, and
            // the parameter's special value is cast to the host's enum. The fallback is 0.
            return static_cast<SpecialValue>(parameter.specialValueFromValue(variant_to_value<T>(*value)));
        });
}

WYST_API size_t WYST_CALL config_parameterIds(char* buffer, size_t size)
{
    // This export takes no handle: guarded runs the lambda with only the row and the fallback 0.
    // For example, an id list of 10 characters answers 11 for any buffer. A buffer of size 10 is
    // left untouched and gets an ERROR line, since copy_string_to_buffer needs size to be greater
    // than the text length.
    return wyst::guarded<size_t>(parameterIdsRow, 0, [&] {
        // A null buffer is never written, whatever size comes with it.
        return copy_string_to_buffer(parameter_id_list(), buffer, buffer != nullptr ? size : 0);
    });
}

WYST_API DeviceProductType WYST_CALL config_deviceProductType(DllHandle handle)
{
    // The argument check is true because the handle is the only argument. frame.configuration() is
    // the read path; the setters below go through configurationToChange().
    return wyst::withHandle<DeviceProductType>(deviceProductTypeRow, handle, true, 0, [](wyst::CallFrame& frame) {
        return frame.configuration().deviceProductType();
    });
}

WYST_API bool WYST_CALL config_setDeviceProductType(DllHandle handle, DeviceProductType type)
{
    return wyst::withHandle<bool>(setDeviceProductTypeRow, handle, true, false, [type](wyst::CallFrame& frame) {
        // The answer is true whenever setDeviceProductType returns without throwing; a throw ends
        // in withHandle with the fallback false.
        frame.configurationToChange().setDeviceProductType(type);
        return true;
    });
}

WYST_API void WYST_CALL config_viewProgram(DllHandle handle, size_t program)
{
    // This is the void overload of withHandle: no result type and no fallback, so a refused handle
    // or a throw leaves nothing for the host to read.
    wyst::withHandle(viewProgramRow, handle, true, [program](wyst::CallFrame& frame) {
        // A number the 32-bit program number cannot hold is no program either.
        if (fitsIndex(program)) {
            frame.configurationToChange().viewProgram(static_cast<unsigned>(program));
        }
    });
}

WYST_API void WYST_CALL config_viewActiveProgram(DllHandle handle)
{
    wyst::withHandle(viewActiveProgramRow, handle, true,
                     [](wyst::CallFrame& frame) { frame.configurationToChange().viewActiveProgram(); });
}

WYST_API size_t WYST_CALL config_saveToJson(DllHandle handle, char* buffer, size_t size)
{
    // A null buffer or a zero size fails the argument check and answers 0, so a host cannot probe
    // for the needed size with an empty buffer here. The document is built from a copy of the
    // handle's current values and rendered on every call, with the indent from the handle's
    // json.indent option.
    return wyst::withHandle<size_t>(saveToJsonRow, handle, buffer != nullptr && size != 0, 0, [&](wyst::CallFrame& frame) {
        const zelvo::config::TherapyConfigurationDocument document(frame.configuration().therapyConfigurationValues());
        const auto write = [&document](utils::JsonWriter& writer) { document.write(writer); };
        return render_answer({}, frame.jsonIndent(), write).copyTo(buffer, size);
    });
}

WYST_API bool WYST_CALL config_loadFromJson(DllHandle handle, const char* text, size_t size)
{
    return wyst::withHandle<bool>(
        loadFromJsonRow, handle, text != nullptr && size != 0, false, [text, size](wyst::CallFrame& frame) {
            // loadDocumentText answers a refusal object, or nothing on success. The refusal
            // carries its own log level, which is used for the line, and the export answers true
            // only when there is no refusal.
            const auto refusal = zelvo::config::loadDocumentText(frame.configurationToChange(), text, size);
            if (refusal) {
                WYST_LOG_EXPORT(refusal->level(), loadFromJsonRow) << *refusal;
            }
            return !refusal;
        });
}

} // extern "C"
