#include "components/lamprel/analysedecision.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "components/lamprel/analysekernels.h"
#include "components/lamprel/analysescratch.h"
#include "components/lamprel/codec.h"

namespace lamprel::analysis {
namespace {

// The kind is told from the first kKindBytes of the window.
constexpr std::size_t kKindBytes = 32 * 1024;
// A reading whose score is above this is not predictable: no reading at all.
constexpr double kUnpredictable = -0.07;
// ADPCM whose samples lie at the rails this often is no ADPCM: real streams,
// even loud ones, stay below 1%; other data read as ADPCM runs into them
// more than a tenth of the time.
constexpr double kMostRails = 0.04;
// A wrong arithmetic must wander this much more (log10) to be called.
constexpr double kArithmeticMargin = 0.15;
// Below this level spread (dB) the material is steady, not speech.
constexpr double kSteadyLevelSpread = 4.5;
// A shorter leading run is decoded like the rest.
constexpr std::size_t kMinRunBytes = 64;
// At most this many frames are measured for the rate hint.
constexpr std::size_t kRateFrames = 512;
// A band whose frames rise at most this far over the floor (log10), but for
// the loudest tenth, is empty.
constexpr double kBandQuantile = 0.9;
constexpr double kEmptyBand = 0.8;

// Through an 8-bit stage (see BandEmptyPastEightBitStage).
struct EightBitLimits {
    // Rounding leaves at most kEightBitNoise, triangular dither three times
    // that whatever the signal; the quiet frames' band is taken for the one
    // it lies nearer to on a log scale.
    double ditherAbove = 1.7320508075688772; // the square root of 3
    // How far (log10) the quiet frames' band and the loud ones' may rise
    // over the floor: the scatter of a few dozen frames' worth of noise.
    double quietLean = 0.05;
    double loudLean = 0.3;
    std::size_t fewestQuietFrames = 3;
    // How far (log10, per bin) the band just below must stand over the band,
    // on the louder half of the frames: a little where the speech is loud
    // over the stage's noise, ten times where it is faint (its loudest tenth
    // of frames less than faintBelow dB over it), since faint speech at
    // 6000 Hz hides in that noise, band and all, and only a clear edge where
    // telephone speech ends at 8000 Hz tells the rates apart.
    double edge = 0.2;
    double faintEdge = 1.0;
    double faintBelow = 25;
};
constexpr EightBitLimits kEightBit;

double Log10Ratio(double a, double b) {
    // Both nudged off zero: two silent measures compare as equal.
    constexpr double kTiny = 1e-9;
    return std::log10((a + kTiny) / (b + kTiny));
}

// ADPCM decoded with the reference arithmetic both ways round, then the one
// order's decode with the product arithmetic over the other's: one buffer,
// left unfilled until the decoder writes it.
class AdpcmDecodes {
  public:
    explicit AdpcmDecodes(Bytes bytes)
        : FBytes(bytes), FSamples(2 * bytes.size()), FBuffer(2 * FSamples) {
        Decode(TArithmetic::Reference, TNibbleOrder::HighFirst, 0);
        Decode(TArithmetic::Reference, TNibbleOrder::LowFirst, 1);
    }
    Samples Of(TNibbleOrder order) const { return Slot(order == TNibbleOrder::HighFirst ? 0 : 1); }
    // The order's product decode, in place of the other order's.
    Samples Product(TNibbleOrder order) {
        const int slot = order == TNibbleOrder::HighFirst ? 1 : 0;
        Decode(TArithmetic::Product, order, slot);
        return Slot(slot);
    }

  private:
    Samples Slot(int slot) const { return {FBuffer.data() + slot * FSamples, FSamples}; }
    void Decode(TArithmetic arithmetic, TNibbleOrder order, int slot) {
        std::int32_t stepIndex = 0, predictor = 2048;
        DecodeBlock16(FBytes.data(), FBuffer.data() + slot * FSamples, stepIndex, predictor,
                      FBytes.size(), arithmetic, order);
    }
    Bytes FBytes;
    std::size_t FSamples;
    TScratch<std::int16_t, AdpcmDecodes> FBuffer;
};

// The band's power and the coding's noise, frame by frame.
struct RateFrames {
    std::array<double, kRateFrames> band, noise;
    std::size_t count = 0;
};

// How far the band rises over the power that the coding's noise alone would
// put there: log10 of the ratio in each frame, and of those the
// kBandQuantile-th. Noise-only frames scatter around 0; speech in the band
// lifts the loud frames.
double BandToFloor(const RateFrames& frames) {
    std::array<double, kRateFrames> ratios;
    for (std::size_t f = 0; f < frames.count; ++f)
        ratios[f] = Log10Ratio(frames.band[f], BandFloor(frames.noise[f], kRateBand));
    if (frames.count == 0) return 0;
    const auto at = ratios.begin() + static_cast<std::ptrdiff_t>(
                                         static_cast<double>(frames.count - 1) * kBandQuantile);
    std::nth_element(ratios.begin(), at, ratios.begin() + static_cast<std::ptrdiff_t>(frames.count));
    return *at;
}

// ADPCM encoded from 8-bit samples carries that stage's noise, white, and
// at 8000 Hz it fills the band that the codec's own noise would leave near
// empty wherever the codec's step is small. The band is then taken as empty
// when, held against the codec's noise plus the stage's:
// - in the quiet frames (where the stage's noise is the larger) it holds
//   that noise and no more; telephone speech at 6000 Hz shows there, above
//   the stage's noise, in all but the faintest files;
// - in the loud frames it holds no more either;
// - and speech stands well over the band just below it, as it does up to
//   3.4 kHz at 8000 Hz: a file whose speech fades long before the band tells
//   nothing about where the band lies; and faint speech must stand far
//   over it.
bool BandEmptyPastEightBitStage(Bytes bytes, TNibbleOrder order, Samples decoded,
                                const RateFrames& frames) {
    const Samples measured = decoded.first(frames.count * kBlockSamples);
    if (!EightBitLattice(bytes, order, measured)) return false;
    std::array<double, kRateFrames> energy;
    std::size_t activeCount = 0;
    double quietBand = 0, quietNoise = 0;
    std::size_t quietCount = 0;
    for (std::size_t f = 0; f < frames.count; ++f) {
        const Samples frame = measured.subspan(f * kBlockSamples, kBlockSamples);
        double sum = 0;
        for (const std::int16_t v : frame)
            sum += double(v) * v;
        energy[f] = sum;
        activeCount += sum > 0;
        if (sum > 0 && frames.noise[f] < kEightBitNoise) {
            quietBand += frames.band[f];
            quietNoise += frames.noise[f];
            ++quietCount;
        }
    }
    if (quietCount < kEightBit.fewestQuietFrames) return false;
    // As variances per sample.
    const double quietCountD = static_cast<double>(quietCount);
    const double bandVariance = quietBand / BandFloor(1, kRateBand) / quietCountD;
    const double codecVariance = quietNoise / quietCountD;
    const double stage = bandVariance - codecVariance <= kEightBit.ditherAbove * kEightBitNoise
                             ? kEightBitNoise
                             : 3 * kEightBitNoise;
    if (Log10Ratio(bandVariance, codecVariance + stage) > kEightBit.quietLean) return false;

    double loudBand = 0, loudFloor = 0;
    for (std::size_t f = 0; f < frames.count; ++f)
        if (energy[f] > 0 && frames.noise[f] >= kEightBitNoise) {
            loudBand += frames.band[f];
            loudFloor += BandFloor(frames.noise[f] + stage, kRateBand);
        }
    if (loudFloor > 0 && Log10Ratio(loudBand, loudFloor) > kEightBit.loudLean) return false;

    // The louder half of the frames that hold anything, and the loudest tenth
    // of all.
    std::array<double, kRateFrames> sorted;
    const auto activeEnd = std::copy_if(energy.begin(), energy.begin() + frames.count,
                                        sorted.begin(), [](double e) { return e > 0; });
    const auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(activeCount / 2);
    std::nth_element(sorted.begin(), middle, activeEnd);
    const double louder = *middle;
    std::copy(energy.begin(), energy.begin() + frames.count, sorted.begin());
    const auto tenth = sorted.begin() + static_cast<std::ptrdiff_t>(
                                            0.9 * static_cast<double>(frames.count - 1));
    std::nth_element(sorted.begin(), tenth, sorted.begin() + frames.count);
    const double loudDb =
        10 * std::log10(*tenth / kBlockSamples / kEightBitNoise + 1e-9);
    std::array<double, kRateFrames> below;
    BandPower(measured, kBelowRateBand, below);
    double belowSum = 0, bandSum = 0;
    for (std::size_t f = 0; f < frames.count; ++f)
        if (energy[f] > 0 && energy[f] >= louder) {
            belowSum += below[f];
            bandSum += frames.band[f];
        }
    const double perBin = Log10Ratio(belowSum / static_cast<double>(kBelowRateBand.Count()),
                                     bandSum / static_cast<double>(kRateBand.Count()));
    return perBin >= (loudDb < kEightBit.faintBelow ? kEightBit.faintEdge : kEightBit.edge);
}

} // namespace

TVoxAnalysis AnalyseWindow(std::span<const std::uint8_t> bytes, std::size_t runBytes,
                           std::size_t runBefore, TAnalysisScope scope) {
    TVoxAnalysis a;
    const bool skip = runBefore + runBytes >= kMinRunBytes || runBytes == bytes.size();
    a.skippedBytes = skip ? runBytes : 0;
    bytes = bytes.subspan(a.skippedBytes);
    bytes = bytes.first(std::min(bytes.size(), kAnalysisWindowBytes));
    a.windowBytes = bytes.size();
    if (bytes.size() < 2) return a;

    // ADPCM both ways round; the order with fewer samples at the rails, or
    // failing that the steadier one, is the order.
    AdpcmDecodes adpcm(bytes);
    constexpr auto kHigh = TNibbleOrder::HighFirst, kLow = TNibbleOrder::LowFirst;
    const std::array<std::size_t, 2> rails{RailCount(adpcm.Of(kHigh)), RailCount(adpcm.Of(kLow))};
    if (rails[0] != rails[1]) {
        a.order = rails[0] < rails[1] ? kHigh : kLow;
        a.orderMargin = std::abs(Log10Ratio(double(rails[0] + 1), double(rails[1] + 1)));
    } else {
        const double lean =
            Log10Ratio(SlowVariance(adpcm.Of(kHigh)), SlowVariance(adpcm.Of(kLow)));
        a.order = lean <= 0 ? kHigh : kLow;
        a.orderMargin = std::abs(lean);
    }
    const Samples decoded = adpcm.Of(a.order);

    const auto head = bytes.first(std::min(bytes.size(), kKindBytes));
    constexpr std::array<TVoxKind, 4> kinds{TVoxKind::Adpcm, TVoxKind::Pcm, TVoxKind::MuLaw,
                                            TVoxKind::ALaw};
    const std::array<const ByteReading*, 4> byteReadings{nullptr, &PcmReading(), &MuLawReading(),
                                                         &ALawReading()};
    std::array<double, 4> score{PredictionScore(decoded.first(2 * head.size()))};
    for (std::size_t k = 1; k < score.size(); ++k)
        score[k] = PredictionScore(head, *byteReadings[k]);
    a.readingScores = score;
    a.railFraction = double(rails[a.order == kHigh ? 0 : 1]) / double(decoded.size());
    // Nothing is predictable in a stream that keeps running into the rails.
    if (a.railFraction > kMostRails) score[0] = 0;
    const std::size_t best =
        static_cast<std::size_t>(std::min_element(score.begin(), score.end()) - score.begin());
    double runnerUp = 0;
    for (std::size_t k = 0; k < score.size(); ++k)
        if (k != best) runnerUp = std::min(runnerUp, score[k]);
    a.kindScore = score[best];
    a.kindMargin = runnerUp - score[best];
    if (score[best] > kUnpredictable) return a;
    a.kind = kinds[best];

    const bool isAdpcm = a.kind == TVoxKind::Adpcm;
    if (isAdpcm) {
        const Samples product = adpcm.Product(a.order);
        a.arithmeticLean = Log10Ratio(SlowVariance(decoded), SlowVariance(product));
        // Steady material has slow content of its own, which beats with
        // the drift either way: there the drift tells nothing.
        a.levelSpread = LevelSpread(decoded);
        if (std::abs(a.arithmeticLean) >= kArithmeticMargin && a.levelSpread >= kSteadyLevelSpread)
            a.arithmetic =
                a.arithmeticLean > 0 ? TArithmeticFinding::Product : TArithmeticFinding::Reference;
    }
    if (scope == TAnalysisScope::Reading) return a;

    // The band is measured on the rate frames' worth of samples.
    const auto rateBytes =
        bytes.first(std::min(bytes.size(), kRateFrames * kBlockSamples / (isAdpcm ? 2 : 1)));
    RateFrames frames;
    frames.count = std::min(rateBytes.size() * (isAdpcm ? 2 : 1) / kBlockSamples, kRateFrames);
    if (isAdpcm) {
        AdpcmNoise(rateBytes, a.order, frames.noise);
        BandPower(decoded, kRateBand, frames.band);
    } else {
        const ByteReading& reading = *byteReadings[best];
        ByteCodingNoise(rateBytes, reading, frames.noise);
        BandPower(rateBytes, reading, kRateBand, frames.band);
    }
    a.bandToFloor = BandToFloor(frames);
    const bool empty =
        a.bandToFloor <= kEmptyBand ||
        (isAdpcm && BandEmptyPastEightBitStage(rateBytes, a.order, decoded, frames));
    a.rate = empty ? TRateHint::Rate8000 : TRateHint::Rate6000OrWideband;
    return a;
}

} // namespace lamprel::analysis
