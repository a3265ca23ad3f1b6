#pragma once

// The active speech level of a signal, measured as ITU-T P.56 method B
// describes it, and where its activity begins and ends, for trimming.
//
// Samples are floats with full scale at 1, and levels are in dBov: 0 dBov is
// the power of a full-scale square wave, so a level is 10 log10 of a mean
// square. The envelope is the magnitude smoothed twice with a time constant
// of 0.03 s; a sample is active at a threshold while the envelope is at or
// above it, and for a hangover of 0.2 s after it fell below. Thresholds lie
// a factor of 2 apart; the active level is where the level over the active
// samples stands the margin of 15.9 dB above the threshold, interpolated
// between the two thresholds around it.

#include <array>
#include <cstdint>
#include <span>

namespace lamprel {

// A signal whose envelope never reaches this is silent throughout.
inline constexpr double kSilenceFloorDb = -55.0;

struct TSpeechLevel {
    // False for a signal silent throughout: it has no speech level, and
    // nothing of it is to be trimmed.
    bool active = false;
    double levelDb = 0;          // active speech level, dBov
    double thresholdDb = 0;      // the activity threshold found
    double activityFactor = 0;   // the share of active samples, 0..1
    double peak = 0;             // the largest magnitude
    std::uint64_t sampleCount = 0;
    // The samples from the first to the last above the activity threshold
    // (the power of 2 at or below the one found), [speechBegin, speechEnd).
    std::uint64_t speechBegin = 0;
    std::uint64_t speechEnd = 0;
};

class TSpeechLevelMeter {
  public:
    explicit TSpeechLevelMeter(double sampleRate);

    void Add(std::span<const float> samples);
    TSpeechLevel Result() const;

  private:
    // The powers of 2 from 2^-16 to 2^0 and the silence floor, in rising
    // order.
    static constexpr int kThresholdCount = 18;

    // Activity is counted a stretch at a time: while the envelope stays
    // between the same two thresholds, every threshold below it is active
    // and stays so for the hangover after the stretch. Where the magnitude
    // rises above a threshold is looked at a block at a time.
    struct TThreshold {
        float level = 0;
        std::uint64_t activeCount = 0;  // of the regions that ended
        std::uint64_t regionBegin = 0;  // the active region that runs now
        std::uint64_t activeUntil = 0;  // one past its last active sample
        bool reached = false;           // the envelope has reached it
        bool anyAbove = false;          // the magnitude has
        std::uint64_t lastAbove = 0;    // one past the last block above it
        std::uint64_t runBegin = 0;     // where the magnitude rose above it after a pause
        std::uint64_t speechBegin = 0;  // runBegin when the envelope first reached it
        std::uint64_t speechEnd = 0;    // one past the last active block above it
    };

    void AddBlock(const float* samples, std::size_t count);
    // The envelope stood above thresholds below below from FRunBegin to end.
    void EndRun(std::uint64_t end);
    std::uint64_t ActiveCount(const TThreshold& t) const;

    double FDecay;
    std::uint64_t FHangoverSamples;
    double FSmoothed = 0, FEnvelope = 0;
    double FSquares = 0;
    double FPeak = 0;
    std::uint64_t FCount = 0;
    int FFloor = 0;             // the silence floor's index
    int FBelow = 0;             // thresholds at or below the envelope in this run
    std::uint64_t FRunBegin = 0;
    std::array<TThreshold, kThresholdCount> FThresholds{};
};

// 20 log10 of a magnitude, with silence far below any level met.
double ToDb(double magnitude);

} // namespace lamprel
