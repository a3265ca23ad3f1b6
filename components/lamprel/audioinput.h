#pragma once

// The inputs of ConvertAudio: mono samples of -1..1 from a WAVE file (the
// project's own reader), any other audio file (libsndfile) or VOX bytes (the
// VOX reader), and the sniffing that tells audio files from VOX by their
// first bytes and their name.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "components/lamprel/voxreading.h"
#include "platform/core/Source.h"

namespace lamprel {

// The most samples one Read gives, and the block the conversion works in.
inline constexpr std::size_t kMonoBlockSamples = 4096;

// Mono samples of -1..1 from an input, in order.
class TMonoSource {
  public:
    virtual ~TMonoSource() = default;
    virtual std::uint32_t Rate() const = 0;
    // Up to count samples; 0 only at the end.
    virtual std::size_t Read(float* samples, std::size_t count) = 0;
};

// The sources of each kind of input, over the open source, whose bytes all
// stay to be read. A refusal raises platform::EFailed: errNotWave and the
// other refusals of the WAVE reader; errAudioUnreadable for a file libsndfile
// cannot open or decode to its end; errAudioCutShort for one that ends before
// its header says (a WAVE file whose data chunk declares more than follows,
// by a size neither 0 nor the 0xFFFFFFFF of a stream never finished).
std::unique_ptr<TMonoSource> OpenWaveInput(platform::TSource& source);
std::unique_ptr<TMonoSource> OpenSndfileInput(platform::TSource& source);
// VOX bytes read as reading says, at the rate they were recorded at, as
// decoding to 16 bits reads them.
std::unique_ptr<TMonoSource> OpenVoxInput(platform::TSource& source, const TVoxReading& reading,
                                          std::uint32_t rate);

} // namespace lamprel
