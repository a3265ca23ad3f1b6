#include "components/lamprel/speechlevel.h"

#include <algorithm>
#include <cmath>

namespace lamprel {
namespace {

constexpr double kTimeConstantSeconds = 0.03;
constexpr double kHangoverSeconds = 0.2;
constexpr double kMarginDb = 15.9;

} // namespace

double ToDb(double magnitude) {
    return magnitude > 0 ? 20 * std::log10(magnitude) : -200.0;
}

TSpeechLevelMeter::TSpeechLevelMeter(double sampleRate)
    : FDecay(std::exp(-1 / (sampleRate * kTimeConstantSeconds))),
      FHangoverSamples(static_cast<std::uint64_t>(std::ceil(kHangoverSeconds * sampleRate))) {
    for (int j = 0; j < kFloor; ++j)
        FThresholds[j].level = std::ldexp(1.0f, j - (kFloor - 1));
    FThresholds[kFloor].level = static_cast<float>(std::pow(10.0, kSilenceFloorDb / 20));
}

void TSpeechLevelMeter::Add(std::span<const float> samples) {
    const double rise = 1 - FDecay;
    for (const float sample : samples) {
        const double x = sample;
        const double magnitude = std::fabs(x);
        FSquares += x * x;
        FPeak = std::max(FPeak, magnitude);
        FSmoothed = FDecay * FSmoothed + rise * magnitude;
        FEnvelope = FDecay * FEnvelope + rise * FSmoothed;
        const std::uint64_t n = FCount++;
        for (TThreshold& t : FThresholds) {
            const bool above = magnitude >= t.level;
            // A rise after a pause of a hangover's length starts a run: the
            // envelope reaches the threshold only a little later.
            if (above) {
                if (!t.anyAbove || n + 1 - t.lastAbove > FHangoverSamples) t.runBegin = n;
                t.lastAbove = n + 1;
                t.anyAbove = true;
            }
            if (FEnvelope >= t.level) {
                if (!t.reached) t.speechBegin = t.runBegin;
                t.reached = true;
                t.hangover = 0;
            } else if (t.reached && t.hangover < FHangoverSamples) {
                ++t.hangover;
            } else {
                continue;
            }
            ++t.activeCount;
            if (above) t.speechEnd = n + 1;
        }
    }
}

TSpeechLevel TSpeechLevelMeter::Result() const {
    TSpeechLevel r;
    r.sampleCount = FCount;
    r.peak = FPeak;
    const TThreshold& floor = FThresholds[kFloor];
    if (!floor.reached) return r;
    r.active = true;

    // The level over the active samples at each threshold, and how far it
    // stands above the threshold; that distance falls as the threshold rises.
    auto levelAt = [&](int j) {
        return 10 * std::log10(FSquares / static_cast<double>(FThresholds[j].activeCount));
    };
    auto marginAt = [&](int j) { return levelAt(j) - ToDb(FThresholds[j].level); };
    int j = 0;
    while (j + 1 < kFloor && FThresholds[j + 1].activeCount > 0 && marginAt(j) > kMarginDb)
        ++j;
    int trimAt = j;
    if (j == 0 || marginAt(j) > kMarginDb) {
        r.levelDb = levelAt(j);
        r.thresholdDb = ToDb(FThresholds[j].level);
        r.activityFactor =
            static_cast<double>(FThresholds[j].activeCount) / static_cast<double>(FCount);
    } else {
        // Between thresholds j - 1 and j, on the straight line through them.
        const double above = marginAt(j - 1), below = marginAt(j);
        const double f = (above - kMarginDb) / (above - below);
        r.levelDb = levelAt(j - 1) + f * (levelAt(j) - levelAt(j - 1));
        r.thresholdDb = r.levelDb - kMarginDb;
        r.activityFactor = std::pow(10.0, (10 * std::log10(FSquares / static_cast<double>(FCount)) - r.levelDb) / 10);
        trimAt = j - 1;
    }
    const TThreshold& trim = FThresholds[trimAt];
    r.speechBegin = trim.speechBegin;
    r.speechEnd = std::max(trim.speechEnd, trim.speechBegin);
    return r;
}

} // namespace lamprel
