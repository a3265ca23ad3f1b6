/*
 * Finds the sample data of a WAVE file, checks its format record, and mixes its frames down to one
 * channel of 12-bit or float samples. FindWaveData walks the RIFF chunks and passes the record to
 * ReadWaveFormat. The frame converters check nothing themselves: they rely on the channel count,
 * sample width and block align that ReadWaveFormat let through. Integer encodings are told apart
 * once per call, and the loops are compiled for each of them.
 */
#include "components/lamprel/waveformat.h"

#include "components/lamprel/g711.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/core/FileIO.h"

namespace lamprel {
namespace {

using platform::TChunkInfo;
using platform::TRiffReader;
using platform::TRiffStatus;

constexpr std::uint16_t kTagExtensible = 0xFFFE;
// The plain record ends with the bits per sample at bytes 14 and 15; the extensible one must reach
// byte 39, where the sub-format GUID that starts at byte 24 ends.
constexpr std::size_t kPlainRecordBytes = 16;
constexpr std::size_t kExtensibleRecordBytes = 40;
constexpr std::size_t kSubFormatOffset = 24;

// The sub-format GUIDs of the extensible format are a format tag followed by
// these bytes (the GUID xxxxxxxx-0000-0010-8000-00aa00389b71, little-endian
// fields).
constexpr std::array<std::uint8_t, 14> kSubFormatTail{0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                      0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

struct TEncodingRule {
    std::uint16_t tag;
    TSampleEncoding encoding; // Unsigned stands for integer PCM of any width
    const char* name;
    std::uint16_t minBits, maxBits;
    bool anyWidth; // false: only minBits and maxBits themselves
};

// ReadWaveFormat refuses a tag that is not listed here. A new width needs a reader to match:
// ReadFloat knows 4 and 8 bytes, and ReadInteger at most 4.
constexpr std::array<TEncodingRule, 4> kEncodings{{
    {1, TSampleEncoding::Unsigned, "PCM", 1, 32, true},
    {3, TSampleEncoding::Float, "Float", 32, 64, false},
    {6, TSampleEncoding::ALaw, "A-law", 8, 8, false},
    {7, TSampleEncoding::MuLaw, "Mu-law", 8, 8, false},
}};

// Put together byte by byte, so neither the host's byte order nor the alignment of p matters.
std::uint16_t Le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::uint32_t Le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

// A format that is not read, with its own text.
platform::TResult Unsupported(const char* format, auto... values) {
    // A longer text is cut to 159 characters and the terminating zero. The values go through C
    // varargs, so their types must match the format, which is why callers write unsigned{...}.
    char text[160];
    std::snprintf(text, sizeof text, format, values...);
    return platform::TResult::Failure(platform::errWaveFormatUnsupported, text, {});
}

platform::TResult Refused(int code) {
    return platform::TResult::Failure(code);
}

// One channel's sample as a signed integer.
template <TSampleEncoding E> std::int64_t ReadInteger(const std::uint8_t* p, int bytes) {
    // 8-bit PCM has its zero at 128, so byte 0 gives -128 and 255 gives 127. The three one-byte
    // encodings ignore the byte count.
    if constexpr (E == TSampleEncoding::Unsigned)
        return std::int64_t{p[0]} - 128;
    else if constexpr (E == TSampleEncoding::MuLaw)
        return MuLawToLinear(p[0]);
    else if constexpr (E == TSampleEncoding::ALaw)
        return ALawToLinear(p[0]);
    else {
        std::uint32_t raw = 0;
        for (int i = 0; i < bytes; ++i)
            raw |= std::uint32_t{p[i]} << (8 * i);
        // The sample is moved to the top of 32 bits so that its sign lands in bit 31, and the
        // signed shift back copies the sign down. The 24-bit sample FF FF FF has 8 unused bits,
        // becomes 0xFFFFFF00 and then -1. A count of 0 bytes would shift by 32, which is
        // undefined; signed PCM comes with 2 to 4.
        const int unused = 32 - 8 * bytes;
        return static_cast<std::int32_t>(raw << unused) >> unused;
    }
}

double ReadFloat(const std::uint8_t* p, int bytes) {
    // Any width but 4 is read as 8 bytes, so the caller must have ruled out the others.
    if (bytes == 4) return std::bit_cast<float>(Le32(p));
    const std::uint64_t raw = std::uint64_t{Le32(p)} | std::uint64_t{Le32(p + 4)} << 32;
    return std::bit_cast<double>(raw);
}

// The bits an integer sample counts in: its whole container, since the
// valid bits are left-justified; G.711 decodes to 16 bits.
int IntegerBits(const TWaveFormat& format) {
    switch (format.encoding) {
    case TSampleEncoding::MuLaw:
    case TSampleEncoding::ALaw:
        return 16;
    default:
        // 12-bit PCM in 2 bytes thus counts as 16 bits, with full scale at 32768 and not 2048.
        return 8 * format.sampleBytes;
    }
}

std::int64_t FloorDivide(std::int64_t value, std::int64_t divisor) {
    // Division cuts toward zero, so a negative value with a remainder is lowered by one: -7 by 3
    // gives -2, then -3. The divisor must be positive.
    const std::int64_t q = value / divisor;
    return (value % divisor != 0 && value < 0) ? q - 1 : q;
}

template <TSampleEncoding E>
void IntegerFramesTo12Bit(const TWaveFormat& format, const std::uint8_t* frames,
                          std::size_t frameCount, std::uint16_t* samples) {
    const int bits = IntegerBits(format);
    const int bytes = format.sampleBytes;
    const int channels = format.channels;
    // floor(mean * 2^(12 - bits)) as floor(sum * up / divisor), by a shift
    // when the divisor is a power of two.
    const int up = bits < 12 ? 12 - bits : 0;
    // 16-bit stereo has the divisor 2 << 4 = 32, a shift by 5: samples of 1000 and 2000 sum to
    // 3000, which gives 93 and is stored as 2141. Three channels give 48, no power of two, and
    // take FloorDivide.
    const std::int64_t divisor = std::int64_t{channels} << (bits > 12 ? bits - 12 : 0);
    const bool shifts = std::has_single_bit(static_cast<std::uint64_t>(divisor));
    const int shift = std::countr_zero(static_cast<std::uint64_t>(divisor));
    for (std::size_t f = 0; f < frameCount; ++f) {
        const std::uint8_t* p = frames + f * format.blockAlign;
        // 64 bits hold the sum of 65535 channels of 32-bit samples, which 32 bits could not.
        std::int64_t sum = 0;
        for (int c = 0; c < channels; ++c, p += bytes)
            sum += ReadInteger<E>(p, bytes);
        // Only samples narrower than 12 bits are scaled up: an 8-bit mono byte of 0 is -128, times
        // 16 is -2048, and is stored as 0.
        sum *= std::int64_t{1} << up;
        // A right shift of a negative sum rounds down just as FloorDivide does, so the result does
        // not depend on which path the channel count selects.
        const std::int64_t value = shifts ? sum >> shift : FloorDivide(sum, divisor);
        samples[f] = static_cast<std::uint16_t>(std::clamp<std::int64_t>(value + 2048, 0, 4095));
    }
}

template <TSampleEncoding E>
void IntegerFramesToFloat(const TWaveFormat& format, const std::uint8_t* frames,
                          std::size_t frameCount, float* samples) {
    const int bytes = format.sampleBytes;
    const int channels = format.channels;
    // One factor covers both full scale and the mean of the channels: for 16-bit stereo it is 1 /
    // 65536, so two samples of 16384 give 0.5. Integer samples cannot pass full scale, so no clamp
    // follows.
    const double scale = 1.0 / (std::ldexp(1.0, IntegerBits(format) - 1) * channels);
    for (std::size_t f = 0; f < frameCount; ++f) {
        const std::uint8_t* p = frames + f * format.blockAlign;
        std::int64_t sum = 0;
        for (int c = 0; c < channels; ++c, p += bytes)
            sum += ReadInteger<E>(p, bytes);
        samples[f] = static_cast<float>(static_cast<double>(sum) * scale);
    }
}

// The mean of a frame's channels; a channel that is not a number counts as
// silence. Values past full scale are left for the caller to limit.
double FloatFrameMean(const TWaveFormat& format, const std::uint8_t* p) {
    double sum = 0;
    for (int c = 0; c < format.channels; ++c, p += format.sampleBytes) {
        const double x = ReadFloat(p, format.sampleBytes);
        // A channel left out still counts in the divisor: 0.5 beside a NaN gives 0.25 in stereo.
        // Infinities are added, and two of opposite sign make the mean itself NaN, which callers
        // have to handle.
        if (!std::isnan(x)) sum += x;
    }
    return sum / format.channels;
}

// Hands the encoding to fn as a type, so that fn can use it as a template argument. For Float fn
// is not called and nothing would be written, so callers deal with Float first.
template <class Fn> void ForIntegerEncoding(TSampleEncoding encoding, Fn fn) {
    switch (encoding) {
    case TSampleEncoding::Unsigned:
        return fn(std::integral_constant<TSampleEncoding, TSampleEncoding::Unsigned>{});
    case TSampleEncoding::Signed:
        return fn(std::integral_constant<TSampleEncoding, TSampleEncoding::Signed>{});
    case TSampleEncoding::MuLaw:
        return fn(std::integral_constant<TSampleEncoding, TSampleEncoding::MuLaw>{});
    case TSampleEncoding::ALaw:
        return fn(std::integral_constant<TSampleEncoding, TSampleEncoding::ALaw>{});
    case TSampleEncoding::Float:
        break;
    }
}

[[noreturn]] void RaiseReadError(const TRiffReader& reader) {
    platform::RaiseInOutError(reader.LastError());
}

// A search that met a read error raises it; otherwise whether it found.
bool Found(TRiffStatus status, const TRiffReader& reader) {
    // A read error must not pass for a missing chunk, or a failing disk would be reported as a
    // file that is no WAVE.
    if (status == TRiffStatus::ReadError) RaiseReadError(reader);
    return status == TRiffStatus::Found;
}

// Reads a "fmt " chunk whole: the record from its start, the rest only
// counted, so a chunk of any stated size costs no more memory than the record.
bool ReadFormatChunk(TRiffReader& reader, const TChunkInfo& chunk,
                     std::array<std::uint8_t, kFormatRecordBytes>& record) {
    std::size_t want = std::min<std::size_t>(chunk.size, record.size());
    platform::TReadResult got = reader.Read(record.data(), want);
    if (got.error != 0) RaiseReadError(reader);
    // Fewer bytes than asked for, without an error, means that the chunk is cut short.
    if (got.byteCount != want) return false;
    std::uint64_t rest = chunk.size - want;
    std::array<std::uint8_t, 4096> counted;
    // Reading on to the stated end shows whether the chunk is there in full; a size that runs past
    // the end of the file makes a read fall short.
    while (rest > 0) {
        want = static_cast<std::size_t>(std::min<std::uint64_t>(rest, counted.size()));
        got = reader.Read(counted.data(), want);
        if (got.error != 0) RaiseReadError(reader);
        if (got.byteCount != want) return false;
        rest -= want;
    }
    return true;
}

} // namespace

platform::TResult FindWaveData(TRiffReader& reader, TWaveFormat& format, TChunkInfo& data) {
    // The reads raise their errors, which come back as the result.
    return platform::Catching([&] {
        TChunkInfo form, chunk;
        if (!Found(reader.DescendToForm(form, platform::MakeFourCC("WAVE")), reader))
            return Refused(platform::errNotWave);
        if (!Found(reader.DescendToChunk(chunk, platform::MakeFourCC("fmt "), form), reader))
            return Refused(platform::errNoFormatChunk);
        // Zeroed, since a chunk shorter than the record fills only its beginning.
        std::array<std::uint8_t, kFormatRecordBytes> record{};
        if (!ReadFormatChunk(reader, chunk, record))
            return Refused(platform::errFormatChunkUnreadable);
        const std::size_t recordBytes = std::min<std::size_t>(chunk.size, record.size());
        if (platform::TResult refusal =
                ReadWaveFormat({record.data(), recordBytes}, chunk.size, format);
            !refusal.Ok())
            return refusal;
        reader.Ascend(chunk);

        // The search goes on after the "fmt " chunk: a "data" chunk before it
        // is not found.
        if (!Found(reader.DescendToChunk(data, platform::MakeFourCC("data"), form), reader))
            return Refused(platform::errNoDataChunk);
        if (data.size == 0) return Refused(platform::errNoData);
        return platform::TResult::Success();
    });
}

platform::TResult ReadWaveFormat(std::span<const std::uint8_t> record, std::uint32_t chunkBytes,
                                 TWaveFormat& format) {
    if (chunkBytes < kPlainRecordBytes || record.size() < kPlainRecordBytes)
        return Refused(platform::errFormatChunkUnreadable);
    const std::uint8_t* p = record.data();
    TWaveFormat f;
    f.formatTag = Le16(p);
    f.channels = Le16(p + 2);
    f.samplesPerSec = Le32(p + 4);
    // The average byte rate at bytes 8 to 11 is skipped, so a wrong one does not get a file
    // refused.
    f.blockAlign = Le16(p + 12);
    f.bitsPerSample = Le16(p + 14);

    std::uint32_t tag = f.formatTag;
    if (f.formatTag == kTagExtensible) {
        if (chunkBytes < kExtensibleRecordBytes || record.size() < kExtensibleRecordBytes)
            return Refused(platform::errFormatChunkUnreadable);
        // The GUID's first two bytes are the tag and the other 14 must equal the tail. An
        // extensible file with 1 there is then held to the same rules as plain PCM.
        const std::uint8_t* guid = p + kSubFormatOffset;
        if (!std::equal(kSubFormatTail.begin(), kSubFormatTail.end(), guid + 2))
            return Unsupported("WAVE format %u with an unknown sub-format is not supported",
                               unsigned{f.formatTag});
        tag = Le16(guid);
    }

    const auto rule = std::find_if(kEncodings.begin(), kEncodings.end(),
                                   [tag](const TEncodingRule& r) { return r.tag == tag; });
    if (rule == kEncodings.end()) {
        if (f.formatTag == kTagExtensible)
            return Unsupported("WAVE format %u with sub-format %u is not supported",
                               unsigned{f.formatTag}, unsigned{tag});
        return Unsupported("WAVE format %u is not supported", unsigned{tag});
    }
    const unsigned bits = f.bitsPerSample;
    const bool bitsFit = rule->anyWidth ? bits >= rule->minBits && bits <= rule->maxBits
                                        : bits == rule->minBits || bits == rule->maxBits;
    if (!bitsFit)
        return Unsupported("%s WAVE with %u bits per sample is not supported", rule->name, bits);
    if (f.channels == 0) return Unsupported("%s", "WAVE format has no channels");

    f.encoding = rule->encoding;
    // The table has one entry for PCM, but WAVE stores up to 8 bits unsigned and more as signed: 8
    // bits stay Unsigned, 12 become Signed.
    if (f.encoding == TSampleEncoding::Unsigned && bits > 8) f.encoding = TSampleEncoding::Signed;
    // Rounded up to whole bytes: 12 bits take 2 and 20 take 3.
    f.sampleBytes = static_cast<std::uint16_t>((bits + 7) / 8);
    // The converters step by blockAlign between frames and by sampleBytes within one, so a
    // mismatch would make them read the wrong bytes. The product is taken in 32 bits, since many
    // channels of 8 bytes would wrap in 16.
    if (std::uint32_t{f.blockAlign} != std::uint32_t{f.channels} * f.sampleBytes)
        return Unsupported("WAVE block align %u does not match %u channels of %u bits",
                           unsigned{f.blockAlign}, unsigned{f.channels}, bits);
    format = f;
    return platform::TResult::Success();
}

bool IsPlain8BitMono(const TWaveFormat& format) {
    // PCM of fewer than 8 bits passes too, since it also fills one byte per sample.
    return format.encoding == TSampleEncoding::Unsigned && format.sampleBytes == 1 &&
           format.channels == 1;
}

void FramesTo12Bit(const TWaveFormat& format, const std::uint8_t* frames, std::size_t frameCount,
                   std::uint16_t* samples) {
    if (format.encoding == TSampleEncoding::Float) {
        for (std::size_t f = 0; f < frameCount; ++f)
            samples[f] = FloatTo12Bit(FloatFrameMean(format, frames + f * format.blockAlign));
        return;
    }
    ForIntegerEncoding(format.encoding, [&](auto encoding) {
        IntegerFramesTo12Bit<decltype(encoding)::value>(format, frames, frameCount, samples);
    });
}

void FramesToFloat(const TWaveFormat& format, const std::uint8_t* frames, std::size_t frameCount,
                   float* samples) {
    if (format.encoding == TSampleEncoding::Float) {
        for (std::size_t f = 0; f < frameCount; ++f) {
            const double mean = FloatFrameMean(format, frames + f * format.blockAlign);
            // NaN is caught first because the clamp would let it through; a single infinity is
            // limited to -1 or 1.
            samples[f] = std::isnan(mean) ? 0.0f : static_cast<float>(std::clamp(mean, -1.0, 1.0));
        }
        return;
    }
    ForIntegerEncoding(format.encoding, [&](auto encoding) {
        IntegerFramesToFloat<decltype(encoding)::value>(format, frames, frameCount, samples);
    });
}

std::uint16_t FloatTo12Bit(double x) {
    if (std::isnan(x)) return 2048;
    // Limiting before lround keeps infinities and huge values within the range of long. The second
    // clamp is still needed: 1.0 gives 4096 and is stored as 4095, while 0.5 gives 3072 and -1.0
    // gives 0. This rounds to the nearest step, whereas integer input rounds down.
    const double scaled = std::clamp(x * 2048.0, -4096.0, 4096.0);
    return static_cast<std::uint16_t>(std::clamp<long>(std::lround(scaled) + 2048, 0, 4095));
}

} // namespace lamprel
