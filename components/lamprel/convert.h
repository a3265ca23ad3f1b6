#pragma once

// Any audio file to a telephone format: VOX (Dialogic ADPCM, 8-bit PCM,
// G.711) or WAVE (16-bit, 8-bit, G.711), at a set rate, and on request at a
// set speech level, with silence trimmed and the band cut to the
// telephone's.
//
// The steps, whatever was asked in what order: decode, mix to mono, change
// the rate, filter the band, measure the level, trim, apply the gain,
// encode. The first pass runs up to the measurement and keeps the signal at
// the output rate in a spool (memory up to a bound, then an unnamed
// temporary file); the second trims, applies the gain and encodes, so that
// the sizes are known before the first byte is written and a WAVE header
// can go first even into a pipe. Nothing of the decoded file is held whole.
//
// Where nothing is to be changed the samples keep the exact integer paths:
// a WAVE file to Dialogic ADPCM gives the bytes of EncodeFile, a VOX file to
// WAVE those of decoding it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "components/lamprel/adpcmvariant.h"
#include "components/lamprel/analyse.h"
#include "components/lamprel/lamprel.h"
#include "components/lamprel/voxreading.h"
#include "platform/core/FileRef.h"

namespace platform {
class TCommitPolicy;
}

namespace lamprel {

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

struct TConvertOptions {
    TOutputFormat format = TOutputFormat::Vox;
    TArithmetic arithmetic = TArithmetic::Reference; // for Vox
    // The output's rate; 0: a VOX input's own (voxRate), else kDefaultRate.
    std::uint32_t rate = 0;
    std::uint32_t voxRate = kDefaultRate; // what a VOX input was recorded at
    std::optional<double> levelDb;        // the active speech level to set
    bool trim = false;
    std::uint32_t padMs = 200; // silence kept at each end when trimming
    bool telephone = false;    // the 300-3400 Hz band
};

// Where an input was taken from.
enum class TInputKind : std::uint8_t { Vox, Wave, Sndfile };

struct TConvertReport {
    // Empty when the file was converted; else why not (nothing was left of
    // the output).
    std::string failure;
    std::vector<std::string> warnings;
    TInputKind inputKind = TInputKind::Vox;
    // A VOX input: how it was read, and what the analysis found.
    TVoxReading reading;
    TVoxAnalysis analysis;
    // The active speech levels (dBov) measured before and after the gain,
    // where they were measured; none for a signal silent throughout.
    std::optional<double> levelBefore, levelAfter;
};

// Whether a file is taken as audio (not VOX) by its first bytes (up to 12)
// and its name: a RIFF, RF64, BW64, Wave64, AIFF, FLAC, Ogg or CAF header,
// an ID3 tag, or a name ending in .mp3. Everything else is VOX: ADPCM bytes
// can look like an MPEG frame header.
bool IsAudioFile(std::span<const std::uint8_t> firstBytes, std::string_view name);

// Converts one file. Failed file operations raise platform::EInOutError, a
// stop request platform::EStopped, as the other conversions do; every other
// failure is the report's. commits: how the output is put in place (see
// platform::TOutputFile). The conversion works in buffers.
TConvertReport ConvertFile(const platform::TFileRef& in, const platform::TFileRef& out,
                           const TConvertOptions& options, platform::TCommitPolicy* commits,
                           TConversionBuffers& buffers);

} // namespace lamprel
