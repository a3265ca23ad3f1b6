// WAVE to VOX: the encoder alone, and whole files against copying them.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "components/lamprel/codec.h"
#include "components/lamprel/lamprel.h"
#include "platform/Message.h"
#include "ratios.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMiB = 1 << 20;
constexpr int kPcmBlockBytes = 2048;
constexpr int kBlocks = 256;

fs::path Scratch() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("quendle-bench-enc-" + std::to_string(getpid()));
        fs::create_directories(d);
        std::atexit([] {
            fs::remove_all(fs::temp_directory_path() /
                           ("quendle-bench-enc-" + std::to_string(getpid())));
        });
        return d;
    }();
    return dir;
}

// Samples as wild as they come: the encoder does the same work for any.
std::vector<std::uint8_t> Noise(std::size_t byteCount) {
    std::vector<std::uint8_t> bytes(byteCount);
    std::uint32_t x = 3;
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
    return bytes;
}

void BM_EncodeBlock_Noise(benchmark::State& state) {
    const auto pcm = Noise(kBlocks * kPcmBlockBytes);
    std::vector<std::uint8_t> vox(kPcmBlockBytes / 2);
    std::int32_t stepIndex = 0, predictor = 2048;
    std::size_t block = 0;
    for (auto _ : state) {
        lamprel::EncodeBlock(pcm.data() + block * kPcmBlockBytes, vox.data(), stepIndex, predictor,
                             kPcmBlockBytes);
        benchmark::DoNotOptimize(vox.data());
        block = (block + 1) % kBlocks;
    }
    state.SetItemsProcessed(state.iterations() * kPcmBlockBytes);
}

void BM_EncodeBlock12_Noise(benchmark::State& state) {
    const auto bytes = Noise(kBlocks * kPcmBlockBytes * 2);
    std::vector<std::uint16_t> pcm(kBlocks * kPcmBlockBytes);
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<std::uint16_t>((bytes[2 * i] | bytes[2 * i + 1] << 8) & 4095);
    std::vector<std::uint8_t> vox(kPcmBlockBytes / 2);
    std::int32_t stepIndex = 0, predictor = 2048;
    std::size_t block = 0;
    for (auto _ : state) {
        lamprel::EncodeBlock12(pcm.data() + block * kPcmBlockBytes, vox.data(), stepIndex,
                               predictor, kPcmBlockBytes);
        benchmark::DoNotOptimize(vox.data());
        block = (block + 1) % kBlocks;
    }
    state.SetItemsProcessed(state.iterations() * kPcmBlockBytes);
}

// A canonical WAVE file of dataBytes sample bytes.
std::string MakeWave(const std::string& name, std::size_t dataBytes, std::uint16_t channels,
                     std::uint16_t bits) {
    const fs::path path = Scratch() / name;
    if (fs::exists(path) && fs::file_size(path) == dataBytes + 44) return path;
    auto le = [](std::ofstream& out, std::uint32_t value, int byteCount) {
        for (int i = 0; i < byteCount; ++i)
            out.put(static_cast<char>(value >> (8 * i)));
    };
    const std::uint16_t align = static_cast<std::uint16_t>(channels * bits / 8);
    std::ofstream out(path, std::ios::binary);
    out.write("RIFF", 4);
    le(out, static_cast<std::uint32_t>(dataBytes + 36), 4);
    out.write("WAVEfmt ", 8);
    le(out, 16, 4);
    le(out, 1, 2);
    le(out, channels, 2);
    le(out, 8000, 4);
    le(out, 8000u * align, 4);
    le(out, align, 2);
    le(out, bits, 2);
    out.write("data", 4);
    le(out, static_cast<std::uint32_t>(dataBytes), 4);
    const auto block = Noise(kMiB);
    for (std::size_t done = 0; done < dataBytes; done += block.size())
        out.write(reinterpret_cast<const char*>(block.data()),
                  static_cast<std::streamsize>(std::min(block.size(), dataBytes - done)));
    return path;
}

// The baseline: the same file copied as cp does it, in 64 KiB blocks, with
// the fsync before the rename that every conversion output gets too.
void CopySynced(const std::string& from, const std::string& to) {
    const int in = open(from.c_str(), O_RDONLY);
    const std::string temp = to + ".tmp";
    const int out = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char> block(1 << 16);
    ssize_t n;
    while ((n = read(in, block.data(), block.size())) > 0)
        if (write(out, block.data(), static_cast<std::size_t>(n)) != n) std::abort();
    fsync(out);
    close(out);
    close(in);
    rename(temp.c_str(), to.c_str());
}

void BM_CopyWave64MiB(benchmark::State& state) {
    const std::string in = MakeWave("copy8.wav", 64 * kMiB, 1, 8);
    for (auto _ : state)
        CopySynced(in, Scratch() / "copy8.out");
    state.SetBytesProcessed(state.iterations() * 64 * kMiB);
}

void EncodeWave(benchmark::State& state, const std::string& in) {
    TLamprel lamprel(nullptr);
    bool refused = false;
    platform::ScopedMessageSink sink([&](std::string_view) { refused = true; });
    for (auto _ : state)
        lamprel.EncodeFile(in, Scratch() / "encode.vox");
    if (refused) state.SkipWithError("input refused");
    state.SetBytesProcessed(state.iterations() * 64 * kMiB);
}

void BM_EncodeFile64MiB(benchmark::State& state) {
    EncodeWave(state, MakeWave("encode8.wav", 64 * kMiB, 1, 8));
}

void BM_EncodeFile64MiB_Pcm16Stereo(benchmark::State& state) {
    EncodeWave(state, MakeWave("encode16.wav", 64 * kMiB, 2, 16));
}

BENCHMARK(BM_EncodeBlock_Noise);
BENCHMARK(BM_EncodeBlock12_Noise);
BENCHMARK(BM_CopyWave64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EncodeFile64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EncodeFile64MiB_Pcm16Stereo)->Unit(benchmark::kMillisecond)->UseRealTime();

const bench::AddRatio kEncodeNoise{
    {"BM_EncodeBlock_Noise", "", 150e6, true, "EncodeBlock, noise, samples/s"}};
const bench::AddRatio kEncodeVsCopy{{"BM_EncodeFile64MiB/real_time", "BM_CopyWave64MiB/real_time",
                                     5, false,
                                     "EncodeFile 64 MiB 8-bit / copy of it, both synced"}};

} // namespace
