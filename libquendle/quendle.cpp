// The C interface over the codec and the analyser. Nothing thrown inside
// crosses it: every entry point turns an exception into an error code (or
// errno, for the ones that return a pointer or a count).

#include "quendle/quendle.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "components/lamprel/analyse.h"
#include "components/lamprel/buffers.h"
#include "components/lamprel/convert.h"
#include "components/lamprel/describe.h"
#include "components/lamprel/g711.h"
#include "components/lamprel/resample.h"
#include "components/lamprel/stream.h"
#include "components/lamprel/voxreading.h"
#include "components/lamprel/waveformat.h"
#include "platform/core/Errors.h"
#include "platform/core/Sink.h"
#include "platform/core/Source.h"

using lamprel::TArithmetic;
using lamprel::TNibbleOrder;
using lamprel::TVoxKind;

// The interface's codes are the library's.
constexpr std::pair<int, int> kSameCodes[] = {
    {QUENDLE_ERROR_NOT_VOX, platform::errNotDialogicVox},
    {QUENDLE_ERROR_COULD_NOT_OPEN, platform::errCouldNotOpen},
    {QUENDLE_ERROR_NOT_WAVE, platform::errNotWave},
    {QUENDLE_ERROR_NO_FORMAT_CHUNK, platform::errNoFormatChunk},
    {QUENDLE_ERROR_FORMAT_CHUNK_UNREADABLE, platform::errFormatChunkUnreadable},
    {QUENDLE_ERROR_NO_DATA_CHUNK, platform::errNoDataChunk},
    {QUENDLE_ERROR_NO_DATA, platform::errNoData},
    {QUENDLE_ERROR_WAVE_FORMAT_UNSUPPORTED, platform::errWaveFormatUnsupported},
    {QUENDLE_ERROR_VOX_TOO_LARGE, platform::errVoxTooLarge},
    {QUENDLE_ERROR_CANNOT_RESAMPLE, platform::errCannotResample},
    {QUENDLE_ERROR_OUT_OF_MEMORY, platform::errOutOfMemory},
    {QUENDLE_ERROR_STOPPED, platform::errStopped},
    {QUENDLE_ERROR_INVALID_ARGUMENT, platform::errInvalidArgument},
    {QUENDLE_ERROR_INTERNAL, platform::errInternal},
    {QUENDLE_ERROR_AUDIO_UNREADABLE, platform::errAudioUnreadable},
    {QUENDLE_ERROR_AUDIO_CUT_SHORT, platform::errAudioCutShort},
    {QUENDLE_ERROR_WAVE_TOO_LARGE, platform::errWaveTooLarge},
    {QUENDLE_ERROR_SYSTEM_BASE, platform::ioSystemErrorBase},
};
static_assert(std::all_of(std::begin(kSameCodes), std::end(kSameCodes),
                          [](const auto& codes) { return codes.first == codes.second; }));
static_assert(QUENDLE_ANALYSIS_MAX_BYTES ==
              lamprel::kMaxLeadingRunBytes + 64 * 1024 + lamprel::kAnalysisWindowBytes);

namespace {

template <class T> struct TName {
    const char* name;
    T value;
};

constexpr TName<TVoxKind> kKinds[] = {{"adpcm", TVoxKind::Adpcm},
                                      {"pcm", TVoxKind::Pcm},
                                      {"mulaw", TVoxKind::MuLaw},
                                      {"alaw", TVoxKind::ALaw}};
constexpr TName<TNibbleOrder> kOrders[] = {{"high", TNibbleOrder::HighFirst},
                                           {"low", TNibbleOrder::LowFirst}};
constexpr TName<TArithmetic> kArithmetics[] = {{"reference", TArithmetic::Reference},
                                               {"product", TArithmetic::Product}};

bool SameName(const char* given, const char* name) {
    for (; *given != '\0' && *name != '\0'; ++given, ++name) {
        const char c = *given >= 'A' && *given <= 'Z' ? static_cast<char>(*given - 'A' + 'a')
                                                      : *given;
        if (c != *name) return false;
    }
    return *given == *name;
}

template <class T, std::size_t N>
std::optional<T> Named(const TName<T> (&names)[N], const char* given) {
    if (given == nullptr) return std::nullopt;
    for (const auto& entry : names)
        if (SameName(given, entry.name)) return entry.value;
    return std::nullopt;
}


// Each byte of the kinds that hold one sample a byte, as decode --bits 16
// writes it.
using TLinearTable = std::array<std::int16_t, 256>;

template <class Linear> TLinearTable MakeLinearTable(Linear linear) {
    TLinearTable table{};
    for (int byte = 0; byte < 256; ++byte)
        table[static_cast<std::size_t>(byte)] = linear(static_cast<std::uint8_t>(byte));
    return table;
}

const TLinearTable& LinearTable(TVoxKind kind) {
    static const TLinearTable pcm = MakeLinearTable(
        [](std::uint8_t byte) { return static_cast<std::int16_t>((byte - 128) * 256); });
    static const TLinearTable muLaw = MakeLinearTable(lamprel::MuLawToLinear);
    static const TLinearTable aLaw = MakeLinearTable(lamprel::ALawToLinear);
    return kind == TVoxKind::MuLaw ? muLaw : kind == TVoxKind::ALaw ? aLaw : pcm;
}

// Samples as encode reads them from a mono WAVE file of the same format.
lamprel::TWaveFormat MonoFormat(lamprel::TSampleEncoding encoding, std::uint16_t bits) {
    lamprel::TWaveFormat format;
    format.formatTag = encoding == lamprel::TSampleEncoding::Float ? 3 : 1;
    format.channels = 1;
    format.sampleBytes = static_cast<std::uint16_t>(bits / 8);
    format.blockAlign = format.sampleBytes;
    format.bitsPerSample = bits;
    format.encoding = encoding;
    return format;
}

std::int16_t FloatTo16Bit(float x) {
    if (std::isnan(x)) return 0;
    return static_cast<std::int16_t>(std::clamp(std::lround(double{x} * 32768), -32768L, 32767L));
}

// Samples of the encoder's other kinds, one byte each.
std::uint8_t PcmByte(std::int16_t sample) {
    return static_cast<std::uint8_t>((sample >> 8) + 128);
}

int RateHint(lamprel::TRateHint rate) {
    return rate == lamprel::TRateHint::Rate8000             ? 8000
           : rate == lamprel::TRateHint::Rate6000OrWideband ? 6000
                                                             : 0;
}

size_t Failed(int err) {
    errno = err;
    return QUENDLE_FAILED;
}

// Runs body, turning what it throws into a failed count.
template <class Body> size_t CountOf(Body body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return Failed(ENOMEM);
    } catch (...) {
        return Failed(EINVAL);
    }
}

// The texts of the table's codes, made once: pointers to them last.
class TTableTexts {
  public:
    TTableTexts() {
        FTexts.emplace_back(QUENDLE_OK, "No error");
        for (int code : {2, 3, 4, 5, 32, 100, 101, 103, 106})
            FTexts.emplace_back(code, platform::ErrorText(code));
        for (int code = platform::errNotDialogicVox; code <= platform::errInternal; ++code)
            FTexts.emplace_back(code, platform::ErrorText(code));
    }
    const char* Find(int code) const {
        for (const auto& [known, text] : FTexts)
            if (known == code) return text.c_str();
        return nullptr;
    }

  private:
    std::vector<std::pair<int, std::string>> FTexts;
};

std::string& LastFailure() {
    thread_local std::string text;
    return text;
}

std::string& LastFailureFile() {
    thread_local std::string name;
    return name;
}

// A file that could not be opened.
platform::TResult OpenFailure(int code, const char* name, platform::TFileRole role) {
    platform::TResult result = platform::TResult::Failure(code);
    result.FileName = name;
    result.Role = role;
    return result;
}

// Runs a conversion, keeping the account of its failure for
// quendle_last_failure; returns its code.
template <class Body> int Run(Body body) noexcept {
    const platform::TResult result = platform::Catching(body);
    try {
        LastFailure() = result.Ok() ? std::string() : lamprel::DescribeFailure(result);
        LastFailureFile() = platform::IsFileError(result.Code) ? result.FileName : std::string();
    } catch (...) {
        LastFailure().clear();
        LastFailureFile().clear();
    }
    return result.Code;
}

// What options ask of the reading: each name, or auto for NULL and "auto";
// nullopt for a name that is none of them.
std::optional<lamprel::TReadingRequest> ReadingRequestOf(const quendle_options* options) {
    lamprel::TReadingRequest request;
    // A reading given is taken as given: the analysis that would check it
    // only makes warnings, which go nowhere here.
    request.checkGiven = false;
    const auto pick = [](const char* name, auto& names, auto& into) {
        if (name == nullptr || SameName(name, "auto")) return true;
        into = Named(names, name);
        return into.has_value();
    };
    if (options != nullptr && !(pick(options->kind, kKinds, request.kind) &&
                                pick(options->order, kOrders, request.order) &&
                                pick(options->arith, kArithmetics, request.arithmetic)))
        return std::nullopt;
    return request;
}

quendle_report ReportOf(const lamprel::TReadingChoice& choice, std::uint64_t sampleCount) {
    const bool adpcm = choice.reading.kind == TVoxKind::Adpcm;
    quendle_report report{};
    report.kind = lamprel::KindName(choice.reading.kind);
    report.order = adpcm ? lamprel::OrderName(choice.reading.order) : nullptr;
    report.arith = adpcm ? lamprel::ArithmeticName(choice.reading.arithmetic) : nullptr;
    report.rate_hint = RateHint(choice.analysis.rate);
    report.sample_count = sampleCount;
    return report;
}

} // namespace

struct quendle_decoder {
    TVoxKind kind;
    lamprel::TDecodeStream adpcm;
};

struct quendle_encoder {
    TVoxKind kind;
    TArithmetic arithmetic;
    lamprel::TEncodeStream adpcm;
};

namespace {

// Samples of either type: ADPCM as encode reads a WAVE file in format, the
// other kinds through to16Bits.
template <class Sample, class To16Bits>
size_t Encode(quendle_encoder* encoder, const Sample* samples, size_t sample_count, uint8_t* bytes,
              const lamprel::TWaveFormat& format, To16Bits to16Bits) {
    if (encoder == nullptr || (sample_count > 0 && (samples == nullptr || bytes == nullptr)))
        return Failed(EINVAL);
    return CountOf([&]() -> size_t {
        if (encoder->kind == TVoxKind::Adpcm) {
            std::array<std::uint16_t, 2048> values;
            size_t byteCount = 0;
            for (size_t done = 0; done < sample_count;) {
                const size_t take = std::min(values.size(), sample_count - done);
                lamprel::FramesTo12Bit(format, reinterpret_cast<const std::uint8_t*>(samples + done),
                                       take, values.data());
                byteCount += encoder->adpcm.Encode12({values.data(), take}, bytes + byteCount);
                done += take;
            }
            return byteCount;
        }
        const auto byteOf = encoder->kind == TVoxKind::MuLaw  ? lamprel::LinearToMuLaw
                            : encoder->kind == TVoxKind::ALaw ? lamprel::LinearToALaw
                                                              : PcmByte;
        std::transform(samples, samples + sample_count, bytes,
                       [&](Sample s) { return byteOf(to16Bits(s)); });
        return sample_count;
    });
}

} // namespace

namespace {

// Samples to VOX bytes in a sink: through the resampler where a rate is
// asked that they are not at, as encode puts a WAVE file's samples through
// it (as floats, in blocks of the size encode reads), then the encoder.
int WriteSamples(const quendle_samples* samples, const quendle_options* options,
                 platform::TSink& sink) {
    if (samples == nullptr || (samples->int16 == nullptr) == (samples->float32 == nullptr) ||
        samples->rate <= 0)
        return QUENDLE_ERROR_INVALID_ARGUMENT;
    return Run([&]() -> platform::TResult {
        const char* kind = options && options->kind ? options->kind : "adpcm";
        const char* arith = options && options->arith ? options->arith : "reference";
        const std::int32_t rate = options ? options->rate : 0;
        std::unique_ptr<quendle_encoder, void (*)(quendle_encoder*)> encoder(
            quendle_encoder_new(kind, arith), quendle_encoder_free);
        if (!encoder || rate < 0) return platform::TResult::Failure(platform::errInvalidArgument);
        const bool floats = samples->float32 != nullptr;
        const lamprel::TWaveFormat format = floats
                                                ? MonoFormat(lamprel::TSampleEncoding::Float, 32)
                                                : MonoFormat(lamprel::TSampleEncoding::Signed, 16);
        const auto* frames = floats ? reinterpret_cast<const std::uint8_t*>(samples->float32)
                                    : reinterpret_cast<const std::uint8_t*>(samples->int16);
        lamprel::TRateFilter filter(static_cast<std::uint32_t>(rate), [](std::string_view) {});
        std::string refusal;
        const bool resample = filter.Start(static_cast<std::uint32_t>(samples->rate), refusal) ==
                              TFilterUse::Filter;
        if (!refusal.empty())
            return platform::TResult::Failure(platform::errCannotResample, refusal, {});

        platform::TBegunSink out(sink);
        std::vector<std::uint8_t> codes;
        const auto encode = [&](auto fn, const auto* from, std::size_t count) {
            codes.resize(count + 1);
            const std::size_t n = fn(encoder.get(), from, count, codes.data());
            if (n == QUENDLE_FAILED) throw std::bad_alloc();
            out->BlockWrite(codes.data(), n);
        };
        constexpr std::size_t kBlockSampleCount = 2048;
        std::vector<float> block(kBlockSampleCount), resampled;
        for (std::size_t done = 0; done < samples->count; done += kBlockSampleCount) {
            const std::size_t take = std::min(kBlockSampleCount, samples->count - done);
            if (!resample) {
                if (floats)
                    encode(quendle_encode_float, samples->float32 + done, take);
                else
                    encode(quendle_encode, samples->int16 + done, take);
                continue;
            }
            lamprel::FramesToFloat(format, frames + done * format.blockAlign, take, block.data());
            resampled.clear();
            filter.Process({block.data(), take}, resampled);
            encode(quendle_encode_float, resampled.data(), resampled.size());
        }
        if (resample) {
            resampled.clear();
            filter.Finish(resampled);
            encode(quendle_encode_float, resampled.data(), resampled.size());
        }
        out.Commit();
        return platform::TResult::Success();
    });
}

} // namespace

extern "C" {

const char* quendle_version(void) {
    return QUENDLE_VERSION;
}

const char* quendle_strerror(int code) {
    try {
        static const TTableTexts table;
        if (const char* text = table.Find(code)) return text;
        // "I/O error N", made for this thread.
        thread_local std::string text;
        text = platform::ErrorText(code);
        return text.c_str();
    } catch (...) {
        return "Out of memory";
    }
}

const char* quendle_last_failure(void) {
    return LastFailure().c_str();
}

const char* quendle_last_failure_file(void) {
    return LastFailureFile().c_str();
}

int quendle_choose_reading(const uint8_t* bytes, size_t byte_count, const quendle_options* options,
                           quendle_report* reading) {
    if (reading == nullptr || (byte_count > 0 && bytes == nullptr))
        return QUENDLE_ERROR_INVALID_ARGUMENT;
    return Run([&]() -> platform::TResult {
        const auto request = ReadingRequestOf(options);
        if (!request) return platform::TResult::Failure(platform::errInvalidArgument);
        platform::TMemorySource source({bytes, byte_count});
        auto buffers = std::make_unique<TConversionBuffers>();
        lamprel::TReadingChoice choice;
        if (auto result = lamprel::ChooseReading(source, *request, *buffers, choice); !result.Ok())
            return result;
        *reading = ReportOf(choice, 0);
        return platform::TResult::Success();
    });
}

int quendle_decode_file(const char* vox_path, const char* wave_path, const quendle_options* options,
                        quendle_report* report) {
    if (vox_path == nullptr || wave_path == nullptr) return QUENDLE_ERROR_INVALID_ARGUMENT;
    return Run([&]() -> platform::TResult {
        const auto request = ReadingRequestOf(options);
        const std::int32_t rate = options && options->rate != 0 ? options->rate : 8000;
        const int bits = options && options->bits != 0 ? options->bits : 8;
        if (!request || rate < 0 || (bits != 8 && bits != 16))
            return platform::TResult::Failure(platform::errInvalidArgument);
        platform::TFileSource source{platform::TFileRef(vox_path)};
        if (!source.IsOpen())
            return OpenFailure(source.OpenError(), vox_path, platform::TFileRole::Input);
        auto buffers = std::make_unique<TConversionBuffers>();
        lamprel::TReadingChoice choice;
        if (auto result = lamprel::ChooseReading(source, *request, *buffers, choice); !result.Ok())
            return result;
        platform::TFileSink sink{platform::TFileRef(wave_path)};
        const lamprel::TDecodeRequest decode{choice.reading, rate, bits};
        lamprel::TWrittenAudio written;
        if (auto result = lamprel::DecodeVox(source, sink, decode, *buffers, &written);
            !result.Ok())
            return result;
        if (report != nullptr) *report = ReportOf(choice, written.sampleCount);
        return platform::TResult::Success();
    });
}

int quendle_encode_file(const char* wave_path, const char* vox_path, const quendle_options* options) {
    if (wave_path == nullptr || vox_path == nullptr) return QUENDLE_ERROR_INVALID_ARGUMENT;
    return Run([&]() -> platform::TResult {
        const auto arithmetic =
            options && options->arith ? Named(kArithmetics, options->arith) : TArithmetic::Reference;
        const std::int32_t rate = options ? options->rate : 0;
        if (!arithmetic || rate < 0) return platform::TResult::Failure(platform::errInvalidArgument);
        platform::TFileSource source{platform::TFileRef(wave_path)};
        if (!source.IsOpen())
            return platform::TResult::Failure(platform::errCouldNotOpen,
                                              platform::ErrorText(source.OpenError()));
        // Without a rate the file keeps its own; encode's warning about an
        // unusual one is for people, and goes nowhere here.
        lamprel::TRateFilter filter(static_cast<std::uint32_t>(rate), [](std::string_view) {});
        platform::TFileSink sink{platform::TFileRef(vox_path)};
        auto buffers = std::make_unique<TConversionBuffers>();
        return lamprel::EncodeWave(source, sink, {*arithmetic, &filter}, *buffers);
    });
}

quendle_decoder* quendle_decoder_new(const char* kind, const char* order, const char* arith) {
    const auto k = Named(kKinds, kind);
    const auto o = Named(kOrders, order);
    const auto a = Named(kArithmetics, arith);
    if (!k || !o || !a) {
        errno = EINVAL;
        return nullptr;
    }
    auto* decoder = new (std::nothrow) quendle_decoder{*k, lamprel::TDecodeStream(*a, *o)};
    if (decoder == nullptr) errno = ENOMEM;
    return decoder;
}

size_t quendle_decode(quendle_decoder* decoder, const uint8_t* bytes, size_t byte_count,
                      int16_t* samples) {
    if (decoder == nullptr || (byte_count > 0 && (bytes == nullptr || samples == nullptr)))
        return Failed(EINVAL);
    // No buffer holds two samples a byte of more than half the address space.
    if (decoder->kind == TVoxKind::Adpcm && byte_count > SIZE_MAX / 2 / sizeof(int16_t))
        return Failed(EINVAL);
    return CountOf([&]() -> size_t {
        const std::span<const std::uint8_t> vox(bytes, byte_count);
        if (decoder->kind == TVoxKind::Adpcm) {
            decoder->adpcm.Decode16(vox, samples);
            return 2 * byte_count;
        }
        const TLinearTable& table = LinearTable(decoder->kind);
        std::transform(vox.begin(), vox.end(), samples, [&](std::uint8_t b) { return table[b]; });
        return byte_count;
    });
}

void quendle_decoder_free(quendle_decoder* decoder) {
    delete decoder;
}

quendle_encoder* quendle_encoder_new(const char* kind, const char* arith) {
    const auto k = Named(kKinds, kind);
    const auto a = Named(kArithmetics, arith);
    if (!k || !a) {
        errno = EINVAL;
        return nullptr;
    }
    auto* encoder = new (std::nothrow)
        quendle_encoder{*k, *a, lamprel::TEncodeStream(*a, TNibbleOrder::HighFirst)};
    if (encoder == nullptr) errno = ENOMEM;
    return encoder;
}

size_t quendle_encode(quendle_encoder* encoder, const int16_t* samples, size_t sample_count,
                      uint8_t* bytes) {
    static const lamprel::TWaveFormat format = MonoFormat(lamprel::TSampleEncoding::Signed, 16);
    return Encode(encoder, samples, sample_count, bytes, format,
                  [](std::int16_t sample) { return sample; });
}

size_t quendle_encode_float(quendle_encoder* encoder, const float* samples, size_t sample_count,
                            uint8_t* bytes) {
    static const lamprel::TWaveFormat format = MonoFormat(lamprel::TSampleEncoding::Float, 32);
    return Encode(encoder, samples, sample_count, bytes, format, FloatTo16Bit);
}

size_t quendle_encode_flush(quendle_encoder* encoder, uint8_t* /*bytes*/) {
    if (encoder == nullptr) return Failed(EINVAL);
    encoder->adpcm = lamprel::TEncodeStream(encoder->arithmetic, TNibbleOrder::HighFirst);
    return 0;
}

void quendle_encoder_free(quendle_encoder* encoder) {
    delete encoder;
}

int quendle_analyse(const uint8_t* bytes, size_t byte_count, quendle_analysis* out) {
    if (out == nullptr || (byte_count > 0 && bytes == nullptr))
        return QUENDLE_ERROR_INVALID_ARGUMENT;
    return platform::Catching([&]() -> platform::TResult {
               // Everything left to the analysis, as detect leaves it: a RIFF
               // file is refused as detect refuses it.
               platform::TMemorySource source({bytes, byte_count});
               auto buffers = std::make_unique<TConversionBuffers>();
               lamprel::TReadingChoice choice;
               if (auto result = lamprel::ChooseReading(source, {}, *buffers, choice); !result.Ok())
                   return result;
               const lamprel::TVoxAnalysis& a = choice.analysis;
               const bool adpcm = a.kind == TVoxKind::Adpcm;
               const bool known = a.kind != TVoxKind::Unknown;
               constexpr double none = std::numeric_limits<double>::quiet_NaN();
               quendle_analysis result{};
               result.kind = lamprel::KindName(a.kind);
               result.order = adpcm ? lamprel::OrderName(a.order) : nullptr;
               result.arith = adpcm ? lamprel::ArithmeticFindingName(a.arithmetic) : nullptr;
               result.rate = RateHint(a.rate);
               result.kind_margin = a.kindMargin;
               result.order_margin = adpcm ? a.orderMargin : none;
               result.arith_margin = adpcm ? a.arithmeticLean : none;
               result.band_margin = known ? a.bandToFloor : none;
               result.skipped_bytes = a.skippedBytes;
               *out = result;
               return platform::TResult::Success();
           })
        .Code;
}

int quendle_write_file(const char* vox_path, const quendle_samples* samples,
                       const quendle_options* options) {
    if (vox_path == nullptr) return QUENDLE_ERROR_INVALID_ARGUMENT;
    platform::TFileSink sink{platform::TFileRef(vox_path)};
    return WriteSamples(samples, options, sink);
}

int quendle_write_memory(const quendle_samples* samples, const quendle_options* options,
                         uint8_t** bytes, size_t* byte_count) {
    if (bytes == nullptr || byte_count == nullptr) return QUENDLE_ERROR_INVALID_ARGUMENT;
    platform::TMemorySink sink;
    const int code = WriteSamples(samples, options, sink);
    if (code != QUENDLE_OK) return code;
    const std::span<const std::uint8_t> written = sink.Bytes();
    // One byte at least, so that an empty result is no null pointer.
    auto* copy = static_cast<uint8_t*>(std::malloc(std::max<std::size_t>(written.size(), 1)));
    if (copy == nullptr) return QUENDLE_ERROR_OUT_OF_MEMORY;
    std::copy(written.begin(), written.end(), copy);
    *bytes = copy;
    *byte_count = written.size();
    return QUENDLE_OK;
}

void quendle_free(void* bytes) {
    std::free(bytes);
}

} // extern "C"
