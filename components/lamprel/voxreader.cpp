/*
 * Turns VOX bytes into samples by the kind of the reading: ADPCM goes to the decode stream, and
 * the one-byte kinds go through a 256-entry table or, for 8-bit output, a plain copy. Read and
 * Read8 share that stream, so ADPCM bytes given to one move the state the other continues from.
 */
#include "components/lamprel/voxreader.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "components/lamprel/g711.h"

namespace lamprel {
namespace {

constexpr std::array<std::int16_t, 256> kPcmLevels = [] {
    // Byte 0 gives -32768, 128 gives 0 and 255 gives 32512, so every level fits 16 bits.
    std::array<std::int16_t, 256> table{};
    for (int byte = 0; byte < 256; ++byte)
        table[static_cast<std::size_t>(byte)] = static_cast<std::int16_t>((byte - 128) * 256);
    return table;
}();

// The levels of the kinds that hold one sample a byte.
const std::array<std::int16_t, 256>& LevelsOf(TVoxKind kind) {
    // Any kind but mu-law and A-law gets the PCM table, so Read handles ADPCM before it comes
    // here.
    return kind == TVoxKind::MuLaw  ? kMuLawLevels
           : kind == TVoxKind::ALaw ? kALawLevels
                                    : kPcmLevels;
}

} // namespace

TVoxReader::TVoxReader(const TVoxReading& reading)
    : FReading(reading), FAdpcm(reading.arithmetic, reading.order) {}

bool TVoxReader::HasSamples8() const {
    return FReading.kind == TVoxKind::Adpcm || FReading.kind == TVoxKind::Pcm;
}

std::size_t TVoxReader::Read(std::span<const std::uint8_t> vox, std::int16_t* samples) {
    if (FReading.kind == TVoxKind::Adpcm) {
        FAdpcm.Decode16(vox, samples);
        return 2 * vox.size();
    }
    const std::array<std::int16_t, 256>& levels = LevelsOf(FReading.kind);
    std::transform(vox.begin(), vox.end(), samples,
                   [&](std::uint8_t byte) { return levels[byte]; });
    return vox.size();
}

std::size_t TVoxReader::Read8(std::span<const std::uint8_t> vox, std::uint8_t* samples) {
    if (FReading.kind == TVoxKind::Adpcm) {
        FAdpcm.Decode(vox, samples);
        return 2 * vox.size();
    }
    // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!vox.empty()) std::memcpy(samples, vox.data(), vox.size());
    return vox.size();
}

} // namespace lamprel
