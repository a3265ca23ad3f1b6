// WAVE to VOX: whole files against copying them.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "bench_util.h"
#include "components/lamprel/codec.h"
#include "components/lamprel/lamprel.h"
#include "platform/core/MessageHook.h"
#include "ratios.h"

namespace {

namespace fs = std::filesystem;
using bench::kMiB;
using bench::Scratch;

// A canonical WAVE file of dataBytes sample bytes.
std::string MakeWave(const std::string& name, std::size_t dataBytes, std::uint16_t channels,
                     std::uint16_t bits) {
    const fs::path path = Scratch() / name;
    // A file of the right size is reused without a look at its content, so a name has to stand for
    // one format: the same size with other channels or bits would pass unnoticed. The header takes
    // 44 bytes: 12 for RIFF and WAVE, 24 for the format chunk, 8 for the data chunk's head.
    if (fs::exists(path) && fs::file_size(path) == dataBytes + 44) return path;
    // WAVE numbers are little-endian, so the lowest byte goes first: 8000, or 0x1F40, in four
    // bytes is 40 1F 00 00.
    auto le = [](std::ofstream& out, std::uint32_t value, int byteCount) {
        for (int i = 0; i < byteCount; ++i)
            out.put(static_cast<char>(value >> (8 * i)));
    };
    // Bytes per frame: 1 for 8-bit mono, 4 for 16-bit stereo, which makes 32,000 bytes a second at
    // 8 kHz.
    const std::uint16_t align = static_cast<std::uint16_t>(channels * bits / 8);
    std::ofstream out(path, std::ios::binary);
    out.write("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes, hence 44 - 8 = 36. The field has 32 bits, so
    // dataBytes has to stay below 4 GiB by at least that much.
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
    const auto block = bench::Noise(kMiB);
    // The same mebibyte is written over and over, the last time cut to what is left.
    for (std::size_t done = 0; done < dataBytes; done += block.size())
        out.write(reinterpret_cast<const char*>(block.data()),
                  static_cast<std::streamsize>(std::min(block.size(), dataBytes - done)));
    return path;
}

void BM_CopyWave64MiB(benchmark::State& state) {
    const std::string in = MakeWave("copy8.wav", 64 * kMiB, 1, 8);
    for (auto _ : state)
        bench::CopyFile(in, Scratch() / "copy8.out", true);
    state.SetBytesProcessed(state.iterations() * 64 * kMiB);
}

// A refusal is noticed through the message it sends, not through a return value, so the sink has
// to be in place before the first EncodeFile. The flag is declared before the sink that refers to
// it and therefore outlives it.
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

// The same 64 MiB hold a quarter as many frames as in the 8-bit mono file, 16,777,216, so the
// bytes per second of the two are not samples per second.
void BM_EncodeFile64MiB_Pcm16Stereo(benchmark::State& state) {
    EncodeWave(state, MakeWave("encode16.wav", 64 * kMiB, 2, 16));
}

BENCHMARK(BM_CopyWave64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EncodeFile64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EncodeFile64MiB_Pcm16Stereo)->Unit(benchmark::kMillisecond)->UseRealTime();

// UseRealTime appends "/real_time" to the registered names, and the strings have to carry it.
const bench::AddRatio kEncodeVsCopy{{"BM_EncodeFile64MiB/real_time", "BM_CopyWave64MiB/real_time",
                                     5, false,
                                     "EncodeFile 64 MiB 8-bit / copy of it, both synced"}};

} // namespace
