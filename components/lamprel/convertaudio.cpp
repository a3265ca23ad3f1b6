// Any audio file to a telephone format: ConvertAudio.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>

#include <sndfile.h>
#if QUENDLE_QUIET_MPG123
#include <dlfcn.h>
#include <mpg123.h>
#endif

#include "components/lamprel/bandfilter.h"
#include "components/lamprel/convert.h"
#include "components/lamprel/g711.h"
#include "components/lamprel/resample.h"
#include "components/lamprel/samplespool.h"
#include "components/lamprel/speechlevel.h"
#include "components/lamprel/stream.h"
#include "components/lamprel/samplevalue.h"
#include "components/lamprel/voxreader.h"
#include "components/lamprel/waveformat.h"
#include "components/lamprel/wavewriter.h"
#include "platform/core/Riff.h"
#include "platform/core/Stop.h"

// libsndfile decodes MP3 through libmpg123, whose handles print notes on
// standard error ("Note: Trying to resync...") unless told to be quiet, and
// libsndfile never tells them: the programs print nothing without their own
// prefix. This definition stands in front of libmpg123's (the programs
// export it, see CMakeLists.txt) and makes every handle quiet.
#if QUENDLE_QUIET_MPG123
extern "C" mpg123_handle* mpg123_new(const char* decoder, int* error) {
    using TNew = mpg123_handle* (*)(const char*, int*);
    // The lookup runs once, on the first call, and RTLD_NEXT skips this definition: a plain lookup
    // of the name could find this function again and recurse.
    static const auto next = reinterpret_cast<TNew>(dlsym(RTLD_NEXT, "mpg123_new"));
    // Without a next definition the call fails the way mpg123_new itself does, with a null handle
    // and the reason in error when the caller gave a place for it.
    if (next == nullptr) {
        if (error) *error = MPG123_ERR;
        return nullptr;
    }
    mpg123_handle* handle = next(decoder, error);
    // MPG123_ADD_FLAGS adds the quiet flag to those the handle already has, so its other defaults
    // stay.
    if (handle) mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    return handle;
}
#endif

namespace lamprel {
namespace {

// InfoOf searches this table and dereferences what it finds without a check, so each TOutputFormat
// value needs a row. The extension is more than a file ending: IsVoxFormat compares it to decide
// whether a format has no header.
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

// Leaves by an exception that carries a whole TResult. With an empty text the overload without a
// text argument is used, so that only the code and the detail are given.
[[noreturn]] void Fail(int code, std::string text = {}, std::string detail = {}) {
    throw platform::EFailed(
        text.empty() ? platform::TResult::Failure(code, std::move(detail))
                     : platform::TResult::Failure(code, std::move(text), std::move(detail)));
}

// The unit of both passes. The sources size their frame buffers by it and cap each read at it, so
// a caller may ask for more but gets at most this many samples at once.
constexpr std::size_t kBlockSamples = 4096;

// --- inputs ----------------------------------------------------------------

// Mono samples of -1..1 from an input, in order.
class TMonoSource {
  public:
    // ConvertAudio deletes the sources through this base, so the destructor has to be virtual.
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
        // FindWaveData fills FFormat, which the buffer size below and each later read depend on. A
        // failure leaves the constructor as an exception with the finder's own result.
        if (platform::TResult found = FindWaveData(FReader, FFormat, data); !found.Ok())
            throw platform::EFailed(std::move(found));
        // A size past the end of the file is found by the reads; the size
        // of a stream never finished is no promise.
        FDataBytes = platform::ChunkDataEnd(data) - data.dataOffset;
        // An end of UINT64_MAX stands for a length that is not known. FDataBytes is then just a
        // very large count, and the end of the input ends the data without an error.
        FDeclared = platform::ChunkDataEnd(data) != UINT64_MAX;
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
    // Fills FFrames with whole frames and returns their count. The remaining bytes are rounded
    // down to a frame: with 4-byte frames and 10 bytes left it asks for 8, and the next call, with
    // 2 left, asks for none and so reports the end.
    std::size_t ReadFrames(std::size_t count) {
        const std::size_t frameBytes = FFormat.blockAlign;
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(
            std::min(count, kBlockSamples) * frameBytes, FDataBytes - FDataBytes % frameBytes));
        std::size_t got = 0;
        // One read may bring less than was asked for, so only a read of zero bytes counts as the
        // end of the input.
        while (got < want) {
            const platform::TReadResult r = FReader.Read(FFrames.data() + got, want - got);
            if (r.error != 0) platform::RaiseInOutError(r.error);
            if (r.byteCount == 0) break;
            got += r.byteCount;
        }
        // Subtracted before the check below, so the failure's detail is made from the bytes still
        // missing: of 1000 declared bytes with 600 read, 400.
        FDataBytes -= got;
        // The file ends before its data chunk does: it was cut short.
        if (got < want && FDeclared)
            Fail(platform::errAudioCutShort, {}, CutShortDetail(FDataBytes));
        // The input of undeclared length has ended. Zero makes the next call want nothing and
        // return 0 without reading again, and the division below drops an incomplete last frame.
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
        // The callbacks stand in the order of SF_VIRTUAL_IO's fields: length, seek, read, write,
        // tell. The last argument of sf_open_virtual below, this object, comes back to each of
        // them as self.
        SF_VIRTUAL_IO io{&Length, &Seek, &ReadBytes, &WriteBytes, &Tell};
        SF_INFO info{};
        std::string openError;
        {
            // libsndfile keeps the error of a failed open in one variable
            // for the whole process.
            static std::mutex opening;
            // Held over both the open and sf_strerror(nullptr), since another thread's failed open
            // in between would replace the message.
            const std::lock_guard held(opening);
            FFile = sf_open_virtual(&io, SFM_READ, &info, this);
            if (!FFile) openError = sf_strerror(nullptr);
        }
        // Comes before the test of FFile: when a callback failed, its own error is the true cause,
        // and the file must not be reported as damaged because of it.
        RaiseKept();
        // The file's first bytes name a container: what libsndfile cannot
        // open is cut too short or damaged, whatever it guesses (a pipe, for
        // one, which it never is here).
        if (!FFile)
            Fail(platform::errAudioUnreadable, {},
                 openError.find("possibly a pipe") != std::string::npos
                     ? "it is too short or damaged"
                     : "it is too short or damaged (libsndfile: " + openError + ")");
        FInfo = info;
        if (FInfo.channels <= 0 || FInfo.samplerate <= 0) {
            // A constructor that throws gets no destructor call, so the handle is closed by hand
            // here.
            sf_close(FFile);
            Fail(platform::errAudioUnreadable, {}, "no channels or no sample rate");
        }
        FFrames.resize(kBlockSamples * static_cast<std::size_t>(FInfo.channels));
    }
    ~TSndfileSource() override { sf_close(FFile); }

    std::uint32_t Rate() const override { return static_cast<std::uint32_t>(FInfo.samplerate); }

    std::size_t Read(float* samples, std::size_t count) override {
        const auto channels = static_cast<std::size_t>(FInfo.channels);
        // Counts frames, not single values: got frames fill got times channels floats, which is
        // why FFrames is sized by the channel count.
        const sf_count_t got = sf_readf_float(
            FFile, FFrames.data(), static_cast<sf_count_t>(std::min(count, kBlockSamples)));
        // A read error or a stop looks to libsndfile like a short read. It is raised here even if
        // some frames came, before they could pass for the end of the file.
        RaiseKept();
        if (got <= 0) {
            if (sf_error(FFile) != SF_ERR_NO_ERROR)
                Fail(platform::errAudioUnreadable, {},
                     std::string("it is cut short or damaged (libsndfile: ") + sf_strerror(FFile) +
                         ")");
            // libsndfile says nothing of a file that ends before its header
            // said it would (a FLAC file cut short, say).
            if (FInfo.frames > 0 && FInfo.frames != SF_COUNT_MAX && FRead < FInfo.frames)
                Fail(platform::errAudioCutShort, {},
                     std::to_string(FRead) + " of its " + std::to_string(FInfo.frames) +
                         " samples came");
            return 0;
        }
        FRead += got;
        // Channels are mixed by their mean, which cannot leave the range of its inputs: 0.5 and
        // -0.1 add up to 0.4 and give 0.2. A bare sum could exceed 1.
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
    // Runs fn for a callback and turns an exception into the value failed. After the first
    // exception the later callbacks fail at once without touching the source, so the first cause
    // is the one RaiseKept raises.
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
    // Moves FPosition only; the source itself is not touched except to learn its size. From the
    // end of a 1000-byte file an offset of -128 gives 872. A target before the start is refused
    // and leaves the position as it was.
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
    // Reads at FPosition, which Seek and Tell share, and advances it by what came. A count of 0
    // tells libsndfile that the input has ended or, after a kept exception, that nothing more will
    // come.
    static sf_count_t ReadBytes(void* buffer, sf_count_t count, void* self) {
        return Guarded(self, 0, [&](TSndfileSource& s) {
            const std::size_t got =
                platform::ReadAtOrRaise(s.FSource, static_cast<std::uint64_t>(s.FPosition), buffer,
                                        static_cast<std::size_t>(count));
            s.FPosition += static_cast<sf_count_t>(got);
            return static_cast<sf_count_t>(got);
        });
    }
    // The file is opened with SFM_READ, so there is nothing to write; the function fills the field
    // of the callback table.
    static sf_count_t WriteBytes(const void*, sf_count_t, void*) { return 0; }
    static sf_count_t Tell(void* self) { return static_cast<TSndfileSource*>(self)->FPosition; }

    // Call this after each libsndfile call that can run the callbacks. It closes the handle before
    // throwing, and the exchanges clear both members, so neither the handle nor the exception is
    // used twice.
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
    // Frames delivered so far, compared at the end with the count the header declared.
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
        // Where a byte holds two samples, half of count is asked for, so the output cannot
        // overflow: room for 1000 samples allows 500 bytes. A count of 1 would then ask for
        // nothing and look like the end, so callers must leave room for at least two.
        const std::size_t want =
            std::min(FReader.SampleCountOf(1) == 2 ? count / 2 : count, kVoxBlockBytes);
        const std::size_t n = platform::ReadOrRaise(FSource, FBytes.data(), want);
        const std::size_t sampleCount = FReader.Read({FBytes.data(), n}, FSamples.data());
        std::transform(FSamples.begin(), FSamples.begin() + static_cast<std::ptrdiff_t>(sampleCount),
                       samples, SampleToFloat);
        return sampleCount;
    }

  private:
    platform::TSource& FSource;
    TVoxReader FReader;
    std::uint32_t FRate;
    std::array<std::uint8_t, kVoxBlockBytes> FBytes{};
    // Two samples for each byte of a full block, the larger of the two cases that Read tells
    // apart.
    std::array<std::int16_t, 2 * kVoxBlockBytes> FSamples{};
};

// --- outputs ---------------------------------------------------------------

TWaveLayout LayoutOf(TOutputFormat format) {
    switch (format) {
    case TOutputFormat::Wav:
        return TWaveLayout::Pcm16;
    case TOutputFormat::WavMuLaw:
        return TWaveLayout::MuLaw;
    case TOutputFormat::WavALaw:
        return TWaveLayout::ALaw;
    default:
        return TWaveLayout::Pcm8;
    }
}

// Mono samples of -1..1 into the output's format, a header first where it
// has one.
class TSampleWriter {
  public:
    TSampleWriter(platform::TSink& out, TOutputFormat format, TArithmetic arithmetic)
        : FOut(out), FFormat(format), FEncoder(arithmetic, TNibbleOrder::HighFirst) {}

    // The header goes out once with its final sizes and is not rewritten, so the sink need not
    // seek. The Write calls that follow must therefore add up to exactly sampleCount samples.
    void Begin(std::uint32_t rate, std::uint64_t sampleCount) {
        FSampleCount = sampleCount;
        if (IsVoxFormat(FFormat)) return;
        const TWaveHeaderBytes header = WaveHeaderFor(LayoutOf(FFormat), rate, sampleCount);
        FOut.BlockWrite(header.Bytes().data(), header.Bytes().size());
    }
    // After the last samples: a WAVE file's pad byte.
    void End() {
        if (!IsVoxFormat(FFormat))
            WriteWavePad(FOut, FSampleCount * SampleBytesOf(LayoutOf(FFormat)));
    }

    // Encodes one block and writes it at once. FBytes and FTwelve are kept between calls to reuse
    // their memory, and FEncoder persists because ADPCM codes depend on the samples before them.
    void Write(std::span<const float> samples) {
        FBytes.resize(samples.size() * SampleBytesOf(LayoutOf(FFormat)));
        std::size_t byteCount = samples.size();
        switch (FFormat) {
        case TOutputFormat::Vox: {
            FTwelve.resize(samples.size());
            for (std::size_t i = 0; i < samples.size(); ++i)
                FTwelve[i] = FloatTo12Bit(samples[i]);
            // ADPCM packs more than one sample into a byte, so the encoder's return value, not the
            // sample count, says how much of FBytes to write.
            byteCount = FEncoder.Encode12(FTwelve, FBytes.data());
            break;
        }
        case TOutputFormat::VoxPcm:
        case TOutputFormat::Wav8:
            std::transform(samples.begin(), samples.end(), FBytes.begin(), FloatToSample8);
            break;
        case TOutputFormat::VoxMuLaw:
        case TOutputFormat::WavMuLaw:
            // The G.711 functions take linear 16-bit samples, so each float is first converted to
            // one.
            std::transform(samples.begin(), samples.end(), FBytes.begin(),
                           [](float x) { return LinearToMuLaw(FloatToSample(x)); });
            break;
        case TOutputFormat::VoxALaw:
        case TOutputFormat::WavALaw:
            std::transform(samples.begin(), samples.end(), FBytes.begin(),
                           [](float x) { return LinearToALaw(FloatToSample(x)); });
            break;
        case TOutputFormat::Wav:
            for (std::size_t i = 0; i < samples.size(); ++i) {
                // WAVE stores the low byte first. The unsigned cast keeps the bit pattern of a
                // negative sample: -2 becomes 0xFFFE and is written as FE FF, whatever the byte
                // order of the machine.
                const auto v = static_cast<std::uint16_t>(FloatToSample(samples[i]));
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
    std::uint64_t FSampleCount = 0;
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
        // Start also sets FResampling, which Add and Finish consult; unless it is Filter, the
        // samples go past FRate untouched.
        platform::RaiseIfFailed(FRate.Start(inRate, FResampling));
        if (telephone) FBand = std::make_unique<TBandFilter>(outRate, TelephoneBand(outRate));
    }

    // Samples at the input rate go in, in order. The span is pointed at FResampled after a rate
    // change, and that buffer holds its contents until the next Add or Finish clears it.
    void Add(std::span<const float> samples) {
        if (FResampling == TFilterUse::Filter) {
            FResampled.clear();
            FRate.Process(samples, FResampled);
            samples = FResampled;
        }
        Band(samples);
    }
    // Call once after the last Add and before Level or Spool are used. The order matters: the tail
    // of the rate filter still has to pass through the band filter, and only then can the band
    // filter give up its own tail.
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
    // The meter and the spool get the same samples in the same order, so the speech positions the
    // meter reports are valid positions in the spool.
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

// Says nothing about rates or formats, which the caller compares itself. The pad length is left
// out because it has no effect without trim.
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

// A rate of 0 is accepted and lets ConvertAudio choose; voxRate has no such case and must lie in
// the range. A level that is not a number fails both comparisons and is refused.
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

// The first bytes decide before the name does. The name is needed because an MP3 file may start
// straight with a frame, without an ID3 tag; its ending is compared in lower case, so "A.MP3"
// counts. Too few first bytes simply match nothing.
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

// Converts in two passes, because the gain and the trim depend on the whole recording: the first
// resamples, filters and measures into a spool, the second cuts, scales and encodes from it. Input
// that IsAudioFile does not recognise is taken as VOX. Failures thrown by the helpers inside the
// lambda are meant to reach the caller as a TResult, and the report may then be partly filled.
platform::TResult ConvertAudio(platform::TSource& source, std::string_view name,
                               platform::TSink& sink, const TConvertRequest& request,
                               TConversionBuffers& buffers, TConvertReport& report) {
    report = {};
    if (!IsValidRequest(request)) return platform::TResult::Failure(platform::errInvalidArgument);
    return platform::Catching([&] {
        const std::span<const std::uint8_t> head = platform::PeekOrRaise(source, 12);
        const bool audio = IsAudioFile(head, name);
        // Only "RIFF" goes to the project's own reader. The other marks, such as "RF64" or "fLaC",
        // and files known by an .mp3 name go to libsndfile.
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
        // An explicit rate wins. Otherwise audio files come out at kDefaultRate, while VOX input
        // keeps its own rate: with voxRate 6000 and no rate asked for, the output is at 6000 too.
        const std::uint32_t outRate =
            request.rate != 0 ? request.rate : (audio ? kDefaultRate : request.voxRate);
        if (IsVoxFormat(request.format) && outRate != 6000 && outRate != 8000)
            report.warnings.push_back("the output is at " + std::to_string(outRate) +
                                      " Hz, but a VOX file records no rate and will play too "
                                      "fast or too slow on 6 or 8 kHz equipment");

        // Nothing to change: encode's own path, its bytes to the last.
        if (riff && request.format == TOutputFormat::Vox && inRate == outRate &&
            Unchanged(request)) {
            // The reader made above is dropped before EncodeWave starts on the same source.
            samples.reset();
            report.unchanged = true;
            TEncodeRequest encode{request.arithmetic};
            // Keeps this path in step with TWaveSource, which also refuses a file whose data ends
            // before its declared size.
            encode.refuseCutShort = true;
            return EncodeWave(source, sink, encode, buffers, &report.written);
        }

        // Checked before the sink is begun, so that an input file is not overwritten by its own
        // conversion.
        if (const struct stat* identity = source.Identity()) sink.RefuseSameFile(*identity);

        // First pass: everything up to the measurement, into the spool.
        TFirstPass first(inRate, outRate, request.telephone);
        if (request.telephone) report.band = TelephoneBand(outRate);
        std::vector<float> block(kBlockSamples);
        for (;;) {
            platform::ThrowIfStopped();
            const std::size_t n = samples->Read(block.data(), block.size());
            if (n == 0) break;
            first.Add({block.data(), n});
        }
        // The filters still hold samples here; without this the end of the recording would be
        // missing from both the measurement and the spool.
        first.Finish();
        samples.reset();

        const TSpeechLevel level = first.Level();
        TSampleSpool& spool = first.Spool();
        // Positions in the spool, thus at the output rate, with end one past the last sample.
        // Without a trim they cover everything.
        std::uint64_t begin = 0, end = spool.Size();
        double gainDb = 0;
        if (level.active) {
            report.levelBefore = level.levelDb;
            if (request.trim) {
                // Milliseconds to samples: 200 ms at 8000 Hz are 1600. The product is formed in 64
                // bits before the division.
                const std::uint64_t pad = std::uint64_t{request.padMs} * outRate / 1000;
                // Speech that starts within the pad begins at 0, since the unsigned subtraction
                // would wrap: with a pad of 1600, a start at 1000 gives 0 and one at 5000 gives
                // 3400. The end is likewise held to the spool's size.
                begin = level.speechBegin > pad ? level.speechBegin - pad : 0;
                end = std::min(end, level.speechEnd + pad);
            }
            if (request.levelDb) {
                // Going from -30 to -20 takes 10 dB. If that lifts the peak over kPeakLimitDb, the
                // gain is cut to what brings the peak exactly to the limit, and the warning names
                // the level reached instead.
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

        // Must be final before the header is written. The size check below also comes before the
        // sink is begun, so an output too large for WAVE fails with nothing written.
        const std::uint64_t sampleCount = end - begin;
        if (!IsVoxFormat(request.format) &&
            !WaveDataFits(LayoutOf(request.format),
                          sampleCount * SampleBytesOf(LayoutOf(request.format))))
            Fail(platform::errWaveTooLarge);

        // Second pass: trimmed, at the gain, encoded.
        platform::TBegunSink out(sink);
        TSampleWriter writer(*out, request.format, request.arithmetic);
        writer.Begin(outRate, sampleCount);
        // Decibels to an amplitude factor, hence 20 and not 10: 6 dB is about 1.995, and 0 dB is
        // 1.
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
            // Measured after the gain but before encoding, so levelAfter does not include the
            // rounding of the output format. It stays unset when no active speech is found.
            after.Add({block.data(), n});
            writer.Write({block.data(), n});
            at += n;
        }
        writer.End();
        if (const TSpeechLevel measured = after.Result(); measured.active)
            report.levelAfter = measured.levelDb;
        // Reached only after all samples and the pad byte are written; a stop or an error before
        // this leaves the output uncommitted.
        out.Commit();
        report.written = {outRate, sampleCount};
        return platform::TResult::Success();
    });
}

} // namespace lamprel
