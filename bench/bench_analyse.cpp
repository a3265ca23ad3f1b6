// The analyser's cost: reading and analysing the window of a 64 MiB VOX file
// against decoding the whole file, and on a window in memory.
#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <vector>

#include "bench_util.h"
#include "components/lamprel/analyse.h"
#include "components/lamprel/codec.h"
#include "components/lamprel/lamprel.h"
#include "ratios.h"

namespace {

// Speech-like ADPCM, the material that takes the analyser down every path:
// a voice in syllables, encoded by the codec.
std::vector<std::uint8_t> VoiceVox(std::size_t byteCount) {
    std::vector<std::uint8_t> pcm(2 * byteCount);
    double phase = 0;
    for (std::size_t n = 0; n < pcm.size(); ++n) {
        const double t = static_cast<double>(n) / 8000;
        phase += 2 * M_PI * (140 + 30 * std::sin(2 * M_PI * 0.7 * t)) / 8000;
        double v = 0;
        for (int h = 1; h < 20; ++h)
            v += std::sin(h * phase) / h;
        const double syllable = std::max(0.0, std::sin(2 * M_PI * 3.1 * t));
        pcm[n] = static_cast<std::uint8_t>(std::lround(128 + 40 * v * syllable));
    }
    std::vector<std::uint8_t> vox(byteCount);
    std::int32_t stepIndex = 0, predictor = 2048;
    lamprel::EncodeBlock(pcm.data(), vox.data(), stepIndex, predictor,
                         static_cast<std::int32_t>(pcm.size()));
    return vox;
}

// 64 MiB: the voice for the analysis window and beyond, then noise.
std::string VoiceFile() {
    const auto path = bench::Scratch() / "analyse.vox";
    if (std::filesystem::exists(path)) return path;
    std::ofstream out(path, std::ios::binary);
    const auto voice = VoiceVox(2 * lamprel::kAnalysisWindowBytes);
    out.write(reinterpret_cast<const char*>(voice.data()),
              static_cast<std::streamsize>(voice.size()));
    const auto block = bench::Noise(bench::kMiB, 7);
    for (std::size_t done = voice.size(); done < 64 * bench::kMiB; done += block.size())
        out.write(reinterpret_cast<const char*>(block.data()),
                  static_cast<std::streamsize>(std::min(block.size(), 64 * bench::kMiB - done)));
    return path;
}

void BM_AnalyseVoxFile64MiB(benchmark::State& state) {
    const std::string in = VoiceFile();
    for (auto _ : state) {
        const auto a = lamprel::AnalyseVoxFile(in);
        if (a.kind != lamprel::TVoxKind::Adpcm) state.SkipWithError("not taken for ADPCM");
        benchmark::DoNotOptimize(a);
    }
}

void BM_DecodeFile64MiB_Voice(benchmark::State& state) {
    const std::string in = VoiceFile();
    TLamprel lamprel(nullptr);
    lamprel.VoxType = VT_ADPCM;
    for (auto _ : state)
        lamprel.DecodeFile(in, bench::Scratch() / "analyse.wav", 8000);
    state.SetBytesProcessed(state.iterations() * 64 * bench::kMiB);
}

void BM_AnalyseVox_Window(benchmark::State& state) {
    const auto window = VoiceVox(lamprel::kAnalysisWindowBytes);
    for (auto _ : state)
        benchmark::DoNotOptimize(lamprel::AnalyseVox(window));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(window.size()));
}

BENCHMARK(BM_AnalyseVoxFile64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeFile64MiB_Voice)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AnalyseVox_Window)->Unit(benchmark::kMillisecond);

const bench::AddRatio kAnalyseVsDecode{{"BM_AnalyseVoxFile64MiB/real_time",
                                        "BM_DecodeFile64MiB_Voice/real_time", 0.10, false,
                                        "AnalyseVoxFile / DecodeFile, 64 MiB VOX"}};

} // namespace
