// Whole conversions against copying files of the same size, in the same run.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench_util.h"
#include "cli/cli.h"
#include "components/lamprel/lamprel.h"
#include "platform/FileIO.h"
#include "ratios.h"

extern char** environ;

namespace {

// A file of the given size holding random ADPCM codes (speech decodes at the
// same speed).
std::string MakeFile(const std::string& name, std::size_t byteCount) {
    const auto path = bench::Scratch() / name;
    if (std::filesystem::exists(path) && std::filesystem::file_size(path) == byteCount) return path;
    std::ofstream out(path, std::ios::binary);
    const auto block = bench::Noise(bench::kMiB, 7);
    for (std::size_t done = 0; done < byteCount; done += block.size())
        out.write(reinterpret_cast<const char*>(block.data()),
                  static_cast<std::streamsize>(std::min(block.size(), byteCount - done)));
    return path;
}

void BM_CopyFile128MiB(benchmark::State& state) {
    const std::string in = MakeFile("copy.in", 128 * bench::kMiB);
    for (auto _ : state)
        bench::CopyFile(in, bench::Scratch() / "copy.out", state.range(0) != 0);
    state.SetBytesProcessed(state.iterations() * 128 * bench::kMiB);
}

void BM_DecodeFile64MiB(benchmark::State& state) {
    const std::string in = MakeFile("decode.vox", 64 * bench::kMiB);
    TLamprel lamprel(nullptr);
    lamprel.VoxType = VT_ADPCM;
    for (auto _ : state)
        lamprel.DecodeFile(in, bench::Scratch() / "decode.wav", 8000);
    state.SetBytesProcessed(state.iterations() * 64 * bench::kMiB);
}

std::vector<std::string> SmallFiles() {
    static const std::vector<std::string> files = [] {
        std::filesystem::create_directories(bench::Scratch() / "small");
        std::vector<std::string> names;
        for (int i = 0; i < 300; ++i)
            names.push_back(MakeFile("small/f" + std::to_string(i) + ".vox", 20000));
        return names;
    }();
    return files;
}

void BM_Cli300Files_OneCall(benchmark::State& state) {
    const auto files = SmallFiles();
    std::vector<const char*> argv{"quendle-cli", "decode", "-q"};
    for (const auto& f : files)
        argv.push_back(f.c_str());
    std::ostringstream out, err;
    for (auto _ : state) {
        if (cli::RunConverters(static_cast<int>(argv.size()), argv.data(), {out, err, false}) != 0)
            state.SkipWithError("conversion failed");
    }
    state.SetItemsProcessed(state.iterations() * 300);
}

void BM_Cli300Files_ProcessPerFile(benchmark::State& state) {
    const auto files = SmallFiles();
    for (auto _ : state) {
        for (const auto& f : files) {
            const char* argv[] = {QUENDLE_CLI, "decode", "-q", f.c_str(), nullptr};
            pid_t pid;
            if (posix_spawn(&pid, QUENDLE_CLI, nullptr, nullptr, const_cast<char**>(argv),
                            environ) != 0)
                state.SkipWithError("cannot start quendle-cli");
            int status = 0;
            waitpid(pid, &status, 0);
            if (status != 0) state.SkipWithError("conversion failed");
        }
    }
    state.SetItemsProcessed(state.iterations() * 300);
}

BENCHMARK(BM_CopyFile128MiB)
    ->ArgName("synced")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_DecodeFile64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Cli300Files_OneCall)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Cli300Files_ProcessPerFile)->Unit(benchmark::kMillisecond)->UseRealTime();

const bench::AddRatio kDecodeVsCopy{{"BM_DecodeFile64MiB/real_time",
                                     "BM_CopyFile128MiB/synced:1/real_time", 2.5, false,
                                     "DecodeFile 64 MiB / copy 128 MiB, both synced"}};
const bench::AddRatio kDecodeVsPlainCopy{{"BM_DecodeFile64MiB/real_time",
                                          "BM_CopyFile128MiB/synced:0/real_time", 2.5, false,
                                          "DecodeFile 64 MiB (synced) / copy 128 MiB (not)"}};
const bench::AddRatio kOneCall{{"BM_Cli300Files_OneCall/real_time",
                                "BM_Cli300Files_ProcessPerFile/real_time", 10, true,
                                "300 files: one quendle-cli call / a process each"}};

} // namespace
