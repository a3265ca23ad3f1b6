/*
 * Designs a band-pass FIR as the difference of two windowed low passes and runs it over a stream
 * that may arrive in pieces of any size. The constructor computes the taps and primes the history
 * with zeros; Process then carries the history and the count of outputs still to drop from one
 * call to the next. Finish comes once, after the last Process, to push out the samples the delay
 * holds back.
 */
#include "components/lamprel/bandfilter.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace lamprel {
namespace {

constexpr double kTransitionHz = 120;
constexpr double kKaiserBeta = 5.65; // about 60 dB
constexpr std::size_t kTapsAt8000 = 255;
constexpr std::size_t kBlock = 32;

double BesselI0(double x) {
    double sum = 1, term = 1;
    // Each term comes from the one before, so no factorial is computed; the sum ends once a term
    // no longer matters.
    for (int k = 1; k < 50 && term > 1e-12 * sum; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
    }
    return sum;
}

// An ideal low pass at cutoff (a fraction of the rate) sampled at n.
double Sinc(double cutoff, double n) {
    return n == 0 ? 2 * cutoff : std::sin(2 * M_PI * cutoff * n) / (M_PI * n);
}

} // namespace

TBand TelephoneBand(double sampleRate) {
    const auto fits = [&](double highHz) { return highHz + kTransitionHz < sampleRate / 2; };
    const double highHz = fits(3400) ? 3400 : fits(0.45 * sampleRate) ? 0.45 * sampleRate : 0;
    return {300, highHz};
}

TBandFilter::TBandFilter(double sampleRate, TBand band) {
    // The same steepness in hertz at every rate.
    std::size_t taps = static_cast<std::size_t>(std::lround(kTapsAt8000 * sampleRate / 8000));
    // An odd count has a middle tap, which makes the delay a whole number of samples: 255 taps at
    // 8000 Hz delay by 127.
    taps = std::max<std::size_t>(taps, 31) | 1;
    FDelay = taps / 2;
    const double low = band.lowHz / sampleRate;
    const bool withHigh = band.highHz > 0;
    const double high = band.highHz / sampleRate;
    FTaps.resize(taps);
    const double i0 = BesselI0(kKaiserBeta);
    for (std::size_t k = 0; k < taps; ++k) {
        const double n = static_cast<double>(k) - static_cast<double>(FDelay);
        const double r = n / static_cast<double>(FDelay);
        const double window = BesselI0(kKaiserBeta * std::sqrt(std::max(0.0, 1 - r * r))) / i0;
        // Without an upper edge the minuend is a unit impulse, which passes everything, so
        // subtracting the low pass leaves a high pass.
        const double upper = withHigh ? Sinc(high, n) : (n == 0 ? 1.0 : 0.0);
        FTaps[k] = static_cast<float>(window * (upper - Sinc(low, n)));
    }
    FHistory.assign(taps - 1, 0.0f);
    FSkip = FDelay;
}

void TBandFilter::Process(std::span<const float> samples, std::vector<float>& out) {
    const std::size_t taps = FTaps.size();
    FHistory.insert(FHistory.end(), samples.begin(), samples.end());
    // The history holds taps - 1 samples between calls, so this equals samples.size(), and an
    // empty input yields nothing.
    const std::size_t ready = FHistory.size() - (taps - 1);
    const std::size_t start = out.size();
    out.resize(start + ready);
    // The taps are symmetric: the convolution reads the same as a
    // correlation. Outputs are made a block at a time, tap by tap, so that
    // the loop over a block's outputs runs in vector registers.
    float* y = out.data() + start;
    std::size_t i = 0;
    for (; i + kBlock <= ready; i += kBlock) {
        std::array<float, kBlock> sums{};
        const float* x = FHistory.data() + i;
        for (std::size_t k = 0; k < taps; ++k) {
            const float tap = FTaps[k];
            for (std::size_t b = 0; b < kBlock; ++b)
                sums[b] += tap * x[k + b];
        }
        std::copy(sums.begin(), sums.end(), y + i);
    }
    for (; i < ready; ++i) {
        const float* x = FHistory.data() + i;
        float sum = 0;
        for (std::size_t k = 0; k < taps; ++k)
            sum += FTaps[k] * x[k];
        y[i] = sum;
    }
    FHistory.erase(FHistory.begin(), FHistory.begin() + static_cast<std::ptrdiff_t>(ready));
    // A short input may not use up the skip: with FDelay 127, 50 samples leave 77, and Finish's
    // 127 zeros then yield 50 outputs.
    const std::size_t drop = std::min(FSkip, ready);
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(start),
              out.begin() + static_cast<std::ptrdiff_t>(start + drop));
    FSkip -= drop;
}

void TBandFilter::Finish(std::vector<float>& out) {
    const std::vector<float> tail(FDelay, 0.0f);
    Process(tail, out);
}

} // namespace lamprel
