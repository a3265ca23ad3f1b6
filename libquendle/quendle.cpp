// The C interface over the codec and the analyser. Nothing thrown inside
// crosses it: every entry point turns an exception into an error code (or
// errno, for the ones that return a pointer or a count).

#include "quendle/quendle.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <span>
#include <string>

#include "components/lamprel/analyse.h"
#include "components/lamprel/lamprel.h"
#include "components/lamprel/stream.h"
#include "components/lamprel/g711.h"
#include "components/lamprel/waveformat.h"
#include "platform/core/FileIO.h"

using lamprel::TArithmetic;
using lamprel::TNibbleOrder;
using lamprel::TVoxKind;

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

struct TCodeText {
    int code;
    const char* text;
};

// The codes of this interface's own; the file layer's come from its table.
constexpr TCodeText kCodeTexts[] = {
    {QUENDLE_OK, "No error"},
    {QUENDLE_ERROR_NOT_VOX, kNotDialogicVox},
    {QUENDLE_ERROR_OUT_OF_MEMORY, "Out of memory"},
    {QUENDLE_ERROR_INVALID_ARGUMENT, "Invalid argument"},
};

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

extern "C" {

const char* quendle_version(void) {
    return QUENDLE_VERSION;
}

const char* quendle_strerror(int code) {
    for (const auto& entry : kCodeTexts)
        if (entry.code == code) return entry.text;
    // The file layer's texts, "I/O error N" among them, made once per thread
    // and kept until the next call on it.
    try {
        thread_local std::string text;
        text = platform::IoErrorText(code);
        return text.c_str();
    } catch (...) {
        return "Out of memory";
    }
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
    try {
        const std::span<const std::uint8_t> input(bytes, byte_count);
        // A RIFF file is refused, as detect and decode refuse it.
        playmodes firstBlock = VT_ADPCM;
        TConversionBuffers buffers;
        if (!lamprel::DetectKindIn(input.first(std::min<size_t>(byte_count, 1024)), firstBlock,
                                   buffers))
            return QUENDLE_ERROR_NOT_VOX;
        const lamprel::TVoxAnalysis a = lamprel::AnalyseVox(input);
        const bool adpcm = a.kind == TVoxKind::Adpcm;
        const bool known = a.kind != TVoxKind::Unknown;
        constexpr double none = std::numeric_limits<double>::quiet_NaN();
        quendle_analysis result{};
        result.kind = lamprel::KindName(a.kind);
        result.order = adpcm ? lamprel::OrderName(a.order) : nullptr;
        result.arith = adpcm ? lamprel::ArithmeticFindingName(a.arithmetic) : nullptr;
        result.rate = a.rate == lamprel::TRateHint::Rate8000             ? 8000
                      : a.rate == lamprel::TRateHint::Rate6000OrWideband ? 6000
                                                                          : 0;
        result.kind_margin = a.kindMargin;
        result.order_margin = adpcm ? a.orderMargin : none;
        result.arith_margin = adpcm ? a.arithmeticLean : none;
        result.band_margin = known ? a.bandToFloor : none;
        result.skipped_bytes = a.skippedBytes;
        *out = result;
        return QUENDLE_OK;
    } catch (const std::bad_alloc&) {
        return QUENDLE_ERROR_OUT_OF_MEMORY;
    } catch (...) {
        return QUENDLE_ERROR_INVALID_ARGUMENT;
    }
}

} // extern "C"
