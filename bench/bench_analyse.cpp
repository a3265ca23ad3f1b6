// The analyser's cost: reading and analysing the window of a 64 MiB VOX file
// against decoding the whole file, on a window in memory, and on a batch of
// 300 small files (20 kB slices of telephone speech, as an archive of calls
// holds them) against decoding the same 6 MB as one file.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "bench_util.h"
#include "cli/cli.h"
#include "components/lamprel/analyse.h"
#include "components/lamprel/codec.h"
#include "components/lamprel/lamprel.h"
#include "components/lamprel/waveformat.h"
#include "ratios.h"

namespace {

// 64 MiB: the voice for the analysis window and beyond, then noise.
std::string VoiceFile() {
    const auto path = bench::Scratch() / "analyse.vox";
    if (std::filesystem::exists(path)) return path;
    std::ofstream out(path, std::ios::binary);
    const auto voice = bench::TelephoneSpeech(2 * lamprel::kAnalysisWindowBytes);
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
    const auto window = bench::TelephoneSpeech(lamprel::kAnalysisWindowBytes);
    for (auto _ : state)
        benchmark::DoNotOptimize(lamprel::AnalyseVox(window));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(window.size()));
}

// 300 slices of 20 kB: telephone speech at 8000 Hz (a gliding voice with its
// harmonics up to 3.4 kHz, in syllables and pauses, at levels from -30 to
// -6 dBFS), encoded from 12-bit samples as one stream and cut up.
constexpr std::size_t kSliceCount = 300;
constexpr std::size_t kSliceBytes = 20000;

const std::vector<std::uint8_t>& Speech() {
    static const std::vector<std::uint8_t> speech =
        bench::TelephoneSpeech(kSliceCount * kSliceBytes);
    return speech;
}

std::span<const std::uint8_t> Slice(std::size_t i) {
    return std::span(Speech()).subspan(i * kSliceBytes, kSliceBytes);
}

const std::vector<std::string>& SliceFiles() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        const auto folder = bench::Scratch() / "slices";
        std::filesystem::create_directories(folder);
        for (std::size_t i = 0; i < kSliceCount; ++i) {
            n.push_back(folder / ("s" + std::to_string(i) + ".vox"));
            std::ofstream out(n.back(), std::ios::binary);
            out.write(reinterpret_cast<const char*>(Slice(i).data()),
                      static_cast<std::streamsize>(kSliceBytes));
        }
        return n;
    }();
    return names;
}

void BM_Analyse300Slices_Memory(benchmark::State& state) {
    for (auto _ : state)
        for (std::size_t i = 0; i < kSliceCount; ++i)
            benchmark::DoNotOptimize(lamprel::AnalyseVox(Slice(i)));
    state.SetItemsProcessed(state.iterations() * kSliceCount);
}

void BM_Analyse300Slices_Files(benchmark::State& state) {
    const auto& files = SliceFiles();
    for (auto _ : state)
        for (const auto& name : files)
            benchmark::DoNotOptimize(lamprel::AnalyseVoxFile(name));
    state.SetItemsProcessed(state.iterations() * kSliceCount);
}

// As the command line runs them: detect over the 300 files, against the
// baseline of decode over the same 6 MB as one file (into a file system in
// memory where there is one, so that no sync's wait is timed).
void RunCli(benchmark::State& state, std::vector<const char*> argv) {
    std::ostringstream out, err;
    for (auto _ : state) {
        out.str({});
        if (cli::RunConverters(static_cast<int>(argv.size()), argv.data(), {out, err, false}) != 0)
            state.SkipWithError(err.str().c_str());
    }
    state.SetItemsProcessed(state.iterations() * kSliceCount);
}

void BM_Detect300Slices(benchmark::State& state) {
    std::vector<const char*> argv{"quendle-cli", "detect", "--json"};
    for (const auto& name : SliceFiles())
        argv.push_back(name.c_str());
    RunCli(state, argv);
}

void BM_Decode300Slices_AsOneFile(benchmark::State& state) {
    const auto folder = bench::MemoryScratch().empty() ? bench::Scratch() : bench::MemoryScratch();
    const std::string in = folder / "slices.vox", out = folder / "slices.wav";
    {
        std::ofstream file(in, std::ios::binary);
        file.write(reinterpret_cast<const char*>(Speech().data()),
                   static_cast<std::streamsize>(Speech().size()));
    }
    RunCli(state,
           {"quendle-cli", "decode", "-q", "--kind", "adpcm", "-o", out.c_str(), in.c_str()});
}

BENCHMARK(BM_AnalyseVoxFile64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeFile64MiB_Voice)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AnalyseVox_Window)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Analyse300Slices_Memory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Analyse300Slices_Files)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Detect300Slices)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode300Slices_AsOneFile)->Unit(benchmark::kMillisecond);

const bench::AddRatio kAnalyseVsDecode{{"BM_AnalyseVoxFile64MiB/real_time",
                                        "BM_DecodeFile64MiB_Voice/real_time", 0.10, false,
                                        "AnalyseVoxFile / DecodeFile, 64 MiB VOX"}};
// detect over 300 files of 20 kB may take at most what 0.35 s to the 0.06 s
// of decoding the 6 MB as one file comes to (the analyser before took 1.66 s
// there, 28 times the decode).
const bench::AddRatio kDetectVsDecode{{"BM_Detect300Slices", "BM_Decode300Slices_AsOneFile",
                                       0.35 / 0.06, false,
                                       "detect 300 x 20 kB / decode of the 6 MB as one file"}};
const bench::AddRatio kFilesVsDecode{{"BM_Analyse300Slices_Files", "BM_Decode300Slices_AsOneFile",
                                      0, false, "AnalyseVoxFile x 300 / decode of the 6 MB"}};
const bench::AddRatio kMemoryVsDecode{{"BM_Analyse300Slices_Memory", "BM_Decode300Slices_AsOneFile",
                                       0, false,
                                       "AnalyseVox x 300 in memory / decode of the 6 MB"}};

} // namespace
