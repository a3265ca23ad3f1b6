#include "components/lamprel/analyse.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numeric>
#include <vector>

#include "components/lamprel/codec.h"
#include "components/lamprel/g711.h"
#include "platform/core/Source.h"

namespace lamprel {
namespace {

using Samples = std::vector<std::int16_t>;

// 50 ms at 8000 Hz: long enough that speech, which has little below 20 Hz,
// averages out, short enough to follow an offset that wanders.
constexpr std::size_t kAverageSamples = 400;
constexpr std::size_t kSlowStep = 40;

// The top band: 0.87 to 0.97 of Nyquist, as bins 112..124 of 256-sample
// frames; at most kRateFrames frames are measured.
constexpr std::size_t kFrameSamples = 256;
constexpr std::size_t kFirstBandBin = 112;
constexpr std::size_t kLastBandBin = 124;
constexpr std::size_t kBandBins = kLastBandBin - kFirstBandBin + 1;
constexpr std::size_t kRateFrames = 512;

// The kind is told from the first kKindBytes of the window, in blocks of
// 32 ms at 8000 Hz.
constexpr std::size_t kKindBytes = 32 * 1024;
constexpr std::size_t kBlockSamples = 256;
constexpr std::size_t kPredictorOrder = 8;
// Blocks this far below the loudest (40 dB) are silence; error ratios are
// taken as no better than this (60 dB).
constexpr double kSilentBlock = 1e-4;
constexpr double kBestRatio = 1e-6;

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
// A shorter leading run is decoded like the rest: skipping it would start
// the decoder in another state than the file's.
constexpr std::size_t kMinRunBytes = 64;
// A band whose frames rise at most this far over the floor (log10), but for
// the loudest tenth, is empty.
constexpr double kBandQuantile = 0.9;
constexpr double kEmptyBand = 0.8;

// Decoded ADPCM at the rails: 0 and 4095 on the 12-bit scale.
constexpr std::int16_t kLowRail = -2048 * 16;
constexpr std::int16_t kHighRail = 2047 * 16;

// The error energy of the best predictor of order kPredictorOrder over the
// signal's energy, from its autocorrelation (Levinson-Durbin).
double PredictionErrorRatio(const std::array<double, kPredictorOrder + 1>& r) {
    if (r[0] <= 0) return 1;
    std::array<double, kPredictorOrder + 1> a{1}, before{};
    double error = r[0];
    for (std::size_t i = 1; i <= kPredictorOrder; ++i) {
        double acc = r[i];
        for (std::size_t j = 1; j < i; ++j)
            acc += a[j] * r[i - j];
        const double k = -acc / error;
        before = a;
        for (std::size_t j = 1; j < i; ++j)
            a[j] = before[j] + k * before[i - j];
        a[i] = k;
        error *= 1 - k * k;
        if (error <= 0) return 0;
    }
    return error / r[0];
}

std::size_t LeadingRun(std::span<const std::uint8_t> bytes) {
    const auto other = std::find_if(bytes.begin(), bytes.end(),
                                    [first = bytes.front()](std::uint8_t b) { return b != first; });
    return static_cast<std::size_t>(other - bytes.begin());
}

Samples Decode(std::span<const std::uint8_t> bytes, TArithmetic arithmetic, TNibbleOrder order) {
    Samples out(2 * bytes.size());
    std::int32_t stepIndex = 0, predictor = 2048;
    DecodeBlock16(bytes.data(), out.data(), stepIndex, predictor,
                  static_cast<std::int32_t>(bytes.size()), arithmetic, order);
    return out;
}

template <class Table> Samples Expand(std::span<const std::uint8_t> bytes, Table table) {
    Samples out(bytes.size());
    std::transform(bytes.begin(), bytes.end(), out.begin(), table);
    return out;
}

std::int16_t PcmLinear(std::uint8_t b) {
    return static_cast<std::int16_t>((b - 128) * 256);
}

// How well a linear predictor follows a reading: the mean over its blocks of
// log10 of the best eighth-order predictor's error energy over the block's
// energy. Near 0 for a reading that nothing predicts; clearly below for
// speech read the right way. Each block counts alike, loud or soft, except
// blocks so faint against the loudest that they are silence.
double PredictionScore(const Samples& x) {
    struct Block {
        double energy, score;
    };
    std::vector<Block> blocks;
    std::array<double, kPredictorOrder + 1> r{};
    for (std::size_t start = 0; start + kBlockSamples <= x.size(); start += kBlockSamples) {
        const std::int16_t* b = x.data() + start;
        const double mean = std::accumulate(b, b + kBlockSamples, 0.0) / kBlockSamples;
        std::array<double, kBlockSamples> v;
        for (std::size_t n = 0; n < kBlockSamples; ++n)
            v[n] = b[n] - mean;
        for (std::size_t lag = 0; lag <= kPredictorOrder; ++lag) {
            // Four sums side by side, so that no one addition waits on the last.
            std::array<double, 4> sum{};
            std::size_t n = lag;
            for (; n + 4 <= kBlockSamples; n += 4)
                for (std::size_t k = 0; k < 4; ++k)
                    sum[k] += v[n + k] * v[n + k - lag];
            for (; n < kBlockSamples; ++n)
                sum[0] += v[n] * v[n - lag];
            r[lag] = (sum[0] + sum[1]) + (sum[2] + sum[3]);
        }
        blocks.push_back({r[0], PredictionErrorRatio(r)});
    }
    double loudest = 0;
    for (const Block& b : blocks)
        loudest = std::max(loudest, b.energy);
    double sum = 0;
    std::size_t count = 0;
    for (const Block& b : blocks) {
        if (b.energy <= loudest * kSilentBlock || b.energy == 0) continue;
        sum += std::log10(std::max(b.score, kBestRatio));
        ++count;
    }
    return count == 0 ? 0 : sum / static_cast<double>(count);
}

std::size_t RailCount(const Samples& x) {
    // Without a branch: read the wrong way, samples sit at the rails at random.
    std::size_t count = 0;
    for (const std::int16_t v : x)
        count += static_cast<std::size_t>((v == kLowRail) | (v == kHighRail));
    return count;
}

// The variance of the signal's slow content: what wanders below speech. The
// signal is averaged over kAverageSamples twice (a triangle of twice that
// length, whose side lobes keep voiced speech out far better than one
// average's), taken every kSlowStep samples from sums over kSlowStep.
double SlowVariance(const Samples& x) {
    constexpr std::size_t kSpan = kAverageSamples / kSlowStep;
    std::vector<double> slow(x.size() / kSlowStep);
    for (std::size_t i = 0; i < slow.size(); ++i) {
        const std::int16_t* at = x.data() + i * kSlowStep;
        slow[i] = std::accumulate(at, at + kSlowStep, 0.0);
    }
    for (int pass = 0; pass < 2; ++pass) {
        if (slow.size() <= kSpan) return 0;
        double sum = std::accumulate(slow.begin(), slow.begin() + kSpan, 0.0);
        for (std::size_t n = kSpan;; ++n) {
            const double next = n < slow.size() ? sum + slow[n] - slow[n - kSpan] : sum;
            slow[n - kSpan] = sum;
            if (n == slow.size()) break;
            sum = next;
        }
        slow.resize(slow.size() - kSpan + 1);
    }
    const double count = static_cast<double>(slow.size());
    const double mean = std::accumulate(slow.begin(), slow.end(), 0.0) / count;
    double squares = 0;
    for (double v : slow)
        squares += (v - mean) * (v - mean);
    // On the scale of averages; only ratios of it are used.
    return squares / count;
}

// How much the level of the signal comes and goes: the standard deviation,
// in dB, of its blocks' energies (silent blocks left out). Speech comes and
// goes by 6 dB and more; tones and steady noise stay within 3 dB.
double LevelSpread(const Samples& x) {
    std::vector<double> energy;
    for (std::size_t start = 0; start + kBlockSamples <= x.size(); start += kBlockSamples) {
        const std::int16_t* b = x.data() + start;
        const double mean = std::accumulate(b, b + kBlockSamples, 0.0) / kBlockSamples;
        double sum = 0;
        for (std::size_t n = 0; n < kBlockSamples; ++n)
            sum += (b[n] - mean) * (b[n] - mean);
        energy.push_back(sum);
    }
    const double loudest = energy.empty() ? 0 : *std::max_element(energy.begin(), energy.end());
    double total = 0, squares = 0, count = 0;
    for (double e : energy) {
        if (e <= loudest * kSilentBlock || e == 0) continue;
        const double level = 10 * std::log10(e);
        total += level;
        squares += level * level;
        ++count;
    }
    if (count < 2) return 0;
    const double mean = total / count;
    return std::sqrt(std::max(0.0, squares / count - mean * mean));
}

double Log10Ratio(double a, double b) {
    // Both nudged off zero: two silent measures compare as equal.
    constexpr double kTiny = 1e-9;
    return std::log10((a + kTiny) / (b + kTiny));
}

// The Hann-windowed basis of the band's bins.
struct BandBasis {
    std::array<std::array<float, kFrameSamples>, kBandBins> cosine{}, sine{};
    double windowEnergy = 0;
    BandBasis() {
        for (std::size_t n = 0; n < kFrameSamples; ++n) {
            const double at = static_cast<double>(n);
            const double w = 0.5 - 0.5 * std::cos(2 * M_PI * (at + 0.5) / kFrameSamples);
            windowEnergy += w * w;
            for (std::size_t k = 0; k < kBandBins; ++k) {
                const double phase = 2 * M_PI * double(kFirstBandBin + k) * at / kFrameSamples;
                cosine[k][n] = static_cast<float>(w * std::cos(phase));
                sine[k][n] = static_cast<float>(w * std::sin(phase));
            }
        }
    }
};

// How far the band rises over the power that the codec's quantisation noise
// alone would put there (noise[n] being each sample's noise variance): log10
// of the ratio in each frame, and of those the kBandQuantile-th. Noise-only
// frames scatter around 0; speech in the band lifts the loud frames.
double BandToFloor(const Samples& x, const std::vector<float>& noise) {
    static const BandBasis basis;
    std::vector<double> ratios;
    const std::size_t frames = std::min(x.size() / kFrameSamples, kRateFrames);
    for (std::size_t f = 0; f < frames; ++f) {
        const std::int16_t* frame = x.data() + f * kFrameSamples;
        double band = 0;
        for (std::size_t k = 0; k < kBandBins; ++k) {
            float re = 0, im = 0;
            for (std::size_t n = 0; n < kFrameSamples; ++n) {
                re += basis.cosine[k][n] * frame[n];
                im += basis.sine[k][n] * frame[n];
            }
            band += double(re) * re + double(im) * im;
        }
        const float* variance = noise.data() + f * kFrameSamples;
        const double floor = std::accumulate(variance, variance + kFrameSamples, 0.0) /
                             kFrameSamples * basis.windowEnergy * kBandBins;
        ratios.push_back(Log10Ratio(band, floor));
    }
    if (ratios.empty()) return 0;
    const auto at = ratios.begin() + static_cast<std::ptrdiff_t>(
                                         static_cast<double>(ratios.size() - 1) * kBandQuantile);
    std::nth_element(ratios.begin(), at, ratios.end());
    return *at;
}

// Each ADPCM sample's quantisation noise variance on the 16-bit scale: an
// error spread evenly over a quarter step, (step / 4)^2 / 12, times 16^2.
std::vector<float> AdpcmNoise(std::span<const std::uint8_t> bytes, TNibbleOrder order) {
    std::vector<float> noise(2 * bytes.size());
    int index = 0;
    for (std::size_t i = 0; i < noise.size(); ++i) {
        const int byte = bytes[i / 2];
        const bool first = i % 2 == 0;
        const int code = (first == (order == TNibbleOrder::HighFirst)) ? byte >> 4 : byte & 15;
        const double step = StepSizeTable[index];
        noise[i] = static_cast<float>(step * step * 4 / 3);
        index = std::clamp(index + IndexAdjustTable[code & 7], 0, 48);
    }
    return noise;
}

// A G.711 sample's noise: its level's spacing to the next level, squared / 12.
template <class Table>
std::vector<float> G711Noise(std::span<const std::uint8_t> bytes, Table table) {
    std::vector<float> noise(bytes.size());
    std::transform(bytes.begin(), bytes.end(), noise.begin(), [table](std::uint8_t b) {
        const double spacing = std::abs(table(b) - table(static_cast<std::uint8_t>(b ^ 1)));
        return static_cast<float>(spacing * spacing / 12);
    });
    return noise;
}

// Bytes that open with a run of runBytes of one value, after runBefore more
// of it already dropped. The run is skipped only when long enough: a short
// one is decoded like the rest, since skipping it would start the decoder in
// another state than the file's.
TVoxAnalysis AnalyseAfterRun(std::span<const std::uint8_t> bytes, std::size_t runBytes,
                             std::size_t runBefore) {
    TVoxAnalysis a;
    const bool skip = runBefore + runBytes >= kMinRunBytes || runBytes == bytes.size();
    a.skippedBytes = skip ? runBytes : 0;
    bytes = bytes.subspan(a.skippedBytes);
    bytes = bytes.first(std::min(bytes.size(), kAnalysisWindowBytes));
    a.windowBytes = bytes.size();
    if (bytes.size() < 2) return a;

    // ADPCM both ways round; the order with fewer samples at the rails, or
    // failing that the steadier one, is the order.
    std::array<Samples, 2> orders{Decode(bytes, TArithmetic::Reference, TNibbleOrder::HighFirst),
                                  Decode(bytes, TArithmetic::Reference, TNibbleOrder::LowFirst)};
    const std::array<std::size_t, 2> rails{RailCount(orders[0]), RailCount(orders[1])};
    if (rails[0] != rails[1]) {
        a.order = rails[0] < rails[1] ? TNibbleOrder::HighFirst : TNibbleOrder::LowFirst;
        a.orderMargin = std::abs(Log10Ratio(double(rails[0] + 1), double(rails[1] + 1)));
    } else {
        const double lean = Log10Ratio(SlowVariance(orders[0]), SlowVariance(orders[1]));
        a.order = lean <= 0 ? TNibbleOrder::HighFirst : TNibbleOrder::LowFirst;
        a.orderMargin = std::abs(lean);
    }
    const Samples& adpcm = orders[a.order == TNibbleOrder::HighFirst ? 0 : 1];

    const std::size_t kindBytes = std::min(bytes.size(), kKindBytes);
    const auto head = bytes.first(kindBytes);
    const std::array<Samples, 4> readings{
        Samples(adpcm.begin(), adpcm.begin() + static_cast<std::ptrdiff_t>(2 * kindBytes)),
        Expand(head, PcmLinear), Expand(head, MuLawToLinear), Expand(head, ALawToLinear)};
    constexpr std::array<TVoxKind, 4> kinds{TVoxKind::Adpcm, TVoxKind::Pcm, TVoxKind::MuLaw,
                                            TVoxKind::ALaw};
    std::array<double, 4> score{};
    for (std::size_t k = 0; k < readings.size(); ++k)
        score[k] = PredictionScore(readings[k]);
    a.readingScores = score;
    a.railFraction =
        double(rails[a.order == TNibbleOrder::HighFirst ? 0 : 1]) / double(adpcm.size());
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

    // The band is measured on the rate frames' worth of samples.
    const auto rateBytes = bytes.first(
        std::min(bytes.size(), kRateFrames * kFrameSamples / (a.kind == TVoxKind::Adpcm ? 2 : 1)));
    std::vector<float> noise;
    Samples expanded; // every kind but ADPCM, as linear samples
    switch (a.kind) {
    case TVoxKind::Adpcm: {
        const Samples product = Decode(bytes, TArithmetic::Product, a.order);
        a.arithmeticLean = Log10Ratio(SlowVariance(adpcm), SlowVariance(product));
        // Steady material has slow content of its own, which beats with
        // the drift either way: there the drift tells nothing.
        a.levelSpread = LevelSpread(adpcm);
        if (std::abs(a.arithmeticLean) >= kArithmeticMargin && a.levelSpread >= kSteadyLevelSpread)
            a.arithmetic =
                a.arithmeticLean > 0 ? TArithmeticFinding::Product : TArithmeticFinding::Reference;
        noise = AdpcmNoise(rateBytes, a.order);
        break;
    }
    case TVoxKind::Pcm:
        noise.assign(rateBytes.size(), 256.0f * 256.0f / 12);
        expanded = Expand(rateBytes, PcmLinear);
        break;
    case TVoxKind::MuLaw:
        noise = G711Noise(rateBytes, MuLawToLinear);
        expanded = Expand(rateBytes, MuLawToLinear);
        break;
    case TVoxKind::ALaw:
        noise = G711Noise(rateBytes, ALawToLinear);
        expanded = Expand(rateBytes, ALawToLinear);
        break;
    case TVoxKind::Unknown:
        break;
    }
    const Samples& whole = a.kind == TVoxKind::Adpcm ? adpcm : expanded;
    a.bandToFloor = BandToFloor(whole, noise);
    a.rate = a.bandToFloor <= kEmptyBand ? TRateHint::Rate8000 : TRateHint::Rate6000OrWideband;
    return a;
}

} // namespace

TVoxAnalysis AnalyseVox(std::span<const std::uint8_t> bytes) {
    return bytes.empty() ? TVoxAnalysis{} : AnalyseAfterRun(bytes, LeadingRun(bytes), 0);
}

TVoxAnalysis AnalyseVoxInput(platform::TSource& in) {
    // Bytes at a position without moving where the decode will read.
    auto fetch = [&in](std::uint64_t position, std::uint8_t* to, std::size_t byteCount) {
        if (in.IsSeekable()) return platform::ReadAtOrRaise(in, position, to, byteCount);
        const std::size_t end = static_cast<std::size_t>(
            std::min<std::uint64_t>(position + byteCount, kStreamAnalysisBytes));
        const std::span<const std::uint8_t> held = platform::PeekOrRaise(in, end);
        if (held.size() <= position) return std::size_t{0};
        const std::size_t take = held.size() - static_cast<std::size_t>(position);
        std::copy_n(held.begin() + static_cast<std::ptrdiff_t>(position), take, to);
        return take;
    };
    constexpr std::size_t kChunkBytes = 64 * 1024;
    // Left unfilled: a small file touches only the pages it is read into,
    // which in a batch of small files saves clearing 320 KiB for each.
    const auto window =
        std::make_unique_for_overwrite<std::uint8_t[]>(kChunkBytes + kAnalysisWindowBytes);
    std::uint64_t at = 0;
    std::size_t kept = fetch(at, window.get(), kChunkBytes);
    if (kept == 0) return {};
    // Whole chunks of the leading run are dropped as they are read.
    const std::uint8_t first = window[0];
    std::size_t dropped = 0;
    auto inRun = [&] {
        return static_cast<std::size_t>(
            std::find_if(window.get(), window.get() + kept,
                         [first](std::uint8_t b) { return b != first; }) -
            window.get());
    };
    while (kept == kChunkBytes && dropped < kMaxLeadingRunBytes && inRun() == kept) {
        dropped += kept;
        at += kept;
        kept = fetch(at, window.get(), kChunkBytes);
    }
    const std::size_t run = inRun();
    if (kept == kChunkBytes) kept += fetch(at + kept, window.get() + kept, kAnalysisWindowBytes);
    TVoxAnalysis a = AnalyseAfterRun({window.get(), kept}, run, dropped);
    a.skippedBytes += dropped;
    return a;
}

TVoxAnalysis AnalyseVoxFile(const platform::TFileRef& file) {
    platform::TFileSource in(file);
    if (!in.IsOpen()) platform::RaiseInOutError(in.OpenError());
    TVoxAnalysis a = AnalyseVoxInput(in);
    platform::CloseOrRaise(in);
    return a;
}

const char* KindName(TVoxKind kind) {
    constexpr std::array<const char*, 5> names{"unknown", "adpcm", "pcm", "mulaw", "alaw"};
    return names[static_cast<std::size_t>(kind)];
}

const char* OrderName(TNibbleOrder order) {
    return order == TNibbleOrder::HighFirst ? "high" : "low";
}

const char* ArithmeticName(TArithmetic arithmetic) {
    return arithmetic == TArithmetic::Product ? "product" : "reference";
}

const char* ArithmeticFindingName(TArithmeticFinding finding) {
    constexpr std::array<const char*, 3> names{"unsure", "reference", "product"};
    return names[static_cast<std::size_t>(finding)];
}

} // namespace lamprel
