#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace testsupport {

// Hands a value of the JSON library token by token to anything that takes
// the calls of a JsonWriter (a writer, a checksum, a builder), members in the
// library's order and numbers by their kind.
template <typename Sink>
void replayJson(const nlohmann::json& value, Sink& sink)
{
    if (value.is_object()) {
        sink.beginObject();
        for (const auto& member : value.items()) {
            sink.key(member.key());
            replayJson(member.value(), sink);
        }
        sink.endObject();
    } else if (value.is_array()) {
        sink.beginArray();
        for (const nlohmann::json& element : value) {
            replayJson(element, sink);
        }
        sink.endArray();
    } else if (value.is_string()) {
        sink.value(value.get_ref<const std::string&>());
    } else if (value.is_number_unsigned()) {
        sink.value(value.get<std::uint64_t>());
    } else if (value.is_number_integer()) {
        sink.value(value.get<std::int64_t>());
    } else if (value.is_number_float()) {
        sink.value(value.get<double>());
    } else if (value.is_boolean()) {
        sink.value(value.get<bool>());
    } else {
        sink.null();
    }
}

} // namespace testsupport
