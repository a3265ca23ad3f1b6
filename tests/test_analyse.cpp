// The VOX analyser on material made here: what it is sure of, what it calls
// unknown or unsure, and that a file gives what its bytes give.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "components/lamprel/adpcmvariant.h"
#include "components/lamprel/analyse.h"
#include "components/lamprel/waveformat.h"
#include "platform/core/FileIO.h"
#include "testutil.h"
#include "voice.h"

namespace {

using lamprel::TArithmetic;
using lamprel::TArithmeticFinding;
using lamprel::TNibbleOrder;
using lamprel::TRateHint;
using lamprel::TVoxKind;
using testutil::Bytes;
using namespace voice;

// For the PCM and G.711 kinds, order and arithmetic are placeholders: the kind test returns before
// comparing them and the silence test looks at arithmetic for ADPCM alone. They carry meaning in
// the four ADPCM rows.
struct Expected {
    TVoxKind kind;
    TNibbleOrder order;
    TArithmeticFinding arithmetic;
};

struct KindCase {
    const char* name;
    Bytes bytes;
    Expected expected;
};

// Each row encodes the same three seconds of voice, so the rows differ by encoding and not by
// content. The row name becomes part of the test name, which googletest limits to letters, digits
// and underscores.
std::vector<KindCase> KindCases() {
    const auto voice = Voice(3);
    constexpr auto high = TNibbleOrder::HighFirst, low = TNibbleOrder::LowFirst;
    constexpr auto reference = TArithmeticFinding::Reference, product = TArithmeticFinding::Product;
    return {
        {"DialogicAdpcm",
         Adpcm(voice, TArithmetic::Reference, high),
         {TVoxKind::Adpcm, high, reference}},
        {"LowFirstAdpcm",
         Adpcm(voice, TArithmetic::Reference, low),
         {TVoxKind::Adpcm, low, reference}},
        {"ProductAdpcm",
         Adpcm(voice, TArithmetic::Product, high),
         {TVoxKind::Adpcm, high, product}},
        {"ProductLowFirstAdpcm",
         Adpcm(voice, TArithmetic::Product, low),
         {TVoxKind::Adpcm, low, product}},
        {"Pcm", Pcm(voice), {TVoxKind::Pcm, high, TArithmeticFinding::Unsure}},
        {"MuLaw", MuLaw(voice), {TVoxKind::MuLaw, high, TArithmeticFinding::Unsure}},
        {"ALaw", ALaw(voice), {TVoxKind::ALaw, high, TArithmeticFinding::Unsure}},
    };
}

class AnalyseKinds : public testing::TestWithParam<KindCase> {};

TEST_P(AnalyseKinds, TellsKindOrderAndArithmetic) {
    const KindCase& c = GetParam();
    const lamprel::TVoxAnalysis a = lamprel::AnalyseVox(c.bytes);
    EXPECT_EQ(a.kind, c.expected.kind) << lamprel::KindName(a.kind);
    // Being right is not enough: the winning kind must also lead by more than 0.1, so a change
    // that leaves the choice correct but nearly tied fails here.
    EXPECT_GT(a.kindMargin, 0.1);
    if (c.expected.kind != TVoxKind::Adpcm) return;
    EXPECT_EQ(a.order, c.expected.order);
    EXPECT_EQ(a.arithmetic, c.expected.arithmetic) << "lean " << a.arithmeticLean;
}

TEST_P(AnalyseKinds, SeesPastLeadingDigitalSilence) {
    // Two seconds of each kind's own silence: the classic first-block rule
    // takes any of them for raw PCM.
    const KindCase& c = GetParam();
    const std::vector<double> quiet(16000, 0.0);
    // ADPCM silence is made with the reference arithmetic even for the product rows, and just its
    // nibble order follows the row. The arithmetic checked below must therefore come from the
    // voice behind the silence.
    Bytes bytes = c.expected.kind == TVoxKind::Adpcm
                      ? Adpcm(quiet, TArithmetic::Reference, c.expected.order)
                  : c.expected.kind == TVoxKind::Pcm   ? Pcm(quiet)
                  : c.expected.kind == TVoxKind::MuLaw ? MuLaw(quiet)
                                                       : ALaw(quiet);
    bytes.insert(bytes.end(), c.bytes.begin(), c.bytes.end());
    const lamprel::TVoxAnalysis a = lamprel::AnalyseVox(bytes);
    EXPECT_EQ(a.kind, c.expected.kind);
    // The difference of sizes is the length of the silence: 16000 bytes for the one-byte kinds and
    // 8000 for ADPCM, which packs two samples a byte. The analyser may stop one byte short, so
    // 15999 or 7999 still passes.
    EXPECT_GE(a.skippedBytes, bytes.size() - c.bytes.size() - 1);
    if (c.expected.kind == TVoxKind::Adpcm) {
        EXPECT_EQ(a.arithmetic, c.expected.arithmetic);
    }
}

INSTANTIATE_TEST_SUITE_P(Voice, AnalyseKinds, testing::ValuesIn(KindCases()),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(AnalyseVox, NothingToGoOnIsUnknown) {
    // Each input must give Unknown together with no rate hint and an unsure arithmetic, so a
    // caller never gets half a finding. The last one is a real voice that is just too brief: 0.01
    // s is 80 samples at 8000 Hz.
    const std::vector<std::pair<const char*, Bytes>> cases{
        {"empty", {}},
        {"one byte", {0x12}},
        {"digital silence", Bytes(20000, 0x80)},
        {"noise", testutil::Pattern(60000)},
        {"too short to measure", Bytes(Pcm(Voice(0.01)))},
    };
    for (const auto& [name, bytes] : cases) {
        const lamprel::TVoxAnalysis a = lamprel::AnalyseVox(bytes);
        EXPECT_EQ(a.kind, TVoxKind::Unknown) << name;
        EXPECT_EQ(a.rate, TRateHint::None) << name;
        EXPECT_EQ(a.arithmetic, TArithmeticFinding::Unsure) << name;
    }
    // An input that is one long run is skipped whole, and the count is still reported although the
    // kind stays unknown.
    EXPECT_EQ(lamprel::AnalyseVox(Bytes(20000, 0x80)).skippedBytes, 20000u);
}

TEST(AnalyseVox, SteadyToneLeavesTheArithmeticUnsure) {
    // A tone's own slow beats can mimic the drift of either arithmetic.
    std::vector<double> tone(24000);
    for (std::size_t n = 0; n < tone.size(); ++n)
        tone[n] = 0.2 * std::sin(2 * M_PI * 2650 * static_cast<double>(n) / 8000);
    for (TArithmetic arithmetic : {TArithmetic::Reference, TArithmetic::Product}) {
        const auto a = lamprel::AnalyseVox(Adpcm(tone, arithmetic, TNibbleOrder::HighFirst));
        EXPECT_EQ(a.kind, TVoxKind::Adpcm);
        EXPECT_EQ(a.arithmetic, TArithmeticFinding::Unsure) << "lean " << a.arithmeticLean;
        // An unsure finding still has to yield something to decode with, and that is the reference
        // arithmetic, even in the second pass where the tone was made with the product one.
        EXPECT_EQ(a.DecodeArithmetic(), TArithmetic::Reference);
    }
}

// At 8000 Hz, Nyquist is 4000 Hz and 0.87 of it is 3480 Hz, so a voice ending at 3000 Hz leaves
// the top band empty. The clean checks must come first because the loop adds noise to the same
// vector.
TEST(AnalyseVox, RateHintFollowsTheTopBand) {
    // The voice stops at 3 kHz, short of 0.87 of Nyquist at 8000 Hz; with
    // noise over the whole band it could as well be 6000 Hz or wideband.
    auto voice = Voice(3);
    EXPECT_EQ(lamprel::AnalyseVox(MuLaw(voice)).rate, TRateHint::Rate8000);
    EXPECT_EQ(
        lamprel::AnalyseVox(Adpcm(voice, TArithmetic::Reference, TNibbleOrder::HighFirst)).rate,
        TRateHint::Rate8000);
    std::uint32_t seed = 7;
    // A fixed seed and wrapping unsigned arithmetic give the same noise on each run. The upper 24
    // bits divided by 2^24 lie in [0, 1), so each sample moves by at most 0.025 either way.
    for (double& v : voice) {
        seed = seed * 1664525u + 1013904223u;
        v += 0.05 * (static_cast<double>(seed >> 8) / 16777216.0 - 0.5);
    }
    EXPECT_EQ(lamprel::AnalyseVox(MuLaw(voice)).rate, TRateHint::Rate6000OrWideband);
    EXPECT_EQ(
        lamprel::AnalyseVox(Adpcm(voice, TArithmetic::Reference, TNibbleOrder::HighFirst)).rate,
        TRateHint::Rate6000OrWideband);
}

TEST(AnalyseVoxFile, GivesWhatItsBytesGivePastALongLeadingRun) {
    // The run spans several of the reader's chunks and ends inside one.
    const Bytes voice = Adpcm(Voice(2), TArithmetic::Product, TNibbleOrder::LowFirst);
    // The runs cover no run at all, a short one, exactly 65536 bytes and a long one. Comparing
    // skippedBytes and the exact lean with the in-memory result shows that reading in pieces loses
    // or repeats nothing.
    for (std::size_t run : {0u, 100u, 65536u, 200000u}) {
        Bytes bytes(run, 0x80);
        bytes.insert(bytes.end(), voice.begin(), voice.end());
        testutil::ScratchDir dir;
        testutil::WriteAll(dir / "in.vox", bytes);
        const auto fromFile = lamprel::AnalyseVoxFile(dir / "in.vox");
        const auto fromBytes = lamprel::AnalyseVox(bytes);
        EXPECT_EQ(fromFile.kind, TVoxKind::Adpcm) << run;
        EXPECT_EQ(fromFile.order, TNibbleOrder::LowFirst) << run;
        EXPECT_EQ(fromFile.arithmetic, TArithmeticFinding::Product) << run;
        EXPECT_EQ(fromFile.skippedBytes, fromBytes.skippedBytes) << run;
        EXPECT_EQ(fromFile.arithmeticLean, fromBytes.arithmeticLean) << run;
    }
}

// The file is at least twice the window long, yet windowBytes must equal the window exactly, which
// shows that the length of the file does not leak into the analysis.
TEST(AnalyseVoxFile, LongerThanTheWindowReadsOnlyTheWindow) {
    testutil::ScratchDir dir;
    Bytes bytes = Pcm(Voice(3));
    while (bytes.size() < 2 * lamprel::kAnalysisWindowBytes)
        bytes.insert(bytes.end(), bytes.begin(), bytes.begin() + 24000);
    testutil::WriteAll(dir / "long.vox", bytes);
    const auto a = lamprel::AnalyseVoxFile(dir / "long.vox");
    EXPECT_EQ(a.kind, TVoxKind::Pcm);
    EXPECT_EQ(a.windowBytes, lamprel::kAnalysisWindowBytes);
}

TEST(AnalyseVoxFile, MissingFileRaisesFileNotFound) {
    testutil::ScratchDir dir;
    EXPECT_THROW(lamprel::AnalyseVoxFile(dir / "none.vox"), platform::EInOutError);
}

} // namespace
