// VOX to WAVE.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <span>
#include <vector>

#include "components/lamprel/convert.h"
#include "components/lamprel/g711.h"
#include "components/lamprel/stream.h"

static_assert(std::endian::native == std::endian::little,
              "WAVE headers are written as they lie in memory");

namespace lamprel {
namespace {

// A stream decoded into a pipe is read to its end first, to learn its size:
// this much of it in memory, the rest in a temporary file.
constexpr std::size_t kStreamMemoryBytes = 8 << 20;

void WriteHeader(platform::TSink& out, const TWaveHeader& header) {
    out.BlockWrite(&header, sizeof header);
}

// The header of 16-bit signed mono output at rate, on pattern's.
TWaveHeader WideHeader(const TWaveHeader& pattern, std::int32_t rate) {
    TWaveHeader header = pattern;
    header.samplesPerSec = static_cast<std::uint32_t>(rate);
    header.bytesPerSec = static_cast<std::uint32_t>(rate) * 2;
    header.blockAlign = 2;
    header.bitsPerSample = 16;
    return header;
}

void SetSizes(TWaveHeader& header, std::uint64_t dataBytes) {
    header.riffSize = static_cast<std::uint32_t>(dataBytes + 36);
    header.dataSize = static_cast<std::uint32_t>(dataBytes);
}

void RefuseIfTooLarge(std::uint64_t inputBytes, std::uint64_t outputBytesPerInputByte) {
    if (inputBytes * outputBytesPerInputByte > kMaxWaveDataBytes)
        throw platform::EFailed(platform::TResult::Failure(platform::errVoxTooLarge));
}

// One pass over the VOX bytes: the header as it stands, then each block of
// 1024 input bytes, read into the VoxBlock of b, as convert() turns it into
// samples, then the header again with the true sizes. The output is put in
// place only when all of it is in.
//
// An output that is written straight into (a pipe, a device) cannot be
// rewound: there the header goes first with the sizes that the input's size
// gives (a stream is read to its end to learn it), and no more of the input
// is read than that.
template <class Convert>
void DecodeInto(platform::TSource& in, platform::TSink& sink, TConversionBuffers& b,
                TWaveHeader& header, std::uint64_t outputBytesPerInputByte, Convert convert) {
    if (const struct stat* identity = in.Identity()) sink.RefuseSameFile(*identity);
    std::uint64_t inputBytes = in.HasSize() ? platform::SizeOrRaise(in) : 0;
    RefuseIfTooLarge(inputBytes, outputBytesPerInputByte);

    platform::TBegunSink out(sink);
    const bool sizedFirst = !out->IsSeekable();
    if (sizedFirst && !in.HasSize()) {
        platform::ReadToEndOrRaise(in, kStreamMemoryBytes);
        inputBytes = platform::SizeOrRaise(in);
        RefuseIfTooLarge(inputBytes, outputBytesPerInputByte);
    }
    std::uint64_t bytesLeft = sizedFirst ? inputBytes : UINT64_MAX;
    if (sizedFirst) SetSizes(header, inputBytes * outputBytesPerInputByte);
    WriteHeader(*out, header);
    std::uint64_t dataBytes = 0;
    std::size_t n, want;
    do {
        platform::ThrowIfStopped();
        want = static_cast<std::size_t>(std::min<std::uint64_t>(kVoxBlockBytes, bytesLeft));
        n = platform::ReadOrRaise(in, b.VoxBlock.data(), want);
        bytesLeft -= n;
        convert(*out, n);
        dataBytes += n * outputBytesPerInputByte;
        // The file may have grown since its size was checked.
        RefuseIfTooLarge(dataBytes, 1);
    } while (n == want && bytesLeft > 0);

    if (sizedFirst) {
        // The file shrank: the header promised more than came.
        if (bytesLeft > 0) platform::RaiseInOutError(platform::ioReadBeyondEnd);
    } else {
        out->Seek(0);
        SetSizes(header, dataBytes);
        WriteHeader(*out, header);
    }
    platform::CloseOrRaise(in);
    out.Commit();
}

// Every reading but G.711 into 8-bit samples, in the buffers b and their
// header record.
void DecodeTo8Bits(platform::TSource& in, platform::TSink& out, const TVoxReading& reading,
                   std::int32_t rate, TConversionBuffers& b) {
    b.WaveHeader.samplesPerSec = static_cast<std::uint32_t>(rate);
    b.WaveHeader.bytesPerSec = static_cast<std::uint32_t>(rate);
    if (reading.kind == TVoxKind::Adpcm) {
        TDecodeStream decoder(reading.arithmetic, reading.order);
        DecodeInto(in, out, b, b.WaveHeader, 2, [&](platform::TSink& to, std::size_t n) {
            decoder.Decode({b.VoxBlock.data(), n}, b.PcmBlock.data());
            to.BlockWrite(b.PcmBlock.data(), 2 * n);
        });
    } else {
        DecodeInto(in, out, b, b.WaveHeader, 1, [&](platform::TSink& to, std::size_t n) {
            to.BlockWrite(b.VoxBlock.data(), n);
        });
    }
}

// Each byte one sample, made linear by linear() into 16 bits.
template <class Linear>
void ExpandTo16Bits(platform::TSource& in, platform::TSink& out, TConversionBuffers& b,
                    TWaveHeader& header, Linear linear) {
    std::vector<std::int16_t> samples;
    DecodeInto(in, out, b, header, 2, [&](platform::TSink& to, std::size_t n) {
        samples.resize(n);
        for (std::size_t i = 0; i < n; ++i)
            samples[i] = linear(b.VoxBlock[i]);
        to.BlockWrite(samples.data(), samples.size() * sizeof samples[0]);
    });
}

// Every reading into 16-bit samples, in the buffers b; the header is made on
// the pattern of theirs, which is not touched.
void DecodeTo16Bits(platform::TSource& in, platform::TSink& out, const TVoxReading& reading,
                    std::int32_t rate, TConversionBuffers& b) {
    TWaveHeader header = WideHeader(b.WaveHeader, rate);
    switch (reading.kind) {
    case TVoxKind::Adpcm: {
        TDecodeStream decoder(reading.arithmetic, reading.order);
        DecodeInto(in, out, b, header, 4, [&](platform::TSink& to, std::size_t n) {
            const std::span<const std::int16_t> samples = decoder.Decode16({b.VoxBlock.data(), n});
            to.BlockWrite(samples.data(), samples.size_bytes());
        });
        return;
    }
    case TVoxKind::MuLaw:
        ExpandTo16Bits(in, out, b, header, MuLawToLinear);
        return;
    case TVoxKind::ALaw:
        ExpandTo16Bits(in, out, b, header, ALawToLinear);
        return;
    default:
        ExpandTo16Bits(in, out, b, header, [](std::uint8_t byte) {
            return static_cast<std::int16_t>((byte - 128) * 256);
        });
        return;
    }
}

} // namespace

platform::TResult DecodeVox(platform::TSource& source, platform::TSink& sink,
                            const TDecodeRequest& request, TConversionBuffers& buffers) {
    return platform::Catching([&] {
        const TVoxKind kind = request.reading.kind;
        if (kind == TVoxKind::Unknown || (request.bits != 8 && request.bits != 16))
            return platform::TResult::Failure(platform::errInvalidArgument);
        if (request.bits == 16 || kind == TVoxKind::MuLaw || kind == TVoxKind::ALaw)
            DecodeTo16Bits(source, sink, request.reading, request.rate, buffers);
        else
            DecodeTo8Bits(source, sink, request.reading, request.rate, buffers);
        return platform::TResult::Success();
    });
}

} // namespace lamprel
