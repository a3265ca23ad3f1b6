// The first-block rule: DetectKind tells ADPCM from raw PCM by how smooth a
// file's first 1024 bytes are. And IsWaveFile, which tells WAVE files by
// their first 12.

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <span>

#include "components/lamprel/lamprel.h"
#include "platform/core/FileIO.h"
#include "platform/core/Riff.h"

namespace {

constexpr std::size_t kFirstBlockBytes = 1024;
// About 39 per pair of neighbours: raw PCM moves less between samples than
// ADPCM codes jump between bytes.
constexpr std::int32_t kPcmThreshold = 40001;

} // namespace

bool lamprel::DetectKindIn(std::span<const std::uint8_t> firstBytes, playmodes& Kind,
                           TConversionBuffers& buffers) {
    std::array<std::uint8_t, 1025>& block = buffers.VoxBlock;
    const std::size_t n = std::min(firstBytes.size(), kFirstBlockBytes);
    std::copy_n(firstBytes.begin(), n, block.begin());
    if (n >= 4 && block[0] == 'R' && block[1] == 'I' && block[2] == 'F' && block[3] == 'F')
        return false;
    // 1024 terms: the last pairs byte 1023 with VoxBlock[1024], which nothing
    // writes and so is always 0. A file too short to measure counts as ADPCM.
    std::int32_t S = std::numeric_limits<std::int32_t>::max();
    if (n == kFirstBlockBytes) {
        S = 0;
        for (std::size_t i = 0; i < kFirstBlockBytes; ++i)
            S += std::abs(block[i] - block[i + 1]);
    }
    Kind = S < kPcmThreshold ? VT_PCM : VT_ADPCM;
    return true;
}

bool lamprel::DetectKindOf(platform::TInputFile& in, playmodes& Kind, TConversionBuffers& buffers) {
    return DetectKindIn(in.Peek(kFirstBlockBytes), Kind, buffers);
}

bool TLamprel::DetectKind(const platform::TFileRef& InName, playmodes& Kind) const {
    platform::TInputFile in(InName);
    const bool vox = lamprel::DetectKindOf(in, Kind, *Buffers);
    in.Close();
    return vox;
}

bool lamprel::IsWaveHead(std::span<const std::uint8_t> firstBytes) {
    return firstBytes.size() >= 12 && std::memcmp(firstBytes.data(), "RIFF", 4) == 0 &&
           std::memcmp(firstBytes.data() + 8, "WAVE", 4) == 0;
}

bool lamprel::IsWaveFile(const std::string& name) {
    platform::TFileSource source(name);
    if (!source.IsOpen()) platform::RaiseInOutError(source.OpenError());
    std::array<std::uint8_t, 12> head{};
    const platform::TReadResult got = source.ReadAt(0, head.data(), head.size());
    if (got.error != 0) platform::RaiseInOutError(got.error);
    return IsWaveHead({head.data(), got.byteCount});
}
