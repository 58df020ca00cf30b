// Exported configuration functions: parameters found by their ids, values in
// the host's ValueVariant, the shown program and product type, and the
// configuration document.
#include "DllConfiguration.h"

#include "DllImpl.h"
#include "WystDll.h"

#include "TherapyConfiguration/ZelvoTherapyConfigurationJson.h"
#include "Utilities/JsonUtilities.h"
#include "Utilities/Logger.h"
#include "Utilities/SecureJsonObject.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <string>

namespace {

// Hosts know the log lines by these signatures, which are those of the
// original interface (a pointer argument there was a reference).
constexpr char indexSignature[] = "size_t config_index(DllHandle, const char*)";
constexpr char indexCountSignature[] = "size_t config_indexCount(DllHandle, const char*)";
constexpr char setIndexSignature[] = "bool config_setIndex(DllHandle, const char*, size_t)";
constexpr char unitSignature[] = "Unit config_unit(DllHandle, const char*)";
constexpr char defaultIndexSignature[] = "size_t config_defaultIndex(DllHandle, const char*)";
constexpr char isEnabledSignature[] = "bool config_isEnabled(DllHandle, const char*)";
constexpr char isAvailableSignature[] = "bool config_isAvailable(DllHandle, const char*)";
constexpr char isProgramParameterSignature[] = "bool config_isProgramParameter(DllHandle, const char*)";
constexpr char stateOfIndexSignature[] = "config::ValueState config_stateOfIndex(DllHandle, const char*, size_t)";
constexpr char isSignature[] = "bool config_is(DllHandle, const char*, const config::SpecialValue&)";
constexpr char valueSignature[] = "bool config_value(DllHandle, const char*, ValueVariant*)";
constexpr char valueOfIndexSignature[] = "bool config_valueOfIndex(DllHandle, const char*, size_t, ValueVariant*)";
constexpr char setValueSignature[] = "bool config_setValue(DllHandle, const char*, const ValueVariant&)";
constexpr char specialValueFromValueSignature[] =
    "config::SpecialValue config_specialValueFromValue(DllHandle, const char*, const ValueVariant&)";
constexpr char parameterIdsSignature[] = "size_t config_parameterIds(char*, size_t)";
constexpr char deviceProductTypeSignature[] = "DeviceProductType config_deviceProductType(DllHandle)";
constexpr char setDeviceProductTypeSignature[] = "bool config_setDeviceProductType(DllHandle, DeviceProductType)";
constexpr char viewProgramSignature[] = "void config_viewProgram(DllHandle, size_t)";
constexpr char viewActiveProgramSignature[] = "void config_viewActiveProgram(DllHandle)";
constexpr char saveToJsonSignature[] = "size_t config_saveToJson(DllHandle, char*, size_t)";
constexpr char loadFromJsonSignature[] = "bool config_loadFromJson(DllHandle, const char*, size_t)";

zelvo::config::TherapyConfiguration& configurationOf(DllHandle handle)
{
    return toImpl(handle)->configuration;
}

// An index of the interface that the parameter's 32-bit index cannot hold is
// out of range; it is never cut to 32 bits.
bool fitsIndex(size_t index)
{
    if constexpr (sizeof(size_t) > sizeof(unsigned)) {
        return index <= std::numeric_limits<unsigned>::max();
    } else {
        return true;
    }
}

// Ends an exception below an export as the export's one ERROR line.
void logException(const char* signature, const char* exportName, const std::exception* error) noexcept
{
    try {
        WYST_LOG_AS("ERROR", signature, __LINE__) << exportName << " threw exception: "
                                       << (error != nullptr ? error->what() : "unknown exception");
    } catch (...) {
        // Nothing left to report with.
    }
}

void logInvalidInput(const char* signature) noexcept
{
    try {
        WYST_LOG_AS("ERROR", signature, __LINE__) << "invalid input";
    } catch (...) {
    }
}

void logIdNotFound(const char* signature, const char* id)
{
    WYST_LOG_AS("ERROR", signature, __LINE__) << "id not found: " << id;
}

// The dispatching exports share this frame: null tests, the lookup by the
// id's hash, the unknown-id answer and the exception guard. run is called
// with the parameter's typed interface and returns the export's answer.
enum class UnknownId { Silent, Logged };
enum class NullInput { Silent, Logged };

template <typename Result, typename Run>
Result dispatch(const char* signature, const char* exportName, Result neutral, bool argumentsPresent,
                NullInput nullInput, DllHandle handle, const char* id, UnknownId unknownId, Run&& run) noexcept
{
    if (!argumentsPresent) {
        if (nullInput == NullInput::Logged) {
            logInvalidInput(signature);
        }
        return neutral;
    }
    try {
        Result result = neutral;
        const bool found = visit_parameter(configurationOf(handle), utils::hash(id),
                                           [&](auto& parameter) { result = run(parameter); });
        if (!found) {
            if (unknownId == UnknownId::Logged) {
                logIdNotFound(signature, id);
            }
            return neutral;
        }
        return result;
    } catch (const std::exception& error) {
        logException(signature, exportName, &error);
    } catch (...) {
        logException(signature, exportName, nullptr);
    }
    return neutral;
}

// Guard of the exports that act on the configuration as a whole.
template <typename Result, typename Run>
Result guarded(const char* signature, const char* exportName, Result neutral, Run&& run) noexcept
{
    try {
        return run();
    } catch (const std::exception& error) {
        logException(signature, exportName, &error);
    } catch (...) {
        logException(signature, exportName, nullptr);
    }
    return neutral;
}

// The deepest document that still reaches the loader: the envelope's level
// above the deepest data the envelope check accepts. Checked on the text,
// before parsing, so that neither parsing nor any later walk sees more.
constexpr std::size_t maxDocumentDepth = utils::SecureJsonObject::maxNestingDepth + 1;

// 1-based position of the first bracket that opens a level beyond the limit,
// 0 when there is none. Exact for well-formed JSON; anything else fails to
// parse either way.
std::size_t firstTooDeepByte(const char* text, std::size_t length, std::size_t limit)
{
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (std::size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) {
                return i + 1;
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return 0;
}

} // namespace

extern "C" {

WYST_API size_t config_index(DllHandle handle, const char* id)
{
    return dispatch<size_t>(indexSignature, "config_index", 0, handle != nullptr && id != nullptr,
                            NullInput::Logged, handle, id, UnknownId::Silent,
                            [](auto& parameter) -> size_t { return parameter.index(); });
}

WYST_API size_t config_indexCount(DllHandle handle, const char* id)
{
    return dispatch<size_t>(indexCountSignature, "config_indexCount", 0, handle != nullptr && id != nullptr,
                            NullInput::Logged, handle, id, UnknownId::Silent,
                            [](auto& parameter) -> size_t { return parameter.indexCount(); });
}

WYST_API bool config_setIndex(DllHandle handle, const char* id, size_t index)
{
    return dispatch<bool>(setIndexSignature, "config_setIndex", false, handle != nullptr && id != nullptr,
                          NullInput::Logged, handle, id, UnknownId::Silent, [index](auto& parameter) {
                              if (!fitsIndex(index)) {
                                  // The answer the value range gives for any index past its end.
                                  WYST_LOG_AS("FATAL", setIndexSignature, __LINE__)
                                      << "Index out of range: " << index << " (size is " << parameter.indexCount()
                                      << ")";
                                  return false;
                              }
                              return parameter.setIndex(static_cast<unsigned>(index));
                          });
}

WYST_API Unit config_unit(DllHandle handle, const char* id)
{
    return dispatch<Unit>(unitSignature, "config_unit", 0, handle != nullptr && id != nullptr, NullInput::Logged,
                          handle, id, UnknownId::Logged, [](auto& parameter) { return parameter.unit(); });
}

WYST_API size_t config_defaultIndex(DllHandle handle, const char* id)
{
    return dispatch<size_t>(defaultIndexSignature, "config_defaultIndex", 0, handle != nullptr && id != nullptr,
                            NullInput::Logged, handle, id, UnknownId::Logged,
                            [](auto& parameter) -> size_t { return parameter.defaultIndex(); });
}

WYST_API bool config_isEnabled(DllHandle handle, const char* id)
{
    return dispatch<bool>(isEnabledSignature, "config_isEnabled", false, handle != nullptr && id != nullptr,
                          NullInput::Logged, handle, id, UnknownId::Logged,
                          [](auto& parameter) { return parameter.isEnabled(); });
}

WYST_API bool config_isAvailable(DllHandle handle, const char* id)
{
    return dispatch<bool>(isAvailableSignature, "config_isAvailable", false, handle != nullptr && id != nullptr,
                          NullInput::Logged, handle, id, UnknownId::Logged,
                          [](auto& parameter) { return parameter.isAvailable(); });
}

WYST_API bool config_isProgramParameter(DllHandle handle, const char* id)
{
    return dispatch<bool>(isProgramParameterSignature, "config_isProgramParameter", false,
                          handle != nullptr && id != nullptr, NullInput::Logged, handle, id, UnknownId::Logged,
                          [](auto& parameter) { return parameter.isProgramParameter(); });
}

WYST_API ValueState config_stateOfIndex(DllHandle handle, const char* id, size_t index)
{
    return dispatch<ValueState>(
        stateOfIndexSignature, "config_stateOfIndex", 0, handle != nullptr && id != nullptr, NullInput::Logged,
        handle, id, UnknownId::Logged, [index](auto& parameter) {
            // Every index the 32-bit index cannot hold lies past the end, so
            // the largest one answers for it.
            const unsigned narrowed = fitsIndex(index) ? static_cast<unsigned>(index)
                                                       : std::numeric_limits<unsigned>::max();
            return static_cast<ValueState>(parameter.stateOfIndex(narrowed));
        });
}

WYST_API bool config_is(DllHandle handle, const char* id, const SpecialValue* specialValue)
{
    return dispatch<bool>(isSignature, "config_is", false,
                          handle != nullptr && id != nullptr && specialValue != nullptr, NullInput::Logged, handle,
                          id, UnknownId::Logged, [specialValue](auto& parameter) {
                              return parameter.is(static_cast<config::SpecialValue>(*specialValue));
                          });
}

WYST_API bool config_value(DllHandle handle, const char* id, ValueVariant* result)
{
    return dispatch<bool>(valueSignature, "config_value", false,
                          handle != nullptr && id != nullptr && result != nullptr, NullInput::Logged, handle, id,
                          UnknownId::Logged, [result](auto& parameter) {
                              const Unit unit = parameter.unit();
                              const auto value = parameter.value();
                              value_to_configvariant(value, unit, result);
                              return true;
                          });
}

WYST_API bool config_valueOfIndex(DllHandle handle, const char* id, size_t index, ValueVariant* result)
{
    return dispatch<bool>(valueOfIndexSignature, "config_valueOfIndex", false,
                          handle != nullptr && id != nullptr && result != nullptr, NullInput::Logged, handle, id,
                          UnknownId::Logged, [index, result](auto& parameter) {
                              const Unit unit = parameter.unit();
                              const unsigned count = parameter.indexCount();
                              if (index >= count) {
                                  WYST_LOG_AS("FATAL", valueOfIndexSignature, __LINE__)
                                      << "Index out of range: " << index << " (size is " << count << ")";
                                  return false;
                              }
                              const auto value = parameter.valueOfIndex(static_cast<unsigned>(index));
                              value_to_configvariant(value, unit, result);
                              return true;
                          });
}

WYST_API bool config_setValue(DllHandle handle, const char* id, const ValueVariant* value)
{
    return dispatch<bool>(setValueSignature, "config_setValue", false,
                          handle != nullptr && id != nullptr && value != nullptr, NullInput::Silent, handle, id,
                          UnknownId::Logged, [value](auto& parameter) {
                              using T = std::decay_t<decltype(parameter.value())>;
                              const T converted = variant_to_value<T>(*value);
                              // The answer says the value was handed over; the
                              // parameter may have fitted, refused or changed it.
                              parameter.setValue(converted);
                              return true;
                          });
}

WYST_API SpecialValue config_specialValueFromValue(DllHandle handle, const char* id, const ValueVariant* value)
{
    return dispatch<SpecialValue>(specialValueFromValueSignature, "config_specialValueFromValue", 0,
                                  handle != nullptr && id != nullptr && value != nullptr, NullInput::Logged, handle,
                                  id, UnknownId::Logged, [value](auto& parameter) {
                                      using T = std::decay_t<decltype(parameter.value())>;
                                      return static_cast<SpecialValue>(
                                          parameter.specialValueFromValue(variant_to_value<T>(*value)));
                                  });
}

WYST_API size_t config_parameterIds(char* buffer, size_t size)
{
    return guarded<size_t>(parameterIdsSignature, "config_parameterIds", 0, [&] {
        // A null buffer is never written, whatever size comes with it.
        return copy_string_to_buffer(parameter_id_list(), buffer, buffer != nullptr ? size : 0);
    });
}

WYST_API DeviceProductType config_deviceProductType(DllHandle handle)
{
    if (handle == nullptr) {
        logInvalidInput(deviceProductTypeSignature);
        return 0;
    }
    return guarded<DeviceProductType>(deviceProductTypeSignature, "config_deviceProductType", 0,
                                      [&] { return configurationOf(handle).deviceProductType(); });
}

WYST_API bool config_setDeviceProductType(DllHandle handle, DeviceProductType type)
{
    if (handle == nullptr) {
        logInvalidInput(setDeviceProductTypeSignature);
        return false;
    }
    return guarded<bool>(setDeviceProductTypeSignature, "config_setDeviceProductType", false, [&] {
        configurationOf(handle).setDeviceProductType(type);
        return true;
    });
}

WYST_API void config_viewProgram(DllHandle handle, size_t program)
{
    if (handle == nullptr) {
        logInvalidInput(viewProgramSignature);
        return;
    }
    guarded<bool>(viewProgramSignature, "config_viewProgram", false, [&] {
        // A number the 32-bit program number cannot hold is no program either.
        if (fitsIndex(program)) {
            configurationOf(handle).viewProgram(static_cast<unsigned>(program));
        }
        return true;
    });
}

WYST_API void config_viewActiveProgram(DllHandle handle)
{
    if (handle == nullptr) {
        logInvalidInput(viewActiveProgramSignature);
        return;
    }
    guarded<bool>(viewActiveProgramSignature, "config_viewActiveProgram", false, [&] {
        configurationOf(handle).viewActiveProgram();
        return true;
    });
}

WYST_API size_t config_saveToJson(DllHandle handle, char* buffer, size_t size)
{
    if (handle == nullptr || buffer == nullptr || size == 0) {
        logInvalidInput(saveToJsonSignature);
        return 0;
    }
    return guarded<size_t>(saveToJsonSignature, "config_saveToJson", 0, [&] {
        const json document = zelvo::config::serialize(configurationOf(handle));
        return export_json_to_buffer(handle, document, buffer, size);
    });
}

WYST_API bool config_loadFromJson(DllHandle handle, const char* text, size_t size)
{
    if (handle == nullptr || text == nullptr || size == 0) {
        logInvalidInput(loadFromJsonSignature);
        return false;
    }
    try {
        try {
            // Up to the terminating zero, never past the caller's size; a text
            // without one within size is taken as exactly those bytes.
            const void* terminator = std::memchr(text, 0, size);
            const std::size_t length =
                terminator != nullptr ? static_cast<std::size_t>(static_cast<const char*>(terminator) - text) : size;

            if (const std::size_t byte = firstTooDeepByte(text, length, maxDocumentDepth); byte != 0) {
                throw json::parse_error::create(101, byte,
                                                "document nests deeper than " + std::to_string(maxDocumentDepth) +
                                                    " levels",
                                                nullptr);
            }
            const json document = json::parse(text, text + length);
            if (!utils::verify_hashed_json(document)) {
                WYST_LOG_AS("ERROR", loadFromJsonSignature, __LINE__) << "invalid checksum";
                return false;
            }
            zelvo::config::loadAndUpgrade(configurationOf(handle), document, true);
            return true;
        } catch (const json::parse_error& error) {
            WYST_LOG_AS("WARN", loadFromJsonSignature, __LINE__)
                << "Error parsing therapy configuration: " << error.id << ":" << error.what();
        } catch (const json::exception& error) {
            WYST_LOG_AS("WARN", loadFromJsonSignature, __LINE__)
                << "Invalid values in therapy configuration: " << error.id << ":" << error.what();
        } catch (const utils::SecureJsonObject::InvalidFormat& error) {
            WYST_LOG_AS("WARN", loadFromJsonSignature, __LINE__)
                << "Invalid format in therapy configuration: " << error.what();
        } catch (const utils::SecureJsonObject::IntegrityException&) {
            WYST_LOG_AS("WARN", loadFromJsonSignature, __LINE__) << "Invalid checksum in therapy configuration";
        } catch (const utils::SecureJsonObject::InvalidVersion&) {
            WYST_LOG_AS("WARN", loadFromJsonSignature, __LINE__) << "Invalid version";
        } catch (const utils::SecureJsonObject::InvalidType&) {
            WYST_LOG_AS("WARN", loadFromJsonSignature, __LINE__) << "Invalid Type";
        } catch (const zelvo::config::InvalidDeviceProductType& error) {
            WYST_LOG_AS("WARN", loadFromJsonSignature, __LINE__) << "InvalidProductType: " << error.deviceProductType;
        } catch (...) {
            WYST_LOG_AS("WARN", loadFromJsonSignature, __LINE__) << "Unknown execption";
        }
    } catch (...) {
        // Only writing a log line can fail here; the answer stands.
    }
    return false;
}

} // extern "C"
