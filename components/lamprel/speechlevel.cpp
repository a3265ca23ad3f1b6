/*
 * Measures how loud the speech in a signal is, leaving its pauses out of the average. Add smooths
 * the magnitudes into an envelope and keeps, for each of a rising row of thresholds, how long the
 * envelope was active there and where speech began and ended. Result then picks the threshold that
 * the level over its active samples exceeds by kMarginDb, interpolating between two where it can.
 * Stretches of unchanged FBelow carry the counts: EndRun must book one before FBelow changes.
 */
#include "components/lamprel/speechlevel.h"

#include <algorithm>
#include <cmath>

namespace lamprel {
namespace {

constexpr double kTimeConstantSeconds = 0.03;
// Activity lasts this long after the envelope falls below a threshold: 1600 samples at 8000 Hz.
constexpr double kHangoverSeconds = 0.2;
constexpr double kMarginDb = 15.9;
// Samples whose magnitudes are looked at together, for trimming: 4 ms at
// 8000 Hz.
constexpr std::size_t kBlock = 32;

} // namespace

// Full scale (1.0) is 0 dB and 0.5 about -6.02 dB; -200 stands in for the infinite logarithm of
// zero.
double ToDb(double magnitude) {
    return magnitude > 0 ? 20 * std::log10(magnitude) : -200.0;
}

TSpeechLevelMeter::TSpeechLevelMeter(double sampleRate)
    : FDecay(std::exp(-1 / (sampleRate * kTimeConstantSeconds))),
      FHangoverSamples(static_cast<std::uint64_t>(std::ceil(kHangoverSeconds * sampleRate))) {
    const auto floor = static_cast<float>(std::pow(10.0, kSilenceFloorDb / 20));
    int j = 0;
    for (int power = -16; power <= 0; ++power) {
        const float level = std::ldexp(1.0f, power);
        // Puts the silence floor in its sorted place among the powers of 2. FFloor == 0 also means
        // not yet placed, so the floor must not be below 2^-16, about -96.3 dB.
        if (FFloor == 0 && floor < level) {
            FFloor = j;
            FThresholds[j++].level = floor;
        }
        FThresholds[j++].level = level;
    }
}

// Blocks start afresh with each call, so the trimming bounds depend on how the signal is divided
// into calls; the envelope does not.
void TSpeechLevelMeter::Add(std::span<const float> samples) {
    for (std::size_t at = 0; at < samples.size(); at += kBlock)
        AddBlock(samples.data() + at, std::min(kBlock, samples.size() - at));
}

void TSpeechLevelMeter::AddBlock(const float* samples, std::size_t count) {
    const std::uint64_t begin = FCount, end = FCount + count;
    float blockPeak = 0;
    for (std::size_t i = 0; i < count; ++i)
        blockPeak = std::max(blockPeak, std::fabs(samples[i]));
    FPeak = std::max(FPeak, double{blockPeak});
    // A rise after a pause of a hangover's length starts a run: the
    // envelope reaches the threshold only a little later.
    int above = 0;
    for (; above < kThresholdCount && FThresholds[above].level <= blockPeak; ++above) {
        TThreshold& t = FThresholds[above];
        if (!t.anyAbove || begin - t.lastAbove > FHangoverSamples) t.runBegin = begin;
        t.lastAbove = end;
        t.anyAbove = true;
    }

    const double rise = 1 - FDecay;
    for (std::size_t i = 0; i < count; ++i) {
        const double x = samples[i];
        FSquares += x * x;
        FSmoothed = FDecay * FSmoothed + rise * std::fabs(x);
        FEnvelope = FDecay * FEnvelope + rise * FSmoothed;
        // FBelow counts the thresholds at or under the envelope; their rising order lets the
        // search go on from the previous sample's place.
        int below = FBelow;
        while (below < kThresholdCount && FEnvelope >= FThresholds[below].level)
            ++below;
        while (below > 0 && FEnvelope < FThresholds[below - 1].level)
            --below;
        if (below != FBelow) {
            // FCount is still this sample's index, so the sample belongs to the new stretch.
            EndRun(FCount);
            FBelow = below;
            FRunBegin = FCount;
        }
        ++FCount;
    }

    for (int j = 0; j < above; ++j) {
        TThreshold& t = FThresholds[j];
        // Active somewhere in the block: the envelope is above it now, or
        // was in the block or a hangover before.
        if (j < FBelow || (t.reached && t.activeUntil > begin)) t.speechEnd = end;
    }
}

// Books the stretch from FRunBegin to end for every threshold under the envelope. Stretches closer
// than the hangover merge: at 8000 Hz, 0-100 is active until 1700, so 1000-1100 extends the same
// region to 2700.
void TSpeechLevelMeter::EndRun(std::uint64_t end) {
    if (end == FRunBegin) return;
    for (int j = 0; j < FBelow; ++j) {
        TThreshold& t = FThresholds[j];
        if (!t.reached) {
            t.reached = true;
            t.speechBegin = t.runBegin;
            t.regionBegin = FRunBegin;
        } else if (FRunBegin >= t.activeUntil) {
            t.activeCount += t.activeUntil - t.regionBegin;
            t.regionBegin = FRunBegin;
        }
        t.activeUntil = end + FHangoverSamples;
    }
}

std::uint64_t TSpeechLevelMeter::ActiveCount(const TThreshold& t) const {
    if (!t.reached) return 0;
    // The hangover may reach past the last sample, so it is cut off at FCount.
    return t.activeCount + std::min(t.activeUntil, FCount) - t.regionBegin;
}

TSpeechLevel TSpeechLevelMeter::Result() const {
    // The stretch that runs now ends here.
    TSpeechLevelMeter ended = *this;
    // Done on a copy, so that the meter can take more samples afterwards.
    ended.EndRun(FCount);
    const auto& thresholds = ended.FThresholds;

    TSpeechLevel r;
    r.sampleCount = FCount;
    r.peak = FPeak;
    // Silence, or no samples at all: the divisions below are not reached.
    if (!thresholds[FFloor].reached) return r;
    r.active = true;

    // The powers of 2, and at each the level over the active samples and how
    // far it stands above the threshold; that distance falls as the
    // threshold rises.
    std::array<int, kThresholdCount - 1> powers{};
    for (int j = 0, p = 0; j < kThresholdCount; ++j)
        if (j != FFloor) powers[p++] = j;
    auto count = [&](int p) { return ended.ActiveCount(thresholds[powers[p]]); };
    // The energy of the whole signal over the active samples alone, so the level rises as fewer
    // count as active.
    auto levelAt = [&](int p) { return 10 * std::log10(FSquares / static_cast<double>(count(p))); };
    auto marginAt = [&](int p) { return levelAt(p) - ToDb(thresholds[powers[p]].level); };
    const int last = static_cast<int>(powers.size()) - 1;
    int p = 0;
    // The count check keeps levelAt from dividing by zero at a threshold never reached.
    while (p < last && count(p + 1) > 0 && marginAt(p) > kMarginDb)
        ++p;
    int trimAt = p;
    if (p == 0 || marginAt(p) > kMarginDb) {
        r.levelDb = levelAt(p);
        r.thresholdDb = ToDb(thresholds[powers[p]].level);
        r.activityFactor = static_cast<double>(count(p)) / static_cast<double>(FCount);
    } else {
        // Between two thresholds, on the straight line through them.
        const double above = marginAt(p - 1), below = marginAt(p);
        // Margins of 18.9 and 13.9 dB give f = 0.6, a level six tenths of the way to the upper
        // one.
        const double f = (above - kMarginDb) / (above - below);
        r.levelDb = levelAt(p - 1) + f * (levelAt(p) - levelAt(p - 1));
        r.thresholdDb = r.levelDb - kMarginDb;
        // Mean power of all samples over that at the active level: 3 dB apart gives about 0.5.
        r.activityFactor =
            std::pow(10.0, (10 * std::log10(FSquares / static_cast<double>(FCount)) - r.levelDb) /
                               10);
        // The lower of the two thresholds, so that quieter edges of the speech are kept.
        trimAt = p - 1;
    }
    const TThreshold& trim = thresholds[powers[trimAt]];
    r.speechBegin = trim.speechBegin;
    r.speechEnd = std::max(trim.speechEnd, trim.speechBegin);
    return r;
}

} // namespace lamprel
