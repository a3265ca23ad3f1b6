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

#include "cli/cli.h"
#include "components/lamprel/lamprel.h"
#include "platform/FileIO.h"
#include "ratios.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMiB = 1 << 20;

fs::path Scratch() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("quendle-bench-" + std::to_string(getpid()));
        fs::create_directories(d);
        std::atexit([] {
            fs::remove_all(fs::temp_directory_path() /
                           ("quendle-bench-" + std::to_string(getpid())));
        });
        return d;
    }();
    return dir;
}

// A file of the given size holding speech-like ADPCM codes (noise decodes at
// about the same speed).
std::string MakeFile(const std::string& name, std::size_t byteCount) {
    const fs::path path = Scratch() / name;
    if (fs::exists(path) && fs::file_size(path) == byteCount) return path;
    std::ofstream out(path, std::ios::binary);
    std::vector<char> block(kMiB);
    std::uint32_t x = 7;
    for (std::size_t done = 0; done < byteCount; done += block.size()) {
        for (auto& b : block)
            b = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
        out.write(block.data(),
                  static_cast<std::streamsize>(std::min(block.size(), byteCount - done)));
    }
    return path;
}

// What cp does, with the same 64 KiB blocks and, when synced, the same fsync
// before the rename that every conversion output gets.
void CopyFile(const std::string& from, const std::string& to, bool synced) {
    const int in = open(from.c_str(), O_RDONLY);
    const std::string temp = to + ".tmp";
    const int out = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char> block(1 << 16);
    ssize_t n;
    while ((n = read(in, block.data(), block.size())) > 0)
        if (write(out, block.data(), static_cast<std::size_t>(n)) != n) std::abort();
    if (synced) fsync(out);
    close(out);
    close(in);
    rename(temp.c_str(), to.c_str());
}

void BM_CopyFile128MiB(benchmark::State& state) {
    const std::string in = MakeFile("copy.in", 128 * kMiB);
    for (auto _ : state)
        CopyFile(in, Scratch() / "copy.out", state.range(0) != 0);
    state.SetBytesProcessed(state.iterations() * 128 * kMiB);
}

void BM_DecodeFile64MiB(benchmark::State& state) {
    const std::string in = MakeFile("decode.vox", 64 * kMiB);
    TLamprel lamprel(nullptr);
    lamprel.VoxType = VT_ADPCM;
    for (auto _ : state)
        lamprel.DecodeFile(in, Scratch() / "decode.wav", 8000);
    state.SetBytesProcessed(state.iterations() * 64 * kMiB);
}

std::vector<std::string> SmallFiles() {
    static const std::vector<std::string> files = [] {
        fs::create_directories(Scratch() / "small");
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
        if (cli::Run(static_cast<int>(argv.size()), argv.data(), {out, err, false}) != 0)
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
