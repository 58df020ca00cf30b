/*
 * Builds the checksummed envelope document of a TherapyConfigurationValues record. One set of
 * templated writers drives any sink that offers key, value, beginObject, endObject, beginArray and
 * endArray. The constructor runs them once into SecureJsonObject::checksum to take the checksum of
 * the content. Later, write sends them to a JsonWriter for text, or value sends them to a
 * JsonBuilder for a library value. Both reuse the stored checksum rather than taking it again, and
 * serialize and to_json go through value.
 */
#include "TherapyConfiguration/TherapyConfigurationDocument.h"

#include "TherapyConfiguration/ZelvoTherapyConfiguration.h"
#include "TherapyConfiguration/ZelvoTherapyConfigurationJson.h"
#include "Utilities/JsonBuilder.h"
#include "Utilities/SecureJsonObject.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>

namespace zelvo {
namespace config {

namespace {

// The members of the JSON library's objects are in byte order of their keys;
// the parameter list is in that order already, so it is written as it stands.
#define ZELVO_ID_TEXT(id, Name, Type) std::string_view(#id),
// Each id as text, expanded from the parameter list with the other kind's entries ignored; these
// arrays serve only the order check below.
constexpr std::string_view deviceIds[] = {ZELVO_THERAPY_PARAMETERS(ZELVO_ID_TEXT, ZELVO_PARAMETER_IGNORE)};
constexpr std::string_view programIds[] = {ZELVO_THERAPY_PARAMETERS(ZELVO_PARAMETER_IGNORE, ZELVO_ID_TEXT)};
#undef ZELVO_ID_TEXT

// Strict comparison, so a duplicated id fails the check just as an out-of-order one does.
template <std::size_t N>
constexpr bool ascending(const std::string_view (&ids)[N])
{
    for (std::size_t i = 1; i < N; ++i) {
        if (!(ids[i - 1] < ids[i])) {
            return false;
        }
    }
    return true;
}
// Checked at compile time, so a parameter added out of byte order stops the build instead of
// changing the member order.
static_assert(ascending(deviceIds) && ascending(programIds), "parameter ids in byte order");

// Every field by the kind of its type.
template <typename Sink>
void put(Sink& sink, float value)
{
    // Widened to double before reaching the sink, so the written number is the float's exact value
    // as a double.
    sink.value(static_cast<double>(value));
}

template <typename Sink>
void put(Sink& sink, int value)
{
    sink.value(static_cast<std::int64_t>(value));
}

template <typename Sink>
void put(Sink& sink, bool value)
{
    sink.value(value);
}

template <typename Sink>
void put(Sink& sink, const std::string& value)
{
    sink.value(value);
}

// Enumerations are written as their numeric code widened to 64 bits, not as names; the enable_if
// keeps this overload away from the int and bool ones.
template <typename Sink, typename E, std::enable_if_t<std::is_enum_v<E>, int> = 0>
void put(Sink& sink, E value)
{
    sink.value(static_cast<std::int64_t>(zelvo::code(value)));
}

// The id is both the member read and the key written; the value goes through the put overload of
// the member's type.
#define ZELVO_WRITE_FIELD(id, Name, Type)                                                                         \
    sink.key(#id);                                                                                                \
    put(sink, values.id);

template <typename Sink>
void writeDevice(Sink& sink, const DeviceParameterValues& values)
{
    sink.beginObject();
    ZELVO_THERAPY_PARAMETERS(ZELVO_WRITE_FIELD, ZELVO_PARAMETER_IGNORE)
    sink.endObject();
}

template <typename Sink>
void writeProgram(Sink& sink, const ProgramParameterValues& values)
{
    sink.beginObject();
    ZELVO_THERAPY_PARAMETERS(ZELVO_PARAMETER_IGNORE, ZELVO_WRITE_FIELD)
    sink.endObject();
}

#undef ZELVO_WRITE_FIELD

// {"device": {...}, "deviceProductType": n, "programs": [{...}, ...]}
template <typename Sink>
void writeContent(Sink& sink, const TherapyConfigurationValues& values)
{
    // Keys are written in byte order (device, deviceProductType, programs), the order the library
    // keeps; programs keep their vector order, and an empty vector gives an empty array.
    sink.beginObject();
    sink.key("device");
    writeDevice(sink, values.device);
    sink.key("deviceProductType");
    sink.value(values.deviceProductType);
    sink.key("programs");
    sink.beginArray();
    for (const ProgramParameterValues& program : values.programs) {
        writeProgram(sink, program);
    }
    sink.endArray();
    sink.endObject();
}

template <typename Sink>
void writeDocument(Sink& sink, const TherapyConfigurationValues& values, const std::string& checksum)
{
    // The envelope is written around the content with the stored checksum; the lambda writes the
    // content into the sink the envelope hands it.
    utils::SecureJsonObject::write(sink, checksum, therapyConfigurationDocumentType,
                                   therapyConfigurationDocumentVersion,
                                   [&values](auto& contentSink) { writeContent(contentSink, values); });
}

} // namespace

// The checksum lambda reads values_, so it relies on values_ being declared before checksum_,
// since members are initialized in declaration order.
TherapyConfigurationDocument::TherapyConfigurationDocument(TherapyConfigurationValues values)
    : values_(std::move(values)),
      checksum_(utils::SecureJsonObject::checksum(therapyConfigurationDocumentType,
                                                  therapyConfigurationDocumentVersion,
                                                  [this](auto& sink) { writeContent(sink, values_); }))
{
}

void TherapyConfigurationDocument::write(utils::JsonWriter& writer) const
{
    writeDocument(writer, values_, checksum_);
}

nlohmann::json TherapyConfigurationDocument::value() const
{
    // The builder collects the same calls into a library value, which take hands over.
    utils::JsonBuilder builder;
    writeDocument(builder, values_, checksum_);
    return builder.take();
}

nlohmann::json serialize(const TherapyConfiguration& configuration)
{
    return TherapyConfigurationDocument(configuration.therapyConfigurationValues()).value();
}

void to_json(nlohmann::json& document, const TherapyConfigurationValues& values)
{
    document = TherapyConfigurationDocument(values).value();
}

} // namespace config
} // namespace zelvo
