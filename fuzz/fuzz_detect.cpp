// DetectKind and DecodeFile on any bytes, run one after another so that each
// input meets what earlier ones left in the shared block buffers: a file that
// begins RIFF is refused with nothing created; any other is decoded whole, as
// ADPCM unless its first 1024 bytes are smooth, into a WAVE file whose header
// tells its true sizes.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "components/lamprel/lamprel.h"
#include "platform/core/FileIO.h"
#include "platform/core/MessageHook.h"
#include "scratch.h"

namespace {

std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
           std::uint32_t{b[at + 3]} << 24;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string inName = fuzz::ScratchFile("in.vox");
    const std::string outName = fuzz::ScratchFile("out.wav");
    fuzz::WriteBytes(inName, data, size);

    const bool riff =
        size >= 4 && data[0] == 'R' && data[1] == 'I' && data[2] == 'F' && data[3] == 'F';
    TLamprel lamprel(nullptr);
    playmodes kind = static_cast<playmodes>(99);
    const bool accepted = lamprel.DetectKind(inName, kind);
    FUZZ_CHECK(accepted == !riff);
    FUZZ_CHECK(accepted ? kind == VT_ADPCM || kind == VT_PCM : kind == 99);
    if (accepted && size < 1024) FUZZ_CHECK(kind == VT_ADPCM);
    if (accepted && size >= 1024) {
        std::int64_t sum = 0;
        for (std::size_t i = 0; i < 1024; ++i)
            sum += std::abs(data[i] - (i < 1023 ? data[i + 1] : 0));
        FUZZ_CHECK(kind == (sum <= 40000 ? VT_PCM : VT_ADPCM));
    }
    FUZZ_CHECK(VoxBlock[1024] == 0);

    std::vector<std::string> messages;
    platform::ScopedMessageSink sink([&](std::string_view text) { messages.emplace_back(text); });
    // The last byte picks the 8- or 16-bit output, both with the detection step.
    const bool wide = size > 0 && (data[size - 1] & 1) != 0;
    if (wide)
        DecodeFile16(lamprel, inName, outName, 8000);
    else
        lamprel.DecodeFile(inName, outName, 8000);

    if (riff) {
        FUZZ_CHECK(messages.size() == 1 && messages[0] == kNotDialogicVox);
        FUZZ_CHECK(!fuzz::Exists(outName));
    } else {
        FUZZ_CHECK(messages.empty());
        const std::vector<std::uint8_t> wave = fuzz::ReadBytes(outName);
        const std::size_t perByte = (kind == VT_ADPCM ? 2 : 1) * (wide ? 2 : 1);
        FUZZ_CHECK(wave.size() == 44 + perByte * size);
        FUZZ_CHECK(Le32(wave, 4) == wave.size() - 8);
        FUZZ_CHECK(Le32(wave, 40) == wave.size() - 44);
        if (kind == VT_PCM && !wide) FUZZ_CHECK(std::equal(data, data + size, wave.begin() + 44));
        std::remove(outName.c_str());
    }
    FUZZ_CHECK(fuzz::ScratchEntries() == 1);
    return 0;
}
