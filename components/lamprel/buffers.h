#pragma once

// The block buffers and the header record that conversions work in.

#include <array>
#include <cstddef>
#include <cstdint>

#include "components/lamprel/waveheader.h"

// A block of VOX bytes: what DecodeFile reads at a time, and what EncodeFile
// encodes a PCM block into.
inline constexpr std::size_t kVoxBlockBytes = 1024;
// A block of 8-bit samples: what EncodeFile reads at a time, and what a VOX
// block decodes into.
inline constexpr std::size_t kPcmBlockBytes = 2 * kVoxBlockBytes;

// A stream that a conversion must read to its end first (to learn its size,
// or to read it at any position) keeps this much of it in memory and the
// rest in a temporary file.
inline constexpr std::size_t kStreamMemoryBytes = 8 << 20;

// One byte more than a block: the last is never written, and DetectKind reads
// it as the neighbour of the block's last byte.
using TVoxBlock = std::array<std::uint8_t, kVoxBlockBytes + 1>;
using TPcmBlock = std::array<std::uint8_t, kPcmBlockBytes>;

// The buffers are zero at start and never cleared; each operation overwrites
// only what it uses. The header starts as the template and keeps what the
// last conversion put in it (see waveheader.h). Conversions that share a set
// must run one at a time.
struct TConversionBuffers {
    TVoxBlock VoxBlock{};
    TPcmBlock PcmBlock{};
    TWaveHeader WaveHeader = kWaveHeaderTemplate;
};

// The process-wide set's members (TLamprel's default set).
extern TVoxBlock& VoxBlock;
extern TPcmBlock& PcmBlock;
