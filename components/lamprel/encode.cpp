// WAVE to VOX.

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <vector>

#include "components/lamprel/conversions.h"
#include "components/lamprel/stream.h"
#include "components/lamprel/waveformat.h"
#include "platform/core/Riff.h"
#include "platform/core/Stop.h"

namespace {

using platform::TChunkInfo;
using platform::TRiffReader;

constexpr std::size_t kSampleBlock = 2048; // mono samples per codec call, even

// Frames read at a time for every format but 8-bit mono: room for one frame
// of the widest (a block align is 16 bits) and a block of mono samples.
constexpr std::size_t kFrameBlockBytes = 1 << 16;

[[noreturn]] void RaiseReadError(const TRiffReader& reader) {
    platform::RaiseInOutError(reader.LastError());
}

// Mono 12-bit samples to VOX bytes, gathered into blocks of kSampleBlock and
// encoded a block at a time through voxBlock.
class TWideEncoder {
  public:
    TWideEncoder(platform::TSink& out, std::uint8_t* voxBlock, lamprel::TArithmetic arithmetic)
        : FOut(out), FVoxBlock(voxBlock), FStream(arithmetic, lamprel::TNibbleOrder::HighFirst) {}

    std::uint16_t* Space(std::size_t& room) {
        room = FSamples.size() - FCount;
        return FSamples.data() + FCount;
    }
    void Added(std::size_t count) {
        FCount += count;
        if (FCount == FSamples.size()) Encode();
    }
    void AddFloats(const float* samples, std::size_t count) {
        while (count > 0) {
            std::size_t room;
            std::uint16_t* to = Space(room);
            const std::size_t take = std::min(room, count);
            for (std::size_t i = 0; i < take; ++i)
                to[i] = lamprel::FloatTo12Bit(samples[i]);
            samples += take;
            count -= take;
            Added(take);
        }
    }
    // An odd last sample is left out, as for 8-bit input. Returns the count
    // of bytes written.
    std::uint64_t Finish() {
        Encode();
        return FByteCount;
    }

  private:
    void Encode() {
        const std::size_t byteCount = FStream.Encode12({FSamples.data(), FCount}, FVoxBlock);
        FOut.BlockWrite(FVoxBlock, byteCount);
        FByteCount += byteCount;
        FCount = 0;
    }

    platform::TSink& FOut;
    std::uint8_t* FVoxBlock;
    lamprel::TEncodeStream FStream;
    std::array<std::uint16_t, kSampleBlock> FSamples;
    std::size_t FCount = 0;
    std::uint64_t FByteCount = 0;
};

// The sample data as it always was: each byte one sample, 2048 to a block.
// Returns the count of bytes written; dataBytes keeps what never came.
std::uint64_t EncodePlain(TRiffReader& reader, std::uint64_t& dataBytes, platform::TSink& out,
                          TConversionBuffers& buffers, lamprel::TArithmetic arithmetic) {
    TPcmBlock& pcmBlock = buffers.PcmBlock;
    TVoxBlock& voxBlock = buffers.VoxBlock;
    lamprel::TEncodeStream encoder(arithmetic, lamprel::TNibbleOrder::HighFirst);
    std::uint64_t written = 0;
    std::size_t n;
    do {
        platform::ThrowIfStopped();
        const auto want =
            static_cast<std::size_t>(std::min<std::uint64_t>(kPcmBlockBytes, dataBytes));
        const platform::TReadResult got = reader.Read(pcmBlock.data(), want);
        if (got.error != 0) RaiseReadError(reader);
        n = got.byteCount;
        dataBytes -= n;
        const std::size_t byteCount = encoder.Encode({pcmBlock.data(), n}, voxBlock.data());
        out.BlockWrite(voxBlock.data(), byteCount);
        written += byteCount;
    } while (n == kPcmBlockBytes);
    return written;
}

// Every other format, frame by frame: whole frames only, a frame cut short by
// the end of the data being left out. Returns the count of bytes written;
// dataBytes keeps what never came.
std::uint64_t EncodeFrames(TRiffReader& reader, std::uint64_t& dataBytes,
                           const lamprel::TWaveFormat& format, TEncodeFilter* filter,
                           platform::TSink& out, TConversionBuffers& buffers,
                           lamprel::TArithmetic arithmetic) {
    TWideEncoder encoder(out, buffers.VoxBlock.data(), arithmetic);
    // The call's own, so that conversions that do not share their buffers
    // share nothing.
    std::vector<std::uint8_t> frameBlock(kFrameBlockBytes);
    std::optional<lamprel::TFilteredFrames> filtered;
    if (filter)
        filtered.emplace(format, *filter, [&encoder](std::span<const float> samples) {
            encoder.AddFloats(samples.data(), samples.size());
        });
    const std::size_t frameBytes = format.blockAlign;
    const std::size_t framesPerRead = std::min(frameBlock.size() / frameBytes, kSampleBlock);
    for (;;) {
        platform::ThrowIfStopped();
        const std::size_t want = static_cast<std::size_t>(
            std::min<std::uint64_t>(framesPerRead * frameBytes, dataBytes));
        const platform::TReadResult got = reader.Read(frameBlock.data(), want);
        if (got.error != 0) RaiseReadError(reader);
        dataBytes -= got.byteCount;
        const std::size_t frameCount = got.byteCount / frameBytes;
        const std::uint8_t* frames = frameBlock.data();
        if (filtered) {
            filtered->Add(frames, frameCount);
        } else {
            for (std::size_t done = 0; done < frameCount;) {
                std::size_t room;
                std::uint16_t* to = encoder.Space(room);
                const std::size_t take = std::min(room, frameCount - done);
                lamprel::FramesTo12Bit(format, frames + done * frameBytes, take, to);
                encoder.Added(take);
                done += take;
            }
        }
        if (got.byteCount < want || dataBytes == 0) break;
    }
    if (filtered) filtered->Finish();
    return encoder.Finish();
}

} // namespace

lamprel::TFilteredFrames::TFilteredFrames(const TWaveFormat& format, TEncodeFilter& filter, TOut out)
    : FFormat(format), FFilter(filter), FOut(std::move(out)), FBlock(kSampleBlock) {}

void lamprel::TFilteredFrames::Add(const std::uint8_t* frames, std::size_t frameCount) {
    for (std::size_t done = 0; done < frameCount;) {
        const std::size_t take = std::min(kSampleBlock, frameCount - done);
        FramesToFloat(FFormat, frames + done * FFormat.blockAlign, take, FBlock.data());
        FFiltered.clear();
        FFilter.Process({FBlock.data(), take}, FFiltered);
        FOut(FFiltered);
        done += take;
    }
}

void lamprel::TFilteredFrames::Finish() {
    FFiltered.clear();
    FFilter.Finish(FFiltered);
    FOut(FFiltered);
}

std::string lamprel::CutShortDetail(std::uint64_t missingBytes) {
    return std::to_string(missingBytes) + (missingBytes == 1 ? " byte" : " bytes") +
           " of its samples " + (missingBytes == 1 ? "is" : "are") + " missing";
}

std::string lamprel::CutShortWarning(std::uint64_t missingBytes) {
    return "the file is cut short: " + CutShortDetail(missingBytes) + "; what is there is encoded";
}

platform::TResult lamprel::EncodeWave(platform::TSource& source, platform::TSink& sink,
                                      const TEncodeRequest& request, TConversionBuffers& buffers,
                                      TWrittenAudio* written) {
    return platform::Catching([&] {
        TRiffReader reader(source);
        lamprel::TWaveFormat format;
        TChunkInfo chunk;
        if (platform::TResult refusal = lamprel::FindWaveData(reader, format, chunk); !refusal.Ok())
            return refusal;
        // A size past the end of the file is limited by the reads themselves;
        // the size of a stream never finished is no promise.
        std::uint64_t dataBytes = platform::ChunkDataEnd(chunk) - chunk.dataOffset;
        const bool declared = platform::ChunkDataEnd(chunk) != UINT64_MAX;

        TEncodeFilter* const filter = request.filter;
        TFilterUse use = TFilterUse::Bypass;
        if (filter) {
            if (platform::TResult refused = filter->Start(format.samplesPerSec, use); !refused.Ok())
                return refused;
        }

        // Only once the input has passed its checks, so that a file that is
        // no WAVE file at all is reported as such.
        if (const struct stat* identity = source.Identity()) sink.RefuseSameFile(*identity);
        platform::TBegunSink out(sink);
        // Filtered 8-bit mono samples go the way of every other format.
        TEncodeFilter* const stage = use == TFilterUse::Filter ? filter : nullptr;
        const std::uint64_t byteCount =
            !stage && lamprel::IsPlain8BitMono(format)
                ? EncodePlain(reader, dataBytes, *out, buffers, request.arithmetic)
                : EncodeFrames(reader, dataBytes, format, stage, *out, buffers, request.arithmetic);
        // Found only now: a data chunk may claim more than the file holds.
        if (byteCount == 0 && request.refuseEmpty)
            return platform::TResult::Failure(platform::errNoData);
        const std::uint64_t missingBytes = declared ? dataBytes : 0;
        if (missingBytes > 0 && request.refuseCutShort)
            return platform::TResult::Failure(platform::errAudioCutShort,
                                              lamprel::CutShortDetail(missingBytes));
        out.Commit();
        if (written)
            *written = {stage ? stage->OutputRate(format.samplesPerSec) : format.samplesPerSec,
                        2 * byteCount, missingBytes};
        return platform::TResult::Success();
    });
}
