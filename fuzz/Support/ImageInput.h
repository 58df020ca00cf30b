#pragma once

// The database image target's input: the image, then a tail of a fixed size
// that holds the calls' parameters (dates, periods, windows, program
// selections, options, thresholds). An input shorter than the tail is an
// image alone, with every parameter zero.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace fuzz {

struct ImageParameters {
    // The selected period. Mode 0: whole days from the recording's first
    // date at a time of day (0 midnight, 1 noon, any other the value modulo
    // a day, in seconds); mode 1: the date fields below, the end's year near
    // the begin's, which keeps the span within a few years.
    std::uint8_t selectionMode = 0;
    std::int8_t beginDays = 0;
    std::int8_t endDays = 0;
    std::uint32_t beginTime = 0;
    std::uint32_t endTime = 0;
    std::int16_t year = 0;
    std::int8_t endYearDelta = 0;
    std::uint8_t month[2] = {};
    std::uint8_t day[2] = {};
    std::uint8_t hour[2] = {};
    std::uint8_t minute[2] = {};
    std::uint8_t second[2] = {};
    // The date whose tick counts are asked: days from the recording's first
    // date (mode 0, the fields below as seconds of the day) or the raw fields.
    std::uint8_t dateMode = 0;
    std::int32_t dateYear = 0;
    std::uint32_t dateFields[5] = {};
    // History window and the tick of the configuration asked for.
    std::int64_t historyFrom = 0;
    std::int64_t historyDuration = 0;
    std::int64_t configTick = 0;
    std::uint32_t productType = 0;
    // Statistic values, usage days and the best window.
    std::uint32_t program = 0;
    std::int32_t option = 0;
    std::uint32_t threshold = 0;
    std::uint32_t windowDays = 0;
    std::int32_t windowOption = 0;
    std::uint32_t windowMinutes = 0;

    template <typename Visit>
    void fields(Visit&& visit)
    {
        visit(selectionMode), visit(beginDays), visit(endDays), visit(beginTime), visit(endTime), visit(year);
        visit(endYearDelta);
        for (int i = 0; i < 2; ++i) {
            visit(month[i]), visit(day[i]), visit(hour[i]), visit(minute[i]), visit(second[i]);
        }
        visit(dateMode), visit(dateYear);
        for (auto& field : dateFields) {
            visit(field);
        }
        visit(historyFrom), visit(historyDuration), visit(configTick), visit(productType);
        visit(program), visit(option), visit(threshold), visit(windowDays), visit(windowOption), visit(windowMinutes);
    }
};

inline constexpr std::size_t parameterBytes = 128;

// Splits an input into its image and its parameters.
inline ImageParameters readParameters(const unsigned char* data, std::size_t& size)
{
    ImageParameters parameters;
    if (size < parameterBytes) {
        return parameters;
    }
    size -= parameterBytes;
    const unsigned char* tail = data + size;
    std::size_t used = 0;
    parameters.fields([&](auto& field) {
        std::memcpy(&field, tail + used, sizeof field);
        used += sizeof field;
    });
    return parameters;
}

// A seed: the image followed by the parameters.
inline std::vector<unsigned char> imageInput(std::vector<unsigned char> image, ImageParameters parameters)
{
    const std::size_t start = image.size();
    image.resize(start + parameterBytes, 0);
    std::size_t used = 0;
    parameters.fields([&](const auto& field) {
        std::memcpy(image.data() + start + used, &field, sizeof field);
        used += sizeof field;
    });
    return image;
}

static_assert(sizeof(ImageParameters) <= parameterBytes, "the parameters fit the tail");

} // namespace fuzz
