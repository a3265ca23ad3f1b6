#pragma once

// The sample formats that EncodeFile reads from a WAVE file's "fmt " chunk,
// their way onto the codec's 12-bit scale, and the search of a WAVE file for
// its format and its samples.
//
// The format record, little-endian: format tag (2 bytes), channels (2),
// samples per second (4), bytes per second (4), block align (2), bits per
// sample (2); the extensible format (tag 0xFFFE) goes on with an extra size
// (2), valid bits (2), channel mask (4) and a 16-byte sub-format GUID whose
// first two bytes are the tag of the format it stands for.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/core/Errors.h"
#include "platform/core/Riff.h"

namespace lamprel {

enum class TSampleEncoding : std::uint8_t {
    Unsigned, // integer PCM of 8 bits or less: unsigned, 128 is silence
    Signed,   // integer PCM of 9 to 32 bits: signed, left-justified in its bytes
    Float,    // IEEE float of 32 or 64 bits, -1..1
    MuLaw,    // G.711 mu-law, 8 bits
    ALaw,     // G.711 A-law, 8 bits
};

struct TWaveFormat {
    std::uint16_t formatTag = 0; // as stored, 0xFFFE for the extensible format
    std::uint16_t channels = 0;
    std::uint32_t samplesPerSec = 0;
    std::uint16_t blockAlign = 0; // bytes of one frame: a sample of each channel
    std::uint16_t bitsPerSample = 0;
    TSampleEncoding encoding = TSampleEncoding::Unsigned;
    std::uint16_t sampleBytes = 0; // bytes of one channel's sample
};

// Room for the largest record read: the extensible format's 40 bytes.
inline constexpr std::size_t kFormatRecordBytes = 40;

// Reads the record that a "fmt " chunk of chunkBytes bytes begins with (at
// most kFormatRecordBytes of it given). Returns success when the format can
// be encoded, else the refusal: errFormatChunkUnreadable ("Failed to read
// format chunk.") for a record too short to say what it holds, and
// errWaveFormatUnsupported with its own text ("WAVE format 2 is not
// supported" and the like) for an encoding that is not read or a format that
// contradicts itself.
platform::TResult ReadWaveFormat(std::span<const std::uint8_t> record, std::uint32_t chunkBytes,
                                 TWaveFormat& format);

// 8-bit unsigned mono: its bytes are the encoder's samples as they stand.
bool IsPlain8BitMono(const TWaveFormat& format);

// Mixes frameCount frames into mono samples on the codec's 12-bit scale
// (0..4095). A signed sample s held in b bits is (s >> (b - 12)) + 2048 (an
// unsigned one is first made signed by taking 2^(b-1) off), a float x is
// round(x * 2048) + 2048 limited to 0..4095; channels are averaged at full
// precision before that, rounding down.
void FramesTo12Bit(const TWaveFormat& format, const std::uint8_t* frames, std::size_t frameCount,
                   std::uint16_t* samples);

// Mixes frameCount frames into mono samples of -1..1 (a full-scale negative
// integer sample is -1).
void FramesToFloat(const TWaveFormat& format, const std::uint8_t* frames, std::size_t frameCount,
                   float* samples);

// round(x * 2048) + 2048, limited to 0..4095; not-a-number is silence.
std::uint16_t FloatTo12Bit(double x);

// Finds a WAVE file's format and its "data" chunk, leaving the reader at the
// start of the data. Returns success, the refusal of the file
// (errNotWave, errNoFormatChunk, errFormatChunkUnreadable, a format's
// refusal, errNoDataChunk, errNoData), or a read's failure.
platform::TResult FindWaveData(platform::TRiffReader& reader, TWaveFormat& format,
                               platform::TChunkInfo& data);

} // namespace lamprel
