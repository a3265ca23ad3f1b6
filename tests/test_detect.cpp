/*
 * Pins down how a VOX file of no stated kind is judged from its first 1024 bytes, how a WAVE file
 * is known by its first twelve, and what decoding does with the verdict. Detect and DecodeAuto
 * write given bytes to a scratch directory, run a new component on them and hand back what it
 * decided, showed or wrote. The components get no buffers of their own here, so they share the
 * process-wide block, and some tests use it twice in a row to show that earlier bytes do not sway
 * a later verdict.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include <sys/stat.h>

#include "components/lamprel/lamprel.h"
#include "platform/core/FileIO.h"
#include "platform/core/MessageHook.h"
#include "wave_fixtures.h"

using namespace fixtures;

namespace {

// Put in the out parameter before a call, and not a kind that a verdict gives, so finding it
// afterwards shows that nothing was written.
constexpr playmodes kUnset = static_cast<playmodes>(77);

struct Detection {
    bool result;
    playmodes kind;
    bool operator==(const Detection&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Detection& d) {
    return os << (d.result ? "true " : "false ") << int{d.kind};
}

// The directory and the component are new for each call, but the block the file is read into is
// process-wide and outlives them.
Detection Detect(const Bytes& bytes) {
    testutil::ScratchDir dir;
    testutil::WriteAll(dir / "in.vox", bytes);
    TLamprel lamprel(nullptr);
    playmodes kind = kUnset;
    const bool result = lamprel.DetectKind(dir / "in.vox", kind);
    return {result, kind};
}

// 1024 bytes whose neighbour differences add up to exactly sum (at least 2,
// at most 1022 * 255): the first byte is sum's parity, then one step up to a
// level that the block keeps to its end, whose last byte meets the 0 after it.
Bytes WithSum(int sum) {
    Bytes b(1024, 0);
    // Spikes and the final level cost even amounts, so an odd sum needs this one unit; byte 1
    // stays 0, so byte 0 costs just its own value. For 40001: 1, then 78 spikes for 39780, then a
    // level of 110 for 220.
    b[0] = static_cast<std::uint8_t>(sum % 2);
    int rest = sum - b[0];
    // Spikes of 255 each cost 510; what is left is a final level.
    std::size_t at = 2;
    while (rest > 510) {
        b[at] = 255;
        // The zero left between spikes makes both the rise and the fall count in full.
        at += 2;
        rest -= 510;
    }
    // A level of v from here to the end costs v to reach and v to leave.
    std::fill(b.begin() + static_cast<long>(at), b.end(), static_cast<std::uint8_t>(rest / 2));
    return b;
}

Bytes Alternating(std::size_t n, std::uint8_t a, std::uint8_t b) {
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = i % 2 == 0 ? a : b;
    return out;
}

Bytes Text(const char* text) {
    Bytes out;
    AppendText(out, text);
    return out;
}

struct DetectCase {
    const char* name;
    Bytes bytes;
    Detection expected;
};

std::vector<DetectCase> DetectCases() {
    // Flat at 100, this block sums to 100 from its last step down to 0; the noise behind it would
    // tip the verdict if it were counted.
    Bytes smoothThenNoise(1024, 100);
    Append(smoothThenNoise, testutil::Pattern(5000));
    // Smooth enough to pass as PCM, so the refusal shows that the RIFF test comes before the sum.
    Bytes riffThenAnything = Text("RIFF");
    Append(riffThenAnything, Bytes(2000, 128));
    // A file shorter than one block is ADPCM however smooth. For a full block a sum up to 40000 is
    // PCM: AllOneValue gives 200, AlternatingFullScale 1024 * 255 = 261120.
    return {
        {"RiffAlone", Text("RIFF"), {false, kUnset}},
        {"RiffAndSmoothBytes", riffThenAnything, {false, kUnset}},
        {"RiffInLowerCase", Text("riff"), {true, VT_ADPCM}},
        {"Empty", {}, {true, VT_ADPCM}},
        {"ThreeBytesOfRiff", Text("RIF"), {true, VT_ADPCM}},
        {"ShortSmooth", Bytes(1023, 128), {true, VT_ADPCM}},
        // 1024 terms: the last pairs byte 1023 with a 0 that is not in the file.
        {"AllOneValue", Bytes(1024, 200), {true, VT_PCM}},
        {"AlternatingFullScale", Alternating(1024, 0, 255), {true, VT_ADPCM}},
        {"Threshold", WithSum(40000), {true, VT_PCM}},
        {"OverThreshold", WithSum(40001), {true, VT_ADPCM}},
        {"OnlyTheFirstBlockCounts", smoothThenNoise, {true, VT_PCM}},
        {"Noise", testutil::Pattern(4096), {true, VT_ADPCM}},
    };
}

class DetectKindCase : public ::testing::TestWithParam<DetectCase> {};

TEST_P(DetectKindCase, Decides) {
    EXPECT_EQ(Detect(GetParam().bytes), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Files, DetectKindCase, ::testing::ValuesIn(DetectCases()),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(DetectKind, FixtureSumsAreWhatTheyClaim) {
    for (int sum : {40000, 40001, 2, 3, 200001}) {
        const Bytes b = WithSum(sum);
        int s = 0;
        // The sum that the threshold is set against, with 0 after the last byte. 200001 checks
        // that 392 spikes still fit in the block.
        for (std::size_t i = 0; i < 1024; ++i)
            s += std::abs(b[i] - (i + 1 < 1024 ? b[i + 1] : 0));
        EXPECT_EQ(s, sum);
    }
}

TEST(DetectKind, ShortFileIsNotJudgedByWhatAnEarlierFileLeft) {
    // Each pair: a file that fills the shared block, then a short one that
    // must not be read through what the first left behind.
    const std::vector<std::pair<Bytes, Bytes>> pairs{
        {Text("RIFF...."), Text("ab")},
        {Text("RIFF...."), {}},
        {Bytes(1024, 128), Bytes(1000, 128)},
        {Bytes(1024, 128), Text("xyz")},
    };
    // The first call only fills the shared block, and its verdict is ignored. An empty file read
    // over the old bytes could look like RIFF, and 1000 smooth bytes over 1024 like a whole smooth
    // block.
    for (const auto& [first, second] : pairs) {
        Detect(first);
        EXPECT_EQ(Detect(second), (Detection{true, VT_ADPCM}));
    }
}

TEST(DetectKind, TheNeighbourOfTheLastByteStaysZero) {
    // Conversions fill the shared block up to its 1024th byte, never past it.
    testutil::ScratchDir dir;
    TLamprel lamprel(nullptr);
    lamprel.VoxType = VT_ADPCM;
    testutil::WriteAll(dir / "a.vox", Bytes(3000, 0xFF));
    lamprel.DecodeFile(dir / "a.vox", dir / "a.wav", 8000);
    lamprel.EncodeFile(dir / "a.wav", dir / "b.vox");
    // Checked directly, because a stray byte here would move the sum by at most 200, too little to
    // change the verdict on the next line.
    EXPECT_EQ(VoxBlock[1024], 0);
    EXPECT_EQ(Detect(Bytes(1024, 200)), (Detection{true, VT_PCM}));
}

TEST(DetectKind, ReadOnlyFileCanBeExamined) {
    testutil::ScratchDir dir;
    testutil::WriteAll(dir / "in.vox", Bytes(2000, 128));
    chmod((dir / "in.vox").c_str(), 0444);
    TLamprel lamprel(nullptr);
    playmodes kind = kUnset;
    EXPECT_TRUE(lamprel.DetectKind(dir / "in.vox", kind));
    EXPECT_EQ(kind, VT_PCM);
}

TEST(DetectKind, MissingFileRaisesFileNotFound) {
    testutil::ScratchDir dir;
    TLamprel lamprel(nullptr);
    playmodes kind = kUnset;
    try {
        lamprel.DetectKind(dir / "none.vox", kind);
        ADD_FAILURE() << "no error raised";
    } catch (const platform::EInOutError& e) {
        EXPECT_STREQ(e.what(), "File not found");
    }
    EXPECT_EQ(kind, kUnset);
}

// --- IsWaveFile: a WAVE file by its content ----------------------------------

struct WaveContentCase {
    const char* name;
    Bytes bytes;
    bool isWave;
};

void PrintTo(const WaveContentCase& c, std::ostream* os) {
    *os << c.name;
}

class IsWaveFileCase : public ::testing::TestWithParam<WaveContentCase> {};

TEST_P(IsWaveFileCase, ReadsTheFirstTwelveBytes) {
    testutil::ScratchDir dir;
    // A name that says VOX: only the content counts.
    testutil::WriteAll(dir / "in.vox", GetParam().bytes);
    // Starts as the wrong answer, so a call that leaves it alone fails the test.
    bool wave = !GetParam().isWave;
    ASSERT_TRUE(lamprel::IsWaveFile(dir / "in.vox", wave).Ok());
    EXPECT_EQ(wave, GetParam().isWave);
}

INSTANTIATE_TEST_SUITE_P(
    Files, IsWaveFileCase,
    ::testing::Values(
        WaveContentCase{"Wave", Wave8Mono(Bytes(10, 128)), true},
        // Nothing after the form type: still a WAVE file, one refused later.
        WaveContentCase{"BareHeader", Form("WAVE", {}), true},
        WaveContentCase{"OtherRiffForm", Form("AVI ", {Chunk("data", Bytes(8))}), false},
        WaveContentCase{"CutShort", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V'}, false},
        WaveContentCase{"Empty", Bytes(), false},
        WaveContentCase{"Vox", Alternating(1024, 0x17, 0xE8), false}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(IsWaveFile, MissingFileIsFileNotFound) {
    testutil::ScratchDir dir;
    bool wave = false;
    // The free function reports failure in its result, where DetectKind raises EInOutError.
    const platform::TResult result = lamprel::IsWaveFile(dir / "none.wav", wave);
    EXPECT_EQ(result.Code, platform::ioFileNotFound);
    EXPECT_EQ(result.Text, "File not found");
}

// --- The detection step of DecodeFile ---------------------------------------

struct Decoded {
    std::vector<std::string> messages;
    // Absent when no output file was made, which differs from a file that holds just a header.
    std::optional<Bytes> wave;
};

Decoded DecodeAuto(const Bytes& vox, bool wide = false) {
    testutil::ScratchDir dir;
    testutil::WriteAll(dir / "in.vox", vox);
    TLamprel lamprel(nullptr); // VT_EURISTIC, as constructed
    Decoded result;
    platform::ScopedMessageSink sink(
        [&](std::string_view text) { result.messages.emplace_back(text); });
    if (wide)
        lamprel.DecodeFile16(dir / "in.vox", dir / "out.wav", 8000);
    else
        lamprel.DecodeFile(dir / "in.vox", dir / "out.wav", 8000);
    if (std::filesystem::exists(dir / "out.wav")) result.wave = testutil::ReadAll(dir / "out.wav");
    return result;
}

TEST(DecodeFile, AutoRefusesRiffAndCreatesNothing) {
    for (bool wide : {false, true}) {
        const auto result = DecodeAuto(Wave8Mono(testutil::Pattern(5000)), wide);
        EXPECT_EQ(result.messages, std::vector<std::string>{platform::ErrorText(platform::errNotDialogicVox)});
        EXPECT_FALSE(result.wave.has_value());
    }
}

TEST(DecodeFile, AutoCopiesSmoothBytes) {
    // Equal bytes sum to 131 over the first block, far under the threshold, so the samples are
    // copied behind the 44-byte header.
    const Bytes vox(1500, 131);
    const auto result = DecodeAuto(vox);
    ASSERT_TRUE(result.wave.has_value());
    EXPECT_EQ(Bytes(result.wave->begin() + 44, result.wave->end()), vox);
}

TEST(DecodeFile, AutoDecodesNoiseAndShortFiles) {
    // Three sizes are under one block and go to ADPCM without a sum; 4096 bytes of noise go there
    // by their sum. Two bytes come out per byte in, so 0 gives a bare 44-byte header.
    for (std::size_t n : {0u, 3u, 1023u, 4096u}) {
        const auto result = DecodeAuto(testutil::Pattern(n));
        ASSERT_TRUE(result.wave.has_value());
        EXPECT_EQ(result.wave->size(), 44 + 2 * n);
    }
}

TEST(DecodeFile, AutoExaminesAReadOnlyFile) {
    testutil::ScratchDir dir;
    testutil::WriteAll(dir / "in.vox", testutil::Pattern(2000));
    chmod((dir / "in.vox").c_str(), 0444);
    TLamprel lamprel(nullptr);
    lamprel.DecodeFile(dir / "in.vox", dir / "out.wav", 8000);
    EXPECT_EQ(std::filesystem::file_size(dir / "out.wav"), 44u + 4000);
}

} // namespace
