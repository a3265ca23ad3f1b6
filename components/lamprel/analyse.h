#pragma once

// What a VOX file holds, told from its bytes alone. A VOX file has no header,
// and the files met in practice differ in four ways that matter for decoding:
//
// - kind: Dialogic ADPCM, raw 8-bit unsigned PCM, or headerless G.711 mu-law
//   or A-law. Each reading of the bytes as linear samples is scored by how
//   well an eighth-order linear predictor follows it; speech read the right
//   way is far more predictable than any wrong reading.
// - nibble order: Dialogic writes the earlier sample in the high nibble; some
//   other sources write it in the low one. Read the wrong way round, the
//   codes make loud pulsing noise that runs into the rails.
// - arithmetic: Dialogic equipment adds a code's terms each rounded down
//   ("reference"); the common audio tools compute ((2c + 1) * step) >> 3
//   ("product"). Decoded with the other arithmetic, the small differences
//   pile up into a wandering offset, which shows as variance of the signal's
//   slow moving average.
// - rate: nothing records it. Telephone speech sampled at 8000 Hz leaves the
//   band just below Nyquist at the codec's noise floor; at 6000 Hz that band
//   holds speech. The hint is one-sided: an empty band says 8000 Hz, a full
//   one says 6000 Hz or wideband 8000 Hz, never more.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "components/lamprel/adpcmvariant.h"

#include "platform/core/FileRef.h"

namespace platform {
class TSource;
}

namespace lamprel {

enum class TVoxKind : std::uint8_t { Unknown, Adpcm, Pcm, MuLaw, ALaw };

enum class TArithmeticFinding : std::uint8_t { Unsure, Reference, Product };

enum class TRateHint : std::uint8_t {
    None,               // not told (unknown kind)
    Rate8000,           // the band below Nyquist is empty
    Rate6000OrWideband, // it holds signal
};

struct TVoxAnalysis {
    TVoxKind kind = TVoxKind::Unknown;
    // How predictable each reading is (ADPCM, PCM, mu-law, A-law): the mean
    // log10 of a linear predictor's error energy over the signal's, 0 for
    // no prediction at all, lower for better. The kind's score, and how far
    // the runner-up lies behind it.
    std::array<double, 4> readingScores{};
    double kindScore = 0;
    double kindMargin = 0;

    // ADPCM only.
    TNibbleOrder order = TNibbleOrder::HighFirst;
    double orderMargin = 0;  // log10 of the orders' rail counts, or if equal of their drifts
    double railFraction = 0; // of the samples decoded in that order
    TArithmeticFinding arithmetic = TArithmeticFinding::Unsure;
    // log10 of the reference arithmetic's moving-average variance over the
    // product arithmetic's: positive leans product, negative reference.
    double arithmeticLean = 0;
    // How much the level comes and goes (dB): the drift is read only on
    // material that does, as speech does.
    double levelSpread = 0;

    TRateHint rate = TRateHint::None;
    // log10 of the band's power over the codec's predicted noise floor there.
    double bandToFloor = 0;

    std::size_t skippedBytes = 0; // the leading run of one repeated byte
    std::size_t windowBytes = 0;  // bytes analysed after it

    // The arithmetic to decode with: reference when unsure.
    TArithmetic DecodeArithmetic() const {
        return arithmetic == TArithmeticFinding::Product ? TArithmetic::Product
                                                         : TArithmetic::Reference;
    }
};

// What an analysis is to find: everything, or how the file reads without
// the rate hint (left None), which costs about two fifths of the whole.
enum class TAnalysisScope : std::uint8_t { Everything, Reading };

// The most bytes looked at after the leading run.
inline constexpr std::size_t kAnalysisWindowBytes = 256 * 1024;
// The most bytes of a leading run skipped; a file silent for longer is unknown.
inline constexpr std::size_t kMaxLeadingRunBytes = 16u << 20;

// Analyses bytes from the start of a file: a leading run of one repeated byte
// is skipped, then at most kAnalysisWindowBytes are read.
TVoxAnalysis AnalyseVox(std::span<const std::uint8_t> bytes);

// The same from a file, reading only what the analysis needs. An input/output
// error raises platform::EInOutError.
TVoxAnalysis AnalyseVoxFile(const platform::TFileRef& file);

// The most of a stream held to be looked at: a stream whose leading run is
// longer comes out unknown.
inline constexpr std::size_t kStreamAnalysisBytes = (1u << 20) + kAnalysisWindowBytes;

// The same from an open input, all of whose bytes stay to be read: a file is
// read at positions aside, a stream looked at through its buffer.
TVoxAnalysis AnalyseVoxInput(platform::TSource& in,
                             TAnalysisScope scope = TAnalysisScope::Everything);

// Short names for messages and JSON: "adpcm", "high", "product", ...
const char* KindName(TVoxKind kind);
const char* OrderName(TNibbleOrder order);
const char* ArithmeticName(TArithmetic arithmetic);
const char* ArithmeticFindingName(TArithmeticFinding finding);
// "8000" or "6000-or-wideband"; nullptr for a hint not told.
const char* RateHintName(TRateHint hint);

} // namespace lamprel
