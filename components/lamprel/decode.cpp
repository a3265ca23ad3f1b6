// VOX to WAVE.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

#include "components/lamprel/conversions.h"
#include "components/lamprel/voxreader.h"
#include "components/lamprel/wavewriter.h"
#include "platform/core/Stop.h"

static_assert(std::endian::native == std::endian::little,
              "16-bit samples are written as they lie in memory");

namespace lamprel {
namespace {

// The data bytes that inputBytes of VOX make, or UINT64_MAX where that
// cannot be counted.
std::uint64_t DataBytesOf(std::uint64_t inputBytes, std::uint64_t outputBytesPerInputByte) {
    return inputBytes > UINT64_MAX / outputBytesPerInputByte ? UINT64_MAX
                                                             : inputBytes * outputBytesPerInputByte;
}

void RefuseIfTooLarge(TWaveLayout layout, std::uint64_t dataBytes) {
    if (!WaveDataFits(layout, dataBytes))
        throw platform::EFailed(platform::TResult::Failure(platform::errVoxTooLarge));
}

// One pass over the VOX bytes: a header, then each block of 1024 input bytes,
// read into the VoxBlock of b and turned into samples by reader (8-bit ones
// into the PcmBlock of b), then the pad byte and the header again with the
// true sizes. The output is put in place only when all of it is in.
//
// An output that is written straight into (a pipe, a device) cannot be
// rewound: there the header goes first with the sizes that the input's size
// gives (a stream is read to its end to learn it), and no more of the input
// is read than that. The 8-bit header record of b takes the rate and the
// sizes (see waveheader.h). Returns the count of data bytes written.
std::uint64_t DecodeInto(platform::TSource& in, platform::TSink& sink, TConversionBuffers& b,
                         TVoxReader& reader, TWaveLayout layout, std::uint32_t rate) {
    const bool eightBits = layout == TWaveLayout::Pcm8;
    const std::uint64_t outputBytesPerInputByte = reader.SampleCountOf(1) * SampleBytesOf(layout);
    const auto sized = [&](std::uint64_t dataBytes) {
        if (eightBits) SetWaveSizes(b.WaveHeader, dataBytes);
        return WaveHeaderFor(layout, rate, dataBytes / SampleBytesOf(layout));
    };
    if (eightBits) {
        b.WaveHeader.samplesPerSec = rate;
        b.WaveHeader.bytesPerSec = rate;
    }

    if (const struct stat* identity = in.Identity()) sink.RefuseSameFile(*identity);
    std::uint64_t inputBytes = in.HasSize() ? platform::SizeOrRaise(in) : 0;
    RefuseIfTooLarge(layout, DataBytesOf(inputBytes, outputBytesPerInputByte));

    platform::TBegunSink out(sink);
    const bool sizedFirst = !out->IsSeekable();
    if (sizedFirst && !in.HasSize()) {
        platform::ReadToEndOrRaise(in, kStreamMemoryBytes);
        inputBytes = platform::SizeOrRaise(in);
        RefuseIfTooLarge(layout, DataBytesOf(inputBytes, outputBytesPerInputByte));
    }
    std::uint64_t bytesLeft = sizedFirst ? inputBytes : UINT64_MAX;
    const TWaveHeaderBytes first = sized(sizedFirst ? inputBytes * outputBytesPerInputByte : 0);
    out->BlockWrite(first.Bytes().data(), first.Bytes().size());

    std::vector<std::int16_t> wide(eightBits ? 0 : reader.SampleCountOf(kVoxBlockBytes));
    std::uint64_t dataBytes = 0;
    std::size_t n, want;
    do {
        platform::ThrowIfStopped();
        want = static_cast<std::size_t>(std::min<std::uint64_t>(kVoxBlockBytes, bytesLeft));
        n = platform::ReadOrRaise(in, b.VoxBlock.data(), want);
        bytesLeft -= n;
        const std::span<const std::uint8_t> vox(b.VoxBlock.data(), n);
        if (eightBits)
            out->BlockWrite(b.PcmBlock.data(), reader.Read8(vox, b.PcmBlock.data()));
        else
            out->BlockWrite(wide.data(), reader.Read(vox, wide.data()) * sizeof wide[0]);
        dataBytes += n * outputBytesPerInputByte;
        // The file may have grown since its size was checked.
        RefuseIfTooLarge(layout, dataBytes);
    } while (n == want && bytesLeft > 0);

    // The file shrank: the header promised more than came.
    if (sizedFirst && bytesLeft > 0) platform::RaiseInOutError(platform::ioReadBeyondEnd);
    WriteWavePad(*out, dataBytes);
    if (!sizedFirst) {
        out->Seek(0);
        const TWaveHeaderBytes last = sized(dataBytes);
        out->BlockWrite(last.Bytes().data(), last.Bytes().size());
    }
    platform::CloseOrRaise(in);
    out.Commit();
    return dataBytes;
}

} // namespace

platform::TResult DecodeVox(platform::TSource& source, platform::TSink& sink,
                            const TDecodeRequest& request, TConversionBuffers& buffers,
                            TWrittenAudio* written) {
    return platform::Catching([&] {
        const TVoxKind kind = request.reading.kind;
        if (kind == TVoxKind::Unknown || (request.bits != 8 && request.bits != 16))
            return platform::TResult::Failure(platform::errInvalidArgument);
        TVoxReader reader(request.reading);
        const TWaveLayout layout =
            request.bits == 8 && reader.HasSamples8() ? TWaveLayout::Pcm8 : TWaveLayout::Pcm16;
        const auto rate = static_cast<std::uint32_t>(request.rate);
        const std::uint64_t dataBytes = DecodeInto(source, sink, buffers, reader, layout, rate);
        if (written) *written = {rate, dataBytes / SampleBytesOf(layout)};
        return platform::TResult::Success();
    });
}

} // namespace lamprel
