#pragma once

// The one rule between 16-bit samples and floats of -1..1, which every
// conversion that goes through floats keeps: a sample s is s / 32768, and a
// float x is round(x * 32768) limited to 16 bits, not-a-number being
// silence; so a 16-bit sample goes there and back unchanged. 8-bit unsigned
// output keeps the floor, floor(x * 128) + 128, as dropping the low byte of
// a 16-bit sample does.

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace lamprel {

constexpr float SampleToFloat(std::int16_t sample) {
    return static_cast<float>(sample) * (1.0f / 32768);
}

inline std::int16_t FloatToSample(float x) {
    if (std::isnan(x)) return 0;
    return static_cast<std::int16_t>(std::clamp(std::lround(double{x} * 32768), -32768L, 32767L));
}

inline std::uint8_t FloatToSample8(float x) {
    if (std::isnan(x)) return 128;
    return static_cast<std::uint8_t>(
        std::clamp(static_cast<long>(std::floor(double{x} * 128)) + 128, 0L, 255L));
}

} // namespace lamprel
