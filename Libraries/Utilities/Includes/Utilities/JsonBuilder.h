#pragma once

#include "Utilities/JsonUtilities.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace utils {

// Builds a value of the JSON library from the token calls a JsonWriter takes,
// so that a document written for a writer can also be had as a value, with the
// same members and number kinds (integers signed or unsigned as given, floats
// as floats). For tests and tools: the value's destructor allocates, so it has
// no place where memory can run out (a value left in the builder by a throw
// goes without memory).
class JsonBuilder {
public:
    JsonBuilder() = default;
    ~JsonBuilder() { dismantle(root_); }
    JsonBuilder(const JsonBuilder&) = delete;
    JsonBuilder& operator=(const JsonBuilder&) = delete;

    void beginObject() { open_.push_back(&place(nlohmann::json::object())); }
    void endObject() { open_.pop_back(); }
    void beginArray() { open_.push_back(&place(nlohmann::json::array())); }
    void endArray() { open_.pop_back(); }
    void key(std::string_view name) { key_.assign(name.data(), name.size()); }

    void value(std::string_view text) { place(std::string(text)); }
    void value(const char* text) { value(std::string_view(text)); }
    void value(const std::string& text) { value(std::string_view(text)); }
    template <typename Integer, typename = std::enable_if_t<std::is_integral_v<Integer> && !std::is_same_v<Integer, bool>>>
    void value(Integer number)
    {
        if constexpr (std::is_signed_v<Integer>) {
            place(static_cast<std::int64_t>(number));
        } else {
            place(static_cast<std::uint64_t>(number));
        }
    }
    void value(double number) { place(number); }
    void value(bool flag) { place(flag); }
    void null() { place(nullptr); }
    // A whole value, copied.
    void value(const nlohmann::json& whole) { place(whole); }

    // The value built; the builder is done after this.
    nlohmann::json take() { return std::move(root_); }

private:
    // Puts a value where the next one goes: the root, the end of the open
    // array, or the member of the last key in the open object.
    nlohmann::json& place(nlohmann::json item)
    {
        if (open_.empty()) {
            root_ = std::move(item);
            return root_;
        }
        nlohmann::json& container = *open_.back();
        if (container.is_array()) {
            container.push_back(std::move(item));
            return container.back();
        }
        nlohmann::json& member = container[key_];
        member = std::move(item);
        return member;
    }

    nlohmann::json root_;
    // Only the innermost open container grows, so the pointers to the open
    // ones hold.
    std::vector<nlohmann::json*> open_;
    std::string key_;
};

} // namespace utils
