// The codec alone, block by block, against copying the same bytes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "bench_util.h"
#include "components/lamprel/codec.h"
#include "components/lamprel/lamprel.h"
#include "components/lamprel/stream.h"
#include "ratios.h"

namespace {

// 32 KiB of VOX data (8 s of speech at 8 kHz), cycled: about what the file
// layer's 64 KiB buffers keep in cache around the codec in a conversion.
constexpr std::size_t kBlocks = 32;

// Encodes the speech in one call as a single stream: 32 blocks of 2048 samples make 65536 samples
// and, at two samples a byte, 32768 bytes of VOX. To get the speech back, a decoder must use the
// same arithmetic and take the high nibble first.
std::vector<std::uint8_t>
SpeechVox(lamprel::TArithmetic arithmetic = lamprel::TArithmetic::Reference) {
    const auto pcm = bench::Speech8Bit(kBlocks * kPcmBlockBytes);
    std::vector<std::uint8_t> vox(pcm.size() / 2);
    std::int32_t stepIndex = 0, predictor = 2048;
    lamprel::EncodeBlock(pcm.data(), vox.data(), stepIndex, predictor,
                         static_cast<std::int32_t>(pcm.size()), arithmetic,
                         lamprel::TNibbleOrder::HighFirst);
    return vox;
}

constexpr auto kProduct = lamprel::TArithmetic::Product;
// The overloads that take an arithmetic also want a nibble order; this is the one SpeechVox
// writes.
constexpr auto kHighFirst = lamprel::TNibbleOrder::HighFirst;

// Each block goes the way DecodeFile sends it: into VoxBlock (as a read
// would put it there), decoded from there into PcmBlock. Without an
// arithmetic, through Dialogic's own DecodeBlock.
void DecodeBlocks(benchmark::State& state, const std::vector<std::uint8_t>& vox,
                  std::optional<lamprel::TArithmetic> arithmetic = std::nullopt) {
    // Declared outside the lambda, so that what one block leaves here is the start of the next, as
    // in one long stream. Nothing is set back when block 0 follows block 31, so a later round can
    // start from other values than the first.
    std::int32_t stepIndex = 0, predictor = 2048;
    bench::CycleBlocks(state, kBlocks, kPcmBlockBytes, [&](std::size_t block) {
        // Inside the timed loop: the decode figures include this copy of 1024 bytes.
        std::memcpy(VoxBlock.data(), vox.data() + block * kVoxBlockBytes, kVoxBlockBytes);
        // Chosen once per block of 2048 samples, so the test hardly weighs in the time.
        if (arithmetic)
            lamprel::DecodeBlock(VoxBlock.data(), PcmBlock.data(), stepIndex, predictor,
                                 kVoxBlockBytes, *arithmetic, kHighFirst);
        else
            lamprel::DecodeBlock(VoxBlock.data(), PcmBlock.data(), stepIndex, predictor,
                                 kVoxBlockBytes);
        // Makes the output count as used, so that the compiler can't drop the decoding.
        benchmark::DoNotOptimize(PcmBlock.data());
    });
}

// The same through the decoder stream that DecodeFile holds.
void BM_DecodeStream_Noise(benchmark::State& state) {
    const auto vox = bench::Noise(kBlocks * kVoxBlockBytes);
    // Built before the loop, so its construction isn't timed and one object takes the blocks in
    // turn, like the two state variables in DecodeBlocks.
    lamprel::TDecodeStream decoder;
    bench::CycleBlocks(state, kBlocks, kPcmBlockBytes, [&](std::size_t block) {
        std::memcpy(VoxBlock.data(), vox.data() + block * kVoxBlockBytes, kVoxBlockBytes);
        decoder.Decode({VoxBlock.data(), kVoxBlockBytes}, PcmBlock.data());
        benchmark::DoNotOptimize(PcmBlock.data());
    });
}

// And EncodeFile's way: into PcmBlock, encoded into VoxBlock.
void EncodeBlocks(benchmark::State& state, const std::vector<std::uint8_t>& pcm,
                  std::optional<lamprel::TArithmetic> arithmetic = std::nullopt) {
    // The predictor starts at 2048, the middle of the 12-bit range 0 to 4095, as it does in
    // SpeechVox.
    std::int32_t stepIndex = 0, predictor = 2048;
    bench::CycleBlocks(state, kBlocks, kPcmBlockBytes, [&](std::size_t block) {
        std::memcpy(PcmBlock.data(), pcm.data() + block * kPcmBlockBytes, kPcmBlockBytes);
        if (arithmetic)
            lamprel::EncodeBlock(PcmBlock.data(), VoxBlock.data(), stepIndex, predictor,
                                 kPcmBlockBytes, *arithmetic, kHighFirst);
        else
            lamprel::EncodeBlock(PcmBlock.data(), VoxBlock.data(), stepIndex, predictor,
                                 kPcmBlockBytes);
        benchmark::DoNotOptimize(VoxBlock.data());
    });
}

// The material is made while the argument is evaluated, before the loop starts the timer, so its
// cost stays out of the result.
void BM_DecodeBlock_Speech(benchmark::State& state) {
    DecodeBlocks(state, SpeechVox());
}
void BM_DecodeBlock_Noise(benchmark::State& state) {
    DecodeBlocks(state, bench::Noise(kBlocks * kVoxBlockBytes));
}
// The arithmetic is given twice, to the encoder and to the decoder, and the two must agree for the
// decoded data to be speech.
void BM_DecodeBlock_Speech_Product(benchmark::State& state) {
    DecodeBlocks(state, SpeechVox(kProduct), kProduct);
}
void BM_DecodeBlock_Noise_Product(benchmark::State& state) {
    DecodeBlocks(state, bench::Noise(kBlocks * kVoxBlockBytes), kProduct);
}

// The floor: the 2048 output bytes of a block simply copied.
void BM_CopyBlock(benchmark::State& state) {
    const auto src = bench::Noise(kBlocks * kPcmBlockBytes);
    // One block long and overwritten each time, while the source moves through 64 KiB.
    std::vector<std::uint8_t> dst(kPcmBlockBytes);
    bench::CycleBlocks(state, kBlocks, kPcmBlockBytes, [&](std::size_t block) {
        std::memcpy(dst.data(), src.data() + block * kPcmBlockBytes, kPcmBlockBytes);
        benchmark::DoNotOptimize(dst.data());
    });
}

void BM_EncodeBlock_Speech(benchmark::State& state) {
    EncodeBlocks(state, bench::Speech8Bit(kBlocks * kPcmBlockBytes));
}
void BM_EncodeBlock_Noise(benchmark::State& state) {
    EncodeBlocks(state, bench::Noise(kBlocks * kPcmBlockBytes));
}
void BM_EncodeBlock_Speech_Product(benchmark::State& state) {
    EncodeBlocks(state, bench::Speech8Bit(kBlocks * kPcmBlockBytes), kProduct);
}
void BM_EncodeBlock_Noise_Product(benchmark::State& state) {
    EncodeBlocks(state, bench::Noise(kBlocks * kPcmBlockBytes), kProduct);
}

// Samples wider than 8 bits need their own input, so this one bypasses EncodeBlocks and PcmBlock
// and reads straight from its vector.
void BM_EncodeBlock12_Noise(benchmark::State& state) {
    const auto bytes = bench::Noise(kBlocks * kPcmBlockBytes * 2);
    std::vector<std::uint16_t> pcm(kBlocks * kPcmBlockBytes);
    // Two noise bytes make a sample, low byte first, and the mask keeps 12 bits: 0x34 and 0xAB
    // give 0xAB34, then 0xB34, which is 2868.
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<std::uint16_t>((bytes[2 * i] | bytes[2 * i + 1] << 8) & 4095);
    std::vector<std::uint8_t> vox(kVoxBlockBytes);
    std::int32_t stepIndex = 0, predictor = 2048;
    bench::CycleBlocks(state, kBlocks, kPcmBlockBytes, [&](std::size_t block) {
        // kPcmBlockBytes counts samples here, not bytes: 2048 samples take 4096 bytes of input and
        // give 1024 bytes of VOX.
        lamprel::EncodeBlock12(pcm.data() + block * kPcmBlockBytes, vox.data(), stepIndex,
                               predictor, kPcmBlockBytes);
        benchmark::DoNotOptimize(vox.data());
    });
}

// The ratios below find their benchmarks by these names as strings, so a renamed function needs
// its string changed too.
BENCHMARK(BM_CopyBlock);
BENCHMARK(BM_DecodeBlock_Speech);
BENCHMARK(BM_DecodeBlock_Noise);
BENCHMARK(BM_DecodeBlock_Speech_Product);
BENCHMARK(BM_DecodeBlock_Noise_Product);
BENCHMARK(BM_DecodeStream_Noise);
BENCHMARK(BM_EncodeBlock_Speech);
BENCHMARK(BM_EncodeBlock_Noise);
BENCHMARK(BM_EncodeBlock_Speech_Product);
BENCHMARK(BM_EncodeBlock_Noise_Product);
BENCHMARK(BM_EncodeBlock12_Noise);

// With no baseline, the target is a rate. An iteration counts 2048 items, so 600e6 samples/s
// allows about 3.4 microseconds a block.
const bench::AddRatio kDecodeSpeech{
    {"BM_DecodeBlock_Speech", "", 600e6, true, "DecodeBlock, speech, samples/s"}};
const bench::AddRatio kDecodeNoise{
    {"BM_DecodeBlock_Noise", "", 600e6, true, "DecodeBlock, noise, samples/s"}};
const bench::AddRatio kDecodeSpeechProduct{{"BM_DecodeBlock_Speech_Product", "", 600e6, true,
                                            "DecodeBlock, product arithmetic, speech, samples/s"}};
const bench::AddRatio kDecodeNoiseProduct{{"BM_DecodeBlock_Noise_Product", "", 600e6, true,
                                           "DecodeBlock, product arithmetic, noise, samples/s"}};
// The product encoder's chain is two operations longer than the
// reference's (see codec.cpp).
const bench::AddRatio kEncodeProductVsReference{
    {"BM_EncodeBlock_Speech_Product", "BM_EncodeBlock_Speech", 0.8, true,
     "EncodeBlock, speech: product arithmetic / reference"}};
const bench::AddRatio kDecodeStream{
    {"BM_DecodeStream_Noise", "", 600e6, true, "TDecodeStream, noise, samples/s"}};
// Both sides decode the same noise in blocks of the same size, so their times compare directly.
// The target 0 means the ratio is shown but not judged.
const bench::AddRatio kDecodeStreamVsBlock{{"BM_DecodeStream_Noise", "BM_DecodeBlock_Noise", 0,
                                            false, "TDecodeStream / DecodeBlock, per block"}};
// A quarter of the decoder's floor: 150e6 samples/s allows about 13.7 microseconds a block.
const bench::AddRatio kEncodeSpeech{
    {"BM_EncodeBlock_Speech", "", 150e6, true, "EncodeBlock, speech, samples/s"}};
const bench::AddRatio kEncodeNoise{
    {"BM_EncodeBlock_Noise", "", 150e6, true, "EncodeBlock, noise, samples/s"}};
// The decoding side also holds the copy into VoxBlock, so the ratio is slightly above that of the
// decoder alone.
const bench::AddRatio kDecodeVsCopyBlock{{"BM_DecodeBlock_Noise", "BM_CopyBlock", 0, false,
                                          "DecodeBlock / memcpy of its 2048 output bytes"}};

} // namespace
