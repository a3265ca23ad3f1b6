#pragma once

// Dialogic ADPCM: 4-bit codes, two per byte (the earlier sample in the high
// nibble), 49 step sizes, a 12-bit signal carried as unsigned values 0..4095
// with 2048 as silence. The whole state of a stream is the caller's pair
// (StepIndex, Predictor), which starts at (0, 2048) and runs unbroken from the
// first byte of a file to its last; blocks leave no trace in the stream.
//
// Each code's difference is step/8 plus step/4, step/2 and step for its bits
// 0, 1 and 2, every term rounded down on its own. That term-by-term sum is
// what Dialogic equipment computes; the shortcut (code * step) / 8 differs.

#include <array>
#include <cstddef>
#include <cstdint>

#include "components/lamprel/adpcmvariant.h"

namespace lamprel {

// Entry n is the integer part of 16 * 1.1^n.
inline constexpr std::array<std::uint16_t, 49> StepSizeTable{
    16,  17,  19,  21,  23,  25,  28,  31,  34,  37,  41,   45,   50,   55,   60,  66,  73,
    80,  88,  97,  107, 118, 130, 143, 157, 173, 190, 209,  230,  253,  279,  307, 337, 371,
    408, 449, 494, 544, 598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552};

// How a code's three low bits move the StepIndex.
inline constexpr std::array<std::int32_t, 8> IndexAdjustTable{-1, -1, -1, -1, 2, 4, 6, 8};

// Decodes byteCount bytes into 2 * byteCount 8-bit unsigned samples
// (Predictor / 16).
void DecodeBlock(const std::uint8_t* source, std::uint8_t* destination, std::int32_t& StepIndex,
                 std::int32_t& Predictor, std::size_t byteCount);

// Decodes byteCount bytes into 2 * byteCount 16-bit signed samples that keep
// the decoder's full precision: (Predictor - 2048) * 16.
void DecodeBlock16(const std::uint8_t* source, std::int16_t* destination, std::int32_t& StepIndex,
                   std::int32_t& Predictor, std::size_t byteCount);

// Encodes sampleCount 8-bit unsigned samples (entering as sample * 16) into
// sampleCount / 2 bytes; an odd last sample is left out. The encoder tracks
// the decoder: its Predictor is limited to 0..4095 after each code, as the
// decoder's is, so a signal that reaches the rails leaves no lasting offset
// (one that never does encodes as it would unlimited).
void EncodeBlock(const std::uint8_t* source, std::uint8_t* destination, std::int32_t& StepIndex,
                 std::int32_t& Predictor, std::size_t sampleCount);

// As EncodeBlock, for samples already on the 12-bit scale (0..4095).
void EncodeBlock12(const std::uint16_t* source, std::uint8_t* destination, std::int32_t& StepIndex,
                   std::int32_t& Predictor, std::size_t sampleCount);

// The four block operations for any arithmetic and nibble order (see
// adpcmvariant.h); the ones above are Dialogic's, reference and high first.
void DecodeBlock(const std::uint8_t* source, std::uint8_t* destination, std::int32_t& StepIndex,
                 std::int32_t& Predictor, std::size_t byteCount, TArithmetic arithmetic,
                 TNibbleOrder order);
void DecodeBlock16(const std::uint8_t* source, std::int16_t* destination, std::int32_t& StepIndex,
                   std::int32_t& Predictor, std::size_t byteCount, TArithmetic arithmetic,
                   TNibbleOrder order);
void EncodeBlock(const std::uint8_t* source, std::uint8_t* destination, std::int32_t& StepIndex,
                 std::int32_t& Predictor, std::size_t sampleCount, TArithmetic arithmetic,
                 TNibbleOrder order);
void EncodeBlock12(const std::uint16_t* source, std::uint8_t* destination, std::int32_t& StepIndex,
                   std::int32_t& Predictor, std::size_t sampleCount, TArithmetic arithmetic,
                   TNibbleOrder order);

// A sample as the encoder takes it, on the 12-bit scale: an 8-bit unsigned one
// times 16, a 12-bit one limited to 4095.
constexpr std::int32_t EncoderValue(std::uint8_t sample) {
    return std::int32_t{sample} << 4;
}
constexpr std::int32_t EncoderValue(std::uint16_t sample) {
    return sample < 4095 ? sample : 4095;
}

// One 12-bit value (limited to 0..4095 first) to one code. The encoder's
// Predictor is limited to 0..4095 after each code, as the decoder's is, so
// that the two never part.
std::uint8_t EncodeSample(std::int32_t value, std::int32_t& StepIndex, std::int32_t& Predictor);

} // namespace lamprel
