/*
 * Computes a SHA-256 checksum of a JSON value that does not depend on how the value is laid out as
 * text, and wraps, checks and unwraps documents of the form {"checksum", "data"}. A JsonChecksum
 * starts its hash with the build's salt and then takes tokens: walk drives it over an nlohmann
 * value, and json_sha256 of a JsonValue hands the same object to that value's write. Texts and
 * keys enter as a 4-byte byte count followed by UTF-16BE units, integers and doubles as 8
 * big-endian bytes, booleans as one byte, and each array element is preceded by its index as
 * decimal text. hex finishes the hash, so it comes after the last token.
 */
#include "Utilities/JsonUtilities.h"

#include "JsonMember.h"

#include "Utilities/JsonChecksum.h"

#include "Utilities/Logger.h"
#include "Utilities/Sha256.h"


#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#ifndef WYST_JSON_CHECKSUM_SALT
#error "WYST_JSON_CHECKSUM_SALT must be defined by the build"
#endif

// The log lines name this alias in their signatures.
using json = nlohmann::json;

namespace {

// Fed as the first text of every checksum, so the same data gives another checksum under another
// salt; the assertion below holds it to five capital letters and its terminating zero.
constexpr char salt[] = WYST_JSON_CHECKSUM_SALT;

constexpr bool isSaltWord(const char* text, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] < 'A' || text[i] > 'Z') {
            return false;
        }
    }
    return true;
}

static_assert(sizeof(salt) == 6 && isSaltWord(salt, 5), "the checksum salt must be five letters A-Z");

// std::range_error is what std::wstring_convert::from_bytes throws on bad input, and this one
// carries that function's name.
[[noreturn]] void throwEncodingError()
{
    throw std::range_error("wstring_convert::from_bytes");
}

bool isContinuation(unsigned char byte)
{
    return byte >= 0x80 && byte <= 0xBF;
}

// Decodes the UTF-8 sequence at text[i] into one BMP code point and advances
// i. Four-byte sequences are refused: the stream has one 16-bit unit per code
// point. Encoded surrogates (ED A0..BF ..) are taken as they are.
std::uint16_t decodeUnit(const unsigned char* text, std::size_t length, std::size_t& i)
{
    const unsigned char lead = text[i];
    if (lead <= 0x7F) {
        i += 1;
        return lead;
    }
    // Starting at C2 refuses the overlong leads C0 and C1; e.g. C3 A9 gives (0x03 << 6) | 0x29 =
    // 0xE9.
    if (lead >= 0xC2 && lead <= 0xDF) {
        if (length - i < 2 || !isContinuation(text[i + 1])) {
            throwEncodingError();
        }
        const auto unit = static_cast<std::uint16_t>(((lead & 0x1Fu) << 6) | (text[i + 1] & 0x3Fu));
        i += 2;
        return unit;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        // i < length on entry, so length - i counts the bytes left without wrapping; a lead of E0
        // with a second byte below A0 would encode a code point below U+0800 in three bytes and is
        // refused.
        if (length - i < 3 || !isContinuation(text[i + 1]) || !isContinuation(text[i + 2]) ||
            (lead == 0xE0 && text[i + 1] < 0xA0)) {
            throwEncodingError();
        }
        const auto unit = static_cast<std::uint16_t>(((lead & 0x0Fu) << 12) | ((text[i + 1] & 0x3Fu) << 6) |
                                                     (text[i + 2] & 0x3Fu));
        i += 3;
        return unit;
    }
    // Stray continuation bytes 80 to BF and the leads F0 to FF all end here.
    throwEncodingError();
}

} // namespace

// One checksum computation: a started SHA-256 context fed with texts as
// length-prefixed UTF-16BE and numbers as big-endian bytes.
class Sha256Calculator {
public:
    // Every nonzero result of the sha256 functions becomes std::runtime_error through check.
    Sha256Calculator()
    {
        utils::sha256::init(context_);
        check(utils::sha256::starts(context_));
    }
    ~Sha256Calculator() { utils::sha256::free(context_); }
    Sha256Calculator(const Sha256Calculator&) = delete;
    Sha256Calculator& operator=(const Sha256Calculator&) = delete;

    void add(const std::string& text) { addText(text.data(), text.size()); }

    void addText(const char* data, std::size_t size)
    {
        const auto* bytes = reinterpret_cast<const unsigned char*>(data);
        // First pass validates and counts, so that the length prefix can be
        // fed before the units without a temporary copy.
        std::size_t units = 0;
        // decodeUnit throws before anything of this text is hashed, so a malformed text adds no
        // bytes at all.
        for (std::size_t i = 0; i < size; ++units) {
            decodeUnit(bytes, size, i);
        }
        // The prefix counts bytes, two per unit; e.g. "é" (C3 A9) is one unit, so 00 00 00 02 goes
        // in, then 00 E9.
        if (units > std::numeric_limits<std::uint32_t>::max() / 2) {
            throw std::length_error("text too long for the checksum");
        }
        addUnsigned(static_cast<std::uint32_t>(units * 2), 4);

        // Units go in 128 bytes, 64 units, per update; the partial buffer left after the loop is
        // fed last, and update skips it when empty.
        std::array<unsigned char, 128> chunk{};
        std::size_t used = 0;
        for (std::size_t i = 0; i < size;) {
            const std::uint16_t unit = decodeUnit(bytes, size, i);
            chunk[used++] = static_cast<unsigned char>(unit >> 8);
            chunk[used++] = static_cast<unsigned char>(unit & 0xFFu);
            if (used == chunk.size()) {
                update(chunk.data(), used);
                used = 0;
            }
        }
        update(chunk.data(), used);
    }

    // The low `width` bytes of value, most significant first.
    void addUnsigned(std::uint64_t value, std::size_t width)
    {
        std::array<unsigned char, 8> bytes{};
        for (std::size_t i = 0; i < width; ++i) {
            bytes[i] = static_cast<unsigned char>(value >> (8 * (width - 1 - i)));
        }
        update(bytes.data(), width);
    }

    // The bit pattern is hashed as it is, so 0.0 and -0.0 give different checksums.
    void addDouble(double value)
    {
        static_assert(sizeof(double) == sizeof(std::uint64_t), "IEEE-754 double expected");
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        addUnsigned(bits, 8);
    }

    utils::sha256::Digest finish()
    {
        utils::sha256::Digest digest{};
        check(utils::sha256::finish(context_, digest));
        return digest;
    }

private:
    void update(const unsigned char* data, std::size_t size)
    {
        if (size != 0) {
            check(utils::sha256::update(context_, data, size));
        }
    }
    static void check(int result)
    {
        if (result != 0) {
            throw std::runtime_error("SHA-256 computation failed");
        }
    }

    utils::sha256::Context context_;
};

namespace {

// Digits are written from the end of the buffer backwards and fed as one text; e.g. 42 leaves '4'
// and '2' in the last two slots with length 2. 24 slots hold the 20 digits of the largest 64-bit
// index.
void feedIndex(std::size_t index, Sha256Calculator& calculator)
{
    char digits[24];
    std::size_t length = 0;
    do {
        digits[sizeof digits - 1 - length++] = static_cast<char>('0' + index % 10);
        index /= 10;
    } while (index != 0);
    calculator.addText(digits + sizeof digits - length, length);
}

// Hands a scalar to the checksum by its kind.
void feedScalar(const json& value, utils::JsonChecksum& checksum)
{
    // walk calls this only for unstructured values, so among the kinds that reach unknown only
    // binary and discarded come from it.
    switch (value.type()) {
    case json::value_t::string:
        checksum.value(value.get_ref<const std::string&>());
        break;
    case json::value_t::boolean:
        checksum.value(value.get<bool>());
        break;
    case json::value_t::number_integer:
        checksum.value(value.get<std::int64_t>());
        break;
    case json::value_t::number_unsigned:
        checksum.value(value.get<std::uint64_t>());
        break;
    case json::value_t::number_float:
        checksum.value(value.get<double>());
        break;
    case json::value_t::null:
        checksum.null();
        break;
    case json::value_t::object:
    case json::value_t::array:
    case json::value_t::binary:
    case json::value_t::discarded:
    default:
        checksum.unknown();
        break;
    }
}

// One open container: the next item to visit, its end, and whether it closes as an array or an
// object.
struct Frame {
    json::const_iterator position;
    json::const_iterator end;
    bool isArray;
};

// Walks the items in the JSON library's order (object members by byte-wise
// key, array elements by index). Iterative, so that a deeply nested document
// from outside cannot exhaust the stack.
void walk(const json& value, utils::JsonChecksum& checksum)
{
    if (!value.is_structured()) {
        feedScalar(value, checksum);
        return;
    }
    const auto open = [&checksum](const json& container) {
        if (container.is_array()) {
            checksum.beginArray();
        } else {
            checksum.beginObject();
        }
        return Frame{container.cbegin(), container.cend(), container.is_array()};
    };
    std::vector<Frame> stack;
    stack.push_back(open(value));
    while (!stack.empty()) {
        Frame& frame = stack.back();
        // An exhausted container is closed and popped, and the loop resumes in its parent.
        if (frame.position == frame.end) {
            if (frame.isArray) {
                checksum.endArray();
            } else {
                checksum.endObject();
            }
            stack.pop_back();
            continue;
        }
        if (!frame.isArray) {
            // A member's key goes in before its value; object members carry no index.
            checksum.key(frame.position.key());
        }
        const json& item = *frame.position;
        // Advanced before a push, which may reallocate the stack and leave frame dangling.
        ++frame.position;
        if (item.is_structured()) {
            // Invalidates frame; it is not used again in this round.
            stack.push_back(open(item));
        } else {
            feedScalar(item, checksum);
        }
    }
}

} // namespace

namespace utils {

// The salt, without its terminating zero, is the first text in every checksum.
JsonChecksum::JsonChecksum() : calculator_(std::make_unique<Sha256Calculator>())
{
    calculator_->addText(salt, sizeof(salt) - 1);
}

JsonChecksum::~JsonChecksum() = default;

// open_ holds notArray for an object and the next index for an array; inside an array the current
// index is fed and advanced, e.g. [true, false] feeds the text "0", the byte 01, the text "1", the
// byte 00. Inside an object or at top level nothing goes in.
void JsonChecksum::item()
{
    if (!open_.empty() && open_.back() != notArray) {
        feedIndex(open_.back()++, *calculator_);
    }
}

// A scalar at the top level is preceded by an empty text, a 4-byte zero count, which a container
// at the top level is not.
void JsonChecksum::scalar()
{
    if (open_.empty()) {
        calculator_->addText("", 0);
    } else {
        item();
    }
}

void JsonChecksum::beginObject()
{
    item();
    // An object is marked so that item gives its members no index; an array starts counting at 0.
    open_.push_back(notArray);
}

void JsonChecksum::beginArray()
{
    item();
    open_.push_back(0);
}

// A close adds no bytes, and it pops without checking the kind, so calls must pair with the begin
// calls.
void JsonChecksum::endObject()
{
    open_.pop_back();
}

void JsonChecksum::endArray()
{
    open_.pop_back();
}

// Keys go in as plain texts, in the same form as string values.
void JsonChecksum::key(std::string_view name)
{
    calculator_->addText(name.data(), name.size());
}

void JsonChecksum::value(std::string_view text)
{
    scalar();
    calculator_->addText(text.data(), text.size());
}

void JsonChecksum::integer(std::uint64_t bits)
{
    scalar();
    calculator_->addUnsigned(bits, 8);
}

void JsonChecksum::value(double number)
{
    scalar();
    calculator_->addDouble(number);
}

void JsonChecksum::value(bool flag)
{
    scalar();
    calculator_->addUnsigned(flag ? 1u : 0u, 1);
}

// At the top level a null adds nothing, so its checksum is that of the salt alone; nested, it
// feeds its index in an array and writes the FATAL line, adding no bytes of its own.
void JsonChecksum::null()
{
    if (!open_.empty()) {
        item();
        reportUnknown();
    }
}

// Feeds the top-level marker or the array index, then writes the FATAL line; the value itself adds
// no bytes.
void JsonChecksum::unknown()
{
    scalar();
    reportUnknown();
}

void JsonChecksum::reportUnknown()
{
    // Hosts see the export's signature and the line number of this line's
    // first writer.
    WYST_LOG_AT("FATAL", 163) << "Unkown json type";
}

// Each digest byte becomes two lowercase hex digits, high nibble first, 64 characters in all; e.g.
// byte 0xA7 gives "a7".
std::string JsonChecksum::hex()
{
    const auto digest = calculator_->finish();
    static const char hexDigits[] = "0123456789abcdef";
    std::string text(digest.size() * 2, '0');
    for (std::size_t i = 0; i < digest.size(); ++i) {
        text[2 * i] = hexDigits[digest[i] >> 4];
        text[2 * i + 1] = hexDigits[digest[i] & 0x0F];
    }
    return text;
}

} // namespace utils

namespace utils {

void checksumValue(const json& value, JsonChecksum& checksum)
{
    walk(value, checksum);
}

// Hashes the value alone; hash_json wraps it with its checksum.
std::string json_sha256(const json& value)
{
    JsonChecksum checksum;
    walk(value, checksum);
    return checksum.hex();
}

std::string json_sha256(const JsonValue& value)
{
    JsonChecksum checksum;
    value.write(checksum);
    return checksum.hex();
}

// The recomputed lowercase hex must match the stored text exactly, so a checksum in capitals is
// refused; a missing or non-string "checksum" or a missing or non-object "data" also gives false.
bool verify_hashed_json(const JsonValue& document)
{
    const JsonValue* checksum = document.find("checksum");
    if (checksum == nullptr || !checksum->isString()) {
        return false;
    }
    const JsonValue* data = document.find("data");
    if (data == nullptr || !data->isObject()) {
        return false;
    }
    return json_sha256(*data) == checksum->text();
}

// A VerifiedJson exists only for a document that passed verify_hashed_json.
std::optional<VerifiedJson> VerifiedJson::of(const JsonValue& document)
{
    if (!verify_hashed_json(document)) {
        return std::nullopt;
    }
    return VerifiedJson(document);
}

// Converts to JsonValue and checks that, so both value types share one verifier.
bool verify_hashed_json(const json& document)
{
    return verify_hashed_json(JsonValue::from(document));
}

// Any kind of value is wrapped here, yet verify_hashed_json accepts only an object as data, so a
// wrapped array or scalar never verifies.
json hash_json(const json& value)
{
    std::string checksum = json_sha256(value);
    json result = json::object();
    result["checksum"] = std::move(checksum);
    result["data"] = value;
    return result;
}

// A copy of data when it is an object, otherwise a JSON null, also for a document that is not an
// object.
json unhash_json(const json& document)
{
    const json* data = find_member(document, "data");
    if (data != nullptr && data->is_object()) {
        return *data;
    }
    return nullptr;
}

// Signed integers are reinterpreted, so -1 gives 18446744073709551615. Doubles lose their
// fraction: 3.9 gives 3, -2.5 gives -2 and then 18446744073709551614; anything at or beyond 2^64,
// below -2^63 or NaN gives the maximum.
std::uint64_t json_unsigned(const json& number)
{
    switch (number.type()) {
    case json::value_t::number_unsigned:
        return number.get<std::uint64_t>();
    case json::value_t::number_integer:
        return static_cast<std::uint64_t>(number.get<std::int64_t>());
    case json::value_t::number_float: {
        const double whole = std::trunc(number.get<double>());
        if (whole >= 0.0 && whole < 18446744073709551616.0) {
            return static_cast<std::uint64_t>(whole);
        }
        if (whole < 0.0 && whole >= -9223372036854775808.0) {
            return static_cast<std::uint64_t>(static_cast<std::int64_t>(whole));
        }
        return std::numeric_limits<std::uint64_t>::max();
    }
    default:
        // Any other kind raises the JSON library's type_error with id 302 and the kind's name,
        // e.g. "type must be number, but is string".
        throw json::type_error::create(302, "type must be number, but is " + std::string(number.type_name()),
                                       &number);
    }
}

// Depth first: every nested container is emptied before its parent's clear, so that clear destroys
// only empty values; scalars are left as they are.
void dismantle(json& value) noexcept
{
    // A value whose construction ran out of memory has no container.
    if (auto* items = value.get_ptr<json::array_t*>()) {
        for (json& item : *items) {
            dismantle(item);
        }
        items->clear();
    } else if (auto* members = value.get_ptr<json::object_t*>()) {
        for (auto& member : *members) {
            dismantle(member.second);
        }
        members->clear();
    }
}

} // namespace utils
