#pragma once

// The VOX analyser's signal kernels: measures over one reading of the bytes
// as linear samples on the 16-bit scale, and the noise each kind of coding
// leaves in them. Each is a pure function of its input; what it allocates is
// a figure or two per block at most.
//
// Samples are taken in blocks of kBlockSamples (32 ms at 8000 Hz): the
// predictor, the level and the band all work on the same blocks, the band
// calling them frames.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "components/lamprel/adpcmvariant.h"

namespace lamprel::analysis {

using Samples = std::span<const std::int16_t>;
using Bytes = std::span<const std::uint8_t>;

inline constexpr std::size_t kBlockSamples = 256;

// A kind read a byte at a time: each byte's linear sample, and the noise
// variance per sample (on the 16-bit scale) that its coding leaves: for 8-bit
// PCM the rounding's, for G.711 a level's spacing to the next, squared, over
// 12.
struct ByteReading {
    std::array<std::int16_t, 256> linear;
    std::array<float, 256> noise;
};
const ByteReading& PcmReading();
const ByteReading& MuLawReading();
const ByteReading& ALawReading();

// How well a linear predictor follows a reading: the mean over its whole
// blocks of log10 of the best eighth-order predictor's error energy over the
// block's energy. Near 0 for a reading that nothing predicts; clearly below
// for speech read the right way. Each block counts alike, loud or soft,
// except blocks so faint against the loudest (40 dB) that they are silence;
// no block counts as better than 60 dB.
double PredictionScore(Samples x);
// The same of bytes read a byte at a time, without expanding them first.
double PredictionScore(Bytes bytes, const ByteReading& reading);

// Samples at either rail of decoded ADPCM (0 and 4095 on the 12-bit scale).
std::size_t RailCount(Samples x);

// The variance of the signal's slow content, what wanders below speech: the
// signal averaged twice over 50 ms at 8000 Hz, taken every 5 ms. On the scale
// of sums; only ratios of it mean anything.
double SlowVariance(Samples x);

// How much the level comes and goes: the standard deviation, in dB, of the
// whole blocks' energies, silent blocks left out. Speech comes and goes by
// 6 dB and more; tones and steady noise stay within 3 dB.
double LevelSpread(Samples x);

// Bins of a Hann-windowed kBlockSamples-point transform, first to last.
struct BinRange {
    std::size_t first, last;
    std::size_t Count() const { return last - first + 1; }
};

// The band just below Nyquist that the rate hint reads: 0.87 to 0.97 of it.
inline constexpr BinRange kRateBand{112, 124};
// The band just below that: 0.77 to 0.84 of Nyquist (3.1 to 3.4 kHz at
// 8000 Hz), where telephone speech at 8000 Hz still stands.
inline constexpr BinRange kBelowRateBand{98, 108};

// The power of each whole frame of x in the bins of a band (kRateBand or
// kBelowRateBand), summed over the bins: |X[k]|^2 of the windowed frame.
// Written to power, one per frame (at most power.size() frames).
void BandPower(Samples x, BinRange band, std::span<double> power);
// The same of bytes read a byte at a time.
void BandPower(Bytes bytes, const ByteReading& reading, BinRange band, std::span<double> power);
// What white noise of the given variance per sample puts into a band.
double BandFloor(double variance, BinRange band);

// Each whole frame's mean noise variance per sample that a coding leaves,
// one per frame (at most noise.size() frames). ADPCM's quantiser leaves an
// error spread evenly over a quarter step of the code it decodes.
void AdpcmNoise(Bytes bytes, TNibbleOrder order, std::span<double> noise);
void ByteCodingNoise(Bytes bytes, const ByteReading& reading, std::span<double> noise);

// The noise an 8-bit stage adds before a coder that keeps more: the
// rounding's, 256^2 / 12 per sample on the 16-bit scale, white.
inline constexpr double kEightBitNoise = 256.0 * 256.0 / 12;

// Whether ADPCM was made from 8-bit samples: where the decoder's step is
// small, its output stays within the quantiser's error of a multiple of 16
// on the 12-bit scale (of an 8-bit sample), far more often than chance.
bool EightBitLattice(Bytes bytes, TNibbleOrder order, Samples decoded);

} // namespace lamprel::analysis
