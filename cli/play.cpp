// play: a VOX file decoded as decode would, or a WAVE file as it stands, sent
// block by block to the wave output component.

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "cli/audio.h"
#include "cli/commands.h"
#include "cli/signals.h"
#include "components/lamprel/firstblock.h"
#include "components/lamprel/samplevalue.h"
#include "components/lamprel/voxreader.h"
#include "components/lamprel/voxreading.h"
#include "components/lamprel/waveformat.h"
#include "platform/core/Riff.h"
#include "platform/core/Source.h"
#include "platform/core/Stop.h"

namespace cli {
namespace {

// Blocks on their way to the device at any time: enough to ride out a slow
// read, few enough that Ctrl-C silences the device at once anyway.
constexpr int kBlocksAhead = 4;

// Sound in the device's format, a block at a time.
class SoundSource {
  public:
    virtual ~SoundSource() = default;
    virtual platform::TPcmFormat Format() const = 0;
    // The next block; empty at the end.
    virtual std::span<const char> Next() = 0;
};

// A VOX file: 1024 bytes at a time, read as decode reads it, with one codec
// state for the whole file: ADPCM and raw PCM as 8-bit samples, G.711 as
// 16-bit ones.
class VoxSource : public SoundSource {
  public:
    VoxSource(std::unique_ptr<platform::TFileSource> input, const lamprel::TVoxReading& reading,
              std::int32_t rate)
        : FInput(std::move(input)), FReader(reading), FRate(rate) {}

    platform::TPcmFormat Format() const override {
        return {1, FRate, FReader.HasSamples8() ? 8 : 16};
    }

    std::span<const char> Next() override {
        const std::size_t n = platform::ReadOrRaise(*FInput, FVox.data(), FVox.size());
        const std::span<const std::uint8_t> vox(FVox.data(), n);
        if (FReader.HasSamples8())
            return {reinterpret_cast<const char*>(FSamples8.data()),
                    FReader.Read8(vox, FSamples8.data())};
        return {reinterpret_cast<const char*>(FSamples.data()),
                FReader.Read(vox, FSamples.data()) * sizeof(std::int16_t)};
    }

  private:
    std::unique_ptr<platform::TFileSource> FInput;
    lamprel::TVoxReader FReader;
    std::int32_t FRate;
    std::array<std::uint8_t, kVoxBlockBytes> FVox{};
    std::array<std::uint8_t, 2 * kVoxBlockBytes> FSamples8{};
    std::array<std::int16_t, 2 * kVoxBlockBytes> FSamples{};
};

// A WAVE file's "data" chunk. Integer PCM of 8, 16, 24 or 32 bits goes to the
// device as it stands; float and G.711 are mixed to mono 16-bit samples.
class WaveSource : public SoundSource {
  public:
    explicit WaveSource(std::unique_ptr<platform::TFileSource> source)
        : FSource(std::move(source)), FReader(*FSource) {}

    // Success when the file can be played, else why not.
    platform::TResult Start() {
        platform::TChunkInfo data;
        if (platform::TResult found = lamprel::FindWaveData(FReader, FFormat, data); !found.Ok())
            return found;
        FRemaining = platform::ChunkDataEnd(data) - data.dataOffset;
        FAsItStands = FFormat.encoding == lamprel::TSampleEncoding::Unsigned
                          ? FFormat.bitsPerSample == 8
                          : FFormat.encoding == lamprel::TSampleEncoding::Signed &&
                                FFormat.bitsPerSample == 8 * FFormat.sampleBytes;
        // About a quarter of a second, within 1 MiB, in whole frames.
        const std::size_t frameBytes = FFormat.blockAlign;
        const std::size_t frameCount = std::clamp<std::size_t>(
            FFormat.samplesPerSec / 4, 1, std::max<std::size_t>(1, (1u << 20) / frameBytes));
        FFrames.resize(frameCount * frameBytes);
        return platform::TResult::Success();
    }

    platform::TPcmFormat Format() const override {
        const auto rate = static_cast<std::int32_t>(
            std::min<std::uint32_t>(FFormat.samplesPerSec, static_cast<std::uint32_t>(INT32_MAX)));
        if (FAsItStands) return {FFormat.channels, rate, 8 * FFormat.sampleBytes};
        return {1, rate, 16};
    }

    std::span<const char> Next() override {
        const std::size_t frameBytes = FFormat.blockAlign;
        std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(FRemaining, FFrames.size()));
        want -= want % frameBytes;
        if (want == 0) return {};
        const platform::TReadResult got = FReader.Read(FFrames.data(), want);
        if (got.error != 0) platform::RaiseInOutError(got.error);
        FRemaining -= got.byteCount;
        const std::size_t frameCount = got.byteCount / frameBytes;
        if (frameCount < want / frameBytes) FRemaining = 0;
        if (FAsItStands)
            return {reinterpret_cast<const char*>(FFrames.data()), frameCount * frameBytes};

        FMono.resize(frameCount);
        lamprel::FramesToFloat(FFormat, FFrames.data(), frameCount, FMono.data());
        FWide.resize(frameCount);
        std::transform(FMono.begin(), FMono.end(), FWide.begin(), lamprel::FloatToSample);
        return {reinterpret_cast<const char*>(FWide.data()), frameCount * sizeof(std::int16_t)};
    }

  private:
    std::unique_ptr<platform::TFileSource> FSource;
    platform::TRiffReader FReader;
    lamprel::TWaveFormat FFormat;
    std::uint64_t FRemaining = 0;
    bool FAsItStands = false;
    std::vector<std::uint8_t> FFrames;
    std::vector<float> FMono;
    std::vector<std::int16_t> FWide;
};

int PendingCount(const TEnhWaveOut& output) {
    int count = 0;
    for (const platform::WAVEHDR* at = output.Pending(); at;
         at = reinterpret_cast<const platform::WAVEHDR*>(at->dwUser))
        ++count;
    return count;
}

struct PlayOptions {
    std::int32_t rate = 8000;
    std::string kindName = "adpcm";
    std::string device = "default";
    std::string file;
};

// The sound of a file into sound, or why it cannot be played. The file is
// opened once, and told WAVE or VOX by its first bytes, so that a pipe plays
// as a file does; a VOX file is read as decode reads it, what was chosen said
// as decode says it.
platform::TResult OpenSound(const PlayOptions& options, const Streams& streams,
                            std::unique_ptr<SoundSource>& sound) {
    auto input = std::make_unique<platform::TFileSource>(InputRef(options.file));
    if (!input->IsOpen()) return input->OpenResult();
    if (lamprel::IsWaveHead(platform::PeekOrRaise(*input, kVoxBlockBytes))) {
        auto wave = std::make_unique<WaveSource>(std::move(input));
        if (platform::TResult refused = wave->Start(); !refused.Ok()) return refused;
        sound = std::move(wave);
        return platform::TResult::Success();
    }
    // Only what is left to the analysis makes it run.
    lamprel::TReadingRequest request = KindRequest(options.kindName);
    request.checkGiven = false;
    TConversionBuffers buffers;
    lamprel::TReadingChoice choice;
    if (platform::TResult refused = lamprel::ChooseReading(*input, request, buffers, choice);
        !refused.Ok())
        return refused;
    for (const std::string& note : choice.notes)
        ReportFailure(streams.err, options.file, note);
    for (const std::string& warning : choice.warnings)
        ReportFailure(streams.err, options.file, "warning: " + warning);
    sound = std::make_unique<VoxSource>(std::move(input), choice.reading, options.rate);
    return platform::TResult::Success();
}

int Play(const PlayOptions& options, const Streams& streams) {
    std::unique_ptr<SoundSource> sound;
    const platform::TResult opened =
        platform::Catching([&] { return OpenSound(options, streams, sound); });
    if (opened.Code == platform::errStopped) return StatusOfSignal(platform::StopSignal());
    if (!opened.Ok()) {
        ReportFailure(streams.err, options.file, DescribeFailure(opened));
        return 1;
    }

    const DeviceChoice choice = ChooseDevice(options.device);
    TEnhWaveOut output(nullptr);
    const platform::TPcmFormat format = sound->Format();
    output.SetChannels(format.channels);
    output.SetSamples(format.samplesPerSec);
    output.SetSampleBits(format.bitsPerSample);
    ApplyDevice(output, choice);
    if (platform::MMRESULT result = output.Open()) {
        ReportFailure(streams.err, options.file, OpenFailure(choice, result));
        return 1;
    }

    bool ended = false;
    platform::MMRESULT refused = 0;
    auto fill = [&] {
        while (!ended && refused == 0 && PendingCount(output) < kBlocksAhead) {
            const std::span<const char> block = sound->Next();
            if (block.empty())
                ended = true;
            else
                refused = output.Write(block.data(), static_cast<std::int32_t>(block.size()));
        }
    };
    const bool finished = RunUntil([&] {
        fill();
        return refused != 0 || (ended && !output.IsPlaying());
    });
    output.Close();
    platform::ProcessMessages();
    if (refused != 0) {
        ReportFailure(streams.err, options.file,
                      "audio device refused a block: " +
                          std::string(platform::WaveErrorText(refused)));
        return 1;
    }
    return finished ? 0 : StatusOfSignal(platform::StopSignal());
}

} // namespace

Action AddPlayCommand(CLI::App& app, const Streams& streams) {
    auto options = std::make_shared<PlayOptions>();

    CLI::App* command = app.add_subcommand("play", "Play a VOX or WAVE file on a sound device");
    command->footer(
        "Play FILE and return once the device has played its last block. A VOX file is decoded "
        "as decode would; a WAVE file plays at its own rate and format (float and G.711 "
        "samples are mixed to 16-bit mono). Ctrl-C (or SIGTERM, SIGHUP) stops the sound at "
        "once and closes the device; the exit status is then 128 + the signal's number.");
    command
        ->add_option("-r,--rate", options->rate, "Sample rate of a VOX file, in Hz (default 8000)")
        ->check(CLI::Range(1000, 384000));
    command
        ->add_option("-k,--kind", options->kindName,
                     "How a VOX file is read: adpcm (the default), pcm, mulaw or alaw (played as "
                     "16-bit samples) or auto, as for decode")
        ->check(CLI::IsMember(KindNames(), CLI::ignore_case));
    AddDeviceOption(*command, options->device);
    command->add_option("FILE", options->file, "VOX or WAVE file")->required();

    return DeviceAction(
        *command, options->file, [options, &streams] { return Play(*options, streams); }, streams);
}

} // namespace cli
