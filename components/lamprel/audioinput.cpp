// The inputs of ConvertAudio (see audioinput.h).

#include "components/lamprel/audioinput.h"

#include <algorithm>
#include <array>
#include <exception>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <sndfile.h>
#if QUENDLE_QUIET_MPG123
#include <dlfcn.h>
#include <mpg123.h>
#endif

#include "components/lamprel/conversions.h"
#include "components/lamprel/samplevalue.h"
#include "components/lamprel/voxreader.h"
#include "components/lamprel/waveformat.h"
#include "platform/core/Riff.h"

// libsndfile decodes MP3 through libmpg123, whose handles print notes on
// standard error ("Note: Trying to resync...") unless told to be quiet, and
// libsndfile never tells them: the programs print nothing without their own
// prefix. This definition stands in front of libmpg123's (the programs
// export it, see CMakeLists.txt) and makes every handle quiet.
#if QUENDLE_QUIET_MPG123
extern "C" mpg123_handle* mpg123_new(const char* decoder, int* error) {
    using TNew = mpg123_handle* (*)(const char*, int*);
    static const auto next = reinterpret_cast<TNew>(dlsym(RTLD_NEXT, "mpg123_new"));
    if (next == nullptr) {
        if (error) *error = MPG123_ERR;
        return nullptr;
    }
    mpg123_handle* handle = next(decoder, error);
    if (handle) mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    return handle;
}
#endif

namespace lamprel {
namespace {

[[noreturn]] void Refuse(int code, std::string detail) {
    throw platform::EFailed(platform::TResult::Failure(code, std::move(detail)));
}

// A WAVE file through the project's own reader: every format EncodeFile
// reads, the "data" chunk's whole frames.
class TWaveSource : public TMonoSource {
  public:
    explicit TWaveSource(platform::TSource& source) : FReader(source) {
        platform::TChunkInfo data;
        if (platform::TResult found = FindWaveData(FReader, FFormat, data); !found.Ok())
            throw platform::EFailed(std::move(found));
        // A size past the end of the file is found by the reads; the size
        // of a stream never finished is no promise.
        FDataBytes = platform::ChunkDataEnd(data) - data.dataOffset;
        FDeclared = platform::ChunkDataEnd(data) != UINT64_MAX;
        FFrames.resize(kMonoBlockSamples * FFormat.blockAlign);
    }
    std::uint32_t Rate() const override { return FFormat.samplesPerSec; }
    const TWaveFormat& Format() const { return FFormat; }

    std::size_t Read(float* samples, std::size_t count) override {
        const std::size_t frameCount = ReadFrames(count);
        FramesToFloat(FFormat, FFrames.data(), frameCount, samples);
        return frameCount;
    }

  private:
    std::size_t ReadFrames(std::size_t count) {
        const std::size_t frameBytes = FFormat.blockAlign;
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(
            std::min(count, kMonoBlockSamples) * frameBytes, FDataBytes - FDataBytes % frameBytes));
        std::size_t got = 0;
        while (got < want) {
            const platform::TReadResult r = FReader.Read(FFrames.data() + got, want - got);
            if (r.error != 0) platform::RaiseInOutError(r.error);
            if (r.byteCount == 0) break;
            got += r.byteCount;
        }
        FDataBytes -= got;
        // The file ends before its data chunk does: it was cut short.
        if (got < want && FDeclared) Refuse(platform::errAudioCutShort, CutShortDetail(FDataBytes));
        if (got < want) FDataBytes = 0;
        return got / frameBytes;
    }

    platform::TRiffReader FReader;
    TWaveFormat FFormat;
    std::uint64_t FDataBytes = 0;
    bool FDeclared = false;
    std::vector<std::uint8_t> FFrames;
};

// Any other audio file, through libsndfile reading the open input. A
// failure inside a callback (a read error, a stop) is kept and raised once
// libsndfile has returned, never thrown through it.
class TSndfileSource : public TMonoSource {
  public:
    explicit TSndfileSource(platform::TSource& source) : FSource(source) {
        SF_VIRTUAL_IO io{&Length, &Seek, &ReadBytes, &WriteBytes, &Tell};
        SF_INFO info{};
        std::string openError;
        {
            // libsndfile keeps the error of a failed open in one variable
            // for the whole process.
            static std::mutex opening;
            const std::lock_guard held(opening);
            FFile = sf_open_virtual(&io, SFM_READ, &info, this);
            if (!FFile) openError = sf_strerror(nullptr);
        }
        RaiseKept();
        // The file's first bytes name a container: what libsndfile cannot
        // open is cut too short or damaged, whatever it guesses (a pipe, for
        // one, which it never is here).
        if (!FFile)
            Refuse(platform::errAudioUnreadable,
                   openError.find("possibly a pipe") != std::string::npos
                       ? "it is too short or damaged"
                       : "it is too short or damaged (libsndfile: " + openError + ")");
        FInfo = info;
        if (FInfo.channels <= 0 || FInfo.samplerate <= 0) {
            sf_close(FFile);
            Refuse(platform::errAudioUnreadable, "no channels or no sample rate");
        }
        FFrames.resize(kMonoBlockSamples * static_cast<std::size_t>(FInfo.channels));
    }
    ~TSndfileSource() override { sf_close(FFile); }

    std::uint32_t Rate() const override { return static_cast<std::uint32_t>(FInfo.samplerate); }

    std::size_t Read(float* samples, std::size_t count) override {
        const auto channels = static_cast<std::size_t>(FInfo.channels);
        const sf_count_t got = sf_readf_float(
            FFile, FFrames.data(), static_cast<sf_count_t>(std::min(count, kMonoBlockSamples)));
        RaiseKept();
        if (got <= 0) {
            if (sf_error(FFile) != SF_ERR_NO_ERROR)
                Refuse(platform::errAudioUnreadable,
                       std::string("it is cut short or damaged (libsndfile: ") +
                           sf_strerror(FFile) + ")");
            // libsndfile says nothing of a file that ends before its header
            // said it would (a FLAC file cut short, say).
            if (FInfo.frames > 0 && FInfo.frames != SF_COUNT_MAX && FRead < FInfo.frames)
                Refuse(platform::errAudioCutShort, std::to_string(FRead) + " of its " +
                                                       std::to_string(FInfo.frames) +
                                                       " samples came");
            return 0;
        }
        FRead += got;
        const float scale = 1.0f / static_cast<float>(channels);
        for (sf_count_t f = 0; f < got; ++f) {
            const float* frame = FFrames.data() + static_cast<std::size_t>(f) * channels;
            float sum = 0;
            for (std::size_t c = 0; c < channels; ++c)
                sum += frame[c];
            samples[f] = channels == 1 ? sum : sum * scale;
        }
        return static_cast<std::size_t>(got);
    }

  private:
    template <class Fn> static sf_count_t Guarded(void* self, sf_count_t failed, Fn fn) {
        auto* source = static_cast<TSndfileSource*>(self);
        if (source->FKept) return failed;
        try {
            return fn(*source);
        } catch (...) {
            source->FKept = std::current_exception();
            return failed;
        }
    }
    static sf_count_t Length(void* self) {
        return Guarded(self, -1, [](TSndfileSource& s) {
            return static_cast<sf_count_t>(platform::SizeOrRaise(s.FSource));
        });
    }
    static sf_count_t Seek(sf_count_t offset, int whence, void* self) {
        return Guarded(self, -1, [&](TSndfileSource& s) -> sf_count_t {
            const sf_count_t base = whence == SEEK_SET ? 0
                                    : whence == SEEK_CUR
                                        ? s.FPosition
                                        : static_cast<sf_count_t>(platform::SizeOrRaise(s.FSource));
            if (base + offset < 0) return -1;
            s.FPosition = base + offset;
            return s.FPosition;
        });
    }
    static sf_count_t ReadBytes(void* buffer, sf_count_t count, void* self) {
        return Guarded(self, 0, [&](TSndfileSource& s) {
            const std::size_t got =
                platform::ReadAtOrRaise(s.FSource, static_cast<std::uint64_t>(s.FPosition), buffer,
                                        static_cast<std::size_t>(count));
            s.FPosition += static_cast<sf_count_t>(got);
            return static_cast<sf_count_t>(got);
        });
    }
    static sf_count_t WriteBytes(const void*, sf_count_t, void*) { return 0; }
    static sf_count_t Tell(void* self) { return static_cast<TSndfileSource*>(self)->FPosition; }

    void RaiseKept() {
        if (FKept) {
            if (FFile) sf_close(std::exchange(FFile, nullptr));
            std::rethrow_exception(std::exchange(FKept, nullptr));
        }
    }

    platform::TSource& FSource;
    sf_count_t FPosition = 0;
    std::exception_ptr FKept;
    SNDFILE* FFile = nullptr;
    SF_INFO FInfo{};
    sf_count_t FRead = 0;
    std::vector<float> FFrames;
};

// A VOX file read as reading says, at the rate it was recorded at, as
// decoding to 16 bits reads it.
class TVoxSource : public TMonoSource {
  public:
    TVoxSource(platform::TSource& source, const TVoxReading& reading, std::uint32_t rate)
        : FSource(source), FReader(reading), FRate(rate) {}
    std::uint32_t Rate() const override { return FRate; }

    std::size_t Read(float* samples, std::size_t count) override {
        const std::size_t want =
            std::min(FReader.SampleCountOf(1) == 2 ? count / 2 : count, kVoxBlockBytes);
        const std::size_t n = platform::ReadOrRaise(FSource, FBytes.data(), want);
        const std::size_t sampleCount = FReader.Read({FBytes.data(), n}, FSamples.data());
        std::transform(FSamples.begin(),
                       FSamples.begin() + static_cast<std::ptrdiff_t>(sampleCount), samples,
                       SampleToFloat);
        return sampleCount;
    }

  private:
    platform::TSource& FSource;
    TVoxReader FReader;
    std::uint32_t FRate;
    std::array<std::uint8_t, kVoxBlockBytes> FBytes{};
    std::array<std::int16_t, 2 * kVoxBlockBytes> FSamples{};
};

// The containers that make a file audio, by their first bytes, in words.
struct TContainer {
    std::string_view magic;
    std::string_view words;
};
constexpr std::array<TContainer, 9> kContainers{{
    {"RIFF", "a RIFF WAVE file"},
    {"RF64", "an RF64 file"},
    {"BW64", "a BW64 file"},
    {"riff", "a Wave64 file"},
    {"FORM", "an AIFF file"},
    {"fLaC", "a FLAC file"},
    {"OggS", "an Ogg file"},
    {"caff", "a CAF file"},
    {"ID3", "an MP3 file"},
}};

// The bytes of the MPEG layer III frame whose header starts bytes, or 0 for
// none: a frame sync, a version and rate that exist, a bit rate of the table.
std::size_t MpegFrameBytes(std::span<const std::uint8_t> bytes) {
    static constexpr std::array<int, 15> kMpeg1Kbps{0,   32,  40,  48,  56,  64,  80, 96,
                                                    112, 128, 160, 192, 224, 256, 320};
    static constexpr std::array<int, 15> kMpeg2Kbps{0,  8,  16, 24,  32,  40,  48, 56,
                                                    64, 80, 96, 112, 128, 144, 160};
    static constexpr std::array<int, 3> kMpeg1Rates{44100, 48000, 32000};
    if (bytes.size() < 4 || bytes[0] != 0xFF || (bytes[1] & 0xE0) != 0xE0) return 0;
    const int version = (bytes[1] >> 3) & 3; // 0: 2.5, 1: none, 2: 2, 3: 1
    const int layer = (bytes[1] >> 1) & 3;   // 1: III
    const int bitrateIndex = bytes[2] >> 4;
    const int rateIndex = (bytes[2] >> 2) & 3;
    if (version == 1 || layer != 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return 0;
    const bool mpeg1 = version == 3;
    const int rate = kMpeg1Rates[static_cast<std::size_t>(rateIndex)] / (mpeg1          ? 1
                                                                         : version == 2 ? 2
                                                                                        : 4);
    const int kbps = (mpeg1 ? kMpeg1Kbps : kMpeg2Kbps)[static_cast<std::size_t>(bitrateIndex)];
    return static_cast<std::size_t>((mpeg1 ? 144 : 72) * kbps * 1000 / rate +
                                    ((bytes[2] >> 1) & 1));
}

// An MP3 stream with no tag, told by three frames in a row (ADPCM bytes may
// hold one frame header by chance, hardly three at their distances).
bool StartsWithMpegFrames(std::span<const std::uint8_t> bytes) {
    std::size_t at = 0;
    for (int frame = 0; frame < 3; ++frame) {
        const std::size_t frameBytes = MpegFrameBytes(bytes.subspan(std::min(at, bytes.size())));
        if (frameBytes == 0) return false;
        at += frameBytes;
    }
    return true;
}

// Enough for three frames of any rate.
constexpr std::size_t kMpegSniffBytes = 3 * 1441 + 4;

} // namespace

std::unique_ptr<TMonoSource> OpenWaveInput(platform::TSource& source) {
    return std::make_unique<TWaveSource>(source);
}

std::unique_ptr<TMonoSource> OpenSndfileInput(platform::TSource& source) {
    return std::make_unique<TSndfileSource>(source);
}

std::unique_ptr<TMonoSource> OpenVoxInput(platform::TSource& source, const TVoxReading& reading,
                                          std::uint32_t rate) {
    return std::make_unique<TVoxSource>(source, reading, rate);
}

std::string_view AudioContainerOf(std::span<const std::uint8_t> firstBytes, std::string_view name) {
    const std::string_view head(reinterpret_cast<const char*>(firstBytes.data()),
                                firstBytes.size());
    for (const TContainer& container : kContainers)
        if (head.starts_with(container.magic)) return container.words;
    if (name.size() < 4) return {};
    std::string ending(name.substr(name.size() - 4));
    std::transform(ending.begin(), ending.end(), ending.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ending == ".mp3" ? "an MP3 file" : std::string_view();
}

bool IsAudioFile(std::span<const std::uint8_t> firstBytes, std::string_view name) {
    return !AudioContainerOf(firstBytes, name).empty();
}

platform::TResult RefuseAudioFile(platform::TSource& source, std::string_view name) {
    return platform::Catching([&] {
        const std::span<const std::uint8_t> head = platform::PeekOrRaise(source, kMpegSniffBytes);
        std::string_view container =
            AudioContainerOf(head.first(std::min<std::size_t>(12, head.size())), name);
        if (container.empty() && StartsWithMpegFrames(head)) container = "an MP3 file";
        if (container.empty() || container == kContainers.front().words)
            return platform::TResult::Success();
        return platform::TResult::Failure(platform::errNotDialogicVox,
                                          std::string(container) + " (convert reads it)");
    });
}

} // namespace lamprel
