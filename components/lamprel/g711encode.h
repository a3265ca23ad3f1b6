#pragma once

// 16-bit linear to G.711 by the standard's segments and quantisation, the
// inverse of the expansion in waveformat.h (MuLawToLinear, ALawToLinear).
//
// Mu-law works on a 14-bit signed value (the top 14 bits of the 16) and
// A-law on a 13-bit one; a negative value's magnitude is its one's
// complement (~x), as the standard's tables pair the levels. Mu-law adds its
// bias of 33 to the magnitude (limited to 8158) and codes a segment of 8
// and a 4-bit step within it, each segment twice as wide as the one before;
// A-law codes magnitudes below 32 in steps of 2 and above in 7 segments
// likewise. Each code's decision interval is the stretch of magnitudes that
// maps to it, and its expansion lies in the interval's middle.

#include <cstdint>

namespace lamprel {

std::uint8_t LinearToMuLawCode(std::int16_t value);
std::uint8_t LinearToALawCode(std::int16_t value);

} // namespace lamprel
