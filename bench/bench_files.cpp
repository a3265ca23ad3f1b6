// Whole conversions against copying files of the same size, in the same run.
#include <benchmark/benchmark.h>

#include <deque>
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
#include "cli/batch.h"
#include "cli/cli.h"
#include "components/lamprel/lamprel.h"
#include "platform/core/FileIO.h"
#include "ratios.h"

// POSIX leaves this declaration to the program. It is passed to posix_spawn so that the child gets
// the same environment.
extern char** environ;

namespace {

// One block decodes to 2048 samples, two for each byte.
constexpr std::size_t kVoxBlockBytes = 1024;

// A file of the given size holding random ADPCM codes (speech decodes at the
// same speed).
std::string MakeFile(const std::string& name, std::size_t byteCount,
                     const std::filesystem::path& folder = bench::Scratch()) {
    const auto path = folder / name;
    // A file of the right size from an earlier call is reused, whatever it holds; change the seed
    // or the content and the old files have to be deleted first.
    if (std::filesystem::exists(path) && std::filesystem::file_size(path) == byteCount) return path;
    std::ofstream out(path, std::ios::binary);
    // BM_DecodeBlock64MiB builds its bytes from the same size and seed. The two have to change
    // together, or its comparison with DecodeFile is no longer over the same data.
    const auto block = bench::Noise(bench::kMiB, 7);
    for (std::size_t done = 0; done < byteCount; done += block.size())
        out.write(reinterpret_cast<const char*>(block.data()),
                  static_cast<std::streamsize>(std::min(block.size(), byteCount - done)));
    // The stream is flushed and closed as the function returns, so callers get a complete file.
    return path;
}

// The argument chooses whether the copy is synced. The size is 128 MiB because that is what 64 MiB
// of VOX becomes at two 8-bit samples a byte, so the copy writes about as much as
// BM_DecodeFile64MiB does.
void BM_CopyFile128MiB(benchmark::State& state) {
    const std::string in = MakeFile("copy.in", 128 * bench::kMiB);
    for (auto _ : state)
        bench::CopyFile(in, bench::Scratch() / "copy.out", state.range(0) != 0);
    state.SetBytesProcessed(state.iterations() * 128 * bench::kMiB);
}

void BM_DecodeFile64MiB(benchmark::State& state) {
    const std::string in = MakeFile("decode.vox", 64 * bench::kMiB);
    TLamprel lamprel(nullptr);
    // Set once before the loop, so that every iteration decodes the file as ADPCM.
    lamprel.VoxType = VT_ADPCM;
    for (auto _ : state)
        lamprel.DecodeFile(in, bench::Scratch() / "decode.wav", 8000);
    state.SetBytesProcessed(state.iterations() * 64 * bench::kMiB);
}

// The codec alone over the bytes of that file, in memory, a block at a time
// as DecodeFile goes.
void BM_DecodeBlock64MiB(benchmark::State& state) {
    const auto mebibyte = bench::Noise(bench::kMiB, 7);
    std::vector<std::uint8_t> vox;
    for (std::size_t i = 0; i < 64; ++i)
        vox.insert(vox.end(), mebibyte.begin(), mebibyte.end());
    // Room for one decoded block, overwritten by the next, so memory for the full 128 MiB of
    // output plays no part in the time.
    std::vector<std::uint8_t> samples(2 * kVoxBlockBytes);
    for (auto _ : state) {
        // Reset for each pass, as at the start of a file, and then carried through its 65,536
        // blocks.
        std::int32_t stepIndex = 0, predictor = 2048;
        // The size is a multiple of the block, so the fixed length in the call does not read past
        // the end.
        for (std::size_t at = 0; at < vox.size(); at += kVoxBlockBytes) {
            lamprel::DecodeBlock(vox.data() + at, samples.data(), stepIndex, predictor,
                                 kVoxBlockBytes);
            benchmark::DoNotOptimize(samples.data());
        }
    }
    state.SetBytesProcessed(state.iterations() * 64 * bench::kMiB);
}

// count files of byteCount bytes in a folder of base; none without a base.
std::vector<std::string> Batch(const std::filesystem::path& base, const std::string& folder,
                               int count, std::size_t byteCount) {
    // An empty list is how a missing file system in memory reaches DecodeBatch, which then skips
    // the benchmark.
    if (base.empty()) return {};
    // MakeFile gets names such as "small/f0.vox", and opening a stream does not create the folder.
    std::filesystem::create_directories(base / folder);
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i)
        names.push_back(MakeFile(folder + "/f" + std::to_string(i) + ".vox", byteCount, base));
    // Otherwise the disk writes the new inputs while the first of the runs
    // (-j 1) converts them, and that one alone pays for it.
    sync();
    return names;
}

// The batches on the scratch folder's disk, where every output is synced as
// it always is, and in memory, where a sync costs nothing and the CPUs alone
// set the pace.
const std::vector<std::string>& SmallFiles() {
    // Built on the first call, so a run that filters these benchmarks out does not write the
    // files. The list then lives until the program ends, which lets callers keep references to it.
    static const std::vector<std::string> files = Batch(bench::Scratch(), "small", 300, 20000);
    return files;
}

const std::vector<std::string>& LargeFiles() {
    // 32 files of 4 MB are 128 MB, against 6 MB for the 300 small ones: here the decoding and
    // writing weigh more than the work per file.
    static const std::vector<std::string> files = Batch(bench::Scratch(), "large", 32, 4000000);
    return files;
}

const std::vector<std::string>& SmallFilesInMemory() {
    static const std::vector<std::string> files =
        Batch(bench::MemoryScratch(), "small", 300, 20000);
    return files;
}

const std::vector<std::string>& LargeFilesInMemory() {
    static const std::vector<std::string> files =
        Batch(bench::MemoryScratch(), "large", 32, 4000000);
    return files;
}

// One quendle-cli decode call over the files, with --jobs as the argument.
void DecodeBatch(benchmark::State& state, const std::vector<std::string>& files) {
    if (files.empty()) {
        state.SkipWithError("no file system in memory");
        return;
    }
    // Held in a variable of its own because argv stores just the pointer; a temporary would be
    // gone before the first call.
    const std::string jobs = std::to_string(state.range(0));
    std::vector<const char*> argv{"quendle-cli", "decode", "-q", "-j", jobs.c_str()};
    std::int64_t byteCount = 0;
    for (const auto& f : files) {
        argv.push_back(f.c_str());
        // Input bytes, summed before the loop so that asking for the sizes is not timed.
        byteCount += static_cast<std::int64_t>(std::filesystem::file_size(f));
    }
    std::ostringstream out, err;
    for (auto _ : state) {
        // Called within this process, so the time holds no process start, unlike
        // BM_Cli300Files_ProcessPerFile.
        if (cli::RunConverters(static_cast<int>(argv.size()), argv.data(), {out, err, false}) != 0)
            state.SkipWithError("conversion failed");
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(files.size()));
    state.SetBytesProcessed(state.iterations() * byteCount);
}

void BM_Decode300x20kB(benchmark::State& state) {
    DecodeBatch(state, SmallFiles());
}

void BM_Decode32x4MB(benchmark::State& state) {
    DecodeBatch(state, LargeFiles());
}

void BM_Decode300x20kB_InMemory(benchmark::State& state) {
    DecodeBatch(state, SmallFilesInMemory());
}

void BM_Decode32x4MB_InMemory(benchmark::State& state) {
    DecodeBatch(state, LargeFilesInMemory());
}

// Starts one program per file over the same 300 files that BM_Decode300x20kB hands over in one
// call.
void BM_Cli300Files_ProcessPerFile(benchmark::State& state) {
    const auto& files = SmallFiles();
    for (auto _ : state) {
        for (const auto& f : files) {
            // posix_spawn finds the end of the arguments by the null pointer. Its C signature
            // lacks the const, hence the cast in the call.
            const char* argv[] = {QUENDLE_CLI, "decode", "-q", f.c_str(), nullptr};
            pid_t pid;
            if (posix_spawn(&pid, QUENDLE_CLI, nullptr, nullptr, const_cast<char**>(argv),
                            environ) != 0)
                state.SkipWithError("cannot start quendle-cli");
            int status = 0;
            // Waiting here keeps to one process at a time, which makes -j 1 the fair counterpart.
            waitpid(pid, &status, 0);
            // The raw status is zero only for a normal exit with code 0; an error code or a signal
            // makes it nonzero.
            if (status != 0) state.SkipWithError("conversion failed");
        }
    }
    state.SetItemsProcessed(state.iterations() * 300);
}

// --jobs 1, 2 and one per CPU.
const unsigned kCpuCount = cli::UsableCpuCount();

// On 8 CPUs this registers 1, 2 and 8 jobs. ArgName and MinTime also shape the names, as in
// "/jobs:2/min_time:2.000", which the ratios below spell out.
void JobCounts(benchmark::internal::Benchmark* b) {
    b->ArgName("jobs")->MinTime(2);
    for (const unsigned jobs : {1u, 2u})
        b->Arg(jobs);
    // With one or two CPUs the count is already in the list and would be registered twice.
    if (kCpuCount > 2) b->Arg(kCpuCount);
}

BENCHMARK(BM_CopyFile128MiB)
    ->ArgName("synced")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2)
    ->UseRealTime();
BENCHMARK(BM_DecodeFile64MiB)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_DecodeBlock64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Decode300x20kB)->Apply(JobCounts)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Decode32x4MB)->Apply(JobCounts)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Decode300x20kB_InMemory)
    ->Apply(JobCounts)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Decode32x4MB_InMemory)->Apply(JobCounts)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Cli300Files_ProcessPerFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// Names have to match the registered ones to the last suffix: argument, then minimum time with
// three decimals, then "real_time".
const bench::AddRatio kDecodeVsCopy{{"BM_DecodeFile64MiB/min_time:2.000/real_time",
                                     "BM_CopyFile128MiB/synced:1/min_time:2.000/real_time", 1.3,
                                     false, "DecodeFile 64 MiB / copy 128 MiB, both synced"}};
const bench::AddRatio kDecodeVsPlainCopy{{"BM_DecodeFile64MiB/min_time:2.000/real_time",
                                          "BM_CopyFile128MiB/synced:0/min_time:2.000/real_time", 0,
                                          false,
                                          "DecodeFile 64 MiB (synced) / copy 128 MiB (not)"}};
const bench::AddRatio kCodecVsCopy{{"BM_DecodeBlock64MiB/real_time",
                                    "BM_CopyFile128MiB/synced:1/min_time:2.000/real_time", 0, false,
                                    "DecodeBlock over those 64 MiB / copy 128 MiB, synced"}};
// Over the same bytes, the quotient shows what reading, writing and syncing add to the codec.
const bench::AddRatio kDecodeVsCodec{{"BM_DecodeFile64MiB/min_time:2.000/real_time",
                                      "BM_DecodeBlock64MiB/real_time", 0, false,
                                      "DecodeFile 64 MiB / DecodeBlock over its bytes"}};
// Both sides convert the same files one at a time, so the gap is mostly the cost of starting a
// process for each.
const bench::AddRatio kOneCall{{"BM_Decode300x20kB/jobs:1/min_time:2.000/real_time",
                                "BM_Cli300Files_ProcessPerFile/real_time", 10, true,
                                "300 files: one call -j 1 / a process each, files/s"}};

// The speed-up of more jobs, in files per second, against -j 1 in the same
// run: 1.7 for two on two free CPUs, 0.8 per CPU for one job per CPU.
struct BatchName {
    // The bare function name; the suffixes for jobs and minimum time are added where the ratios
    // are built.
    const char* benchmark;
    const char* what;
};
constexpr BatchName kBatches[] = {
    {"BM_Decode300x20kB", "300 x 20 kB"},
    {"BM_Decode32x4MB", "32 x 4 MB"},
    {"BM_Decode300x20kB_InMemory", "300 x 20 kB in memory"},
    {"BM_Decode32x4MB_InMemory", "32 x 4 MB in memory"},
};

// The constant exists so that the lambda runs during static initialisation. It has to stay below
// kCpuCount, which is initialised in the same phase, in order of definition.
const bool kJobRatios = [] {
    // Where the texts stay put as more are added.
    static std::deque<std::string> texts;
    // The same choice as in JobCounts without the 1, which is the baseline. A count missing there
    // would name a benchmark that does not exist.
    std::vector<unsigned> counts{2};
    if (kCpuCount > 2) counts.push_back(kCpuCount);
    for (const auto& batch : kBatches)
        for (const unsigned jobs : counts) {
            const std::string name = batch.benchmark;
            // The entry below keeps a bare pointer to this text, so the string must neither move
            // nor be destroyed; a deque leaves its elements in place when one is added at the end.
            texts.push_back(std::string(batch.what) + ": -j " + std::to_string(jobs) +
                            " / -j 1, files/s");
            // With 8 CPUs each batch gets two entries: 2 jobs with 1.7, and 8 jobs with 0.8 * 8 =
            // 6.4.
            bench::Ratios().push_back(
                {name + "/jobs:" + std::to_string(jobs) + "/min_time:2.000/real_time",
                 name + "/jobs:1/min_time:2.000/real_time", jobs == 2 ? 1.7 : 0.8 * jobs, true,
                 texts.back().c_str()});
        }
    return true;
}();

} // namespace
