#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

#include "components/lamprel/conversions.h"
#include "components/lamprel/g711.h"
#include "components/lamprel/lamprel.h"
#include "components/lamprel/waveformat.h"
#include "platform/core/FileIO.h"
#include "platform/core/MessageHook.h"
#include "platform/core/Riff.h"
#include "platform/core/Sink.h"
#include "wave_fixtures.h"

using namespace fixtures;
using namespace std::literals;

namespace {

// Runs an operation and gives the messages it showed.
template <class Fn> std::vector<std::string> Messages(Fn fn) {
    std::vector<std::string> shown;
    platform::ScopedMessageSink sink([&](std::string_view text) { shown.emplace_back(text); });
    fn();
    return shown;
}

// What EncodeBlock makes of 8-bit samples in one call over all of them: the
// stream that any split into blocks must give too.
Bytes Expected8(const Bytes& samples) {
    // Two samples make one byte, and the division drops an odd last sample. The encoder starts at
    // StepIndex 0 and at 2048, the middle of the 12-bit range.
    Bytes out(samples.size() / 2);
    std::int32_t stepIndex = 0, predictor = 2048;
    lamprel::EncodeBlock(samples.data(), out.data(), stepIndex, predictor,
                         static_cast<std::int32_t>(samples.size()));
    return out;
}

Bytes Expected12(const std::vector<std::uint16_t>& samples) {
    Bytes out(samples.size() / 2);
    std::int32_t stepIndex = 0, predictor = 2048;
    lamprel::EncodeBlock12(samples.data(), out.data(), stepIndex, predictor,
                           static_cast<std::int32_t>(samples.size()));
    return out;
}

struct Encoded {
    std::vector<std::string> messages;
    std::optional<Bytes> vox; // absent when no output file was made
};

Encoded EncodeBytes(const Bytes& wave, TLamprel* component = nullptr) {
    testutil::ScratchDir dir;
    testutil::WriteAll(dir / "in.wav", wave);
    TLamprel own(nullptr);
    TLamprel& lamprel = component ? *component : own;
    Encoded result;
    result.messages = Messages([&] { lamprel.EncodeFile(dir / "in.wav", dir / "out.vox"); });
    if (std::filesystem::exists(dir / "out.vox")) result.vox = testutil::ReadAll(dir / "out.vox");
    // Nothing but the input and the output, no temporary left behind.
    EXPECT_LE(dir.Names().size(), 2u);
    return result;
}

// --- The encoder against a plain one -------------------------------------

// EncodeSample written the plain way, test by test, as Dialogic describes it.
std::uint8_t PlainEncodeSample(std::int32_t value, std::int32_t& stepIndex,
                               std::int32_t& predictor) {
    // Indexed by the three magnitude bits; the sign bit 8 is masked off. Codes 0 to 3 move one
    // place down the step table, larger ones up to 8 places up.
    static constexpr int kAdjust[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
    const int step = lamprel::StepSizeTable[static_cast<std::size_t>(stepIndex)];
    value = std::clamp(value, 0, 4095);
    int d = value - predictor;
    int code = 0;
    if (d < 0) {
        code = 8;
        d = -d;
    }
    // Each bit tests what the bits before it left over. With a step of 16 and a difference of 20:
    // 20 >= 16 sets 4 and leaves 4, 4 >= 8 fails, 4 >= 4 sets 1, so the code is 5.
    if (d >= step) {
        code |= 4;
        d -= step;
    }
    if (d >= step / 2) {
        code |= 2;
        d -= step / 2;
    }
    if (d >= step / 4) code |= 1;
    // The decoder's side of the same code: an eighth of the step is added whatever the bits are,
    // so even code 0 moves the predictor. For code 5 and a step of 16 that is 2 + 4 + 16 = 22.
    int magnitude = step / 8;
    if (code & 1) magnitude += step / 4;
    if (code & 2) magnitude += step / 2;
    if (code & 4) magnitude += step;
    // Limited as the decoder limits its own, so that the two never part.
    predictor = std::clamp(predictor + ((code & 8) ? -magnitude : magnitude), 0, 4095);
    stepIndex = std::clamp(stepIndex + kAdjust[code & 7], 0, 48);
    return static_cast<std::uint8_t>(code);
}

TEST(EncodeBlock, AgreesWithAPlainEncoderOnNoiseAndExtremes) {
    // Noise, full-scale square waves (the Predictor reaches both rails)
    // and slow ramps, in one stream and in blocks of 2048.
    Bytes samples = testutil::Pattern(100000, 3);
    // Runs of 23 samples at each extreme: an odd length, so the jumps fall on high nibbles and on
    // low ones.
    for (std::size_t i = 0; i < 30000; ++i)
        samples[i] = (i / 23) % 2 ? 255 : 0;
    // Forty samples per level, starting at 750, which the cast to a byte makes 238; the ramp
    // climbs to 255, wraps to 0 and goes on to 231.
    for (std::size_t i = 30000; i < 40000; ++i)
        samples[i] = static_cast<std::uint8_t>(i / 40);
    std::vector<std::uint16_t> wide(samples.size());
    // The sample fills the upper 8 of 12 bits and the low 4 bits of its neighbour the rest, so
    // these values use the precision that samples * 16 leaves at zero. The largest possible is 255
    // * 16 + 15 = 4095.
    for (std::size_t i = 0; i < wide.size(); ++i)
        wide[i] =
            static_cast<std::uint16_t>(samples[i] * 16 + (samples[(i + 1) % samples.size()] & 15));

    std::int32_t plainIndex = 0, plainPredictor = 2048;
    Bytes plain, plainWide;
    for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
        const int high = PlainEncodeSample(samples[i] * 16, plainIndex, plainPredictor);
        const int low = PlainEncodeSample(samples[i + 1] * 16, plainIndex, plainPredictor);
        plain.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    std::int32_t wideIndex = 0, widePredictor = 2048;
    for (std::size_t i = 0; i + 1 < wide.size(); i += 2) {
        const int high = PlainEncodeSample(wide[i], wideIndex, widePredictor);
        const int low = PlainEncodeSample(wide[i + 1], wideIndex, widePredictor);
        plainWide.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }

    std::int32_t stepIndex = 0, predictor = 2048;
    Bytes blocks(samples.size() / 2);
    // The index and the predictor carry over from call to call. A block of 2048 is even, so no
    // byte is split between calls and the output offset is at / 2; the last block has 1696
    // samples.
    for (std::size_t at = 0; at < samples.size(); at += 2048) {
        const auto count =
            static_cast<std::int32_t>(std::min<std::size_t>(2048, samples.size() - at));
        lamprel::EncodeBlock(samples.data() + at, blocks.data() + at / 2, stepIndex, predictor,
                             count);
    }
    EXPECT_EQ(blocks, plain);
    EXPECT_EQ(stepIndex, plainIndex);
    EXPECT_EQ(predictor, plainPredictor);
    EXPECT_EQ(Expected12(wide), plainWide);

    // One sample at a time, from every StepIndex.
    for (std::int32_t start = 0; start <= 48; ++start) {
        // Both encoders start alike, off the middle at 1000. Each start takes 200 values of its
        // own, the last ending at 48 * 200 + 199 = 9799. Index and predictor are compared after
        // each sample, so the first divergence is the one reported.
        std::int32_t aIndex = start, aPredictor = 1000, bIndex = start, bPredictor = 1000;
        for (std::size_t i = 0; i < 200; ++i) {
            const std::int32_t value = wide[i + static_cast<std::size_t>(start) * 200];
            ASSERT_EQ(lamprel::EncodeSample(value, aIndex, aPredictor),
                      PlainEncodeSample(value, bIndex, bPredictor));
            ASSERT_EQ(aIndex, bIndex);
            ASSERT_EQ(aPredictor, bPredictor);
        }
    }
}

// --- The six messages, and the refusals of formats -----------------------

struct RefusalCase {
    const char* name;
    Bytes wave;
    const char* message;
};

const Bytes kFmt8 = Format(1, 1, 8000, 8);
const Bytes kSamples = testutil::Pattern(100);

std::vector<RefusalCase> RefusalCases() {
    Bytes cutFmt = Form("WAVE", {Chunk("fmt ", kFmt8)});
    cutFmt.resize(12 + 8 + 10); // the "fmt " chunk ends 6 bytes early
    Bytes extensible18 = ExtensibleFormat(1, 1, 8000, 16);
    // An extensible record needs 40 bytes; at 18 the tag still says extensible but the sub-format
    // is gone.
    extensible18.resize(18);
    Bytes badGuid = ExtensibleFormat(1, 1, 8000, 16);
    // Byte 39 is the last of the GUID. Its first two bytes still name sub-format 1, PCM, so the
    // case shows that the rest is compared too.
    badGuid[39] ^= 1;
    // DataBeforeFmt shows that the data is looked for only behind the format chunk. In
    // DataSizeZeroWithBytesAfter the RIFF size counts 4 + 24 + 8 + 100 bytes while the data chunk
    // states 0, and the stated 0 wins. Two channels of 16 bits need a block align of 4, one
    // channel of 24 bits needs 3.
    return {
        {"NotRiff", testutil::Pattern(200), "This is not a WAVE file."},
        {"OtherForm", Form("AVI ", {Chunk("fmt ", kFmt8), Chunk("data", kSamples)}),
         "This is not a WAVE file."},
        {"Empty", {}, "This is not a WAVE file."},
        {"NoFmt", Form("WAVE", {Chunk("data", kSamples)}), "WAVE has not fmt chunk"},
        {"FmtCutByEnd", cutFmt, "Failed to read format chunk."},
        {"FmtSizePastEnd", Form("WAVE", {Chunk("fmt ", kFmt8, 0x7FFFFFF0u)}),
         "Failed to read format chunk."},
        {"FmtTooShort", Wave(Bytes(kFmt8.begin(), kFmt8.begin() + 14), kSamples),
         "Failed to read format chunk."},
        {"ExtensibleTooShort", Wave(extensible18, kSamples), "Failed to read format chunk."},
        {"NoData", Form("WAVE", {Chunk("fmt ", kFmt8)}), "cant find data"},
        {"DataBeforeFmt", Form("WAVE", {Chunk("data", kSamples), Chunk("fmt ", kFmt8)}),
         "cant find data"},
        {"EmptyData", Wave8Mono({}), "no data"},
        {"DataSizeZeroWithBytesAfter",
         Cat({Form("WAVE", {Chunk("fmt ", kFmt8)}, 4 + 24 + 8 + 100), Chunk("data", kSamples, 0)}),
         "no data"},
        {"MsAdpcm", Wave(Format(2, 1, 8000, 4, 256), kSamples), "WAVE format 2 is not supported"},
        {"Mp3", Wave(Format(0x55, 1, 8000, 0, 1), kSamples), "WAVE format 85 is not supported"},
        {"ExtensibleAdpcm", Wave(ExtensibleFormat(2, 1, 8000, 4), kSamples),
         "WAVE format 65534 with sub-format 2 is not supported"},
        {"ExtensibleUnknownGuid", Wave(badGuid, kSamples),
         "WAVE format 65534 with an unknown sub-format is not supported"},
        {"NoChannels", Wave(Format(1, 0, 8000, 8, 0), kSamples), "WAVE format has no channels"},
        {"PcmZeroBits", Wave(Format(1, 1, 8000, 0, 1), kSamples),
         "PCM WAVE with 0 bits per sample is not supported"},
        {"Pcm40Bits", Wave(Format(1, 1, 8000, 40), kSamples),
         "PCM WAVE with 40 bits per sample is not supported"},
        {"Float16", Wave(Format(3, 1, 8000, 16), kSamples),
         "Float WAVE with 16 bits per sample is not supported"},
        {"MuLaw16", Wave(Format(7, 1, 8000, 16), kSamples),
         "Mu-law WAVE with 16 bits per sample is not supported"},
        {"BlockAlignZero", Wave(Format(1, 1, 8000, 8, 0), kSamples),
         "WAVE block align 0 does not match 1 channels of 8 bits"},
        {"BlockAlignTooSmall", Wave(Format(1, 2, 8000, 16, 2), kSamples),
         "WAVE block align 2 does not match 2 channels of 16 bits"},
        {"BitsDoNotMatchAlign", Wave(Format(1, 1, 8000, 24, 2), kSamples),
         "WAVE block align 2 does not match 1 channels of 24 bits"},
    };
}

class EncodeRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(EncodeRefusal, ShowsItsMessageAndCreatesNothing) {
    const auto result = EncodeBytes(GetParam().wave);
    EXPECT_EQ(result.messages, std::vector<std::string>{GetParam().message});
    EXPECT_FALSE(result.vox.has_value());
}

INSTANTIATE_TEST_SUITE_P(Inputs, EncodeRefusal, ::testing::ValuesIn(RefusalCases()),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(EncodeFile, MissingInputCouldNotOpen) {
    testutil::ScratchDir dir;
    TLamprel lamprel(nullptr);
    const auto shown = Messages([&] { lamprel.EncodeFile(dir / "none.wav", dir / "out.vox"); });
    EXPECT_EQ(shown, std::vector<std::string>{"Could not open"});
    EXPECT_TRUE(dir.Names().empty());
}

TEST(EncodeFile, RefusalLeavesAnExistingOutputAlone) {
    testutil::ScratchDir dir;
    testutil::WriteAll(dir / "in.wav", Wave(Format(2, 1, 8000, 4, 256), kSamples));
    testutil::WriteAll(dir / "out.vox", {1, 2, 3});
    TLamprel lamprel(nullptr);
    // The list is not needed here; Messages just catches the refusal's text.
    Messages([&] { lamprel.EncodeFile(dir / "in.wav", dir / "out.vox"); });
    EXPECT_EQ(testutil::ReadAll(dir / "out.vox"), (Bytes{1, 2, 3}));
}

// --- 8-bit mono: the samples as they stand ---------------------------------

TEST(EncodeFile, EightBitMonoIsOneStreamOverAllSamples) {
    // Odd, and more than two blocks: the blocks leave no trace in the stream
    // and the odd last sample is left out.
    for (std::size_t count : {1u, 2u, 2047u, 2048u, 4096u, 5001u}) {
        // The count also seeds the pattern, so the sizes differ in content. 5001 samples are two
        // blocks of 2048 and one of 905, and give 2500 bytes.
        const Bytes samples = testutil::Pattern(count, static_cast<std::uint32_t>(count));
        const auto result = EncodeBytes(Wave8Mono(samples));
        EXPECT_TRUE(result.messages.empty());
        ASSERT_TRUE(result.vox.has_value());
        EXPECT_EQ(*result.vox, Expected8(samples)) << count << " samples";
    }
}

TEST(EncodeFile, VoxTypeHasNoSay) {
    const Bytes samples = testutil::Pattern(300);
    TLamprel pcm(nullptr);
    pcm.VoxType = VT_PCM;
    // Decoding with VT_PCM would copy bytes; encoding gives ADPCM all the same. A missing output
    // fails here too, as an empty optional equals no value.
    EXPECT_EQ(EncodeBytes(Wave8Mono(samples), &pcm).vox, Expected8(samples));
}

// --- Only the data chunk's bytes are samples -------------------------------

TEST(EncodeFile, ChunksAfterTheDataAreNotSamples) {
    // An odd count, so reading even one byte past the data would complete a pair and give 1501
    // bytes where 1500 are expected.
    const Bytes samples = testutil::Pattern(3001);
    const Bytes wave = Form("WAVE", {Chunk("fmt ", kFmt8), Chunk("data", samples),
                                     Chunk("LIST", testutil::Pattern(500, 7))});
    EXPECT_EQ(EncodeBytes(wave).vox, Expected8(samples));
}

TEST(EncodeFile, ChunkBeforeTheDataIsSkipped) {
    const Bytes samples = testutil::Pattern(64);
    // The fact chunk has three bytes, and RIFF pads chunks to an even length: the search must step
    // over four to land on the data chunk.
    const Bytes wave =
        Form("WAVE", {Chunk("fmt ", kFmt8), Chunk("fact", {1, 2, 3}), Chunk("data", samples)});
    EXPECT_EQ(EncodeBytes(wave).vox, Expected8(samples));
}

TEST(EncodeFile, UnfinishedDataRunsToTheEndOfTheFile) {
    // A stream that was never finished: its sizes were never filled in, or
    // say more than the file holds. Whatever follows is taken as samples.
    const Bytes samples = testutil::Pattern(5000);
    // The first is -1 when taken as signed, the second the largest signed value, and the third
    // just one more than is there; each comes down to the 5000 bytes present.
    for (std::uint32_t statedSize : {0xFFFFFFFFu, 0x7FFFFFFFu, 5001u}) {
        const Bytes wave =
            Form("WAVE", {Chunk("fmt ", kFmt8), Chunk("data", samples, statedSize)}, 0xFFFFFFFFu);
        EXPECT_EQ(EncodeBytes(wave).vox, Expected8(samples)) << statedSize;
    }
}

TEST(EncodeFile, OneSampleGivesAnEmptyFile) {
    const auto result = EncodeBytes(Wave8Mono({200}));
    EXPECT_TRUE(result.messages.empty());
    EXPECT_EQ(result.vox, Bytes{});
}

// --- Formats reach the encoder at 12-bit precision -------------------------

struct FormatCase {
    const char* name;
    Bytes format;
    Bytes data;
    std::vector<std::uint16_t> twelveBit;
    // Int16CutFrame sets 1: repeated, its seven bytes would put later samples one byte off.
    int repeats = 700; // enough to cross a block seam
};

Bytes Le(std::initializer_list<std::int64_t> samples, int byteCount) {
    Bytes out;
    // The cast keeps the two's complement pattern, so the low bytes of -17 come out as EF FF.
    for (auto s : samples)
        AppendLe(out, static_cast<std::uint64_t>(s), byteCount);
    return out;
}

// IEEE floats of 32 or 64 bits, little-endian.
template <class Float> Bytes FloatBytes(std::initializer_list<Float> samples) {
    using Raw = std::conditional_t<sizeof(Float) == 4, std::uint32_t, std::uint64_t>;
    Bytes out;
    for (Float x : samples) {
        Raw raw;
        std::memcpy(&raw, &x, sizeof raw);
        AppendLe(out, raw, sizeof raw);
    }
    return out;
}

Bytes Floats(std::initializer_list<float> samples) {
    return FloatBytes(samples);
}
Bytes Doubles(std::initializer_list<double> samples) {
    return FloatBytes(samples);
}

std::vector<FormatCase> FormatCases() {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Some values traced. Int16 -17 shifted right by 4 is -2, giving 2046, where a division would
    // give 2047. Stereo 100 and 101 average 100.5, a sixteenth of which rounds down to 6: 2054.
    // Unsigned 255 and 0 are 127 and -128 about the middle and average -0.5, times 16 is -8: 2040;
    // rounding the average first would give 2032. Not-a-number counts as 0 in a mix, so 0.5 beside
    // it averages 0.25: 2560. Mu-law 0x00 is -32124, a sixteenth of which rounds down to -2008:
    // 40.
    return {
        // (s >> (b - 12)) + 2048: the shift rounds down, negatives too.
        {"Int16",
         Format(1, 1, 8000, 16),
         Le({0, 32767, -32768, -1, 16, -17}, 2),
         {2048, 4095, 0, 2047, 2049, 2046}},
        {"Int24",
         Format(1, 1, 8000, 24),
         Le({0x7FFFFF, -0x800000, 4096, -1}, 3),
         {4095, 0, 2049, 2047}},
        {"Int32",
         Format(1, 1, 8000, 32),
         Le({0x7FFFFFFF, -0x80000000LL, 1 << 20, -(1 << 20) - 1}, 4),
         {4095, 0, 2049, 2046}},
        // 12 valid bits in two bytes, left-justified.
        {"Int12In16", Format(1, 1, 8000, 12), Le({0x0010, 0xFFF0}, 2), {2049, 2047}},
        // round(x * 2048) + 2048 limited to 0..4095; half a step rounds away
        // from zero; not-a-number is silence.
        {"Float32",
         Format(3, 1, 8000, 32),
         Floats({0.0f, 1.0f, -1.0f, 0.5f, 2.0f, -3.0f, 1.0f / 4096, -1.0f / 4096, nan, inf}),
         {2048, 4095, 0, 3072, 4095, 0, 2049, 2047, 2048, 4095}},
        {"Float64",
         Format(3, 1, 8000, 64),
         Doubles({0.25, -0.25, 1e300, -1e300}),
         {2560, 1536, 4095, 0}},
        // Channels are averaged at full precision, rounding down.
        {"Unsigned8Stereo",
         Format(1, 2, 8000, 8),
         {128, 128, 255, 0, 0, 0, 129, 128},
         {2048, 2040, 0, 2056}},
        {"Int16Stereo",
         Format(1, 2, 8000, 16),
         Le({100, 101, -1, 0, 32767, 32767, -32768, 32767}, 2),
         {2054, 2047, 4095, 2047}},
        {"Int16ThreeChannels", Format(1, 3, 8000, 16), Le({48, 0, 0, -1, 0, 0}, 2), {2049, 2047}},
        {"Float32Stereo", Format(3, 2, 8000, 32), Floats({1.0f, -1.0f, 0.5f, nan}), {2048, 2560}},
        // G.711 expands to 16 bits first.
        {"MuLaw", Format(7, 1, 8000, 8), {0xFF, 0x00, 0x80, 0x7F}, {2048, 40, 4055, 2048}},
        {"ALaw", Format(6, 1, 8000, 8), {0xD5, 0x55, 0xAA, 0x2A}, {2048, 2047, 4064, 32}},
        {"MuLawStereo", Format(7, 2, 8000, 8), {0x00, 0x80, 0xFF, 0xFF}, {2048, 2048}},
        {"ExtensiblePcm", ExtensibleFormat(1, 1, 8000, 16), Le({32767, -32768}, 2), {4095, 0}},
        {"ExtensibleFloat", ExtensibleFormat(3, 1, 8000, 32), Floats({0.5f, -0.5f}), {3072, 1024}},
        {"ExtensibleMuLaw", ExtensibleFormat(7, 1, 8000, 8), {0x00, 0x80}, {40, 4055}},
        // Extensible 8-bit mono goes the 8-bit way: sample * 16.
        {"Extensible8Mono", ExtensibleFormat(1, 1, 8000, 8), {0, 255, 128, 1}, {0, 4080, 2048, 16}},
        // A frame cut short by the end of the data is left out, and so is an
        // odd last sample.
        {"Int16CutFrame",
         Format(1, 1, 8000, 16),
         Cat({Le({32767, 0, -32768}, 2), {0x55}}),
         {4095, 2048, 0},
         1},
    };
}

class EncodeFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(EncodeFormat, ReachesTheEncoderAtTwelveBits) {
    const FormatCase& c = GetParam();
    Bytes data;
    std::vector<std::uint16_t> expected;
    // The 12-bit values are not visible from outside, so the expected ones are built here in the
    // same repeats and encoded by Expected12; the two streams must match.
    for (int i = 0; i < c.repeats; ++i) {
        Append(data, c.data);
        expected.insert(expected.end(), c.twelveBit.begin(), c.twelveBit.end());
    }
    const auto result = EncodeBytes(Wave(c.format, data));
    // front() is evaluated only when the check fails, so never on an empty list.
    EXPECT_TRUE(result.messages.empty()) << result.messages.front();
    ASSERT_TRUE(result.vox.has_value());
    EXPECT_EQ(*result.vox, Expected12(expected));
}

INSTANTIATE_TEST_SUITE_P(Formats, EncodeFormat, ::testing::ValuesIn(FormatCases()),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(WaveFormat, G711ExpandsAsTheStandardSays) {
    // Each code's value, by the segment and step that the code names.
    EXPECT_EQ(lamprel::MuLawToLinear(0x00), -32124);
    EXPECT_EQ(lamprel::MuLawToLinear(0x7F), 0);
    // Mu-law codes are stored inverted: 0xFE is segment 0, step 1, so (8 + 132) - 132 = 8, and
    // 0xEF is segment 1, step 0, so 132 * 2 - 132 = 132.
    EXPECT_EQ(lamprel::MuLawToLinear(0xFE), 8);
    EXPECT_EQ(lamprel::MuLawToLinear(0xEF), 132);
    EXPECT_EQ(lamprel::ALawToLinear(0xD5), 8);
    EXPECT_EQ(lamprel::ALawToLinear(0xD4), 24);
    // A-law codes have alternate bits inverted: 0xC5 ^ 0x55 is 0x90, positive, segment 1, step 0,
    // so 8 + 256 = 264. 0x2A gives 0x7F, negative, segment 7, step 15, so (248 + 256) * 64 =
    // 32256.
    EXPECT_EQ(lamprel::ALawToLinear(0xC5), 264);
    EXPECT_EQ(lamprel::ALawToLinear(0x2A), -32256);
    // Both are odd functions of the sign bit.
    for (int code = 0; code < 128; ++code) {
        EXPECT_EQ(lamprel::MuLawToLinear(static_cast<std::uint8_t>(code)),
                  -lamprel::MuLawToLinear(static_cast<std::uint8_t>(code | 0x80)));
        EXPECT_EQ(lamprel::ALawToLinear(static_cast<std::uint8_t>(code)),
                  -lamprel::ALawToLinear(static_cast<std::uint8_t>(code | 0x80)));
    }
}

TEST(EncodeFile, ManyChannelsInWideFrames) {
    // 65535 channels of 8 bits: frames of 65535 bytes, one per read.
    const std::uint16_t channels = 65535;
    Bytes data;
    for (int frame = 0; frame < 3; ++frame) {
        Bytes f(channels, 128);
        // 127 * 16 / 65535 is about 0.03, which rounds down to 0, so this frame gives 2048 like
        // the others.
        f[0] = frame == 0 ? 255 : 128; // +127 over 65535 channels: well under a step
        Append(data, f);
    }
    const auto result = EncodeBytes(Wave(Format(1, channels, 8000, 8), data));
    EXPECT_EQ(result.vox, Expected12({2048, 2048, 2048}));
}

// --- Format chunks of other sizes -----------------------------------------

TEST(EncodeFile, LargeFormatChunkIsReadWhole) {
    // An 18-byte record with its extra-size field, one padded to 51 bytes,
    // and the 40-byte extensible record: each is passed over whole to find
    // the data behind it.
    const Bytes samples = testutil::Pattern(200);
    // The 51-byte chunk is odd, so RIFF wants a pad byte behind it, and its 35 extra bytes are
    // noise that must not matter for a plain PCM tag. The extensible record describes 8-bit mono,
    // which takes the 8-bit way, so Expected8 fits all three.
    for (const Bytes& format : {Cat({kFmt8, {0, 0}}), Cat({kFmt8, testutil::Pattern(35)}),
                                ExtensibleFormat(1, 1, 8000, 8)}) {
        const auto result = EncodeBytes(Wave(format, samples));
        EXPECT_TRUE(result.messages.empty());
        EXPECT_EQ(result.vox, Expected8(samples)) << format.size() << "-byte format";
    }
}

// --- Read errors, the same file, whole outputs -----------------------------

TEST(EncodeFile, ReadErrorInTheSampleLoopFailsAndKeepsTheOldOutput) {
    testutil::ScratchDir dir;
    testutil::WriteAll(dir / "out.vox", {9, 9});
    // One format for each way through the samples: 8-bit mono as it stands, and 16-bit by way of
    // 12-bit values.
    for (const Bytes& format : {kFmt8, Format(1, 1, 8000, 16)}) {
        FailingSource source(Wave(format, testutil::Pattern(10000)), 5000);
        platform::TFileSink sink(dir / "out.vox");
        TConversionBuffers buffers;
        EXPECT_EQ(lamprel::EncodeWave(source, sink, {}, buffers).Code,
                  platform::IoErrorFromErrno(EIO));
        EXPECT_EQ(testutil::ReadAll(dir / "out.vox"), (Bytes{9, 9}));
        // The sink still exists here, so a temporary has to be gone by the time EncodeWave returns
        // and not just when the sink is destroyed.
        EXPECT_EQ(dir.Names().size(), 1u);
    }
}

TEST(EncodeFile, ReadErrorWhileSearchingFailsWithNothingCreated) {
    // Byte 10 lies within the first twelve, so the read fails before the form is known and before
    // the sink has made a file.
    FailingSource source(Wave8Mono(testutil::Pattern(100)), 10);
    testutil::ScratchDir dir;
    platform::TFileSink sink(dir / "out.vox");
    TConversionBuffers buffers;
    EXPECT_EQ(lamprel::EncodeWave(source, sink, {}, buffers).Code,
              platform::IoErrorFromErrno(EIO));
    EXPECT_TRUE(dir.Names().empty());
}

TEST(EncodeFile, SameFileIsRefusedWithError32AndLeftAlone) {
    testutil::ScratchDir dir;
    const Bytes wave = Wave8Mono(testutil::Pattern(1000));
    testutil::WriteAll(dir / "in.wav", wave);
    std::filesystem::create_hard_link(dir / "in.wav", dir / "link.vox");
    TLamprel lamprel(nullptr);
    // The same path, that path spelt differently and a second name for the same file: comparing
    // strings would catch just the first. Unlike a refused format, this is raised and not shown.
    for (const std::string& out :
         {dir / "in.wav", dir.path().string() + "/./in.wav", dir / "link.vox"}) {
        try {
            lamprel.EncodeFile(dir / "in.wav", out);
            ADD_FAILURE() << "no error raised for " << out;
        } catch (const platform::EInOutError& e) {
            EXPECT_EQ(e.ErrorCode, 32);
            EXPECT_STREQ(e.what(), "I/O error 32");
        }
        EXPECT_EQ(testutil::ReadAll(dir / "in.wav"), wave);
    }
}

TEST(EncodeFile, SameFileThatIsNoWaveIsReportedAsSuch) {
    // A VOX file picked for WAVE to VOX: its output name is its own name.
    testutil::ScratchDir dir;
    const Bytes vox = testutil::Pattern(1000);
    testutil::WriteAll(dir / "msg.vox", vox);
    TLamprel lamprel(nullptr);
    const auto shown = Messages([&] { lamprel.EncodeFile(dir / "msg.vox", dir / "msg.vox"); });
    // The content is judged before the same-file test; the other order would raise error 32 here.
    EXPECT_EQ(shown, std::vector<std::string>{"This is not a WAVE file."});
    EXPECT_EQ(testutil::ReadAll(dir / "msg.vox"), vox);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"msg.vox"});
}

TEST(EncodeFile, ReadOnlyInputIsOnlyRead) {
    testutil::ScratchDir dir;
    const Bytes samples = testutil::Pattern(4000);
    const Bytes wave = Wave8Mono(samples);
    testutil::WriteAll(dir / "in.wav", wave);
    chmod((dir / "in.wav").c_str(), 0444);
    struct stat before {};
    stat((dir / "in.wav").c_str(), &before);
    TLamprel lamprel(nullptr);
    EXPECT_TRUE(Messages([&] { lamprel.EncodeFile(dir / "in.wav", dir / "out.vox"); }).empty());
    EXPECT_EQ(testutil::ReadAll(dir / "out.vox"), Expected8(samples));
    struct stat after {};
    stat((dir / "in.wav").c_str(), &after);
    EXPECT_EQ(testutil::ReadAll(dir / "in.wav"), wave);
    // A write to the input, or a new file put in its place, would move the modification time. The
    // access time is left out, as reading may change it.
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_mode, before.st_mode);
}

// --- Round trip -------------------------------------------------------------

TEST(EncodeFile, VoxDecodedAndEncodedAgainKeepsItsLength) {
    testutil::ScratchDir dir;
    TLamprel lamprel(nullptr);
    // The kind is set so that detection has no say. n bytes become 2n samples, an even count, so
    // encoding drops none and gives n bytes again. Only the length is compared, since the samples
    // were cut to 8 bits on the way.
    lamprel.VoxType = VT_ADPCM;
    for (std::size_t n : {1u, 2u, 1023u, 1024u, 1025u, 3001u}) {
        testutil::WriteAll(dir / "a.vox", testutil::Pattern(n, static_cast<std::uint32_t>(n)));
        lamprel.DecodeFile(dir / "a.vox", dir / "a.wav", 8000);
        EXPECT_TRUE(Messages([&] { lamprel.EncodeFile(dir / "a.wav", dir / "b.vox"); }).empty());
        EXPECT_EQ(std::filesystem::file_size(dir / "b.vox"), n);
    }
}

TEST(EncodeFile, EmptyVoxRoundTripHasNoData) {
    // Its WAVE file's data chunk is empty, which the encoder refuses.
    testutil::ScratchDir dir;
    TLamprel lamprel(nullptr);
    lamprel.VoxType = VT_ADPCM;
    testutil::WriteAll(dir / "a.vox", {});
    lamprel.DecodeFile(dir / "a.vox", dir / "a.wav", 8000);
    EXPECT_EQ(Messages([&] { lamprel.EncodeFile(dir / "a.wav", dir / "b.vox"); }),
              std::vector<std::string>{"no data"});
    EXPECT_FALSE(std::filesystem::exists(dir / "b.vox"));
}

// --- Filters ------------------------------------------------------------------

// Keeps every other sample and halves it, so its effect shows.
class HalvingFilter : public TEncodeFilter {
  public:
    // refuse: the input is refused instead of use taken.
    explicit HalvingFilter(TFilterUse use, bool refuse = false) : FUse(use), FRefuse(refuse) {}
    platform::TResult Start(std::uint32_t sampleRate, TFilterUse& use) override {
        startedAt = sampleRate;
        use = FUse;
        return FRefuse ? platform::TResult::Failure(platform::errCannotResample,
                                                    "refused at " + std::to_string(sampleRate), {})
                       : platform::TResult::Success();
    }
    void Process(std::span<const float> samples, std::vector<float>& out) override {
        for (float x : samples) {
            if (FKeep) out.push_back(x / 2);
            FKeep = !FKeep;
        }
    }
    void Finish(std::vector<float>& out) override { out.push_back(0.75f); }

    std::uint32_t startedAt = 0;

  private:
    TFilterUse FUse;
    bool FRefuse;
    bool FKeep = true;
};

TEST(EncodeFile, FilterSeesTheRateAndTheMonoSamples) {
    testutil::ScratchDir dir;
    // Stereo 16-bit at 11025 Hz: 4097 frames, mixed to mono before the filter.
    Bytes data;
    std::vector<std::uint16_t> expected;
    for (int i = 0; i < 4097; ++i) {
        // s runs from -1000 to 999, and times 16 stays within 16 bits. Both channels are equal, so
        // the mix is the sample itself.
        const int s = (i * 37) % 2000 - 1000;
        Append(data, Le({s * 16, s * 16}, 2));
        // The filter keeps the even frames. For i = 2, s is -926; -926 * 16 / 32768 / 2 times 2048
        // is -463, so 1585 is expected.
        if (i % 2 == 0) expected.push_back(lamprel::FloatTo12Bit(s * 16 / 32768.0 / 2));
    }
    // 2049 kept frames and this tail make 2050 samples, so the tail completes the last byte and is
    // not dropped as an odd one.
    expected.push_back(lamprel::FloatTo12Bit(0.75));
    testutil::WriteAll(dir / "in.wav", Wave(Format(1, 2, 11025, 16), data));
    HalvingFilter filter(TFilterUse::Filter);
    TLamprel lamprel(nullptr);
    lamprel.EncodeFile(dir / "in.wav", dir / "out.vox", &filter);
    EXPECT_EQ(filter.startedAt, 11025u);
    EXPECT_EQ(testutil::ReadAll(dir / "out.vox"), Expected12(expected));
}

TEST(EncodeFile, FilterCanStandAsideOrRefuse) {
    testutil::ScratchDir dir;
    const Bytes samples = testutil::Pattern(1000);
    testutil::WriteAll(dir / "in.wav", Wave8Mono(samples, 6000));
    TLamprel lamprel(nullptr);

    HalvingFilter bypass(TFilterUse::Bypass);
    lamprel.EncodeFile(dir / "in.wav", dir / "out.vox", &bypass);
    EXPECT_EQ(testutil::ReadAll(dir / "out.vox"), Expected8(samples));

    std::filesystem::remove(dir / "out.vox");
    HalvingFilter refuse(TFilterUse::Filter, true);
    EXPECT_EQ(Messages([&] { lamprel.EncodeFile(dir / "in.wav", dir / "out.vox", &refuse); }),
              std::vector<std::string>{"refused at 6000"});
    EXPECT_FALSE(std::filesystem::exists(dir / "out.vox"));
}

TEST(EncodeFile, FilterIsNotStartedForARefusedFile) {
    HalvingFilter filter(TFilterUse::Filter);
    testutil::ScratchDir dir;
    testutil::WriteAll(dir / "in.wav", Wave(Format(2, 1, 8000, 4, 256), kSamples));
    TLamprel lamprel(nullptr);
    Messages([&] { lamprel.EncodeFile(dir / "in.wav", dir / "out.vox", &filter); });
    // Start stores the rate, 8000 for this file, so 0 shows that the format was refused before the
    // filter heard of it.
    EXPECT_EQ(filter.startedAt, 0u);
}

} // namespace
