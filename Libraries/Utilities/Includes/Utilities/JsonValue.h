#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace utils {

// A JSON value as a document from outside is read into. Unlike the JSON
// library's own value, destroying one takes no memory and does not recurse,
// however deep it is, so a shortage of memory that unwinds a half-read
// document cannot end the process (the library's value allocates while it is
// destroyed). Otherwise it behaves as the library's value: objects hold their
// members in ascending byte-wise key order, one per key (the last of a text's
// duplicates); numbers keep the kind the library's reader gives them; lookups
// and conversions throw the library's own exceptions with its texts.
class JsonValue {
public:
    using Array = std::vector<JsonValue>;
    using Member = std::pair<std::string, JsonValue>;
    using Object = std::vector<Member>;

    // null
    JsonValue() noexcept = default;
    explicit JsonValue(bool flag) noexcept : value_(flag) {}
    // Signed integers are the library's signed kind, unsigned ones its unsigned kind.
    template <typename Integer, typename = std::enable_if_t<std::is_integral_v<Integer> && !std::is_same_v<Integer, bool>>>
    explicit JsonValue(Integer number) noexcept
    {
        if constexpr (std::is_signed_v<Integer>) {
            value_.emplace<std::int64_t>(number);
        } else {
            value_.emplace<std::uint64_t>(number);
        }
    }
    explicit JsonValue(double number) noexcept : value_(number) {}
    explicit JsonValue(std::string text) noexcept : value_(std::move(text)) {}
    static JsonValue object() noexcept { return JsonValue(Object()); }
    static JsonValue array() noexcept { return JsonValue(Array()); }

    ~JsonValue()
    {
        if (holdsContainers()) {
            dismantle();
        }
    }
    JsonValue(JsonValue&&) noexcept = default;
    JsonValue& operator=(JsonValue&&) noexcept = default;
    // Copies recurse per level, as the library's do. Not the variant's own
    // copy: where a copy of an alternative throws, this standard library
    // destroys an alternative it never made.
    JsonValue(const JsonValue& other);
    JsonValue& operator=(const JsonValue& other)
    {
        JsonValue copy(other);
        return *this = std::move(copy);
    }

    // A JSON text read strictly as the library's parse reads it (one value,
    // nothing after it but whitespace). Throws the exceptions that parse
    // throws, with their texts: parse_error, and out_of_range 406 for a
    // number too large for a double. Containers recurse nowhere, but the
    // reader keeps one bit per open level: the caller bounds the depth.
    static JsonValue parse(std::string_view text);

    // The same value as the library's; its binary values, which no text
    // holds, throw std::invalid_argument.
    static JsonValue from(const nlohmann::json& value);
    nlohmann::json toJson() const;

    bool isNull() const noexcept { return value_.index() == nullIndex; }
    bool isBoolean() const noexcept { return value_.index() == booleanIndex; }
    // Signed or unsigned.
    bool isNumberInteger() const noexcept
    {
        return value_.index() == integerIndex || value_.index() == unsignedIndex;
    }
    bool isNumberUnsigned() const noexcept { return value_.index() == unsignedIndex; }
    bool isNumberFloat() const noexcept { return value_.index() == floatIndex; }
    bool isNumber() const noexcept { return isNumberInteger() || isNumberFloat(); }
    bool isString() const noexcept { return value_.index() == stringIndex; }
    bool isArray() const noexcept { return value_.index() == arrayIndex; }
    bool isObject() const noexcept { return value_.index() == objectIndex; }
    bool isStructured() const noexcept { return isArray() || isObject(); }
    // The library's name of the kind: "null", "boolean", "number", "string",
    // "array" or "object".
    const char* typeName() const noexcept;

    // The elements of an array and the members of an object; null for other kinds.
    const Array* items() const noexcept { return std::get_if<Array>(&value_); }
    const Object* members() const noexcept { return std::get_if<Object>(&value_); }
    // Elements or members; 0 for a scalar.
    std::size_t size() const noexcept;

    // The value as the library's get<T>() converts it: bool and std::string
    // take only their own kind; the library's own number types (std::int64_t,
    // std::uint64_t, double) and enumerations take any number; other
    // arithmetic types take numbers and booleans; all with a static_cast.
    // Anything else throws type_error 302 "type must be ..., but is ...".
    template <typename T>
    T get() const
    {
        if constexpr (std::is_same_v<T, bool>) {
            if (const bool* flag = std::get_if<bool>(&value_)) {
                return *flag;
            }
            throwTypeMismatch("boolean");
        } else if constexpr (std::is_same_v<T, std::string>) {
            return text();
        } else if constexpr (std::is_enum_v<T>) {
            return static_cast<T>(number<std::underlying_type_t<T>>(false));
        } else {
            static_assert(std::is_arithmetic_v<T>, "no conversion to this type");
            constexpr bool libraryNumber = std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::uint64_t> ||
                                           std::is_same_v<T, double>;
            return number<T>(!libraryNumber);
        }
    }
    // The text of a string, else type_error 302.
    const std::string& text() const;

    // The member of that name of an object; null for another kind or name.
    const JsonValue* find(std::string_view key) const noexcept;
    bool contains(std::string_view key) const noexcept { return find(key) != nullptr; }
    // As the library's at(): type_error 304 for another kind, out_of_range
    // 403 for a missing key and 401 for an index beyond the end.
    const JsonValue& at(std::string_view key) const;
    const JsonValue& at(std::size_t index) const;
    // As the library's operator[]: a null becomes an object (or array), a
    // missing member is added as null, an array grows with nulls up to the
    // index; another kind throws type_error 305. Unlike the library's objects,
    // adding a member moves the others, so references into the object go.
    JsonValue& operator[](std::string_view key);
    JsonValue& operator[](std::size_t index);

    // Hands the value token by token to a JsonWriter or a JsonChecksum,
    // members in their order; iterative, however deep the value.
    template <typename Sink>
    void write(Sink& sink) const;

    // The text the library's dump(indent) writes for the same value (a
    // negative indent: one compact line). A string that is not UTF-8, which
    // only a value built in code can hold, throws the library's type_error 316.
    std::string dump(int indent = -1) const;

    // Whether containers nest deeper than levels, the value itself being the first.
    bool nestsDeeperThan(std::size_t levels) const;

private:
    // Builds values from the JSON library's reader events.
    class Builder;

    static constexpr std::size_t nullIndex = 0;
    static constexpr std::size_t booleanIndex = 1;
    static constexpr std::size_t integerIndex = 2;
    static constexpr std::size_t unsignedIndex = 3;
    static constexpr std::size_t floatIndex = 4;
    static constexpr std::size_t stringIndex = 5;
    static constexpr std::size_t arrayIndex = 6;
    static constexpr std::size_t objectIndex = 7;

    explicit JsonValue(Array items) noexcept : value_(std::move(items)) {}
    explicit JsonValue(Object members) noexcept : value_(std::move(members)) {}

    template <typename T>
    T number(bool takesBoolean) const
    {
        switch (value_.index()) {
        case unsignedIndex:
            return static_cast<T>(std::get<unsignedIndex>(value_));
        case integerIndex:
            return static_cast<T>(std::get<integerIndex>(value_));
        case floatIndex:
            return fromFloat<T>(std::get<floatIndex>(value_));
        case booleanIndex:
            if (takesBoolean) {
                return static_cast<T>(std::get<booleanIndex>(value_));
            }
            break;
        default:
            break;
        }
        throwTypeMismatch("number");
    }
    [[noreturn]] void throwTypeMismatch(const char* expected) const;

    // A float converts to an integer type as static_cast does where the
    // integer part fits. Elsewhere static_cast is undefined, and a document
    // may hold -2.75 where an unsigned count belongs: the integer part is
    // taken as 64 bits and wrapped into the type (4294967294 for 32 bits, as
    // the x86 builds gave), and 0 where even 64 bits cannot hold it.
    template <typename T>
    static T fromFloat(double value) noexcept
    {
        if constexpr (std::is_integral_v<T>) {
            constexpr int digits = std::numeric_limits<T>::digits;
            // 2^digits, the first whole number beyond the type's largest; exact as a double.
            constexpr double beyond = 2.0 * static_cast<double>(T{1} << (digits - 1));
            constexpr double lowest = std::is_signed_v<T> ? -beyond : 0.0;
            // NaN fails both tests.
            if (std::trunc(value) >= lowest && value < beyond) {
                return static_cast<T>(value);
            }
            constexpr double beyond64 = 9223372036854775808.0;
            if (std::trunc(value) >= -beyond64 && value < beyond64) {
                return static_cast<T>(static_cast<std::int64_t>(value));
            }
            return T{0};
        } else {
            return static_cast<T>(value);
        }
    }

    // Whether an element or member is itself a container with something in it.
    bool holdsContainers() const noexcept;
    void dismantle() noexcept;

    // The value slots of a container; empty for a scalar.
    JsonValue* firstSlot() noexcept;
    JsonValue* lastSlot() noexcept;
    void dropLast() noexcept;

    std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string, Array, Object> value_;
};

template <typename Sink>
void JsonValue::write(Sink& sink) const
{
    struct Frame {
        const JsonValue* container;
        std::size_t next;
    };
    std::vector<Frame> open;
    const JsonValue* value = this;
    for (;;) {
        switch (value->value_.index()) {
        case nullIndex:
            sink.null();
            break;
        case booleanIndex:
            sink.value(std::get<booleanIndex>(value->value_));
            break;
        case integerIndex:
            sink.value(std::get<integerIndex>(value->value_));
            break;
        case unsignedIndex:
            sink.value(std::get<unsignedIndex>(value->value_));
            break;
        case floatIndex:
            sink.value(std::get<floatIndex>(value->value_));
            break;
        case stringIndex:
            sink.value(std::string_view(std::get<stringIndex>(value->value_)));
            break;
        case arrayIndex:
            sink.beginArray();
            open.push_back(Frame{value, 0});
            break;
        default:
            sink.beginObject();
            open.push_back(Frame{value, 0});
            break;
        }
        // The next value to write, closing the containers that are done.
        value = nullptr;
        while (value == nullptr && !open.empty()) {
            Frame& frame = open.back();
            if (frame.container->isArray()) {
                const Array& elements = std::get<Array>(frame.container->value_);
                if (frame.next < elements.size()) {
                    value = &elements[frame.next++];
                } else {
                    sink.endArray();
                    open.pop_back();
                }
            } else {
                const Object& fields = std::get<Object>(frame.container->value_);
                if (frame.next < fields.size()) {
                    const Member& member = fields[frame.next++];
                    sink.key(std::string_view(member.first));
                    value = &member.second;
                } else {
                    sink.endObject();
                    open.pop_back();
                }
            }
        }
        if (value == nullptr) {
            return;
        }
    }
}

} // namespace utils
