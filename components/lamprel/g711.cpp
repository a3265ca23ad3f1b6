#include "components/lamprel/g711.h"

#include <bit>

namespace lamprel {
namespace {

// The magnitude the standard quantises, and whether the value is negative.
struct TMagnitude {
    int value;
    bool negative;
};

TMagnitude MagnitudeOf(std::int16_t value, int droppedBits) {
    const int x = value;
    return x < 0 ? TMagnitude{(~x) >> droppedBits, true} : TMagnitude{x >> droppedBits, false};
}

constexpr int kMuLawBias = 33;
constexpr int kMuLawMaxMagnitude = 8158; // 8191 biased: the top of the last segment

} // namespace

std::uint8_t LinearToMuLaw(std::int16_t value) {
    const TMagnitude m = MagnitudeOf(value, 2);
    const int biased = (m.value < kMuLawMaxMagnitude ? m.value : kMuLawMaxMagnitude) + kMuLawBias;
    // biased lies in 33..8191: segment s holds 32 << s up to 64 << s.
    const int segment = std::bit_width(static_cast<unsigned>(biased)) - 6;
    const int step = (biased >> (segment + 1)) & 0x0F;
    const int code = (m.negative ? 0x80 : 0x00) | segment << 4 | step;
    // Stored inverted.
    return static_cast<std::uint8_t>(~code);
}

std::uint8_t LinearToALaw(std::int16_t value) {
    const TMagnitude m = MagnitudeOf(value, 3);
    const int magnitude = m.value < 4095 ? m.value : 4095;
    int segment = 0, step;
    if (magnitude < 32) {
        step = magnitude >> 1;
    } else {
        // Segment s (1..7) holds 16 << s up to 32 << s.
        segment = std::bit_width(static_cast<unsigned>(magnitude)) - 5;
        step = (magnitude >> segment) & 0x0F;
    }
    const int code = (m.negative ? 0x00 : 0x80) | segment << 4 | step;
    // Even bits inverted.
    return static_cast<std::uint8_t>(code ^ 0x55);
}

} // namespace lamprel
