#pragma once

#include <cstdint>

// Value enumerations of device parameters that are not specific to one device
// family. Only the codes are fixed; any 32-bit code can arrive from a document,
// the database or a host, so the underlying type is fixed and signed and every
// code is representable.

enum class DateFormat : std::int32_t {};
enum class TimeFormat : std::int32_t {};
enum class Language : std::int32_t {};
enum class PressureUnit : std::int32_t {};
