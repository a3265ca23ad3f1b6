#pragma once

// The conversions: VOX bytes to a WAVE file and back, and any audio file to a
// telephone format, each from a source to a
// sink (see platform/core/Source.h and Sink.h), working in the caller's
// buffers. Each returns what happened (see platform/core/Errors.h) and
// raises nothing; nothing of the output is left when it failed.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "components/lamprel/adpcmvariant.h"
#include "components/lamprel/bandfilter.h"
#include "components/lamprel/buffers.h"
#include "components/lamprel/filter.h"
#include "components/lamprel/voxreading.h"
#include "platform/core/Errors.h"
#include "platform/core/Sink.h"
#include "platform/core/Source.h"

namespace lamprel {

// What a conversion wrote, for a caller that keeps a record of its files.
struct TWrittenAudio {
    // The rate of the samples: a WAVE file's header rate; for VOX, which
    // records none, the rate its samples were encoded at.
    std::uint32_t rate = 0;
    std::uint64_t sampleCount = 0; // one channel
    // A WAVE input cut short (its data chunk declares more than follows, by
    // a size neither 0 nor the 0xFFFFFFFF of a stream never finished): the
    // bytes of samples that never came.
    std::uint64_t missingBytes = 0;
};

// What is said of an input cut short by missingBytes: "12000 bytes of its
// samples are missing", the detail of errAudioCutShort and the core of the
// warning.
std::string CutShortDetail(std::uint64_t missingBytes);
// The warning encode gives of a WAVE file cut short that it encoded as far
// as it goes: "the file is cut short: 12000 bytes of its samples are
// missing; what is there is encoded".
std::string CutShortWarning(std::uint64_t missingBytes);

struct TDecodeRequest {
    TVoxReading reading;
    std::int32_t rate = 8000; // written into the header, tested for nothing
    // 8: unsigned samples, in the header record of the buffers (see
    // waveheader.h); 16: signed ones keeping the decoder's full 12-bit
    // precision, (Predictor - 2048) * 16 per ADPCM sample, (s - 128) * 256 per
    // raw PCM sample. G.711 is always written as 16-bit samples: through 8 it
    // would lose most of its quiet levels.
    int bits = 8;
};

// VOX bytes, from where the source stands, to a WAVE file of one channel. A
// sink that cannot go back (a pipe) gets the header first with the sizes the
// source's size gives: a stream is then read to its end first. Fails with
// errVoxTooLarge where the samples would not fit a WAVE file's 32-bit sizes,
// found before the output is begun where the source has a size. The source
// is closed once it is read, before the output is put in place: a close that
// fails fails the conversion. written, where given, is filled on success.
platform::TResult DecodeVox(platform::TSource& source, platform::TSink& sink,
                            const TDecodeRequest& request, TConversionBuffers& buffers,
                            TWrittenAudio* written = nullptr);

struct TEncodeRequest {
    TArithmetic arithmetic = TArithmetic::Reference;
    // A stage between the samples and the encoder, such as a resampler.
    TEncodeFilter* filter = nullptr;
    // A WAVE file with no sample to encode is refused (errNoData) instead of
    // making an empty VOX file.
    bool refuseEmpty = false;
    // A WAVE file cut short is refused (errAudioCutShort) instead of
    // encoded as far as it goes (written->missingBytes then saying how far
    // that is).
    bool refuseCutShort = false;
};

// A WAVE file to Dialogic ADPCM. 8-bit unsigned mono samples are encoded as
// they stand; integer PCM of up to 32 bits, float, and G.711 mu-law and
// A-law, with any number of channels, are mixed to mono at the codec's full
// 12-bit precision. Only the "data" chunk's bytes are samples. An input that
// is refused (not a WAVE file, a format not read, a filter's refusal) is
// found before the output is begun. written, where given, is filled on
// success.
platform::TResult EncodeWave(platform::TSource& source, platform::TSink& sink,
                             const TEncodeRequest& request, TConversionBuffers& buffers,
                             TWrittenAudio* written = nullptr);

enum class TOutputFormat : std::uint8_t {
    Vox,      // Dialogic ADPCM
    VoxPcm,   // 8-bit unsigned, headerless
    VoxMuLaw, // G.711 mu-law, headerless
    VoxALaw,  // G.711 A-law, headerless
    Wav,      // 16-bit signed
    Wav8,     // 8-bit unsigned
    WavMuLaw, // format tag 7, with a fact chunk
    WavALaw,  // format tag 6, with a fact chunk
};

struct TOutputFormatInfo {
    TOutputFormat format;
    const char* name;      // as the command line takes it
    const char* extension; // ".vox" or ".wav"
};

// Every format, in the order the command line lists them.
std::span<const TOutputFormatInfo> OutputFormats();
const TOutputFormatInfo& InfoOf(TOutputFormat format);
bool IsVoxFormat(TOutputFormat format);

inline constexpr std::uint32_t kDefaultRate = 8000;
// The rates taken for an output and for a VOX input.
inline constexpr std::uint32_t kLowestRate = 1000;
inline constexpr std::uint32_t kHighestRate = 384000;
// The levels --level takes, in dBov.
inline constexpr double kLowestLevelDb = -60;
inline constexpr double kHighestLevelDb = 0;
// The peak a gain may raise a signal to, in dBFS.
inline constexpr double kPeakLimitDb = -1;
// The most silence kept at each end by a trim.
inline constexpr std::uint32_t kLongestPadMs = 10000;

struct TConvertRequest {
    TOutputFormat format = TOutputFormat::Vox;
    TArithmetic arithmetic = TArithmetic::Reference; // for Vox
    // The output's rate; 0: a VOX input's own (voxRate), else kDefaultRate.
    std::uint32_t rate = 0;
    std::uint32_t voxRate = kDefaultRate; // what a VOX input was recorded at
    std::optional<double> levelDb;        // the active speech level to set
    bool trim = false;
    std::uint32_t padMs = 200; // silence kept at each end when trimming
    bool telephone = false;    // the 300-3400 Hz band
    // A VOX input the analysis cannot read, or an empty one, is refused
    // instead of converted with a warning.
    bool strict = false;
    // Whether a VOX input's analysis gives its rate hint too.
    bool rateHint = true;
};

// The bounds of convert's numbers, each by the option that gives it on the
// command line ("--rate", "--in-rate", "--level", "--pad").
struct TOptionBounds {
    const char* option;
    double lowest, highest;
};
std::span<const TOptionBounds> ConvertOptionBounds();

// Why value is none that the option takes, as quendle-cli and the bindings
// say it ("999 is not in 1000 to 384000"; a level that is not a number is
// none); nullopt when it is taken, or the option is none of the above.
std::optional<std::string> OutOfBounds(std::string_view option, double value);

// Why ConvertAudio refuses a request, naming the option ("--rate: 999 is not
// in 1000 to 384000"); nullopt for one it takes: the rates, the level and the
// padding within the bounds above.
std::optional<std::string> RequestRefusal(const TConvertRequest& request);
// Whether ConvertAudio takes a request; it refuses any other with
// errInvalidArgument.
bool IsValidRequest(const TConvertRequest& request);

// Where an input was taken from.
enum class TInputKind : std::uint8_t { Vox, Wave, Sndfile };

// What a conversion found and did besides its result.
struct TConvertReport {
    TInputKind inputKind = TInputKind::Vox;
    // A VOX input: how it was read, with the notes that say so.
    TReadingChoice reading;
    std::vector<std::string> warnings;
    // A WAVE file went to Dialogic ADPCM at its own rate as EncodeWave
    // takes it, unmeasured.
    bool unchanged = false;
    // The active speech levels (dBov) measured before and after the gain;
    // none for a signal silent throughout, nor an unchanged one.
    std::optional<double> levelBefore, levelAfter;
    // The band filtered to, with telephone (see TelephoneBand).
    std::optional<TBand> band;
    // What was written, on success.
    TWrittenAudio written;
};

// Whether a file is taken as audio (not VOX) by its first bytes (up to 12)
// and its name: a RIFF, RF64, BW64, Wave64, AIFF, FLAC, Ogg or CAF header,
// an ID3 tag, or a name ending in .mp3. Everything else is VOX: ADPCM bytes
// can look like an MPEG frame header.
bool IsAudioFile(std::span<const std::uint8_t> firstBytes, std::string_view name);
// The container in words ("a FLAC file"); empty for VOX.
std::string_view AudioContainerOf(std::span<const std::uint8_t> firstBytes, std::string_view name);
// For what reads VOX files only (detect): an audio file in a container other
// than RIFF, which the reading rules refuse on their own, or an MP3 stream
// with no tag under any name (three MPEG frames in a row), is refused with
// errNotDialogicVox, the detail naming the container and saying that
// convert reads it. name as for IsAudioFile; the bytes all stay to be read.
platform::TResult RefuseAudioFile(platform::TSource& source, std::string_view name);

// Any audio file to a telephone format: VOX (Dialogic ADPCM, 8-bit PCM,
// G.711) or WAVE (16-bit, 8-bit, G.711), at a set rate, and on request at a
// set speech level, with silence trimmed and the band cut to the
// telephone's. name: the file's name, for the .mp3 rule (empty for a stream).
//
// The steps, whatever was asked in what order: decode, mix to mono, change
// the rate, filter the band, measure the level, trim, apply the gain,
// encode. The first pass runs up to the measurement and keeps the signal at
// the output rate in a spool (memory up to a bound, then an unnamed
// temporary file); the second trims, applies the gain and encodes, so that
// the sizes are known before the first byte is written and a WAVE header can
// go first even into a pipe. Nothing of the decoded file is held whole.
//
// Where nothing is to be changed the bytes are those of the other
// conversions: a WAVE file to Dialogic ADPCM at its own rate is EncodeWave's,
// and a VOX file to 16-bit WAVE, or (ADPCM and PCM) to 8-bit WAVE, at its own
// rate is DecodeVox's. Fails with errAudioUnreadable for a file that
// libsndfile cannot read, errAudioCutShort for one that ends before its
// header says (a WAVE file whose data chunk declares more than follows
// among them), errCannotResample for a rate that cannot be reached,
// errWaveTooLarge for an output too large for a WAVE file, and as the other
// conversions do.
platform::TResult ConvertAudio(platform::TSource& source, std::string_view name,
                               platform::TSink& sink, const TConvertRequest& request,
                               TConversionBuffers& buffers, TConvertReport& report);

} // namespace lamprel
