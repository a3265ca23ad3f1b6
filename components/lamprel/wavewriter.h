#pragma once

// The header of every WAVE file written, one channel: 8-bit unsigned or
// 16-bit signed PCM in the 44 bytes of a 16-byte "fmt " chunk, or G.711
// (format tags 7 and 6) with the 18-byte "fmt " chunk (extra size 0) and a
// "fact" chunk holding the count of samples, as telephone systems read them.
//
// A data chunk of odd length is followed by a pad byte, which the RIFF size
// counts and the data size does not (RIFF chunks start on even offsets).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "components/lamprel/waveheader.h"
#include "platform/core/Sink.h"

namespace lamprel {

enum class TWaveLayout : std::uint8_t { Pcm8, Pcm16, MuLaw, ALaw };

inline constexpr std::size_t kLongestWaveHeaderBytes = 58;

class TWaveHeaderBytes {
  public:
    std::span<const std::uint8_t> Bytes() const { return {FBytes.data(), FSize}; }

  private:
    friend TWaveHeaderBytes WaveHeaderFor(TWaveLayout, std::uint32_t, std::uint64_t);
    std::array<std::uint8_t, kLongestWaveHeaderBytes> FBytes{};
    std::size_t FSize = 0;
};

// Bytes of one sample.
constexpr std::size_t SampleBytesOf(TWaveLayout layout) {
    return layout == TWaveLayout::Pcm16 ? 2 : 1;
}

// The header of sampleCount samples at rate. The sizes are taken modulo
// 2^32: a caller refuses what does not fit first (WaveDataFits).
TWaveHeaderBytes WaveHeaderFor(TWaveLayout layout, std::uint32_t rate, std::uint64_t sampleCount);

// Whether a header of layout can describe dataBytes of samples with their pad
// byte.
bool WaveDataFits(TWaveLayout layout, std::uint64_t dataBytes);

// The pad byte that follows dataBytes of samples, where there is one.
void WriteWavePad(platform::TSink& out, std::uint64_t dataBytes);

// The header record's sizes (see waveheader.h) as WaveHeaderFor writes them.
void SetWaveSizes(TWaveHeader& header, std::uint64_t dataBytes);

} // namespace lamprel
