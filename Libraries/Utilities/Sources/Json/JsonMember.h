#pragma once

#include "Utilities/JsonUtilities.h"

namespace utils {

class JsonChecksum;

// Hands a value to the checksum token by token, members in key order.
void checksumValue(const json& value, JsonChecksum& checksum);

// The member of that name when value is an object that has it, else null.
// Looked up in the map itself: the JSON library's own lookup does not let the
// compiler see that the object exists (-Wnull-dereference).
inline const json* find_member(const json& value, const char* name)
{
    const auto* object = value.get_ptr<const json::object_t*>();
    if (object == nullptr) {
        return nullptr;
    }
    const auto found = object->find(name);
    return found == object->end() ? nullptr : &found->second;
}

} // namespace utils
