#pragma once

// The two ways of Dialogic ADPCM met in VOX files besides the codec's own.
//
// Arithmetic. Dialogic's reference adds a code's terms step/8, step/4, step/2
// and step each rounded down. The common audio tools compute the same sum as
// one product, ((2 * (code & 7) + 1) * step) >> 3, which is up to two levels
// larger; their encoders and decoders agree with each other bit for bit, and
// a stream made one way and decoded the other drifts, since the differences
// never cancel out.
//
// Nibble order. Dialogic puts the earlier sample of each byte in the high
// nibble; some other sources put it in the low one.
//
// Everything else (step and index tables, the limits, the start state) is
// the same in every variant.

#include <cstdint>

namespace lamprel {

enum class TArithmetic : std::uint8_t { Reference, Product };
enum class TNibbleOrder : std::uint8_t { HighFirst, LowFirst };

} // namespace lamprel
