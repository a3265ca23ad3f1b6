// The VOX analyser on any bytes, from memory and from a file, and the reading
// it finds decoded: every figure is a finite number (detect --json prints
// them), the findings hang together, the file gives what the memory gives
// (its analysis and its WAVE bytes), which is also the same bytes analysed
// again after others (the analyser keeps its buffers from call to call), and
// the decoded WAVE file's header tells its true sizes.

#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "components/lamprel/analyse.h"
#include "components/lamprel/conversions.h"
#include "components/lamprel/voxreading.h"
#include "fuzz_check.h"

namespace {

using lamprel::TArithmeticFinding;
using lamprel::TRateHint;
using lamprel::TVoxAnalysis;
using lamprel::TVoxKind;

std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
           std::uint32_t{b[at + 3]} << 24;
}

bool Finite(const TVoxAnalysis& a) {
    for (const double score : a.readingScores)
        if (!std::isfinite(score)) return false;
    for (const double figure : {a.kindScore, a.kindMargin, a.orderMargin, a.railFraction,
                                a.arithmeticLean, a.levelSpread, a.bandToFloor})
        if (!std::isfinite(figure)) return false;
    return true;
}

bool Same(const TVoxAnalysis& a, const TVoxAnalysis& b) {
    return a.kind == b.kind && a.order == b.order && a.arithmetic == b.arithmetic &&
           a.rate == b.rate && a.skippedBytes == b.skippedBytes && a.windowBytes == b.windowBytes &&
           a.readingScores == b.readingScores && a.kindMargin == b.kindMargin &&
           a.orderMargin == b.orderMargin && a.arithmeticLean == b.arithmeticLean &&
           a.bandToFloor == b.bandToFloor;
}

// WAVE bytes per VOX byte for a reading and a sample width.
std::size_t WaveBytesPerVoxByte(TVoxKind kind, int bits) {
    switch (kind) {
    case TVoxKind::Adpcm:
        return bits / 4;
    case TVoxKind::Pcm:
        return bits / 8;
    default:
        return 2; // G.711 is always expanded into 16 bits
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const TVoxAnalysis a = lamprel::AnalyseVox(std::span(data, size));
    FUZZ_CHECK(Finite(a));
    FUZZ_CHECK(a.skippedBytes + a.windowBytes <= size);
    FUZZ_CHECK(a.windowBytes <= lamprel::kAnalysisWindowBytes);
    FUZZ_CHECK(a.railFraction >= 0 && a.railFraction <= 1);
    if (a.kind == TVoxKind::Unknown) FUZZ_CHECK(a.rate == TRateHint::None);
    if (a.kind != TVoxKind::Adpcm) FUZZ_CHECK(a.arithmetic == TArithmeticFinding::Unsure);

    const fuzz::TMemoryFile file(data, size);
    platform::TFileSource source(file.Name());
    FUZZ_CHECK(source.IsOpen());
    platform::TMemorySource memory({data, size});
    TVoxAnalysis ofFile, ofMemory;
    FUZZ_CHECK(lamprel::AnalyseSource(source, ofFile).Ok());
    FUZZ_CHECK(lamprel::AnalyseSource(memory, ofMemory).Ok());
    FUZZ_CHECK(Same(ofFile, a));
    FUZZ_CHECK(Same(ofMemory, a));

    if (a.kind != TVoxKind::Unknown) {
        const lamprel::TVoxReading reading{a.kind, a.order, a.DecodeArithmetic()};
        // The last byte picks the sample width, as a user would.
        const int bits = size > 0 && (data[size - 1] & 1) != 0 ? 16 : 8;
        TConversionBuffers buffers;
        platform::TMemorySink fromFile, fromMemory;
        FUZZ_CHECK(lamprel::DecodeVox(source, fromFile, {reading, 8000, bits}, buffers).Ok());
        FUZZ_CHECK(lamprel::DecodeVox(memory, fromMemory, {reading, 8000, bits}, buffers).Ok());
        const std::vector<std::uint8_t> wave = fromFile.TakeBytes();
        FUZZ_CHECK(fromMemory.TakeBytes() == wave);
        FUZZ_CHECK(wave.size() == 44 + WaveBytesPerVoxByte(a.kind, bits) * size);
        FUZZ_CHECK(Le32(wave, 4) == wave.size() - 8);
        FUZZ_CHECK(Le32(wave, 40) == wave.size() - 44);
    }
    return 0;
}
