#pragma once

// The lookup of a configuration parameter by the hash of its id, and the
// frame of the exports that act on one parameter.

#include "ExportFrame.h"

#include "TherapyConfiguration/ZelvoTherapyConfiguration.h"
#include "Utilities/Hash.h"

#include <cstdint>

// Finds the parameter whose id hashes to idHash and hands it, as its typed
// interface, to visit; false when no parameter has that id. The id is known by
// its hash alone, so the cases are compile-time constants.
// Configuration is the configuration, const to read it.
template <typename Configuration, typename Visitor>
bool visit_parameter(Configuration& configuration, std::uint32_t idHash, Visitor&& visit)
{
    switch (idHash) {
#define WYST_PARAMETER_CASE(id, Name, Type)                                                                            \
    case utils::fnv1a_32(#id, sizeof(#id) - 1):                                                                        \
        visit(configuration.id());                                                                                     \
        return true;
        ZELVO_THERAPY_PARAMETERS(WYST_PARAMETER_CASE, WYST_PARAMETER_CASE)
#undef WYST_PARAMETER_CASE
    default:
        return false;
    }
}

// The 79 parameter ids in ascending byte order, joined by commas.
inline const char* parameter_id_list()
{
#define WYST_PARAMETER_ID(id, Name, Type) "," #id
    static constexpr char list[] = ZELVO_THERAPY_PARAMETERS(WYST_PARAMETER_ID, WYST_PARAMETER_ID);
#undef WYST_PARAMETER_ID
    return list + 1; // without the leading comma
}

// The dispatching exports: the handle and argument test, the lookup by the
// id's hash and the unknown-id answer, in the export frame. run is called
// with the parameter's typed interface and returns the export's answer; a
// reading export gets the parameter to read, a changing one gets it to
// change. A setter is a change of its own, so run calls one setter at most:
// its answer is then whole or the configuration as it was.
enum class UnknownId { Silent, Logged };
enum class Access { read, change };

template <typename Result, Access access = Access::read, typename Run>
Result dispatch(const wyst::ExportRow& row, Result neutral, DllHandle handle, const char* id, bool argumentsValid,
                UnknownId unknownId, Run&& run) noexcept
{
    return wyst::withHandle<Result>(row, handle, id != nullptr && argumentsValid, neutral, [&](wyst::CallFrame& frame) {
        Result result = neutral;
        const auto answer = [&](auto& parameter) { result = run(parameter); };
        const std::uint32_t idHash = utils::hash(id);
        bool found = false;
        if constexpr (access == Access::read) {
            found = visit_parameter(frame.configuration(), idHash, answer);
        } else {
            found = visit_parameter(frame.configurationToChange(), idHash, answer);
        }
        if (!found) {
            if (unknownId == UnknownId::Logged) {
                WYST_LOG_ROW("ERROR", row) << "id not found: " << id;
            }
            return neutral;
        }
        return result;
    });
}
