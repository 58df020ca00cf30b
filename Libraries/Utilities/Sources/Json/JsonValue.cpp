#include "Utilities/JsonValue.h"

#include "Utilities/ChunkedText.h"
#include "Utilities/JsonUtilities.h"
#include "Utilities/JsonWriter.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>

namespace utils {

namespace {

using json = nlohmann::json;

bool keyBefore(const JsonValue::Member& member, std::string_view key)
{
    return std::string_view(member.first) < key;
}

} // namespace

// Receives the JSON library's reader events (its SAX interface) and builds
// the value; also builds from a library value. A partly built value goes
// without memory when a shortage or an error unwinds the reader.
class JsonValue::Builder {
public:
    bool null()
    {
        place(JsonValue());
        return true;
    }
    bool boolean(bool flag)
    {
        place(JsonValue(flag));
        return true;
    }
    bool number_integer(std::int64_t number)
    {
        place(JsonValue(number));
        return true;
    }
    bool number_unsigned(std::uint64_t number)
    {
        place(JsonValue(number));
        return true;
    }
    bool number_float(double number, const std::string& /*text*/)
    {
        place(JsonValue(number));
        return true;
    }
    bool string(std::string& text)
    {
        place(JsonValue(std::string(text)));
        return true;
    }
    bool binary(json::binary_t& /*bytes*/)
    {
        // A JSON text has none; only a library value built in code does.
        throw std::invalid_argument("a binary JSON value has no JSON text");
    }
    bool start_object(std::size_t /*elements*/)
    {
        open_.push_back(&place(JsonValue::object()));
        return true;
    }
    bool key(std::string& name)
    {
        std::get<Object>(open_.back()->value_).emplace_back(name, JsonValue());
        return true;
    }
    bool end_object()
    {
        settle(std::get<Object>(open_.back()->value_));
        open_.pop_back();
        return true;
    }
    bool start_array(std::size_t /*elements*/)
    {
        open_.push_back(&place(JsonValue::array()));
        return true;
    }
    bool end_array()
    {
        open_.pop_back();
        return true;
    }
    // The library's reader hands over the exception its own parse would
    // throw, of its own type (parse_error, or out_of_range for a number that
    // overflows a double).
    template <typename Exception>
    bool parse_error(std::size_t /*position*/, const std::string& /*token*/, const Exception& error)
    {
        throw error;
    }

    JsonValue take() noexcept { return std::move(root_); }

private:
    // Puts a value where the reader stands: the whole value, the next
    // element of the open array or the value of the open object's last key.
    JsonValue& place(JsonValue&& value)
    {
        if (open_.empty()) {
            root_ = std::move(value);
            return root_;
        }
        JsonValue& container = *open_.back();
        if (Array* elements = std::get_if<Array>(&container.value_)) {
            elements->push_back(std::move(value));
            return elements->back();
        }
        JsonValue& slot = std::get<Object>(container.value_).back().second;
        slot = std::move(value);
        return slot;
    }

    // Members in key order, the last of equal keys kept, as the library's
    // object takes them. Texts the library wrote are in order already.
    static void settle(Object& members)
    {
        const auto notAscending = [](const Member& first, const Member& second) {
            return !(first.first < second.first);
        };
        if (std::adjacent_find(members.begin(), members.end(), notAscending) == members.end()) {
            return;
        }
        // Stable: of equal keys the last read is the last in the run.
        std::stable_sort(members.begin(), members.end(),
                         [](const Member& first, const Member& second) { return first.first < second.first; });
        std::size_t kept = 0;
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (i + 1 < members.size() && members[i].first == members[i + 1].first) {
                continue;
            }
            if (kept != i) {
                members[kept] = std::move(members[i]);
            }
            ++kept;
        }
        members.erase(members.begin() + static_cast<std::ptrdiff_t>(kept), members.end());
    }

    JsonValue root_;
    // The containers being read, innermost last. Each is the last element or
    // member of the one before, so that none of them moves while it is open.
    std::vector<JsonValue*> open_;
};

JsonValue JsonValue::parse(std::string_view text)
{
    Builder builder;
    json::sax_parse(text.data(), text.data() + text.size(), &builder);
    return builder.take();
}

JsonValue JsonValue::from(const json& value)
{
    // Iterative, like the library's own walks: a value built in code may
    // nest deeper than the stack.
    struct Frame {
        json::const_iterator position;
        json::const_iterator end;
        bool isObject;
    };
    Builder builder;
    std::vector<Frame> open;
    const json* next = &value;
    for (;;) {
        switch (next->type()) {
        case json::value_t::null:
            builder.null();
            break;
        case json::value_t::boolean:
            builder.boolean(next->get<bool>());
            break;
        case json::value_t::number_integer:
            builder.number_integer(next->get<std::int64_t>());
            break;
        case json::value_t::number_unsigned:
            builder.number_unsigned(next->get<std::uint64_t>());
            break;
        case json::value_t::number_float:
            builder.number_float(next->get<double>(), std::string());
            break;
        case json::value_t::string: {
            std::string text = next->get<std::string>();
            builder.string(text);
            break;
        }
        case json::value_t::object:
            builder.start_object(next->size());
            open.push_back(Frame{next->cbegin(), next->cend(), true});
            break;
        case json::value_t::array:
            builder.start_array(next->size());
            open.push_back(Frame{next->cbegin(), next->cend(), false});
            break;
        case json::value_t::binary:
        case json::value_t::discarded:
        default:
            throw std::invalid_argument("a binary JSON value has no JSON text");
        }
        next = nullptr;
        while (next == nullptr && !open.empty()) {
            Frame& frame = open.back();
            if (frame.position == frame.end) {
                if (frame.isObject) {
                    builder.end_object();
                } else {
                    builder.end_array();
                }
                open.pop_back();
                continue;
            }
            if (frame.isObject) {
                std::string name = frame.position.key();
                builder.key(name);
            }
            next = &*frame.position;
            ++frame.position;
        }
        if (next == nullptr) {
            return builder.take();
        }
    }
}

namespace {

// Dismantles a library value being built when a shortage unwinds, unless kept.
class DismantleUnlessKept {
public:
    explicit DismantleUnlessKept(json& value) noexcept : value_(&value) {}
    ~DismantleUnlessKept()
    {
        if (value_ != nullptr) {
            dismantle(*value_);
        }
    }
    DismantleUnlessKept(const DismantleUnlessKept&) = delete;
    DismantleUnlessKept& operator=(const DismantleUnlessKept&) = delete;
    void keep() noexcept { value_ = nullptr; }

private:
    json* value_;
};

} // namespace

json JsonValue::toJson() const
{
    switch (value_.index()) {
    case booleanIndex:
        return json(std::get<booleanIndex>(value_));
    case integerIndex:
        return json(std::get<integerIndex>(value_));
    case unsignedIndex:
        return json(std::get<unsignedIndex>(value_));
    case floatIndex:
        return json(std::get<floatIndex>(value_));
    case stringIndex:
        return json(std::get<stringIndex>(value_));
    case arrayIndex: {
        json result = json::array();
        DismantleUnlessKept resultGoes(result);
        for (const JsonValue& element : std::get<Array>(value_)) {
            json item = element.toJson();
            DismantleUnlessKept itemGoes(item);
            result.push_back(std::move(item));
        }
        resultGoes.keep();
        return result;
    }
    case objectIndex: {
        json result = json::object();
        DismantleUnlessKept resultGoes(result);
        for (const Member& member : std::get<Object>(value_)) {
            json item = member.second.toJson();
            DismantleUnlessKept itemGoes(item);
            result[member.first] = std::move(item);
        }
        resultGoes.keep();
        return result;
    }
    default:
        return json();
    }
}

JsonValue::JsonValue(const JsonValue& other)
{
    // emplace builds the alternative aside and moves it in, so that a
    // copy that throws leaves this null.
    switch (other.value_.index()) {
    case booleanIndex:
        value_.emplace<booleanIndex>(std::get<booleanIndex>(other.value_));
        break;
    case integerIndex:
        value_.emplace<integerIndex>(std::get<integerIndex>(other.value_));
        break;
    case unsignedIndex:
        value_.emplace<unsignedIndex>(std::get<unsignedIndex>(other.value_));
        break;
    case floatIndex:
        value_.emplace<floatIndex>(std::get<floatIndex>(other.value_));
        break;
    case stringIndex:
        value_.emplace<stringIndex>(std::get<stringIndex>(other.value_));
        break;
    case arrayIndex:
        value_.emplace<arrayIndex>(std::get<arrayIndex>(other.value_));
        break;
    case objectIndex:
        value_.emplace<objectIndex>(std::get<objectIndex>(other.value_));
        break;
    default:
        break;
    }
}

const char* JsonValue::typeName() const noexcept
{
    switch (value_.index()) {
    case nullIndex:
        return "null";
    case booleanIndex:
        return "boolean";
    case stringIndex:
        return "string";
    case arrayIndex:
        return "array";
    case objectIndex:
        return "object";
    default:
        return "number";
    }
}

std::size_t JsonValue::size() const noexcept
{
    if (const Array* elements = items()) {
        return elements->size();
    }
    if (const Object* fields = members()) {
        return fields->size();
    }
    return 0;
}

void JsonValue::throwTypeMismatch(const char* expected) const
{
    throw json::type_error::create(302, std::string("type must be ") + expected + ", but is " + typeName(), nullptr);
}

const std::string& JsonValue::text() const
{
    if (const std::string* found = std::get_if<std::string>(&value_)) {
        return *found;
    }
    throwTypeMismatch("string");
}

const JsonValue* JsonValue::find(std::string_view key) const noexcept
{
    const Object* fields = members();
    if (fields == nullptr) {
        return nullptr;
    }
    const auto found = std::lower_bound(fields->begin(), fields->end(), key, keyBefore);
    return found != fields->end() && found->first == key ? &found->second : nullptr;
}

const JsonValue& JsonValue::at(std::string_view key) const
{
    if (!isObject()) {
        throw json::type_error::create(304, std::string("cannot use at() with ") + typeName(), nullptr);
    }
    if (const JsonValue* found = find(key)) {
        return *found;
    }
    throw json::out_of_range::create(403, "key '" + std::string(key) + "' not found", nullptr);
}

const JsonValue& JsonValue::at(std::size_t index) const
{
    const Array* elements = items();
    if (elements == nullptr) {
        throw json::type_error::create(304, std::string("cannot use at() with ") + typeName(), nullptr);
    }
    if (index >= elements->size()) {
        throw json::out_of_range::create(401, "array index " + std::to_string(index) + " is out of range", nullptr);
    }
    return (*elements)[index];
}

JsonValue& JsonValue::operator[](std::string_view key)
{
    if (isNull()) {
        value_.emplace<Object>();
    }
    Object* fields = std::get_if<Object>(&value_);
    if (fields == nullptr) {
        throw json::type_error::create(
            305, std::string("cannot use operator[] with a string argument with ") + typeName(), nullptr);
    }
    auto found = std::lower_bound(fields->begin(), fields->end(), key, keyBefore);
    if (found == fields->end() || found->first != key) {
        found = fields->emplace(found, std::string(key), JsonValue());
    }
    return found->second;
}

JsonValue& JsonValue::operator[](std::size_t index)
{
    if (isNull()) {
        value_.emplace<Array>();
    }
    Array* elements = std::get_if<Array>(&value_);
    if (elements == nullptr) {
        throw json::type_error::create(
            305, std::string("cannot use operator[] with a numeric argument with ") + typeName(), nullptr);
    }
    if (index >= elements->size()) {
        elements->resize(index + 1);
    }
    return (*elements)[index];
}

std::string JsonValue::dump(int indent) const
{
    ChunkedText text;
    JsonWriter writer(text, indent);
    write(writer);
    return text.str();
}

bool JsonValue::nestsDeeperThan(std::size_t levels) const
{
    struct Frame {
        const JsonValue* container;
        std::size_t next;
    };
    if (!isStructured()) {
        return false;
    }
    std::vector<Frame> open;
    open.push_back(Frame{this, 0});
    while (!open.empty()) {
        if (open.size() > levels) {
            return true;
        }
        Frame& frame = open.back();
        if (frame.next == frame.container->size()) {
            open.pop_back();
            continue;
        }
        const std::size_t index = frame.next++;
        const JsonValue& item = frame.container->isArray() ? std::get<Array>(frame.container->value_)[index]
                                                            : std::get<Object>(frame.container->value_)[index].second;
        if (item.isStructured()) {
            // Invalidates frame; it is not used again in this round.
            open.push_back(Frame{&item, 0});
        }
    }
    return false;
}

bool JsonValue::holdsContainers() const noexcept
{
    if (const Array* elements = items()) {
        for (const JsonValue& element : *elements) {
            if (element.size() != 0) {
                return true;
            }
        }
    } else if (const Object* fields = members()) {
        for (const Member& member : *fields) {
            if (member.second.size() != 0) {
                return true;
            }
        }
    }
    return false;
}

JsonValue* JsonValue::firstSlot() noexcept
{
    if (Array* elements = std::get_if<Array>(&value_); elements != nullptr && !elements->empty()) {
        return &elements->front();
    }
    if (Object* fields = std::get_if<Object>(&value_); fields != nullptr && !fields->empty()) {
        return &fields->front().second;
    }
    return nullptr;
}

JsonValue* JsonValue::lastSlot() noexcept
{
    if (Array* elements = std::get_if<Array>(&value_); elements != nullptr && !elements->empty()) {
        return &elements->back();
    }
    if (Object* fields = std::get_if<Object>(&value_); fields != nullptr && !fields->empty()) {
        return &fields->back().second;
    }
    return nullptr;
}

void JsonValue::dropLast() noexcept
{
    if (isArray()) {
        std::get<Array>(value_).pop_back();
    } else {
        std::get<Object>(value_).pop_back();
    }
}

// Takes the value apart without memory and without recursion. It follows
// the chain of last items down from the value: a last item without items of
// its own goes at once; one with a single item is replaced by that item; any
// other is rotated up to take the place of the value, which becomes its
// first item and takes its first item in exchange. Each step either ends an
// item or shortens the chain, so the value ends up empty. Every move goes
// into a slot a move emptied just before, so no container grows.
void JsonValue::dismantle() noexcept
{
    JsonValue root(std::move(*this));
    for (;;) {
        JsonValue* last = root.lastSlot();
        if (last == nullptr) {
            return;
        }
        JsonValue* grandchild = last->lastSlot();
        if (grandchild == nullptr) {
            root.dropLast();
            continue;
        }
        if (last->size() == 1) {
            JsonValue only(std::move(*grandchild));
            *last = std::move(only);
            continue;
        }
        JsonValue lifted(std::move(*last));
        JsonValue* liftedFirst = lifted.firstSlot();
        *last = std::move(*liftedFirst);
        *liftedFirst = std::move(root);
        root = std::move(lifted);
    }
}

} // namespace utils
