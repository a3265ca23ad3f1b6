// Any audio file to a telephone format: ConvertAudio.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>

#include <sndfile.h>

#include "components/lamprel/bandfilter.h"
#include "components/lamprel/convert.h"
#include "components/lamprel/g711.h"
#include "components/lamprel/resample.h"
#include "components/lamprel/samplespool.h"
#include "components/lamprel/speechlevel.h"
#include "components/lamprel/stream.h"
#include "components/lamprel/waveformat.h"
#include "components/lamprel/waveheader.h"
#include "platform/core/Riff.h"
#include "platform/core/Stop.h"

namespace lamprel {
namespace {

constexpr std::array<TOutputFormatInfo, 8> kFormats{{
    {TOutputFormat::Vox, "vox", ".vox"},
    {TOutputFormat::VoxPcm, "vox-pcm", ".vox"},
    {TOutputFormat::VoxMuLaw, "vox-mulaw", ".vox"},
    {TOutputFormat::VoxALaw, "vox-alaw", ".vox"},
    {TOutputFormat::Wav, "wav", ".wav"},
    {TOutputFormat::Wav8, "wav8", ".wav"},
    {TOutputFormat::WavMuLaw, "wav-mulaw", ".wav"},
    {TOutputFormat::WavALaw, "wav-alaw", ".wav"},
}};

[[noreturn]] void Fail(int code, std::string text = {}, std::string detail = {}) {
    throw platform::EFailed(
        text.empty() ? platform::TResult::Failure(code, std::move(detail))
                     : platform::TResult::Failure(code, std::move(text), std::move(detail)));
}

// A stream read to its end to be read at any position: this much of it in
// memory, the rest in a temporary file.
constexpr std::size_t kStreamMemoryBytes = 8 << 20;
constexpr std::size_t kBlockSamples = 4096;

// --- inputs ----------------------------------------------------------------

// Mono samples of -1..1 from an input, in order.
class TMonoSource {
  public:
    virtual ~TMonoSource() = default;
    virtual std::uint32_t Rate() const = 0;
    // Up to count samples; 0 only at the end.
    virtual std::size_t Read(float* samples, std::size_t count) = 0;
};

// A WAVE file through the project's own reader: every format EncodeFile
// reads, the "data" chunk's whole frames.
class TWaveSource : public TMonoSource {
  public:
    explicit TWaveSource(platform::TSource& source) : FReader(source) {
        platform::TChunkInfo data;
        if (platform::TResult found = FindWaveData(FReader, FFormat, data); !found.Ok())
            throw platform::EFailed(std::move(found));
        // A size past the end of the file is limited by the reads.
        FDataBytes = platform::ChunkDataEnd(data) - data.dataOffset;
        FFrames.resize(kBlockSamples * FFormat.blockAlign);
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
            std::min(count, kBlockSamples) * frameBytes, FDataBytes - FDataBytes % frameBytes));
        std::size_t got = 0;
        while (got < want) {
            const platform::TReadResult r = FReader.Read(FFrames.data() + got, want - got);
            if (r.error != 0) platform::RaiseInOutError(r.error);
            if (r.byteCount == 0) break;
            got += r.byteCount;
        }
        FDataBytes -= got;
        // A frame cut short by the end of the file is left out.
        if (got < want) FDataBytes = 0;
        return got / frameBytes;
    }

    platform::TRiffReader FReader;
    TWaveFormat FFormat;
    std::uint64_t FDataBytes = 0;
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
        if (!FFile) Fail(platform::errAudioUnreadable, {}, openError);
        FInfo = info;
        if (FInfo.channels <= 0 || FInfo.samplerate <= 0) {
            sf_close(FFile);
            Fail(platform::errAudioUnreadable, {}, "no channels or no sample rate");
        }
        FFrames.resize(kBlockSamples * static_cast<std::size_t>(FInfo.channels));
    }
    ~TSndfileSource() override { sf_close(FFile); }

    std::uint32_t Rate() const override { return static_cast<std::uint32_t>(FInfo.samplerate); }

    std::size_t Read(float* samples, std::size_t count) override {
        const auto channels = static_cast<std::size_t>(FInfo.channels);
        const sf_count_t got = sf_readf_float(
            FFile, FFrames.data(), static_cast<sf_count_t>(std::min(count, kBlockSamples)));
        RaiseKept();
        if (got <= 0) {
            if (sf_error(FFile) != SF_ERR_NO_ERROR)
                Fail(platform::errAudioUnreadable, {}, sf_strerror(FFile));
            // libsndfile says nothing of a file that ends before its header
            // said it would (a FLAC file cut short, say).
            if (FInfo.frames > 0 && FInfo.frames != SF_COUNT_MAX && FRead < FInfo.frames)
                Fail(platform::errAudioCutShort, {},
                     std::to_string(FRead) + " of its " + std::to_string(FInfo.frames) +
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

// A VOX file read as reading says, at the rate it was recorded at. ADPCM
// keeps the decoder's full precision, as decoding to 16 bits does.
class TVoxSource : public TMonoSource {
  public:
    TVoxSource(platform::TSource& source, const TVoxReading& reading, std::uint32_t rate)
        : FSource(source), FReading(reading), FDecoder(reading.arithmetic, reading.order),
          FRate(rate) {}
    std::uint32_t Rate() const override { return FRate; }

    std::size_t Read(float* samples, std::size_t count) override {
        const bool adpcm = FReading.kind == TVoxKind::Adpcm;
        const std::size_t want = std::min(adpcm ? count / 2 : count, kVoxBlockBytes);
        const std::size_t n = platform::ReadOrRaise(FSource, FBytes.data(), want);
        constexpr float kScale16 = 1.0f / 32768;
        switch (FReading.kind) {
        case TVoxKind::Adpcm: {
            const std::span<const std::int16_t> wide = FDecoder.Decode16({FBytes.data(), n});
            for (std::size_t i = 0; i < wide.size(); ++i)
                samples[i] = wide[i] * kScale16;
            return wide.size();
        }
        case TVoxKind::MuLaw:
            for (std::size_t i = 0; i < n; ++i)
                samples[i] = MuLawToLinear(FBytes[i]) * kScale16;
            return n;
        case TVoxKind::ALaw:
            for (std::size_t i = 0; i < n; ++i)
                samples[i] = ALawToLinear(FBytes[i]) * kScale16;
            return n;
        default:
            for (std::size_t i = 0; i < n; ++i)
                samples[i] = (FBytes[i] - 128) * (1.0f / 128);
            return n;
        }
    }

  private:
    platform::TSource& FSource;
    TVoxReading FReading;
    TDecodeStream FDecoder;
    std::uint32_t FRate;
    std::array<std::uint8_t, kVoxBlockBytes> FBytes{};
};

// --- outputs ---------------------------------------------------------------

struct TWaveLayout {
    std::uint16_t formatTag;
    std::uint16_t bits;
    bool g711; // an 18-byte format chunk and a fact chunk, as telephone systems read them
};

TWaveLayout LayoutOf(TOutputFormat format) {
    switch (format) {
    case TOutputFormat::Wav:
        return {1, 16, false};
    case TOutputFormat::WavMuLaw:
        return {7, 8, true};
    case TOutputFormat::WavALaw:
        return {6, 8, true};
    default:
        return {1, 8, false};
    }
}

std::size_t SampleBytesOf(TOutputFormat format) {
    return format == TOutputFormat::Wav ? 2 : 1;
}

void PutLe(std::vector<std::uint8_t>& to, std::uint32_t value, int byteCount) {
    for (int i = 0; i < byteCount; ++i)
        to.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void PutId(std::vector<std::uint8_t>& to, const char (&id)[5]) {
    for (int i = 0; i < 4; ++i)
        to.push_back(static_cast<std::uint8_t>(id[i]));
}

// A WAVE header for sampleCount mono samples. Linear PCM gets the 44 bytes
// that decoding writes; G.711 the 18-byte format chunk (extra size 0) and a
// fact chunk with the count of samples. An odd data size is not padded, as
// decoding never pads it.
std::vector<std::uint8_t> WaveHeaderFor(TOutputFormat format, std::uint32_t rate,
                                        std::uint64_t sampleCount) {
    const TWaveLayout layout = LayoutOf(format);
    const std::uint32_t sampleBytes = layout.bits / 8;
    const auto dataBytes = static_cast<std::uint32_t>(sampleCount * sampleBytes);
    const std::uint32_t fmtBytes = layout.g711 ? 18 : 16;
    const std::uint32_t factBytes = layout.g711 ? 12 : 0;
    std::vector<std::uint8_t> h;
    PutId(h, "RIFF");
    PutLe(h, 4 + 8 + fmtBytes + factBytes + 8 + dataBytes, 4);
    PutId(h, "WAVE");
    PutId(h, "fmt ");
    PutLe(h, fmtBytes, 4);
    PutLe(h, layout.formatTag, 2);
    PutLe(h, 1, 2);
    PutLe(h, rate, 4);
    PutLe(h, rate * sampleBytes, 4);
    PutLe(h, sampleBytes, 2);
    PutLe(h, layout.bits, 2);
    if (layout.g711) {
        PutLe(h, 0, 2);
        PutId(h, "fact");
        PutLe(h, 4, 4);
        PutLe(h, static_cast<std::uint32_t>(sampleCount), 4);
    }
    PutId(h, "data");
    PutLe(h, dataBytes, 4);
    return h;
}

std::int16_t To16Bit(float x) {
    if (std::isnan(x)) return 0;
    return static_cast<std::int16_t>(std::clamp(std::lround(x * 32768.0), -32768L, 32767L));
}

// 8 bits keep the floor, as decoding to 8 bits drops the low bits, so that
// a VOX file converted without change gives decoding's bytes.
std::uint8_t To8Bit(float x) {
    if (std::isnan(x)) return 128;
    return static_cast<std::uint8_t>(
        std::clamp(static_cast<long>(std::floor(x * 128.0)) + 128, 0L, 255L));
}

// Mono samples of -1..1 into the output's format, a header first where it
// has one.
class TSampleWriter {
  public:
    TSampleWriter(platform::TSink& out, TOutputFormat format, TArithmetic arithmetic)
        : FOut(out), FFormat(format), FEncoder(arithmetic, TNibbleOrder::HighFirst) {}

    void Begin(std::uint32_t rate, std::uint64_t sampleCount) {
        if (IsVoxFormat(FFormat)) return;
        const std::vector<std::uint8_t> header = WaveHeaderFor(FFormat, rate, sampleCount);
        FOut.BlockWrite(header.data(), header.size());
    }

    void Write(std::span<const float> samples) {
        FBytes.resize(samples.size() * SampleBytesOf(FFormat));
        std::size_t byteCount = samples.size();
        switch (FFormat) {
        case TOutputFormat::Vox: {
            FTwelve.resize(samples.size());
            for (std::size_t i = 0; i < samples.size(); ++i)
                FTwelve[i] = FloatTo12Bit(samples[i]);
            byteCount = FEncoder.Encode12(FTwelve, FBytes.data());
            break;
        }
        case TOutputFormat::VoxPcm:
        case TOutputFormat::Wav8:
            std::transform(samples.begin(), samples.end(), FBytes.begin(), To8Bit);
            break;
        case TOutputFormat::VoxMuLaw:
        case TOutputFormat::WavMuLaw:
            std::transform(samples.begin(), samples.end(), FBytes.begin(),
                           [](float x) { return LinearToMuLaw(To16Bit(x)); });
            break;
        case TOutputFormat::VoxALaw:
        case TOutputFormat::WavALaw:
            std::transform(samples.begin(), samples.end(), FBytes.begin(),
                           [](float x) { return LinearToALaw(To16Bit(x)); });
            break;
        case TOutputFormat::Wav:
            for (std::size_t i = 0; i < samples.size(); ++i) {
                const auto v = static_cast<std::uint16_t>(To16Bit(samples[i]));
                FBytes[2 * i] = static_cast<std::uint8_t>(v);
                FBytes[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
            }
            byteCount = FBytes.size();
            break;
        }
        FOut.BlockWrite(FBytes.data(), byteCount);
    }

  private:
    platform::TSink& FOut;
    TOutputFormat FFormat;
    TEncodeStream FEncoder;
    std::vector<std::uint8_t> FBytes;
    std::vector<std::uint16_t> FTwelve;
};

// --- the conversion --------------------------------------------------------

// The rate change, the band filter and the level measurement, in front of
// the spool: the first pass.
class TFirstPass {
  public:
    TFirstPass(std::uint32_t inRate, std::uint32_t outRate, bool telephone)
        : FRate(outRate, nullptr), FMeter(outRate) {
        FRate.InputName = "the file";
        platform::RaiseIfFailed(FRate.Start(inRate, FResampling));
        if (telephone) FBand = std::make_unique<TBandFilter>(outRate);
    }

    void Add(std::span<const float> samples) {
        if (FResampling == TFilterUse::Filter) {
            FResampled.clear();
            FRate.Process(samples, FResampled);
            samples = FResampled;
        }
        Band(samples);
    }
    void Finish() {
        if (FResampling == TFilterUse::Filter) {
            FResampled.clear();
            FRate.Finish(FResampled);
            Band(FResampled);
        }
        if (FBand) {
            FFiltered.clear();
            FBand->Finish(FFiltered);
            Keep(FFiltered);
        }
    }

    TSampleSpool& Spool() { return FSpool; }
    TSpeechLevel Level() const { return FMeter.Result(); }

  private:
    void Band(std::span<const float> samples) {
        if (!FBand) return Keep(samples);
        FFiltered.clear();
        FBand->Process(samples, FFiltered);
        Keep(FFiltered);
    }
    void Keep(std::span<const float> samples) {
        FMeter.Add(samples);
        FSpool.Append(samples);
    }

    TRateFilter FRate;
    TFilterUse FResampling;
    std::unique_ptr<TBandFilter> FBand;
    TSpeechLevelMeter FMeter;
    TSampleSpool FSpool;
    std::vector<float> FResampled, FFiltered;
};

std::string Decibels(double db) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", db);
    return text;
}

bool Unchanged(const TConvertRequest& request) {
    return !request.levelDb && !request.trim && !request.telephone;
}

} // namespace

std::span<const TOutputFormatInfo> OutputFormats() {
    return kFormats;
}

const TOutputFormatInfo& InfoOf(TOutputFormat format) {
    return *std::find_if(kFormats.begin(), kFormats.end(),
                         [format](const TOutputFormatInfo& f) { return f.format == format; });
}

bool IsValidRequest(const TConvertRequest& request) {
    const auto rateTaken = [](std::uint32_t rate) {
        return rate >= kLowestRate && rate <= kHighestRate;
    };
    return (request.rate == 0 || rateTaken(request.rate)) && rateTaken(request.voxRate) &&
           (!request.levelDb ||
            (*request.levelDb >= kLowestLevelDb && *request.levelDb <= kHighestLevelDb)) &&
           request.padMs <= kLongestPadMs;
}

bool IsVoxFormat(TOutputFormat format) {
    return std::string_view(InfoOf(format).extension) == ".vox";
}

bool IsAudioFile(std::span<const std::uint8_t> firstBytes, std::string_view name) {
    static constexpr std::array<std::string_view, 9> kMagic{"RIFF", "RF64", "BW64", "riff", "FORM",
                                                            "fLaC", "OggS", "caff", "ID3"};
    const std::string_view head(reinterpret_cast<const char*>(firstBytes.data()),
                                firstBytes.size());
    for (const std::string_view magic : kMagic)
        if (head.starts_with(magic)) return true;
    if (name.size() < 4) return false;
    std::string ending(name.substr(name.size() - 4));
    std::transform(ending.begin(), ending.end(), ending.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ending == ".mp3";
}

namespace {

TReadingRequest ReadingRequestOf(const TConvertRequest& request) {
    TReadingRequest reading;
    reading.refuseUnknown = request.strict;
    reading.rateHint = request.rateHint;
    return reading;
}

} // namespace

platform::TResult ConvertAudio(platform::TSource& source, std::string_view name,
                               platform::TSink& sink, const TConvertRequest& request,
                               TConversionBuffers& buffers, TConvertReport& report) {
    report = {};
    if (!IsValidRequest(request)) return platform::TResult::Failure(platform::errInvalidArgument);
    return platform::Catching([&] {
        const std::span<const std::uint8_t> head = platform::PeekOrRaise(source, 12);
        const bool audio = IsAudioFile(head, name);
        const bool riff = head.size() >= 4 && std::memcmp(head.data(), "RIFF", 4) == 0;
        // libsndfile and the RIFF reader look here and there in a file: a
        // stream is read to its end first.
        if (audio && !source.HasSize()) platform::ReadToEndOrRaise(source, kStreamMemoryBytes);

        std::unique_ptr<TMonoSource> samples;
        if (!audio) {
            report.inputKind = TInputKind::Vox;
            if (platform::TResult chosen =
                    ChooseReading(source, ReadingRequestOf(request), buffers, report.reading);
                !chosen.Ok())
                return chosen;
            samples = std::make_unique<TVoxSource>(source, report.reading.reading, request.voxRate);
        } else if (riff) {
            report.inputKind = TInputKind::Wave;
            samples = std::make_unique<TWaveSource>(source);
        } else {
            report.inputKind = TInputKind::Sndfile;
            samples = std::make_unique<TSndfileSource>(source);
        }

        const std::uint32_t inRate = samples->Rate();
        const std::uint32_t outRate =
            request.rate != 0 ? request.rate : (audio ? kDefaultRate : request.voxRate);
        if (IsVoxFormat(request.format) && outRate != 6000 && outRate != 8000)
            report.warnings.push_back("the output is at " + std::to_string(outRate) +
                                      " Hz, but a VOX file records no rate and will play too "
                                      "fast or too slow on 6 or 8 kHz equipment");

        // Nothing to change: encode's own path, its bytes to the last.
        if (riff && request.format == TOutputFormat::Vox && inRate == outRate &&
            Unchanged(request)) {
            samples.reset();
            report.unchanged = true;
            return EncodeWave(source, sink, {request.arithmetic, nullptr}, buffers,
                              &report.written);
        }

        if (const struct stat* identity = source.Identity()) sink.RefuseSameFile(*identity);

        // First pass: everything up to the measurement, into the spool.
        TFirstPass first(inRate, outRate, request.telephone);
        std::vector<float> block(kBlockSamples);
        for (;;) {
            platform::ThrowIfStopped();
            const std::size_t n = samples->Read(block.data(), block.size());
            if (n == 0) break;
            first.Add({block.data(), n});
        }
        first.Finish();
        samples.reset();

        const TSpeechLevel level = first.Level();
        TSampleSpool& spool = first.Spool();
        std::uint64_t begin = 0, end = spool.Size();
        double gainDb = 0;
        if (level.active) {
            report.levelBefore = level.levelDb;
            if (request.trim) {
                const std::uint64_t pad = std::uint64_t{request.padMs} * outRate / 1000;
                begin = level.speechBegin > pad ? level.speechBegin - pad : 0;
                end = std::min(end, level.speechEnd + pad);
            }
            if (request.levelDb) {
                gainDb = *request.levelDb - level.levelDb;
                const double peakDb = ToDb(level.peak);
                if (peakDb + gainDb > kPeakLimitDb) {
                    gainDb = kPeakLimitDb - peakDb;
                    report.warnings.push_back("the level is " + Decibels(level.levelDb + gainDb) +
                                              " dBov, not " + Decibels(*request.levelDb) +
                                              ": the peak would clip, and stands at " +
                                              Decibels(kPeakLimitDb) + " dBFS");
                }
            }
        } else if (request.trim || request.levelDb) {
            report.warnings.push_back(
                "silent throughout: converted whole, its level left as it is");
        }

        const std::uint64_t sampleCount = end - begin;
        if (!IsVoxFormat(request.format) &&
            sampleCount * SampleBytesOf(request.format) > kMaxWaveDataBytes - 14)
            Fail(platform::errWaveTooLarge);

        // Second pass: trimmed, at the gain, encoded.
        platform::TBegunSink out(sink);
        TSampleWriter writer(*out, request.format, request.arithmetic);
        writer.Begin(outRate, sampleCount);
        const auto gain = static_cast<float>(std::pow(10.0, gainDb / 20));
        TSpeechLevelMeter after(outRate);
        for (std::uint64_t at = begin; at < end;) {
            platform::ThrowIfStopped();
            const std::size_t n = spool.Read(
                at, block.data(),
                static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), end - at)));
            if (gainDb != 0)
                for (std::size_t i = 0; i < n; ++i)
                    block[i] *= gain;
            after.Add({block.data(), n});
            writer.Write({block.data(), n});
            at += n;
        }
        if (const TSpeechLevel measured = after.Result(); measured.active)
            report.levelAfter = measured.levelDb;
        out.Commit();
        report.written = {outRate, sampleCount};
        return platform::TResult::Success();
    });
}

} // namespace lamprel
