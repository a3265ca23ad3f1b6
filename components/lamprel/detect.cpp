// What a file holds: DetectKind for VOX data, IsWaveFile for WAVE files.

#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "components/lamprel/lamprel.h"
#include "platform/FileIO.h"
#include "platform/Riff.h"

namespace {

constexpr std::size_t kFirstBlockBytes = 1024;
// About 39 per pair of neighbours: raw PCM moves less between samples than
// ADPCM codes jump between bytes.
constexpr std::int32_t kPcmThreshold = 40001;

} // namespace

bool TLamprel::DetectKind(const std::string& InName, playmodes& Kind) const {
    platform::TInputFile in(InName);
    const std::size_t n = in.BlockRead(VoxBlock.data(), kFirstBlockBytes);
    if (n >= 4 && VoxBlock[0] == 'R' && VoxBlock[1] == 'I' && VoxBlock[2] == 'F' &&
        VoxBlock[3] == 'F') {
        in.Close();
        return false;
    }
    // 1024 terms: the last pairs byte 1023 with VoxBlock[1024], which nothing
    // writes and so is always 0. A file too short to measure counts as ADPCM.
    std::int32_t S = std::numeric_limits<std::int32_t>::max();
    if (n == kFirstBlockBytes) {
        S = 0;
        for (std::size_t i = 0; i < kFirstBlockBytes; ++i)
            S += std::abs(VoxBlock[i] - VoxBlock[i + 1]);
    }
    Kind = S < kPcmThreshold ? VT_PCM : VT_ADPCM;
    in.Close();
    return true;
}

bool lamprel::IsWaveFile(const std::string& name) {
    platform::TFileSource source(name);
    if (!source.IsOpen()) platform::RaiseInOutError(source.OpenError());
    std::array<char, 12> head{};
    const platform::TReadResult got = source.ReadAt(0, head.data(), head.size());
    if (got.error != 0) platform::RaiseInOutError(got.error);
    return got.byteCount == head.size() && std::memcmp(head.data(), "RIFF", 4) == 0 &&
           std::memcmp(head.data() + 8, "WAVE", 4) == 0;
}
