// VOX to WAVE: the header, the samples, the kinds, and what happens to files
// when something goes wrong.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "components/lamprel/conversions.h"
#include "components/lamprel/lamprel.h"
#include "platform/core/FileIO.h"
#include "platform/core/MessageHook.h"
#include "testutil.h"

namespace {

using testutil::Bytes;
using testutil::ScratchDir;
using testutil::U16At;
using testutil::U32At;

struct Decoded {
    std::uint32_t riffSize, rate, bytesPerSec, dataSize;
    std::uint16_t formatTag, channels, blockAlign, bits;
    Bytes data; // as much as the data size says
    Bytes tail; // what follows it
    std::size_t fileBytes;
};

Decoded ReadWave(const std::string& name) {
    const Bytes b = testutil::ReadAll(name);
    EXPECT_GE(b.size(), 44u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(U32At(b, 16), 16u);
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    const auto dataEnd = b.begin() + 44 + std::min<std::size_t>(U32At(b, 40), b.size() - 44);
    return {U32At(b, 4),  U32At(b, 24), U32At(b, 28),          U32At(b, 40),
            U16At(b, 20), U16At(b, 22), U16At(b, 32),          U16At(b, 34),
            Bytes(b.begin() + 44, dataEnd), Bytes(dataEnd, b.end()), b.size()};
}

// A file decoded at 8000 Hz with the reading given, in buffers.
void DecodeAs(const std::string& in, const std::string& out, int bits,
              const lamprel::TVoxReading& reading, TConversionBuffers& buffers) {
    platform::TFileSource source(in);
    platform::TFileSink sink(out);
    EXPECT_TRUE(lamprel::DecodeVox(source, sink, {reading, 8000, bits}, buffers).Ok()) << out;
}

class DecodeFileTest : public testing::Test {
  protected:
    ScratchDir dir;
    TLamprel lamprel{nullptr};
    std::vector<std::string> messages;
    // Declared after messages, since its callback appends there: members are destroyed in reverse
    // order, so the sink is gone before the list is.
    platform::ScopedMessageSink sink{
        [this](std::string_view text) { messages.emplace_back(text); }};

    std::string Vox(const Bytes& bytes, const std::string& name = "in.vox") {
        testutil::WriteAll(dir / name, bytes);
        return dir / name;
    }

    // Gives 0 when nothing was raised. Only EInOutError is caught; another exception leaves the
    // helper and fails the test.
    int CodeOf(const std::function<void()>& action) {
        try {
            action();
        } catch (const platform::EInOutError& e) {
            return e.ErrorCode;
        }
        return 0;
    }
};

TEST_F(DecodeFileTest, NewComponentReadsPerFileUntilTold) {
    EXPECT_EQ(TLamprel(nullptr).VoxType, VT_EURISTIC);
}

TEST_F(DecodeFileTest, OwnerDestroysItsComponent) {
    struct Probe : platform::TComponent {
        bool* destroyed;
        Probe(TComponent* owner, bool* flag) : TComponent(owner), destroyed(flag) {}
        ~Probe() override { *destroyed = true; }
    };
    bool destroyed = false;
    {
        platform::TComponent owner(nullptr);
        // No delete is needed here: the owner lists the probe, as the count below shows, and
        // destroys it when its scope ends. The flag is declared outside that scope so that the
        // probe's destructor can still write to it.
        new Probe(&owner, &destroyed);
        EXPECT_EQ(owner.Components().size(), 1u);
    }
    EXPECT_TRUE(destroyed);
}

struct SizeCase {
    playmodes kind;
    std::size_t voxBytes;
};

class DecodeSizes : public DecodeFileTest, public testing::WithParamInterface<SizeCase> {};

TEST_P(DecodeSizes, HeaderCountsTheSamples) {
    const auto [kind, voxBytes] = GetParam();
    const Bytes vox = testutil::Pattern(voxBytes);
    lamprel.VoxType = kind;
    lamprel.DecodeFile(Vox(vox), dir / "out.wav", 8000);
    const Decoded w = ReadWave(dir / "out.wav");
    const std::size_t dataBytes = kind == VT_ADPCM ? 2 * voxBytes : voxBytes;
    const std::size_t padBytes = dataBytes % 2;
    EXPECT_EQ(w.dataSize, dataBytes);
    EXPECT_EQ(w.riffSize, dataBytes + padBytes + 36);
    EXPECT_EQ(w.tail, Bytes(padBytes, 0)) << "a pad byte after odd data, else nothing";
    EXPECT_EQ(w.data, kind == VT_ADPCM ? testutil::DecodeInOnePiece(vox) : vox);
    EXPECT_EQ(std::make_tuple(w.formatTag, w.channels, w.blockAlign, w.bits),
              std::make_tuple(1, 1, 1, 8));
    EXPECT_TRUE(messages.empty());
}

// Block seams fall at multiples of 1024; an odd raw size has its pad byte.
INSTANTIATE_TEST_SUITE_P(Kinds, DecodeSizes,
                         testing::Values(SizeCase{VT_ADPCM, 0}, SizeCase{VT_PCM, 0},
                                         SizeCase{VT_ADPCM, 1}, SizeCase{VT_ADPCM, 1024},
                                         SizeCase{VT_ADPCM, 2048}, SizeCase{VT_ADPCM, 3000},
                                         SizeCase{VT_ADPCM, 70001}, SizeCase{VT_PCM, 1023},
                                         SizeCase{VT_PCM, 2048}, SizeCase{VT_PCM, 70001}));

TEST_F(DecodeFileTest, RateGoesUnchangedIntoBothRateFields) {
    lamprel.VoxType = VT_ADPCM;
    // Zero and the largest signed 32-bit value pass too: the rate is not checked. With one byte
    // per sample, the bytes per second equal the rate.
    for (std::int32_t rate : {8000, 6000, 11025, 0, 1, 2147483647}) {
        lamprel.DecodeFile(Vox({0x12}), dir / "out.wav", rate);
        const Decoded w = ReadWave(dir / "out.wav");
        EXPECT_EQ(w.rate, static_cast<std::uint32_t>(rate));
        EXPECT_EQ(w.bytesPerSec, static_cast<std::uint32_t>(rate));
    }
}

TEST_F(DecodeFileTest, EachConversionCarriesItsOwnRateAndSizes) {
    lamprel.VoxType = VT_ADPCM;
    lamprel.DecodeFile(Vox(Bytes(10, 0x11), "a.vox"), dir / "a.wav", 6000);
    // Shorter than the first file and at another rate, so anything kept from that conversion would
    // show as 6000 or 20.
    lamprel.DecodeFile(Vox(Bytes(3, 0x22), "b.vox"), dir / "b.wav", 8000);
    const Decoded a = ReadWave(dir / "a.wav");
    const Decoded b = ReadWave(dir / "b.wav");
    EXPECT_EQ(std::make_pair(a.rate, a.dataSize), std::make_pair(6000u, 20u));
    EXPECT_EQ(std::make_pair(b.rate, b.dataSize), std::make_pair(8000u, 6u));
    EXPECT_EQ(WaveHeader.dataSize, 6u);
}

// A component given buffers of its own converts in them alone: the
// process-wide set keeps what the last conversion through it left, and the
// files written are those a component over the shared set writes.
TEST_F(DecodeFileTest, AComponentWithBuffersOfItsOwnLeavesTheSharedOnesAlone) {
    lamprel.VoxType = VT_ADPCM;
    lamprel.DecodeFile(Vox(testutil::Pattern(3000, 1), "first.vox"), dir / "first.wav", 6000);
    const TConversionBuffers& shared = *lamprel.Buffers;
    // A copy, while shared refers to the live set; comparing the two later shows whether anything
    // wrote to it.
    const TConversionBuffers before = shared;
    const lamprel::TVoxReading kLowFirstProduct{
        lamprel::TVoxKind::Adpcm, lamprel::TNibbleOrder::LowFirst, lamprel::TArithmetic::Product};
    const lamprel::TVoxReading kMuLaw{lamprel::TVoxKind::MuLaw};

    TConversionBuffers own;
    TLamprel other(nullptr);
    other.Buffers = &own;
    const std::string in = Vox(testutil::Pattern(5000, 2), "own.vox");
    other.DecodeFile(in, dir / "own.wav", 8000); // through DetectKind too
    other.DecodeFile16(in, dir / "own16.wav", 11025);
    other.EncodeFile(dir / "own.wav", dir / "own.vox2");
    DecodeAs(in, dir / "own.low", 8, kLowFirstProduct, own);
    DecodeAs(in, dir / "own.mulaw", 16, kMuLaw, own);

    EXPECT_EQ(shared.VoxBlock, before.VoxBlock);
    EXPECT_EQ(shared.PcmBlock, before.PcmBlock);
    EXPECT_EQ(std::memcmp(&WaveHeader, &before.WaveHeader, sizeof WaveHeader), 0);
    // These come from the last decode into own, the 16-bit mu-law one: 5000 bytes, one sample
    // each, two bytes wide. What the earlier decodes left, such as the 11025 Hz rate, has been
    // overwritten.
    EXPECT_EQ(own.WaveHeader.samplesPerSec, 8000u);
    EXPECT_EQ(own.WaveHeader.dataSize, 10000u);
    EXPECT_EQ(own.VoxBlock[1024], 0);

    // The shared run starts only after the comparisons above, as it overwrites the shared buffers.
    // The type goes back to VT_EURISTIC because other was never given one, and both runs must take
    // the same path.
    lamprel.VoxType = VT_EURISTIC;
    lamprel.DecodeFile(in, dir / "shared.wav", 8000);
    lamprel.DecodeFile16(in, dir / "shared16.wav", 11025);
    lamprel.EncodeFile(dir / "shared.wav", dir / "shared.vox2");
    DecodeAs(in, dir / "shared.low", 8, kLowFirstProduct, *lamprel.Buffers);
    DecodeAs(in, dir / "shared.mulaw", 16, kMuLaw, *lamprel.Buffers);
    for (const char* kind : {".wav", "16.wav", ".vox2", ".low", ".mulaw"})
        EXPECT_EQ(testutil::ReadAll(dir / ("own" + std::string(kind))),
                  testutil::ReadAll(dir / ("shared" + std::string(kind))))
            << kind;
    EXPECT_TRUE(messages.empty());
}

// Left to detection, a file that starts with RIFF is refused with a message; a kind set beforehand
// skips that step.
TEST_F(DecodeFileTest, RiffBytesAreDataWhenTheKindIsGiven) {
    const Bytes vox{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    for (playmodes kind : {VT_ADPCM, VT_PCM}) {
        lamprel.VoxType = kind;
        lamprel.DecodeFile(Vox(vox), dir / "out.wav", 8000);
        EXPECT_EQ(ReadWave(dir / "out.wav").data,
                  kind == VT_ADPCM ? testutil::DecodeInOnePiece(vox) : vox);
    }
    EXPECT_TRUE(messages.empty());
}

TEST_F(DecodeFileTest, SixteenBitOutputKeepsTwelveBitPrecision) {
    const Bytes vox = testutil::Pattern(1500);
    lamprel.VoxType = VT_ADPCM;
    lamprel.DecodeFile16(Vox(vox), dir / "wide.wav", 8000);
    lamprel.DecodeFile(dir / "in.vox", dir / "narrow.wav", 8000);
    const Decoded wide = ReadWave(dir / "wide.wav");
    const Decoded narrow = ReadWave(dir / "narrow.wav");
    EXPECT_EQ(std::make_tuple(wide.bits, wide.blockAlign, wide.bytesPerSec, wide.dataSize),
              std::make_tuple(16, 2, 16000u, 4u * 1500));
    for (std::size_t i = 0; i < narrow.data.size(); ++i) {
        const auto sample = static_cast<std::int16_t>(U16At(wide.data, 2 * i));
        // A 12-bit value v is stored as (v - 2048) * 16, and the narrow output keeps its upper 8
        // bits. For v = 3000 the wide sample is 15232; dividing by 16 and adding 2048 gives 3000
        // again, and 3000 / 16 is 187, the narrow byte.
        ASSERT_EQ((sample / 16 + 2048) / 16, narrow.data[i]) << i;
    }
}

TEST_F(DecodeFileTest, SixteenBitRawPcmIsCentredAndScaled) {
    lamprel.VoxType = VT_PCM;
    lamprel.DecodeFile16(Vox({0, 128, 255}), dir / "wide.wav", 8000);
    const Decoded w = ReadWave(dir / "wide.wav");
    ASSERT_EQ(w.data.size(), 6u);
    // A byte b becomes (b - 128) * 256: 0 gives -32768, 128 gives 0 and 255 gives 127 * 256 =
    // 32512, so the top of the 16-bit range is not reached.
    EXPECT_EQ(static_cast<std::int16_t>(U16At(w.data, 0)), -32768);
    EXPECT_EQ(static_cast<std::int16_t>(U16At(w.data, 2)), 0);
    EXPECT_EQ(static_cast<std::int16_t>(U16At(w.data, 4)), 32512);
}

TEST_F(DecodeFileTest, ReadOnlyInputIsConvertedAndLeftAlone) {
    const Bytes vox = testutil::Pattern(5000);
    const std::string in = Vox(vox);
    chmod(in.c_str(), 0444);
    lamprel.VoxType = VT_ADPCM;
    lamprel.DecodeFile(in, dir / "out.wav", 8000);
    EXPECT_EQ(ReadWave(dir / "out.wav").data, testutil::DecodeInOnePiece(vox));
    EXPECT_EQ(testutil::ReadAll(in), vox);
}

TEST_F(DecodeFileTest, SameFileIsRefusedWithIoError32AndLeftAlone) {
    const Bytes vox = testutil::Pattern(3000);
    const std::string in = Vox(vox, "msg.wav");
    std::filesystem::create_hard_link(in, dir / "hard.wav");
    std::filesystem::create_symlink(in, dir / "soft.wav");
    lamprel.VoxType = VT_ADPCM;
    // The links have names of their own, so the refusal has to rest on which file is meant and not
    // on how it is spelt.
    for (const std::string& out : {in, dir / "hard.wav", dir / "soft.wav"}) {
        EXPECT_EQ(CodeOf([&] { lamprel.DecodeFile(in, out, 8000); }), 32) << out;
        EXPECT_EQ(testutil::ReadAll(in), vox);
    }
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"hard.wav", "msg.wav", "soft.wav"}));
}

TEST_F(DecodeFileTest, MissingInputCreatesNothing) {
    // An older output that must survive: the missing input has to be noticed before anything
    // happens to the output.
    testutil::WriteAll(dir / "out.wav", {1, 2, 3});
    lamprel.VoxType = VT_ADPCM;
    try {
        lamprel.DecodeFile(dir / "missing.vox", dir / "out.wav", 8000);
        FAIL() << "no error";
    } catch (const platform::EInOutError& e) {
        EXPECT_EQ(e.ErrorCode, 2);
        EXPECT_STREQ(e.what(), "File not found");
    }
    EXPECT_EQ(testutil::ReadAll(dir / "out.wav"), (Bytes{1, 2, 3}));
}

TEST_F(DecodeFileTest, FailedWriteKeepsTheOldOutputAndLeavesNoTrace) {
    const std::string in = Vox(testutil::Pattern(100000));
    testutil::WriteAll(dir / "out.wav", {4, 5, 6});
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    // By default SIGXFSZ ends the process; ignored, the write past the limit fails with an error
    // that can be reported.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit drops, far below the 200044 bytes the output needs; the hard limit
    // stays, so the soft one can be raised again.
    rlimit limit{50000, saved.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limit);
    lamprel.VoxType = VT_ADPCM;
    const int code = CodeOf([&] { lamprel.DecodeFile(in, dir / "out.wav", 8000); });
    // The limit and the handler belong to the whole process, so both go back before any check.
    // CodeOf has caught the EInOutError, so this line is reached after the failure.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(code, platform::ioDiskFull);
    EXPECT_EQ(testutil::ReadAll(dir / "out.wav"), (Bytes{4, 5, 6}));
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"in.vox", "out.wav"}));
}

TEST_F(DecodeFileTest, TooLargeForAWaveFileIsRefusedBeforeAnyOutput) {
    // Sparse files: the size is all that is read before the refusal.
    struct Case {
        playmodes kind;
        off_t voxBytes;
    };
    // Both sizes miss by one byte. 2 * 2147483630 and 4294967260 are the same data size, and with
    // the 36 header bytes that is 4294967296, one more than a 32-bit RIFF size holds.
    for (const Case& c : {Case{VT_ADPCM, 2147483630}, Case{VT_PCM, 4294967260}}) {
        const std::string in = dir / "big.vox";
        ASSERT_EQ(truncate(Vox({}, "big.vox").c_str(), c.voxBytes), 0);
        lamprel.VoxType = c.kind;
        messages.clear();
        lamprel.DecodeFile(in, dir / "big.wav", 8000);
        EXPECT_EQ(messages, std::vector<std::string>{"VOX file too large for a WAVE file"});
        EXPECT_FALSE(std::filesystem::exists(dir / "big.wav"));
    }
}

} // namespace
