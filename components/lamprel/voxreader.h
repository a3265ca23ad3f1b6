#pragma once

// VOX bytes to samples, for one reading (see voxreading.h): Dialogic ADPCM in
// either nibble order and arithmetic, two samples a byte; 8-bit unsigned PCM,
// mu-law and A-law, one a byte. A reader is one stream: the ADPCM state runs
// on from one call to the next, so however the bytes are split the samples
// are those of one call over them all.
//
// 16-bit samples are what decode --bits 16 writes: ADPCM keeps the decoder's
// full precision, (Predictor - 2048) * 16; raw PCM is (byte - 128) * 256;
// G.711 its standard levels. 8-bit samples, the classic output, exist for
// ADPCM (Predictor / 16) and raw PCM (the bytes as they stand); G.711 has
// none, since 8 bits would lose most of its quiet levels.

#include <cstddef>
#include <cstdint>
#include <span>

#include "components/lamprel/stream.h"
#include "components/lamprel/voxreading.h"

namespace lamprel {

class TVoxReader {
  public:
    explicit TVoxReader(const TVoxReading& reading);

    const TVoxReading& Reading() const { return FReading; }
    // Whether the reading has 8-bit samples (ADPCM, raw PCM).
    bool HasSamples8() const;
    // Samples from byteCount bytes.
    std::size_t SampleCountOf(std::size_t byteCount) const {
        return FReading.kind == TVoxKind::Adpcm ? 2 * byteCount : byteCount;
    }

    // 16-bit signed samples into samples, which has room for
    // SampleCountOf(vox.size()); returns how many were written.
    std::size_t Read(std::span<const std::uint8_t> vox, std::int16_t* samples);
    // 8-bit unsigned samples likewise; only where HasSamples8().
    std::size_t Read8(std::span<const std::uint8_t> vox, std::uint8_t* samples);

  private:
    TVoxReading FReading;
    TDecodeStream FAdpcm;
};

} // namespace lamprel
