#pragma once

// What the benchmark files share: a scratch folder, test material, a plain
// file copy as the baseline, and the loop that cycles through blocks.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

constexpr std::size_t kMiB = 1 << 20;

// A folder for this run's files, removed at exit.
std::filesystem::path Scratch();
// The same on a file system in memory (/dev/shm), where syncing costs
// nothing; empty where there is none.
std::filesystem::path MemoryScratch();

// Bytes as wild as they come; the codec does the same work for any.
std::vector<std::uint8_t> Noise(std::size_t byteCount, std::uint32_t seed = 3);

// The one speech of the benchmarks: sampleCount samples of -1..1 at rate, a
// gliding voice with its harmonics up to 3.4 kHz, in syllables and pauses,
// at levels from -30 to -6 dBFS, a few voices of three seconds laid end to
// end at random, so never the same stretch twice.
std::vector<double> Speech(std::size_t sampleCount, double rate = 8000);

// The same at 8000 Hz as 8-bit unsigned samples (the classic encoder's
// input), and as Dialogic ADPCM, byteCount bytes of it, encoded from 12-bit
// samples as one stream.
std::vector<std::uint8_t> Speech8Bit(std::size_t sampleCount);
std::vector<std::uint8_t> TelephoneSpeech(std::size_t byteCount);

// What cp does, in 64 KiB blocks, through a temporary name; when synced, with
// the fsync before the rename that every conversion output gets.
void CopyFile(const std::string& from, const std::string& to, bool synced);

// Runs args (args[0] the program, looked up in PATH unless a path) to its
// end, its standard error discarded; false where it could not be started or
// failed. maxRssKiB, where given: its peak resident memory (measured by GNU
// time, from Debian's time package).
bool RunProcess(const std::vector<std::string>& args, long* maxRssKiB = nullptr);

// Calls work(block) for block 0, 1, ... blockCount - 1, 0, ... once per
// iteration, counting itemsPerBlock items each time.
template <class Work>
void CycleBlocks(benchmark::State& state, std::size_t blockCount, std::int64_t itemsPerBlock,
                 Work work) {
    std::size_t block = 0;
    for (auto _ : state) {
        work(block);
        block = (block + 1) % blockCount;
    }
    state.SetItemsProcessed(state.iterations() * itemsPerBlock);
}

} // namespace bench
