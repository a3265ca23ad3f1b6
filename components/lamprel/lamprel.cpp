#include "components/lamprel/lamprel.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "components/lamprel/g711.h"
#include "components/lamprel/stream.h"
#include "components/lamprel/voxreading.h"
#include "platform/core/FileIO.h"
#include "platform/core/MessageHook.h"
#include "platform/core/Stop.h"

static_assert(std::endian::native == std::endian::little,
              "WAVE headers are written as they lie in memory");

TConversionBuffers SharedBuffers;
std::array<std::uint8_t, 1025>& VoxBlock = SharedBuffers.VoxBlock;
std::array<std::uint8_t, 2048>& PcmBlock = SharedBuffers.PcmBlock;
TWaveHeader& WaveHeader = SharedBuffers.WaveHeader;

namespace {

constexpr std::int32_t kVoxBlockBytes = 1024;
constexpr const char* kTooLarge = "VOX file too large for a WAVE file";

// A stream decoded into a pipe is read to its end first, to learn its size:
// this much of it in memory, the rest in a temporary file.
constexpr std::size_t kStreamMemoryBytes = 8 << 20;

// The kind DecodeFile reads a file as: VoxType, or for VT_EURISTIC what
// DetectKind finds. False, after the message, for a file that is refused.
bool KindFor(const TLamprel& component, platform::TInputFile& in, playmodes& Kind) {
    Kind = component.VoxType;
    if (Kind != VT_EURISTIC) return true;
    if (lamprel::DetectKindOf(in, Kind, *component.Buffers)) return true;
    platform::ShowMessage(kNotDialogicVox);
    return false;
}

void WriteHeader(platform::TOutputFile& out, const TWaveHeader& header) {
    out.BlockWrite(&header, sizeof header);
}

// The header of 16-bit signed mono output at Rate, on pattern's.
TWaveHeader WideHeader(const TWaveHeader& pattern, std::int32_t Rate) {
    TWaveHeader header = pattern;
    header.samplesPerSec = static_cast<std::uint32_t>(Rate);
    header.bytesPerSec = static_cast<std::uint32_t>(Rate) * 2;
    header.blockAlign = 2;
    header.bitsPerSample = 16;
    return header;
}

void SetSizes(TWaveHeader& header, std::uint64_t dataBytes) {
    header.riffSize = static_cast<std::uint32_t>(dataBytes + 36);
    header.dataSize = static_cast<std::uint32_t>(dataBytes);
}

bool TooLarge(std::uint64_t inputBytes, std::uint64_t outputBytesPerInputByte) {
    if (inputBytes * outputBytesPerInputByte <= kMaxWaveDataBytes) return false;
    platform::ShowMessage(kTooLarge);
    return true;
}

// One pass over the VOX file: the header as it stands, then each block of
// 1024 input bytes, read into the VoxBlock of b, as convert() turns it into
// samples, then the header again with the true sizes. The output takes its
// name only when all of it is in.
//
// An output that is written straight into (a pipe, a device) cannot be
// rewound: there the header goes first with the sizes that the input's size
// gives (a stream is read to its end to learn it), and no more of the input
// is read than that.
template <class Convert>
void DecodeInto(platform::TInputFile& in, const platform::TFileRef& OutName,
                platform::TCommitPolicy* commits, TConversionBuffers& b, TWaveHeader& header,
                std::uint64_t outputBytesPerInputByte, Convert convert) {
    platform::RefuseSameFile(in, OutName);
    std::uint64_t inputBytes = in.HasSize() ? in.Size() : 0;
    if (TooLarge(inputBytes, outputBytesPerInputByte)) return;

    platform::TOutputFile out(OutName, commits);
    const bool sizedFirst = !out.IsSeekable();
    if (sizedFirst && !in.HasSize()) {
        in.ReadToEnd(kStreamMemoryBytes);
        inputBytes = in.Size();
        if (TooLarge(inputBytes, outputBytesPerInputByte)) return;
    }
    std::uint64_t bytesLeft = sizedFirst ? inputBytes : UINT64_MAX;
    if (sizedFirst) SetSizes(header, inputBytes * outputBytesPerInputByte);
    WriteHeader(out, header);
    std::uint64_t dataBytes = 0;
    std::size_t n, want;
    do {
        platform::ThrowIfStopped();
        want = static_cast<std::size_t>(std::min<std::uint64_t>(kVoxBlockBytes, bytesLeft));
        n = in.BlockRead(b.VoxBlock.data(), want);
        bytesLeft -= n;
        convert(out, n);
        dataBytes += n * outputBytesPerInputByte;
        // The file may have grown since its size was checked.
        if (dataBytes > kMaxWaveDataBytes) {
            platform::ShowMessage(kTooLarge);
            return;
        }
    } while (n == want && bytesLeft > 0);

    if (sizedFirst) {
        // The file shrank: the header promised more than came.
        if (bytesLeft > 0) platform::RaiseInOutError(platform::ioReadBeyondEnd);
    } else {
        out.Seek(0);
        SetSizes(header, dataBytes);
        WriteHeader(out, header);
    }
    in.Close();
    out.Commit();
}

// A reading of Dialogic's own kinds.
lamprel::TVoxReading ReadingOf(playmodes Kind) {
    return {Kind == VT_ADPCM ? lamprel::TVoxKind::Adpcm : lamprel::TVoxKind::Pcm};
}

// Every reading but G.711 into 8-bit samples, in the buffers b.
void DecodeTo8Bits(platform::TInputFile& in, const lamprel::TVoxReading& reading,
                   const platform::TFileRef& OutName, std::int32_t Rate,
                   platform::TCommitPolicy* Commits, TConversionBuffers& b) {
    b.WaveHeader.samplesPerSec = static_cast<std::uint32_t>(Rate);
    b.WaveHeader.bytesPerSec = static_cast<std::uint32_t>(Rate);
    if (reading.kind == lamprel::TVoxKind::Adpcm) {
        lamprel::TDecodeStream decoder(reading.arithmetic, reading.order);
        DecodeInto(in, OutName, Commits, b, b.WaveHeader, 2,
                   [&](platform::TOutputFile& out, std::size_t n) {
                       decoder.Decode({b.VoxBlock.data(), n}, b.PcmBlock.data());
                       out.BlockWrite(b.PcmBlock.data(), 2 * n);
                   });
    } else {
        DecodeInto(in, OutName, Commits, b, b.WaveHeader, 1,
                   [&](platform::TOutputFile& out, std::size_t n) {
                       out.BlockWrite(b.VoxBlock.data(), n);
                   });
    }
}

// Each byte one sample, made linear by linear() into 16 bits.
template <class Linear>
void ExpandTo16Bits(platform::TInputFile& in, const platform::TFileRef& OutName,
                    platform::TCommitPolicy* Commits, TConversionBuffers& b, TWaveHeader& header,
                    Linear linear) {
    std::vector<std::int16_t> samples;
    DecodeInto(in, OutName, Commits, b, header, 2, [&](platform::TOutputFile& out, std::size_t n) {
        samples.resize(n);
        for (std::size_t i = 0; i < n; ++i)
            samples[i] = linear(b.VoxBlock[i]);
        out.BlockWrite(samples.data(), samples.size() * sizeof samples[0]);
    });
}

// Every reading into 16-bit samples, in the buffers b.
void DecodeTo16Bits(platform::TInputFile& in, const lamprel::TVoxReading& reading,
                    const platform::TFileRef& OutName, std::int32_t Rate,
                    platform::TCommitPolicy* Commits, TConversionBuffers& b) {
    TWaveHeader header = WideHeader(b.WaveHeader, Rate);
    switch (reading.kind) {
    case lamprel::TVoxKind::Adpcm: {
        lamprel::TDecodeStream decoder(reading.arithmetic, reading.order);
        DecodeInto(in, OutName, Commits, b, header, 4,
                   [&](platform::TOutputFile& out, std::size_t n) {
                       const std::span<const std::int16_t> samples =
                           decoder.Decode16({b.VoxBlock.data(), n});
                       out.BlockWrite(samples.data(), samples.size_bytes());
                   });
        return;
    }
    case lamprel::TVoxKind::MuLaw:
        ExpandTo16Bits(in, OutName, Commits, b, header, lamprel::MuLawToLinear);
        return;
    case lamprel::TVoxKind::ALaw:
        ExpandTo16Bits(in, OutName, Commits, b, header, lamprel::ALawToLinear);
        return;
    default:
        ExpandTo16Bits(in, OutName, Commits, b, header, [](std::uint8_t byte) {
            return static_cast<std::int16_t>((byte - 128) * 256);
        });
        return;
    }
}

} // namespace

TLamprel::TLamprel(platform::TComponent* AOwner) : platform::TComponent(AOwner) {
    VoxType = VT_EURISTIC;
}

void TLamprel::DecodeFile(const platform::TFileRef& InName, const platform::TFileRef& OutName,
                          std::int32_t Rate, platform::TCommitPolicy* Commits) {
    platform::TInputFile in(InName);
    playmodes Kind;
    if (!KindFor(*this, in, Kind)) return;
    DecodeTo8Bits(in, ReadingOf(Kind), OutName, Rate, Commits, *Buffers);
}

void DecodeFile16(const TLamprel& component, const platform::TFileRef& InName,
                  const platform::TFileRef& OutName, std::int32_t Rate,
                  platform::TCommitPolicy* Commits) {
    platform::TInputFile in(InName);
    playmodes Kind;
    if (!KindFor(component, in, Kind)) return;
    DecodeTo16Bits(in, ReadingOf(Kind), OutName, Rate, Commits, *component.Buffers);
}

void lamprel::DecodeVoxFile(platform::TInputFile& in, const platform::TFileRef& OutName,
                            std::int32_t Rate, int Bits, const TVoxReading& reading,
                            platform::TCommitPolicy* Commits, TConversionBuffers& b) {
    // G.711 goes straight to 16 bits: through 8 it would lose most of its
    // quiet levels.
    const bool g711 = reading.kind == TVoxKind::MuLaw || reading.kind == TVoxKind::ALaw;
    if (Bits == 16 || g711)
        DecodeTo16Bits(in, reading, OutName, Rate, Commits, b);
    else
        DecodeTo8Bits(in, reading, OutName, Rate, Commits, b);
}

void lamprel::DecodeVoxFile(const platform::TFileRef& InName, const platform::TFileRef& OutName,
                            std::int32_t Rate, int Bits, const TVoxReading& reading,
                            platform::TCommitPolicy* Commits, TConversionBuffers& buffers) {
    platform::TInputFile in(InName);
    DecodeVoxFile(in, OutName, Rate, Bits, reading, Commits, buffers);
}
