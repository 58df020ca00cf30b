#pragma once

#include "TherapyConfiguration/TherapyConfigurationValues.h"
#include "Utilities/JsonUtilities.h"
#include "Utilities/JsonValue.h"

#include <cstdint>

namespace zelvo {
namespace config {

class TherapyConfiguration;

// The configuration document: the checksummed envelope of this type and
// content version, whose content holds "device", "deviceProductType" and
// "programs" with every value under its parameter id.
inline constexpr const char therapyConfigurationDocumentType[] = "zelvo::config::TherapyConfiguration";
inline constexpr std::uint32_t therapyConfigurationDocumentVersion = 2;

// The document of the configuration's values as a value of the JSON library,
// made by TherapyConfigurationDocument, which writes it as text without one.
nlohmann::json serialize(const TherapyConfiguration& configuration);

// Replaces document with the document of the record (see serialize).
void to_json(nlohmann::json& document, const TherapyConfigurationValues& values);

// Reads a whole envelope document into the record, upgrading content of
// version 0. Throws the envelope's exceptions, InvalidFormat for content that
// cannot be read (also a number that does not fit its field), and
// InvalidDeviceProductType for a product type a document may not carry. After
// a throw the record holds what was read up to that point.
void from_json(const utils::JsonValue& document, TherapyConfigurationValues& values);
// The same for a document whose checksum is verified: it is not taken again.
void from_json(const utils::VerifiedJson& document, TherapyConfigurationValues& values);
// The same for a library value, read as a JsonValue.
void from_json(const nlohmann::json& document, TherapyConfigurationValues& values);

// Loads the document into the configuration in one change. With
// adoptDeviceProductType false, a document of another product type is refused.
// Every refusal happens before anything is applied. Returns whether the
// document's content was of an older version (false, with a WARN line, when
// the document carries no inner version at all).
bool loadAndUpgrade(TherapyConfiguration& configuration, const utils::JsonValue& document,
                    bool adoptDeviceProductType);
// The same for a document whose checksum is verified: it is not taken again.
bool loadAndUpgrade(TherapyConfiguration& configuration, const utils::VerifiedJson& document,
                    bool adoptDeviceProductType);
// The same for a library value, read as a JsonValue.
bool loadAndUpgrade(TherapyConfiguration& configuration, const nlohmann::json& document, bool adoptDeviceProductType);

} // namespace config
} // namespace zelvo
