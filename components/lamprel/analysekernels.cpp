#include "components/lamprel/analysekernels.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numeric>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "components/lamprel/codec.h"
#include "components/lamprel/g711.h"

namespace lamprel::analysis {
namespace {

constexpr std::size_t kPredictorOrder = 8;
// Blocks this far below the loudest (40 dB) are silence; error ratios are
// taken as no better than this (60 dB).
constexpr double kSilentBlock = 1e-4;
constexpr double kBestRatio = 1e-6;

// 50 ms at 8000 Hz: long enough that speech, which has little below 20 Hz,
// averages out, short enough to follow an offset that wanders.
constexpr std::size_t kAverageSamples = 400;
constexpr std::size_t kSlowStep = 40;

// The StepIndex after a code, by StepIndex and the code's three low bits.
constexpr auto kNextIndex = [] {
    std::array<std::array<std::uint8_t, 8>, StepSizeTable.size()> next{};
    for (int index = 0; index < static_cast<int>(next.size()); ++index)
        for (int code = 0; code < 8; ++code)
            next[index][code] = static_cast<std::uint8_t>(
                std::clamp(index + IndexAdjustTable[code], 0, int(next.size()) - 1));
    return next;
}();

// Calls visit(sample, stepIndex) for the samples of ADPCM bytes in order,
// with the StepIndex each one's code is decoded at, while it returns true.
template <class Visit> void ForEachStepIndex(Bytes bytes, TNibbleOrder order, Visit visit) {
    const unsigned firstShift = order == TNibbleOrder::HighFirst ? 4 : 0;
    const unsigned secondShift = 4 - firstShift;
    unsigned index = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const unsigned byte = bytes[i];
        if (!visit(2 * i, index)) return;
        index = kNextIndex[index][(byte >> firstShift) & 7];
        if (!visit(2 * i + 1, index)) return;
        index = kNextIndex[index][(byte >> secondShift) & 7];
    }
}

// Decoded ADPCM at the rails: 0 and 4095 on the 12-bit scale.
constexpr std::int16_t kLowRail = -2048 * 16;
constexpr std::int16_t kHighRail = 2047 * 16;

// Every reading's samples are multiples of 4 (ADPCM's of 16, 8-bit PCM's of
// 256, G.711's levels of 4 or 8), so a quarter of each is exact: at most
// 2^13 in size, the product of two is at most 2^26, and sums of a few dozen
// products fit 32 bits. The sums of a block are then exact integers, and so
// is everything the predictor is worked out from.
constexpr int kQuarterShift = 2;
using Quarter = std::int16_t;

constexpr bool AllQuarters(const std::array<std::int16_t, 256>& levels) {
    for (const std::int16_t level : levels)
        if (level % 4 != 0) return false;
    return true;
}
static_assert(AllQuarters(kMuLawLevels) && AllQuarters(kALawLevels));

// A block at a quarter of its scale, after kPredictorOrder zeros so that
// every lag reads the same span.
struct alignas(16) PaddedBlock {
    std::array<Quarter, kPredictorOrder + kBlockSamples> at{};
    Quarter* samples() { return at.data() + kPredictorOrder; }
    const Quarter* samples() const { return at.data() + kPredictorOrder; }
};

void Load(Samples x, std::size_t start, PaddedBlock& block) {
    Quarter* to = block.samples();
    for (std::size_t n = 0; n < kBlockSamples; ++n) {
        assert(x[start + n] % 4 == 0);
        to[n] = static_cast<Quarter>(x[start + n] >> kQuarterShift);
    }
}

void Load(const std::array<Quarter, 256>& quarter, Bytes bytes, std::size_t start,
          PaddedBlock& block) {
    Quarter* to = block.samples();
    for (std::size_t n = 0; n < kBlockSamples; ++n)
        to[n] = quarter[bytes[start + n]];
}

// Sum over n of x[n] * x[n - lag], n = lag .. kBlockSamples - 1.
std::int64_t LagSum(const PaddedBlock& block, std::size_t lag) {
    const Quarter* x = block.samples();
#if defined(__SSE2__)
    // Eight products a step, two to each 32-bit lane; a lane takes eight
    // steps (at most 2^30) before it is moved into two 64-bit lanes.
    constexpr std::size_t kStepsPerFlush = 8;
    __m128i wide = _mm_setzero_si128();
    for (std::size_t chunk = 0; chunk < kBlockSamples; chunk += 8 * kStepsPerFlush) {
        __m128i lanes = _mm_setzero_si128();
        for (std::size_t n = chunk; n < chunk + 8 * kStepsPerFlush; n += 8) {
            const __m128i now = _mm_load_si128(reinterpret_cast<const __m128i*>(x + n));
            const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + n - lag));
            lanes = _mm_add_epi32(lanes, _mm_madd_epi16(now, before));
        }
        const __m128i sign = _mm_srai_epi32(lanes, 31);
        wide = _mm_add_epi64(wide, _mm_unpacklo_epi32(lanes, sign));
        wide = _mm_add_epi64(wide, _mm_unpackhi_epi32(lanes, sign));
    }
    alignas(16) std::array<std::int64_t, 2> part;
    _mm_store_si128(reinterpret_cast<__m128i*>(part.data()), wide);
    return part[0] + part[1];
#else
    std::int64_t total = 0;
    for (std::size_t n = 0; n < kBlockSamples; ++n)
        total += std::int32_t{x[n]} * x[n - lag];
    return total;
#endif
}

using Lags = std::array<double, kPredictorOrder + 1>;

// The block's autocorrelation at lags 0 .. kPredictorOrder with its mean
// taken out, in quarter units squared: from exact integer sums, as
// N^2 r[L] = N^2 sum x[n]x[n-L] - N S (2S - head[L] - tail[L]) + (N - L) S^2,
// S being the block's sum and head and tail the sums of its first and last L
// samples. The numerator stays below 2^53 and N^2 is a power of two, so r is
// exact.
Lags Autocorrelation(const PaddedBlock& block, std::size_t lagCount) {
    constexpr std::int64_t N = kBlockSamples;
    const Quarter* x = block.samples();
    // At most 2^21: exact in 32 bits.
    std::int32_t sum32 = 0;
    for (std::size_t n = 0; n < kBlockSamples; ++n)
        sum32 += x[n];
    const std::int64_t sum = sum32;
    Lags r{};
    std::int64_t head = 0, tail = 0;
    for (std::size_t lag = 0; lag < lagCount; ++lag) {
        if (lag > 0) {
            head += x[lag - 1];
            tail += x[kBlockSamples - lag];
        }
        const std::int64_t numerator = N * N * LagSum(block, lag) -
                                       N * sum * (2 * sum - head - tail) +
                                       (N - static_cast<std::int64_t>(lag)) * sum * sum;
        r[lag] = static_cast<double>(numerator) / static_cast<double>(N * N);
    }
    return r;
}

// The error energy of the best predictor of order kPredictorOrder over the
// signal's energy, from its autocorrelation (Levinson-Durbin).
double PredictionErrorRatio(const Lags& r) {
    if (r[0] <= 0) return 1;
    Lags a{1}, before{};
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

template <class LoadBlock> double PredictionScoreOf(std::size_t sampleCount, LoadBlock load) {
    struct Block {
        double energy, ratio;
    };
    const std::size_t blockCount = sampleCount / kBlockSamples;
    std::vector<Block> blocks(blockCount);
    PaddedBlock block;
    double loudest = 0;
    for (std::size_t b = 0; b < blockCount; ++b) {
        load(b * kBlockSamples, block);
        const Lags r = Autocorrelation(block, kPredictorOrder + 1);
        blocks[b] = {r[0], PredictionErrorRatio(r)};
        loudest = std::max(loudest, r[0]);
    }
    double sum = 0;
    std::size_t count = 0;
    for (std::size_t b = 0; b < blockCount; ++b) {
        if (blocks[b].energy <= loudest * kSilentBlock || blocks[b].energy == 0) continue;
        sum += std::log10(std::max(blocks[b].ratio, kBestRatio));
        ++count;
    }
    return count == 0 ? 0 : sum / static_cast<double>(count);
}

// A G.711 level's noise: its spacing to the next level, squared, over 12.
ByteReading G711Reading(const std::array<std::int16_t, 256>& levels) {
    ByteReading r{};
    for (int b = 0; b < 256; ++b) {
        r.linear[b] = levels[b];
        const double spacing = std::abs(levels[b] - levels[b ^ 1]);
        r.noise[b] = static_cast<float>(spacing * spacing / 12);
    }
    return r;
}

std::array<Quarter, 256> QuarterOf(const ByteReading& reading) {
    std::array<Quarter, 256> quarter{};
    for (int b = 0; b < 256; ++b) {
        assert(reading.linear[b] % 4 == 0);
        quarter[b] = static_cast<Quarter>(reading.linear[b] >> kQuarterShift);
    }
    return quarter;
}

// Eight floats side by side (GCC's and Clang's vector extension: two SSE
// registers on x86-64, one AVX register where the clone below runs, NEON
// pairs on ARM, plain floats elsewhere).
using FloatLanes = float __attribute__((vector_size(32)));
constexpr std::size_t kLaneCount = sizeof(FloatLanes) / sizeof(float);
constexpr std::size_t kBasisBins = 16;
constexpr std::size_t kBasisVectors = kBasisBins / kLaneCount;
using BasisRow = std::array<FloatLanes, kBasisVectors>;

// Each bin's sum taken sample by sample, in order, eight bins at a time,
// for two frames side by side: the sums of one frame form a chain of
// dependent additions, and two frames' chains keep the processor busy
// where one leaves it waiting. Each frame's sums are the same bits as alone.
[[gnu::always_inline]] inline void BandSumsOf(const BasisRow* cosine, const BasisRow* sine,
                                              const float* frame0, const float* frame1,
                                              BasisRow (&re)[2], BasisRow (&im)[2]) {
    for (std::size_t n = 0; n < kBlockSamples; ++n) {
        const FloatLanes sample0 = FloatLanes{} + frame0[n];
        const FloatLanes sample1 = FloatLanes{} + frame1[n];
        for (std::size_t v = 0; v < kBasisVectors; ++v) {
            re[0][v] += cosine[n][v] * sample0;
            im[0][v] += sine[n][v] * sample0;
            re[1][v] += cosine[n][v] * sample1;
            im[1][v] += sine[n][v] * sample1;
        }
    }
}

using BandSumsFunction = void (*)(const BasisRow*, const BasisRow*, const float*, const float*,
                                  BasisRow (&)[2], BasisRow (&)[2]);

void BandSumsPlain(const BasisRow* cosine, const BasisRow* sine, const float* frame0,
                   const float* frame1, BasisRow (&re)[2], BasisRow (&im)[2]) {
    BandSumsOf(cosine, sine, frame0, frame1, re, im);
}

// On x86-64 the sums also come built for AVX2, taken when the processor has
// it. The arithmetic is the same (AVX2 brings no fused multiply-add), so both
// give the same bits. Picked on first use rather than by the loader, which
// would run the choice before a sanitizer's run-time is up.
#if defined(__x86_64__) && defined(__GNUC__)
[[gnu::target("avx2")]] void BandSumsAvx2(const BasisRow* cosine, const BasisRow* sine,
                                          const float* frame0, const float* frame1,
                                          BasisRow (&re)[2], BasisRow (&im)[2]) {
    BandSumsOf(cosine, sine, frame0, frame1, re, im);
}

BandSumsFunction PickBandSums() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? BandSumsAvx2 : BandSumsPlain;
}
#else
BandSumsFunction PickBandSums() {
    return BandSumsPlain;
}
#endif

void BandSums(const BasisRow* cosine, const BasisRow* sine, const float* frame0,
              const float* frame1, BasisRow (&re)[2], BasisRow (&im)[2]) {
    static const BandSumsFunction sums = PickBandSums();
    sums(cosine, sine, frame0, frame1, re, im);
}

// The Hann-windowed basis of a band's bins, the bins of each sample side by
// side so that a sample multiplies every bin's term at once; each bin's sum
// is still taken sample by sample, in order.
struct BandBasis {
    std::array<BasisRow, kBlockSamples> cosine{}, sine{};
    double windowEnergy = 0;
    std::size_t binCount;
    explicit BandBasis(BinRange band) : binCount(band.Count()) {
        for (std::size_t n = 0; n < kBlockSamples; ++n) {
            const double at = static_cast<double>(n);
            const double w = 0.5 - 0.5 * std::cos(2 * M_PI * (at + 0.5) / kBlockSamples);
            windowEnergy += w * w;
            for (std::size_t k = 0; k < binCount; ++k) {
                const double phase = 2 * M_PI * double(band.first + k) * at / kBlockSamples;
                cosine[n][k / kLaneCount][k % kLaneCount] = static_cast<float>(w * std::cos(phase));
                sine[n][k / kLaneCount][k % kLaneCount] = static_cast<float>(w * std::sin(phase));
            }
        }
    }

    // |X[k]|^2 summed over the band's bins, of two frames (the same frame
    // twice for one).
    void Power(const float* frame0, const float* frame1, double (&power)[2]) const {
        BasisRow re[2]{}, im[2]{};
        BandSums(cosine.data(), sine.data(), frame0, frame1, re, im);
        for (int f = 0; f < 2; ++f) {
            power[f] = 0;
            for (std::size_t k = 0; k < binCount; ++k) {
                const float r = re[f][k / kLaneCount][k % kLaneCount];
                const float i = im[f][k / kLaneCount][k % kLaneCount];
                power[f] += double(r) * r + double(i) * i;
            }
        }
    }
};

using Basis = BandBasis;
static_assert(kRateBand.last - kRateBand.first < kBasisBins &&
              kBelowRateBand.last - kBelowRateBand.first < kBasisBins);

const Basis& BasisOf(BinRange band) {
    static const Basis rate(kRateBand), below(kBelowRateBand);
    assert(band.first == kRateBand.first || band.first == kBelowRateBand.first);
    return band.first == kRateBand.first ? rate : below;
}

template <class LoadFrame>
void BandPowerOf(std::size_t sampleCount, BinRange band, std::span<double> power, LoadFrame load) {
    const Basis& basis = BasisOf(band);
    const std::size_t frames = std::min(sampleCount / kBlockSamples, power.size());
    std::array<float, kBlockSamples> frame[2];
    for (std::size_t f = 0; f < frames; f += 2) {
        const bool pair = f + 1 < frames;
        load(f * kBlockSamples, frame[0]);
        if (pair) load((f + 1) * kBlockSamples, frame[1]);
        double both[2];
        basis.Power(frame[0].data(), (pair ? frame[1] : frame[0]).data(), both);
        power[f] = both[0];
        if (pair) power[f + 1] = both[1];
    }
}

// Each frame's sum of per-sample noise variances, taken in order.
template <class NoiseOf>
void FrameNoise(std::size_t sampleCount, std::span<double> noise, NoiseOf noiseOf) {
    const std::size_t frames = std::min(sampleCount / kBlockSamples, noise.size());
    for (std::size_t f = 0; f < frames; ++f) {
        double sum = 0;
        for (std::size_t n = f * kBlockSamples; n < (f + 1) * kBlockSamples; ++n)
            sum += noiseOf(n);
        noise[f] = sum / kBlockSamples;
    }
}

} // namespace

const ByteReading& PcmReading() {
    static const ByteReading reading = [] {
        ByteReading r{};
        for (int b = 0; b < 256; ++b) {
            r.linear[b] = static_cast<std::int16_t>((b - 128) * 256);
            r.noise[b] = static_cast<float>(kEightBitNoise);
        }
        return r;
    }();
    return reading;
}

const ByteReading& MuLawReading() {
    static const ByteReading reading = G711Reading(kMuLawLevels);
    return reading;
}

const ByteReading& ALawReading() {
    static const ByteReading reading = G711Reading(kALawLevels);
    return reading;
}

double PredictionScore(Samples x) {
    return PredictionScoreOf(x.size(),
                             [x](std::size_t start, PaddedBlock& block) { Load(x, start, block); });
}

double PredictionScore(Bytes bytes, const ByteReading& reading) {
    const std::array<Quarter, 256> quarter = QuarterOf(reading);
    return PredictionScoreOf(bytes.size(), [&](std::size_t start, PaddedBlock& block) {
        Load(quarter, bytes, start, block);
    });
}

std::size_t RailCount(Samples x) {
    // Without a branch: read the wrong way, samples sit at the rails at
    // random. Counted in 32 bits a stretch at a time, which vectorises.
    constexpr std::size_t kStretch = 1 << 16;
    std::size_t count = 0;
    for (std::size_t start = 0; start < x.size(); start += kStretch) {
        std::uint32_t part = 0;
        for (const std::int16_t v : x.subspan(start, std::min(kStretch, x.size() - start)))
            part += static_cast<std::uint32_t>((v == kLowRail) | (v == kHighRail));
        count += part;
    }
    return count;
}

double SlowVariance(Samples x) {
    // Averaged twice over kAverageSamples (a triangle of twice that length,
    // whose side lobes keep voiced speech out far better than one average's),
    // taken every kSlowStep samples from sums over kSlowStep. Those sums are
    // exact in 32 bits.
    constexpr std::size_t kSpan = kAverageSamples / kSlowStep;
    std::vector<double> slow(x.size() / kSlowStep);
    for (std::size_t i = 0; i < slow.size(); ++i) {
        std::int32_t sum = 0;
        for (std::size_t n = i * kSlowStep; n < (i + 1) * kSlowStep; ++n)
            sum += x[n];
        slow[i] = sum;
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
    return squares / count;
}

double LevelSpread(Samples x) {
    const std::size_t blockCount = x.size() / kBlockSamples;
    std::vector<double> energy(blockCount);
    PaddedBlock block;
    for (std::size_t b = 0; b < blockCount; ++b) {
        Load(x, b * kBlockSamples, block);
        // Back on the samples' own scale (exact: a power of two).
        energy[b] = Autocorrelation(block, 1)[0] * (1 << (2 * kQuarterShift));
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

void BandPower(Samples x, BinRange band, std::span<double> power) {
    BandPowerOf(x.size(), band, power,
                [x](std::size_t start, std::array<float, kBlockSamples>& frame) {
                    for (std::size_t n = 0; n < kBlockSamples; ++n)
                        frame[n] = x[start + n];
                });
}

void BandPower(Bytes bytes, const ByteReading& reading, BinRange band, std::span<double> power) {
    BandPowerOf(bytes.size(), band, power,
                [&](std::size_t start, std::array<float, kBlockSamples>& frame) {
                    for (std::size_t n = 0; n < kBlockSamples; ++n)
                        frame[n] = reading.linear[bytes[start + n]];
                });
}

double BandFloor(double variance, BinRange band) {
    return variance * BasisOf(band).windowEnergy * static_cast<double>(band.Count());
}

namespace {

// The coding noise of ADPCM codes, by the StepIndex they are decoded at:
// (step / 4)^2 / 12 on the 12-bit scale, times 16^2, as a float. Every one
// is at least 256, so a multiple of 2^-15, and a frame's sum stays below
// 2^45 such units: counted in them, the sum is an exact integer whatever
// the order of the additions, and the same double as the sum taken code by
// code.
constexpr double kNoiseUnit = 1.0 / 32768;

constexpr std::int64_t NoiseUnits(std::size_t stepIndex) {
    const double step = StepSizeTable[stepIndex];
    const double units = static_cast<float>(step * step * 4 / 3) / kNoiseUnit;
    const auto whole = static_cast<std::int64_t>(units);
    if (static_cast<double>(whole) != units) throw "a coding noise is no whole number of units";
    return whole;
}

// A byte's two codes at a StepIndex, by StepIndex * 64 + first code's three
// low bits * 8 + the second's: their noise and the StepIndex after them, so
// that the StepIndex chain takes one load a byte.
struct ByteNoise {
    std::int64_t units;
    std::uint8_t next;
};

constexpr auto kByteNoise = [] {
    std::array<ByteNoise, StepSizeTable.size() * 64> table{};
    for (std::size_t index = 0; index < StepSizeTable.size(); ++index)
        for (std::size_t first = 0; first < 8; ++first)
            for (std::size_t second = 0; second < 8; ++second) {
                const std::size_t middle = kNextIndex[index][first];
                table[index * 64 + first * 8 + second] = {NoiseUnits(index) + NoiseUnits(middle),
                                                          kNextIndex[middle][second]};
            }
    return table;
}();

} // namespace

void AdpcmNoise(Bytes bytes, TNibbleOrder order, std::span<double> noise) {
    const std::size_t frames = std::min(2 * bytes.size() / kBlockSamples, noise.size());
    const unsigned firstShift = order == TNibbleOrder::HighFirst ? 4 : 0;
    const unsigned secondShift = 4 - firstShift;
    unsigned index = 0;
    for (std::size_t f = 0; f < frames; ++f) {
        std::int64_t units = 0;
        for (std::size_t i = f * kBlockSamples / 2; i < (f + 1) * kBlockSamples / 2; ++i) {
            const unsigned byte = bytes[i];
            const ByteNoise& codes = kByteNoise[index * 64 + ((byte >> firstShift) & 7) * 8 +
                                                ((byte >> secondShift) & 7)];
            units += codes.units;
            index = codes.next;
        }
        noise[f] = static_cast<double>(units) * kNoiseUnit / kBlockSamples;
    }
}

void ByteCodingNoise(Bytes bytes, const ByteReading& reading, std::span<double> noise) {
    FrameNoise(bytes.size(), noise, [&](std::size_t n) { return reading.noise[bytes[n]]; });
}

bool EightBitLattice(Bytes bytes, TNibbleOrder order, Samples decoded) {
    // Where the step is at most 45 (index 11) the decoder's error, step / 8,
    // stays below half an 8-bit step (8 on the 12-bit scale), so a decoded
    // 8-bit sample lands within it of its multiple of 16: by chance, 5 to 11
    // of every 16 samples do. Samples at the midpoint, where digital
    // silence of any source sits, say nothing.
    // A few thousand samples tell it beyond doubt.
    constexpr unsigned kLargestIndex = 11;
    constexpr std::size_t kFewestSamples = 256, kEnoughSamples = 4096;
    constexpr double kOnLattice = 0.8;
    std::size_t looked = 0, on = 0;
    ForEachStepIndex(bytes.first(std::min(bytes.size(), decoded.size() / 2)), order,
                     [&](std::size_t n, unsigned index) {
                         // The 12-bit value less 2048.
                         const int centred = decoded[n] / 16;
                         if (index > kLargestIndex || std::abs(centred) < 16) return true;
                         const int off = ((centred + 8) & 15) - 8;
                         ++looked;
                         on += std::abs(off) <= (StepSizeTable[index] >> 3);
                         return looked < kEnoughSamples;
                     });
    return looked >= kFewestSamples &&
           static_cast<double>(on) >= kOnLattice * static_cast<double>(looked);
}

} // namespace lamprel::analysis
