// WAVE to VOX: EncodeFile.

#include <algorithm>
#include <array>
#include <limits>

#include "components/lamprel/lamprel.h"
#include "components/lamprel/waveformat.h"
#include "platform/FileIO.h"
#include "platform/Message.h"
#include "platform/Riff.h"
#include "platform/Stop.h"

namespace {

using platform::TChunkInfo;
using platform::TRiffReader;
using platform::TRiffStatus;

constexpr const char* kCouldNotOpen = "Could not open";
constexpr const char* kNotWave = "This is not a WAVE file.";
constexpr const char* kNoFormat = "WAVE has not fmt chunk";
constexpr const char* kNoDataChunk = "cant find data";
constexpr const char* kNoData = "no data";

constexpr std::size_t kPcmBlockBytes = 2048;
constexpr std::size_t kSampleBlock = 2048; // mono samples per codec call, even

// Frames read at a time for every format but 8-bit mono: room for one frame
// of the widest (a block align is 16 bits) and a block of mono samples.
std::array<std::uint8_t, 1 << 16> gFrameBlock;
std::array<std::uint16_t, kSampleBlock> gWideBlock;
std::array<float, kSampleBlock> gFloatBlock;

[[noreturn]] void RaiseReadError(const TRiffReader& reader) {
    platform::RaiseInOutError(reader.LastError());
}

// A search that met a read error raises it; otherwise whether it found.
bool Found(TRiffStatus status, const TRiffReader& reader) {
    if (status == TRiffStatus::ReadError) RaiseReadError(reader);
    return status == TRiffStatus::Found;
}

// Reads a "fmt " chunk whole: the record from its start, the rest only
// counted, so a chunk of any stated size costs no more memory than the record.
bool ReadFormatChunk(TRiffReader& reader, const TChunkInfo& chunk,
                     std::array<std::uint8_t, lamprel::kFormatRecordBytes>& record) {
    std::size_t want = std::min<std::size_t>(chunk.size, record.size());
    platform::TReadResult got = reader.Read(record.data(), want);
    if (got.error != 0) RaiseReadError(reader);
    if (got.byteCount != want) return false;
    std::uint64_t rest = chunk.size - want;
    while (rest > 0) {
        want = static_cast<std::size_t>(std::min<std::uint64_t>(rest, gFrameBlock.size()));
        got = reader.Read(gFrameBlock.data(), want);
        if (got.error != 0) RaiseReadError(reader);
        if (got.byteCount != want) return false;
        rest -= want;
    }
    return true;
}

// Mono 12-bit samples to VOX bytes, in blocks of an even count so that no
// sample but the very last of the input can be left out.
class TWideEncoder {
  public:
    TWideEncoder(platform::TOutputFile& out, lamprel::TArithmetic arithmetic)
        : FOut(out), FArithmetic(arithmetic) {}

    std::uint16_t* Space(std::size_t& room) {
        room = gWideBlock.size() - FCount;
        return gWideBlock.data() + FCount;
    }
    void Added(std::size_t count) {
        FCount += count;
        if (FCount == gWideBlock.size()) Encode();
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
    // An odd last sample is left out, as for 8-bit input.
    void Finish() { Encode(); }

  private:
    void Encode() {
        const auto count = static_cast<std::int32_t>(FCount);
        lamprel::EncodeBlock12(gWideBlock.data(), VoxBlock.data(), FStepIndex, FPredictor, count,
                               FArithmetic, lamprel::TNibbleOrder::HighFirst);
        FOut.BlockWrite(VoxBlock.data(), FCount / 2);
        FCount = 0;
    }

    platform::TOutputFile& FOut;
    lamprel::TArithmetic FArithmetic;
    std::size_t FCount = 0;
    std::int32_t FStepIndex = 0;
    std::int32_t FPredictor = 2048;
};

// The sample data as it always was: each byte one sample, 2048 to a block.
void EncodePlain(TRiffReader& reader, std::uint64_t dataBytes, platform::TOutputFile& out,
                 lamprel::TArithmetic arithmetic) {
    std::int32_t StepIndex = 0;
    std::int32_t Predictor = 2048;
    std::size_t n;
    do {
        platform::ThrowIfStopped();
        const auto want =
            static_cast<std::size_t>(std::min<std::uint64_t>(kPcmBlockBytes, dataBytes));
        const platform::TReadResult got = reader.Read(PcmBlock.data(), want);
        if (got.error != 0) RaiseReadError(reader);
        n = got.byteCount;
        dataBytes -= n;
        lamprel::EncodeBlock(PcmBlock.data(), VoxBlock.data(), StepIndex, Predictor,
                             static_cast<std::int32_t>(n), arithmetic,
                             lamprel::TNibbleOrder::HighFirst);
        out.BlockWrite(VoxBlock.data(), n / 2);
    } while (n == kPcmBlockBytes);
}

// Every other format, frame by frame: whole frames only, a frame cut short by
// the end of the data being left out.
void EncodeFrames(TRiffReader& reader, std::uint64_t dataBytes, const lamprel::TWaveFormat& format,
                  TEncodeFilter* filter, platform::TOutputFile& out,
                  lamprel::TArithmetic arithmetic) {
    TWideEncoder encoder(out, arithmetic);
    std::vector<float> filtered;
    const std::size_t frameBytes = format.blockAlign;
    const std::size_t framesPerRead = std::min(gFrameBlock.size() / frameBytes, kSampleBlock);
    for (;;) {
        platform::ThrowIfStopped();
        const std::size_t want = static_cast<std::size_t>(
            std::min<std::uint64_t>(framesPerRead * frameBytes, dataBytes));
        const platform::TReadResult got = reader.Read(gFrameBlock.data(), want);
        if (got.error != 0) RaiseReadError(reader);
        dataBytes -= got.byteCount;
        const std::size_t frameCount = got.byteCount / frameBytes;
        const std::uint8_t* frames = gFrameBlock.data();
        if (filter) {
            lamprel::FramesToFloat(format, frames, frameCount, gFloatBlock.data());
            filtered.clear();
            filter->Process({gFloatBlock.data(), frameCount}, filtered);
            encoder.AddFloats(filtered.data(), filtered.size());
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
    if (filter) {
        filtered.clear();
        filter->Finish(filtered);
        encoder.AddFloats(filtered.data(), filtered.size());
    }
    encoder.Finish();
}

} // namespace

std::string lamprel::FindWaveData(TRiffReader& reader, TWaveFormat& format, TChunkInfo& data) {
    TChunkInfo form, chunk;
    if (!Found(reader.DescendToForm(form, platform::MakeFourCC("WAVE")), reader)) return kNotWave;
    if (!Found(reader.DescendToChunk(chunk, platform::MakeFourCC("fmt "), form), reader))
        return kNoFormat;
    std::array<std::uint8_t, kFormatRecordBytes> record{};
    if (!ReadFormatChunk(reader, chunk, record)) return kFailedToReadFormat;
    const std::size_t recordBytes = std::min<std::size_t>(chunk.size, record.size());
    std::string refusal = ReadWaveFormat({record.data(), recordBytes}, chunk.size, format);
    if (!refusal.empty()) return refusal;
    reader.Ascend(chunk);

    // The search goes on after the "fmt " chunk: a "data" chunk before it is
    // not found.
    if (!Found(reader.DescendToChunk(data, platform::MakeFourCC("data"), form), reader))
        return kNoDataChunk;
    if (data.size == 0) return kNoData;
    return {};
}

namespace {
void Encode(platform::TByteSource& Source, const std::string& OutName, TEncodeFilter* Filter,
            platform::TCommitPolicy* Commits, const struct stat* input,
            lamprel::TArithmetic arithmetic);
} // namespace

void TLamprel::EncodeFile(const std::string& InName, const std::string& OutName,
                          TEncodeFilter* Filter, platform::TCommitPolicy* Commits) {
    platform::TFileSource source(InName);
    if (!source.IsOpen()) {
        platform::ShowMessage(kCouldNotOpen, platform::IoErrorText(source.OpenError()));
        return;
    }
    Encode(source, OutName, Filter, Commits, &source.Identity(), Arithmetic);
    source.Close();
}

void TLamprel::EncodeSource(platform::TByteSource& Source, const std::string& OutName,
                            TEncodeFilter* Filter, platform::TCommitPolicy* Commits) {
    Encode(Source, OutName, Filter, Commits, nullptr, Arithmetic);
}

namespace {

// input names the file behind Source, when there is one: an output that is
// that same file is refused once the input has passed its checks, so that a
// file that is no WAVE file at all is still reported as such.
void Encode(platform::TByteSource& Source, const std::string& OutName, TEncodeFilter* Filter,
            platform::TCommitPolicy* Commits, const struct stat* input,
            lamprel::TArithmetic arithmetic) {
    TRiffReader reader(Source);
    lamprel::TWaveFormat format;
    TChunkInfo chunk;
    const std::string refusal = lamprel::FindWaveData(reader, format, chunk);
    if (!refusal.empty()) {
        platform::ShowMessage(refusal);
        return;
    }
    // A size past the end of the file is limited by the reads themselves.
    const std::uint64_t dataBytes = platform::ChunkDataEnd(chunk) - chunk.dataOffset;

    TFilterUse use = TFilterUse::Bypass;
    if (Filter) {
        std::string filterRefusal;
        use = Filter->Start(format.samplesPerSec, filterRefusal);
        if (use == TFilterUse::Refuse) {
            platform::ShowMessage(filterRefusal);
            return;
        }
    }

    if (input) platform::RefuseSameFile(*input, OutName);
    platform::TOutputFile out(OutName, Commits);
    // Filtered 8-bit mono samples go the way of every other format.
    if (use == TFilterUse::Filter)
        EncodeFrames(reader, dataBytes, format, Filter, out, arithmetic);
    else if (lamprel::IsPlain8BitMono(format))
        EncodePlain(reader, dataBytes, out, arithmetic);
    else
        EncodeFrames(reader, dataBytes, format, nullptr, out, arithmetic);
    out.Commit();
}

} // namespace
