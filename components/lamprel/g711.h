#pragma once

// G.711: each 8-bit code stands for one 16-bit linear level, spaced
// logarithmically. Mu-law codes are stored inverted and carry a biased 13-bit
// magnitude; A-law codes have their even bits inverted and a 12-bit one. Both
// are scaled here to 16 bits.

#include <array>
#include <cstdint>

namespace lamprel {

namespace g711 {

constexpr std::array<std::int16_t, 256> MakeLevels(bool muLaw) {
    std::array<std::int16_t, 256> table{};
    for (int code = 0; code < 256; ++code) {
        int magnitude;
        bool negative;
        if (muLaw) {
            const int u = ~code & 0xFF;
            const int exponent = (u >> 4) & 7;
            magnitude = ((((u & 0x0F) << 3) + 0x84) << exponent) - 0x84;
            negative = (u & 0x80) != 0;
        } else {
            // The sign bit set means positive.
            const int a = code ^ 0x55;
            const int exponent = (a >> 4) & 7;
            const int mantissa = (a & 0x0F) << 4;
            magnitude = exponent == 0 ? mantissa + 8 : (mantissa + 0x108) << (exponent - 1);
            negative = (a & 0x80) == 0;
        }
        table[code] = static_cast<std::int16_t>(negative ? -magnitude : magnitude);
    }
    return table;
}

} // namespace g711

inline constexpr std::array<std::int16_t, 256> kMuLawLevels = g711::MakeLevels(true);
inline constexpr std::array<std::int16_t, 256> kALawLevels = g711::MakeLevels(false);

static_assert(kMuLawLevels[0x00] == -32124 && kMuLawLevels[0xFF] == 0 &&
              kMuLawLevels[0x80] == 32124);
static_assert(kALawLevels[0xD5] == 8 && kALawLevels[0x55] == -8 && kALawLevels[0xAA] == 32256);

constexpr std::int16_t MuLawToLinear(std::uint8_t code) {
    return kMuLawLevels[code];
}
constexpr std::int16_t ALawToLinear(std::uint8_t code) {
    return kALawLevels[code];
}

// 16-bit linear to G.711 by the standard's segments and steps, the inverse
// of the expansion above. Mu-law quantises a 14-bit signed value (the top 14
// of the 16 bits) and A-law a 13-bit one; a negative value's magnitude is
// its one's complement (~x). Mu-law adds its bias of 33 to the magnitude
// (limited to 8158) and codes a segment of 8 and a 4-bit step within it,
// each segment twice as wide as the one before; A-law codes magnitudes below
// 32 in steps of 2 and those above in 7 segments likewise. Each code stands
// for an interval of magnitudes, its decision interval, and its level lies
// in the interval's middle.
std::uint8_t LinearToMuLaw(std::int16_t value);
std::uint8_t LinearToALaw(std::int16_t value);

} // namespace lamprel
