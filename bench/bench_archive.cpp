// Archives of small files: 300 files of 20 kB (slices of telephone speech,
// and random bytes) decoded by one quendle-cli call with its default options
// against a loop of sox processes over the same files and against the floor
// for putting that many outputs on disk (a copy of the same bytes and one
// sync of the file system), and a tree of 20,000
// small files, where the walk and the planning of the run are measured
// against the whole run.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench_util.h"
#include "cli/batch.h"
#include "cli/cli.h"
#include "components/lamprel/runplan.h"
#include "ratios.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kFileCount = 300;
constexpr std::size_t kFileBytes = 20000;

void Write(const fs::path& name, const std::uint8_t* bytes, std::size_t byteCount) {
    std::ofstream out(name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(byteCount));
}

// The 300 files, of speech (range 0) or random bytes (range 1), on the
// scratch folder's disk, where every output is synced as it always is.
const std::vector<std::string>& Files(bool ofSpeech) {
    static const auto make = [](bool speechWanted) {
        const fs::path folder =
            bench::Scratch() / (speechWanted ? "archive-speech" : "archive-noise");
        fs::create_directories(folder);
        const std::vector<std::uint8_t> bytes =
            speechWanted ? bench::TelephoneSpeech(kFileCount * kFileBytes)
                         : bench::Noise(kFileCount * kFileBytes, 5);
        std::vector<std::string> names;
        for (std::size_t i = 0; i < kFileCount; ++i) {
            names.push_back(folder / ("call" + std::to_string(i) + ".vox"));
            Write(names.back(), bytes.data() + i * kFileBytes, kFileBytes);
        }
        // Otherwise the disk writes the new inputs during the first run.
        sync();
        return names;
    };
    static const std::vector<std::string> speech = make(true), noise = make(false);
    return ofSpeech ? speech : noise;
}

// Each run writes into a folder of its own, as a run over an archive does,
// the disk done with what the one before wrote; untimed.
void FreshFolder(benchmark::State& state, const fs::path& folder) {
    state.PauseTiming();
    fs::remove_all(folder);
    fs::create_directories(folder);
    sync();
    state.ResumeTiming();
}

// The baseline: what a script did before quendle-cli took many files, one
// sox process per file (sox from Debian), into WAVE of 16-bit samples.
void BM_Archive300_SoxLoop(benchmark::State& state) {
    const auto& files = Files(state.range(0) == 0);
    const fs::path out = bench::Scratch() / "archive-sox";
    for (auto _ : state) {
        FreshFolder(state, out);
        for (const auto& f : files)
            if (!bench::RunProcess({"sox", "-t", "vox", "-r", "8000", f,
                                    out / (fs::path(f).stem().string() + ".wav")})) {
                state.SkipWithError("sox from Debian cannot be run");
                return;
            }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kFileCount));
}

// One quendle-cli decode call over the 300 files with its default options
// (the analysis checking each reading, a job per CPU), or with the reading
// given in full, which skips the analysis.
void DecodeArchive(benchmark::State& state, std::vector<std::string> options) {
    const auto& files = Files(state.range(0) == 0);
    const std::string out = bench::Scratch() / "archive-out";
    std::vector<std::string> args{"quendle-cli", "decode", "-q", "--out-dir", out};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), files.begin(), files.end());
    std::vector<const char*> argv;
    for (const auto& a : args)
        argv.push_back(a.c_str());
    std::ostringstream sink;
    for (auto _ : state) {
        FreshFolder(state, out);
        if (cli::RunConverters(static_cast<int>(argv.size()), argv.data(), {sink, sink, false}) !=
            0)
            state.SkipWithError("conversion failed");
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kFileCount));
}

// The program as a user runs it, a process over the 300 files of speech, as
// the floor below is made of processes too.
void BM_Archive300_DecodeProgram(benchmark::State& state) {
    const fs::path out = bench::Scratch() / "archive-program";
    std::vector<std::string> args{QUENDLE_CLI, "decode", "-q", "--out-dir", out};
    const auto& files = Files(true);
    args.insert(args.end(), files.begin(), files.end());
    for (auto _ : state) {
        FreshFolder(state, out);
        if (!bench::RunProcess(args)) state.SkipWithError("conversion failed");
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kFileCount));
}

// The floor for a batch of small outputs that must reach the disk: the same
// bytes (the outputs of the run above, made once) copied by cp -r into a new
// folder, then one sync of the file system (sync -f), which makes the data,
// the names and the folder durable at once.
void BM_Archive300_CopyAndSyncFloor(benchmark::State& state) {
    const fs::path source = bench::Scratch() / "archive-floor-source";
    const fs::path out = bench::Scratch() / "archive-floor";
    std::vector<std::string> decode{QUENDLE_CLI, "decode", "-q", "--out-dir", source};
    const auto& files = Files(true);
    decode.insert(decode.end(), files.begin(), files.end());
    fs::remove_all(source);
    if (!bench::RunProcess(decode)) {
        state.SkipWithError("conversion failed");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(out);
        sync();
        state.ResumeTiming();
        if (!bench::RunProcess({"cp", "-r", source, out}) ||
            !bench::RunProcess({"sync", "-f", out}))
            state.SkipWithError("cp -r or sync -f failed");
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kFileCount));
}

void BM_Archive300_Decode(benchmark::State& state) {
    DecodeArchive(state, {});
}

void BM_Archive300_DecodeReadingGiven(benchmark::State& state) {
    DecodeArchive(state, {"--kind", "adpcm", "--order", "high", "--arith", "reference"});
}

void Material(benchmark::internal::Benchmark* b) {
    b->ArgName("noise")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_Archive300_SoxLoop)->Apply(Material);
BENCHMARK(BM_Archive300_Decode)->Apply(Material);
BENCHMARK(BM_Archive300_DecodeReadingGiven)->Apply(Material);
BENCHMARK(BM_Archive300_DecodeProgram)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Archive300_CopyAndSyncFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

const bench::AddRatio kSpeechVsSox{{"BM_Archive300_Decode/noise:0/real_time",
                                    "BM_Archive300_SoxLoop/noise:0/real_time", 15, true,
                                    "300 x 20 kB speech: one decode / sox loop, files/s"}};
const bench::AddRatio kNoiseVsSox{{"BM_Archive300_Decode/noise:1/real_time",
                                   "BM_Archive300_SoxLoop/noise:1/real_time", 15, true,
                                   "300 x 20 kB random: one decode / sox loop, files/s"}};
const bench::AddRatio kProgramVsFloor{{"BM_Archive300_DecodeProgram/real_time",
                                       "BM_Archive300_CopyAndSyncFloor/real_time", 2, false,
                                       "300 x 20 kB speech: quendle-cli decode / cp -r, sync -f"}};
const bench::AddRatio kGivenVsSox{{"BM_Archive300_DecodeReadingGiven/noise:0/real_time",
                                   "BM_Archive300_SoxLoop/noise:0/real_time", 0, true,
                                   "300 x 20 kB speech, reading given / sox loop"}};

// ------------------------------------------------------------------ a tree

// 20,000 files of 2 kB in 200 folders two levels deep, as archives of calls
// are kept (a folder a day under a folder a month).
constexpr std::size_t kTreeFileCount = 20000;
constexpr std::size_t kTreeFolders = 200;
constexpr std::size_t kTreeFileBytes = 2000;

const std::string& TreeRoot() {
    static const std::string root = [] {
        const fs::path top = bench::Scratch() / "tree";
        const std::vector<std::uint8_t> bytes = bench::TelephoneSpeech(64 * kTreeFileBytes);
        for (std::size_t i = 0; i < kTreeFileCount; ++i) {
            const std::size_t folder = i % kTreeFolders;
            const fs::path dir = top / ("month" + std::to_string(folder / 20)) /
                                 ("day" + std::to_string(folder % 20));
            if (i < kTreeFolders) fs::create_directories(dir);
            Write(dir / ("call" + std::to_string(i) + ".vox"),
                  bytes.data() + (i % 64) * kTreeFileBytes, kTreeFileBytes);
        }
        sync();
        return top.string();
    }();
    return root;
}

const std::string kTreeOut = (bench::Scratch() / "tree-out").string();

// The walk and the planning alone: what a run does before it converts.
void BM_Tree20000_WalkAndPlan(benchmark::State& state) {
    lamprel::TRunRequest options;
    options.files = {TreeRoot()};
    options.outDir = kTreeOut;
    options.recursive = true;
    for (auto _ : state) {
        const lamprel::TRunPlan plan = lamprel::PlanRun(options, ".wav", {});
        if (plan.entries.size() != kTreeFileCount) state.SkipWithError("not every file planned");
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kTreeFileCount));
}

// The whole run, as the program, into a fresh --out-dir each time; its peak
// memory is counted.
void BM_Tree20000_Run(benchmark::State& state) {
    const std::string& root = TreeRoot();
    long maxRssKiB = 0;
    for (auto _ : state) {
        FreshFolder(state, kTreeOut);
        if (!bench::RunProcess({QUENDLE_CLI, "decode", "-q", "-R", "--out-dir", kTreeOut, root},
                               &maxRssKiB))
            state.SkipWithError("conversion failed");
    }
    state.counters["peak_rss_MiB"] = static_cast<double>(maxRssKiB) / 1024;
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kTreeFileCount));
}

BENCHMARK(BM_Tree20000_WalkAndPlan)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Tree20000_Run)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

const bench::AddRatio kPlanVsRun{{"BM_Tree20000_WalkAndPlan/real_time",
                                  "BM_Tree20000_Run/iterations:2/real_time", 0.05, false,
                                  "20,000 files: walk and plan / the whole run"}};

} // namespace
