// The first-block rule and the decode on any bytes, run one after another in
// the process-wide buffers, so that each input meets what earlier ones left
// there: a file that begins RIFF is refused; any other is decoded whole, as
// ADPCM unless its first 1024 bytes are smooth, into a WAVE file whose
// header tells its true sizes; a file and the same bytes in memory agree.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "components/lamprel/conversions.h"
#include "components/lamprel/lamprel.h"
#include "fuzz_check.h"

namespace {

std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
           std::uint32_t{b[at + 3]} << 24;
}

std::vector<std::uint8_t> Decode(platform::TSource& source, const lamprel::TDecodeRequest& request,
                                 TConversionBuffers& buffers) {
    platform::TMemorySink sink;
    FUZZ_CHECK(lamprel::DecodeVox(source, sink, request, buffers).Ok());
    return sink.TakeBytes();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TLamprel lamprel(nullptr);
    TConversionBuffers& shared = *lamprel.Buffers;
    const fuzz::TMemoryFile file(data, size);
    platform::TMemorySource memory({data, size});
    platform::TFileSource source(file.Name());
    FUZZ_CHECK(source.IsOpen());

    const bool riff =
        size >= 4 && data[0] == 'R' && data[1] == 'I' && data[2] == 'F' && data[3] == 'F';
    playmodes kind = static_cast<playmodes>(99);
    const platform::TResult found = lamprel::FirstBlockKind(memory, kind, shared);
    FUZZ_CHECK(found.Ok() == !riff);
    FUZZ_CHECK(found.Ok() || found.Code == platform::errNotDialogicVox);
    FUZZ_CHECK(found.Ok() ? kind == VT_ADPCM || kind == VT_PCM : kind == 99);
    playmodes kindOfFile = static_cast<playmodes>(99);
    FUZZ_CHECK(lamprel.DetectKind(file.Name(), kindOfFile) == !riff);
    FUZZ_CHECK(kindOfFile == kind);
    if (found.Ok() && size < 1024) FUZZ_CHECK(kind == VT_ADPCM);
    if (found.Ok() && size >= 1024) {
        std::int64_t sum = 0;
        for (std::size_t i = 0; i < 1024; ++i)
            sum += std::abs(data[i] - (i < 1023 ? data[i + 1] : 0));
        FUZZ_CHECK(kind == (sum <= 40000 ? VT_PCM : VT_ADPCM));
    }
    FUZZ_CHECK(VoxBlock[1024] == 0);
    if (riff) return 0;

    // The last byte picks the 8- or 16-bit output.
    const int bits = size > 0 && (data[size - 1] & 1) != 0 ? 16 : 8;
    const lamprel::TDecodeRequest request{
        {kind == VT_ADPCM ? lamprel::TVoxKind::Adpcm : lamprel::TVoxKind::Pcm}, 8000, bits};
    const std::vector<std::uint8_t> wave = Decode(memory, request, shared);
    FUZZ_CHECK(Decode(source, request, shared) == wave);
    const std::size_t perByte = (kind == VT_ADPCM ? 2 : 1) * (bits / 8);
    FUZZ_CHECK(wave.size() == 44 + perByte * size);
    FUZZ_CHECK(Le32(wave, 4) == wave.size() - 8);
    FUZZ_CHECK(Le32(wave, 40) == wave.size() - 44);
    if (kind == VT_PCM && bits == 8) FUZZ_CHECK(std::equal(data, data + size, wave.begin() + 44));
    return 0;
}
