/*
 * Builds WAVE headers field by field and works out the sizes they carry. WaveHeaderFor takes the
 * tag and sample width from InfoOf and the length from HeaderBytesOf, then writes the fields in
 * file order through TPut. RiffSizeOf is the one rule for the RIFF size, shared with WaveDataFits
 * and SetWaveSizes, so the limit tested is that of the size written.
 */
#include "components/lamprel/wavewriter.h"

namespace lamprel {
namespace {

struct TLayoutInfo {
    std::uint16_t formatTag;
    std::uint16_t bitsPerSample;
    bool g711;
};

TLayoutInfo InfoOf(TWaveLayout layout) {
    switch (layout) {
    case TWaveLayout::Pcm16:
        return {1, 16, false};
    case TWaveLayout::MuLaw:
        return {7, 8, true};
    case TWaveLayout::ALaw:
        return {6, 8, true};
    default:
        return {1, 8, false};
    }
}

constexpr std::size_t HeaderBytesOf(bool g711) {
    return g711 ? kLongestWaveHeaderBytes : sizeof(TWaveHeader);
}

// What the RIFF size counts besides the data: everything after its own
// eight bytes, the pad byte included.
constexpr std::uint64_t RiffSizeOf(bool g711, std::uint64_t dataBytes) {
    // Three data bytes give 44 - 8 + 3 + 1 = 40 with the PCM header and 58 - 8 + 3 + 1 = 54 with
    // the G.711 one.
    return HeaderBytesOf(g711) - 8 + dataBytes + (dataBytes & 1);
}

class TPut {
  public:
    explicit TPut(std::uint8_t* to) : FTo(to) {}
    TPut& Id(const char (&id)[5]) {
        for (int i = 0; i < 4; ++i)
            *FTo++ = static_cast<std::uint8_t>(id[i]);
        return *this;
    }
    TPut& Le(std::uint32_t value, int byteCount) {
        for (int i = 0; i < byteCount; ++i)
            *FTo++ = static_cast<std::uint8_t>(value >> (8 * i));
        return *this;
    }

  private:
    std::uint8_t* FTo;
};

} // namespace

TWaveHeaderBytes WaveHeaderFor(TWaveLayout layout, std::uint32_t rate, std::uint64_t sampleCount) {
    const TLayoutInfo info = InfoOf(layout);
    const std::uint32_t sampleBytes = info.bitsPerSample / 8;
    const std::uint64_t dataBytes = sampleCount * sampleBytes;
    TWaveHeaderBytes header;
    header.FSize = HeaderBytesOf(info.g711);
    TPut put(header.FBytes.data());
    put.Id("RIFF").Le(static_cast<std::uint32_t>(RiffSizeOf(info.g711, dataBytes)), 4).Id("WAVE");
    put.Id("fmt ").Le(info.g711 ? 18 : 16, 4);
    put.Le(info.formatTag, 2).Le(1, 2).Le(rate, 4).Le(rate * sampleBytes, 4);
    put.Le(sampleBytes, 2).Le(info.bitsPerSample, 2);
    // The extra size (2 bytes) and the fact chunk (12) are the 14 bytes between 44 and 58; the
    // fields put must add up to FSize, which Bytes() goes by.
    if (info.g711) put.Le(0, 2).Id("fact").Le(4, 4).Le(static_cast<std::uint32_t>(sampleCount), 4);
    put.Id("data").Le(static_cast<std::uint32_t>(dataBytes), 4);
    return header;
}

bool WaveDataFits(TWaveLayout layout, std::uint64_t dataBytes) {
    // Tested first, so that the sum below cannot wrap in 64 bits. The longest PCM data that passes
    // is 4294967258 bytes: one more needs a pad byte and brings the RIFF size to 2^32.
    return dataBytes <= 0xFFFFFFFFull &&
           RiffSizeOf(InfoOf(layout).g711, dataBytes) <= 0xFFFFFFFFull;
}

void WriteWavePad(platform::TSink& out, std::uint64_t dataBytes) {
    static constexpr std::uint8_t kPad = 0;
    if (dataBytes & 1) out.BlockWrite(&kPad, 1);
}

void SetWaveSizes(TWaveHeader& header, std::uint64_t dataBytes) {
    header.riffSize = static_cast<std::uint32_t>(RiffSizeOf(false, dataBytes));
    header.dataSize = static_cast<std::uint32_t>(dataBytes);
}

} // namespace lamprel
