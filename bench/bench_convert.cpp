// quendle-cli convert against the nearest sox command line, in the same run,
// and its peak memory for a minute of audio and for much more.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_util.h"
#include "ratios.h"

namespace {

namespace fs = std::filesystem;

// Files in memory where there is a file system there: the output's sync,
// which sox never does, then costs nothing, and the two compare by their
// work alone.
fs::path Folder() {
    static const fs::path folder =
        bench::MemoryScratch().empty() ? bench::Scratch() : bench::MemoryScratch();
    return folder;
}

// A prompt as a studio hands it over: 44.1 kHz stereo 16-bit, half a second
// of quiet room noise at each end, and the benchmarks' speech between them.
std::string MakePrompt(const std::string& name, double seconds) {
    const fs::path path = Folder() / name;
    const auto frames = static_cast<std::size_t>(seconds * 44100);
    if (fs::exists(path) && fs::file_size(path) == 44 + 4 * frames) return path;
    std::ofstream out(path, std::ios::binary);
    auto le = [&out](std::uint32_t value, int byteCount) {
        for (int i = 0; i < byteCount; ++i)
            out.put(static_cast<char>(value >> (8 * i)));
    };
    out.write("RIFF", 4);
    le(static_cast<std::uint32_t>(36 + 4 * frames), 4);
    out.write("WAVEfmt ", 8);
    for (const auto& [value, byteCount] :
         {std::pair{16u, 4}, {1u, 2}, {2u, 2}, {44100u, 4}, {176400u, 4}, {4u, 2}, {16u, 2}})
        le(value, byteCount);
    out.write("data", 4);
    le(static_cast<std::uint32_t>(4 * frames), 4);
    const std::size_t quiet = 44100 / 2;
    const std::vector<double> speech =
        bench::Speech(frames > 2 * quiet ? frames - 2 * quiet : 0, 44100);
    std::vector<char> block;
    std::uint32_t noise = 1;
    for (std::size_t n = 0; n < frames; ++n) {
        noise = noise * 1664525u + 1013904223u;
        const bool speaking = n >= quiet && n - quiet < speech.size();
        const double x = (speaking ? speech[n - quiet] : 0) +
                         0.0005 * (static_cast<double>(noise >> 8) / (1 << 24) - 0.5);
        const auto s = static_cast<std::int16_t>(std::lround(x * 32767));
        for (int c = 0; c < 2; ++c) {
            block.push_back(static_cast<char>(s & 0xFF));
            block.push_back(static_cast<char>((s >> 8) & 0xFF));
        }
        if (block.size() >= 1 << 16 || n + 1 == frames) {
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
            block.clear();
        }
    }
    return path;
}

void Run(benchmark::State& state, const std::vector<std::string>& args) {
    long maxRssKiB = 0;
    for (auto _ : state)
        if (!bench::RunProcess(args, &maxRssKiB)) {
            state.SkipWithError((args[0] + " failed").c_str());
            return;
        }
    state.counters["peak_rss_MiB"] = static_cast<double>(maxRssKiB) / 1024;
}

std::vector<std::string> ConvertArgs(const std::string& in) {
    return {QUENDLE_CLI,
            "convert",
            "-q",
            "--to",
            "vox",
            "--rate",
            "8000",
            "--level",
            "-26",
            "--trim",
            "--telephone",
            "-o",
            Folder() / "convert.vox",
            in};
}

void BM_Convert60sPromptToVox(benchmark::State& state) {
    Run(state, ConvertArgs(MakePrompt("prompt60.wav", 60)));
}

// The nearest that sox comes in one command: the same band, a peak level
// (sox has no speech level), and the silence at both ends trimmed (each
// end by reversing the whole file), then the pad put back.
void BM_Sox60sPromptToVox(benchmark::State& state) {
    const std::string in = MakePrompt("prompt60.wav", 60);
    Run(state, {"sox",     in,         "-r",
                "8000",    "-c",       "1",
                "-t",      "vox",      Folder() / "sox.vox",
                "sinc",    "300-3400", "norm",
                "-1",      "silence",  "1",
                "0.02",    "-55d",     "reverse",
                "silence", "1",        "0.02",
                "-55d",    "reverse",  "pad",
                "0.2",     "0.2"});
}

// Memory stays the same whatever the length: ten times as long.
void BM_Convert10minPromptToVox(benchmark::State& state) {
    Run(state, ConvertArgs(MakePrompt("prompt600.wav", 600)));
}

BENCHMARK(BM_Convert60sPromptToVox)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Sox60sPromptToVox)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Convert10minPromptToVox)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

const bench::AddRatio kConvertVsSox{{"BM_Convert60sPromptToVox/real_time",
                                     "BM_Sox60sPromptToVox/real_time", 0.5, false,
                                     "convert 60 s 44.1 kHz stereo to vox / sox, level trim band"}};

} // namespace
