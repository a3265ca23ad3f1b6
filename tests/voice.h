#pragma once

// Speech-like material made here, and the same written as every kind of VOX
// file: for tests of what tells them apart.

#include <cmath>
#include <cstdint>
#include <vector>

#include "components/lamprel/codec.h"
#include "components/lamprel/g711.h"
#include "components/lamprel/waveformat.h"
#include "testutil.h"

namespace voice {

using lamprel::TArithmetic;
using lamprel::TNibbleOrder;
using testutil::Bytes;

// Something like a voice at 8000 Hz: a gliding pitch with its harmonics up to
// 3 kHz, falling 6 dB an octave, in syllables with pauses between them.
// Values -1..1.
inline std::vector<double> Voice(double seconds, double level = 0.3) {
    const auto count = static_cast<std::size_t>(seconds * 8000);
    std::vector<double> x(count);
    double phase = 0;
    for (std::size_t n = 0; n < count; ++n) {
        const double t = static_cast<double>(n) / 8000;
        const double pitch = 140 + 30 * std::sin(2 * M_PI * 0.7 * t);
        phase += 2 * M_PI * pitch / 8000;
        double v = 0;
        for (int h = 1; pitch * h < 3000; ++h)
            v += std::sin(h * phase + h) / h;
        const double syllable = std::sin(2 * M_PI * 3.1 * t);
        x[n] = level * v * (syllable > 0 ? syllable : 0);
    }
    return x;
}

inline std::vector<std::uint16_t> Twelve(const std::vector<double>& x) {
    std::vector<std::uint16_t> out(x.size());
    for (std::size_t n = 0; n < x.size(); ++n)
        out[n] = lamprel::FloatTo12Bit(x[n]);
    return out;
}

inline Bytes Adpcm(const std::vector<double>& x, TArithmetic arithmetic, TNibbleOrder order) {
    const auto twelve = Twelve(x);
    Bytes vox(twelve.size() / 2);
    std::int32_t stepIndex = 0, predictor = 2048;
    lamprel::EncodeBlock12(twelve.data(), vox.data(), stepIndex, predictor,
                           static_cast<std::int32_t>(twelve.size()), arithmetic, order);
    return vox;
}

template <class Encode> Bytes PerSample(const std::vector<double>& x, Encode encode) {
    Bytes out(x.size());
    for (std::size_t n = 0; n < x.size(); ++n)
        out[n] = encode(x[n]);
    return out;
}

inline Bytes Pcm(const std::vector<double>& x) {
    return PerSample(
        x, [](double v) { return static_cast<std::uint8_t>(std::lround(v * 127 + 128)); });
}
inline Bytes MuLaw(const std::vector<double>& x) {
    return PerSample(x, [](double v) {
        return lamprel::LinearToMuLaw(static_cast<std::int16_t>(std::lround(v * 32767)));
    });
}
inline Bytes ALaw(const std::vector<double>& x) {
    return PerSample(x, [](double v) {
        return lamprel::LinearToALaw(static_cast<std::int16_t>(std::lround(v * 32767)));
    });
}

} // namespace voice
