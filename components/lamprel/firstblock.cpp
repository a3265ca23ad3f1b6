/*
 * Judges a file by its first bytes. FirstBlockKind peeks at a source and hands the bytes to
 * DetectKindIn, which copies them into the caller's VoxBlock and sums the jumps between
 * neighbours; IsWaveFile reads a file's head and leaves the verdict to IsWaveHead.
 */
#include "components/lamprel/firstblock.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// About 39 per pair of neighbours: raw PCM moves less between samples than
// ADPCM codes jump between bytes.
constexpr std::int32_t kPcmThreshold = 40001;
constexpr std::size_t kWaveHeadBytes = 12;

} // namespace

bool lamprel::DetectKindIn(std::span<const std::uint8_t> firstBytes, playmodes& Kind,
                           TConversionBuffers& buffers) {
    TVoxBlock& block = buffers.VoxBlock;
    const std::size_t n = std::min(firstBytes.size(), kVoxBlockBytes);
    std::copy_n(firstBytes.begin(), n, block.begin());
    // The length test matters because the block may still hold bytes of an earlier file past n.
    if (n >= 4 && block[0] == 'R' && block[1] == 'I' && block[2] == 'F' && block[3] == 'F')
        return false;
    // 1024 terms: the last pairs byte 1023 with VoxBlock[1024], which nothing
    // writes and so is always 0. A file too short to measure counts as ADPCM.
    std::int32_t S = std::numeric_limits<std::int32_t>::max();
    if (n == kVoxBlockBytes) {
        S = 0;
        for (std::size_t i = 0; i < kVoxBlockBytes; ++i)
            S += std::abs(block[i] - block[i + 1]);
    }
    // An average jump of 39 sums to 39936 and means PCM, one of 40 sums to 40960 and means ADPCM;
    // the maximum kept for a short file lands on ADPCM.
    Kind = S < kPcmThreshold ? VT_PCM : VT_ADPCM;
    return true;
}

platform::TResult lamprel::FirstBlockKind(platform::TSource& source, playmodes& Kind,
                                          TConversionBuffers& buffers) {
    std::span<const std::uint8_t> first;
    if (const platform::TReadResult got = source.Peek(kVoxBlockBytes, first); got.error != 0)
        return platform::TResult::Failure(got.error);
    if (!DetectKindIn(first, Kind, buffers))
        return platform::TResult::Failure(platform::errNotDialogicVox);
    return {};
}

bool lamprel::IsWaveHead(std::span<const std::uint8_t> firstBytes) {
    return firstBytes.size() >= kWaveHeadBytes && std::memcmp(firstBytes.data(), "RIFF", 4) == 0 &&
           std::memcmp(firstBytes.data() + 8, "WAVE", 4) == 0;
}

platform::TResult lamprel::IsWaveFile(const platform::TFileRef& file, bool& wave) {
    platform::TFileSource source(file);
    if (!source.IsOpen()) return source.OpenResult();
    std::array<std::uint8_t, kWaveHeadBytes> head{};
    const platform::TReadResult got = source.ReadAt(0, head.data(), head.size());
    if (got.error != 0) return platform::TResult::Failure(got.error);
    // A file shorter than 12 bytes is no failure: the span covers just the bytes read, and
    // IsWaveHead answers false.
    wave = IsWaveHead({head.data(), got.byteCount});
    return {};
}
