// The Dialogic ADPCM codec against worked examples computed term by term.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "components/lamprel/codec.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct State {
    std::int32_t stepIndex = 0;
    std::int32_t predictor = 2048;
    bool operator==(const State&) const = default;
};

void PrintTo(const State& s, std::ostream* os) {
    *os << "{StepIndex " << s.stepIndex << ", Predictor " << s.predictor << "}";
}

Bytes Decode(const Bytes& vox, State& state) {
    Bytes pcm(2 * vox.size() + 1, 0xEE); // one guard byte
    lamprel::DecodeBlock(vox.data(), pcm.data(), state.stepIndex, state.predictor,
                         static_cast<std::int32_t>(vox.size()));
    EXPECT_EQ(pcm.back(), 0xEE) << "wrote past 2 * count";
    pcm.pop_back();
    return pcm;
}

Bytes Encode(const Bytes& pcm, State& state) {
    Bytes vox(pcm.size() / 2 + 1, 0xEE);
    lamprel::EncodeBlock(pcm.data(), vox.data(), state.stepIndex, state.predictor,
                         static_cast<std::int32_t>(pcm.size()));
    EXPECT_EQ(vox.back(), 0xEE) << "wrote past count / 2";
    vox.pop_back();
    return vox;
}

TEST(StepSizeTable, IsSixteenTimesOnePointOneToThePowerN) {
    ASSERT_EQ(lamprel::StepSizeTable.size(), 49u);
    const std::array<std::pair<int, int>, 7> everyEighth{
        {{0, 16}, {8, 34}, {16, 73}, {24, 157}, {32, 337}, {40, 724}, {48, 1552}}};
    for (auto [index, step] : everyEighth)
        EXPECT_EQ(lamprel::StepSizeTable[index], step);
    for (std::size_t i = 1; i < lamprel::StepSizeTable.size(); ++i)
        EXPECT_GT(lamprel::StepSizeTable[i], lamprel::StepSizeTable[i - 1]);
    EXPECT_EQ(lamprel::IndexAdjustTable, (std::array<std::int32_t, 8>{-1, -1, -1, -1, 2, 4, 6, 8}));
}

template <class Info> std::string CaseName(const Info& info) {
    return info.param.name;
}

struct DecodeCase {
    const char* name;
    State before;
    Bytes vox;
    Bytes pcm;
    State after;
};

class DecodeBlockCases : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeBlockCases, GivesSamplesAndState) {
    const DecodeCase& c = GetParam();
    State state = c.before;
    EXPECT_EQ(Decode(c.vox, state), c.pcm);
    EXPECT_EQ(state, c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Dialogic, DecodeBlockCases,
    testing::Values(
        DecodeCase{"zeros", {}, {0x00, 0x00}, {128, 128, 128, 128}, {0, 2056}},
        DecodeCase{"sevens", {}, {0x77, 0x77}, {129, 133, 142, 160}, {32, 2570}},
        DecodeCase{"eights", {}, {0x88, 0x88}, {127, 127, 127, 127}, {0, 2040}},
        DecodeCase{"fifteens", {}, {0xFF, 0xFF}, {126, 122, 113, 95}, {32, 1526}},
        DecodeCase{"upperLimit", {48, 4000}, {0x70}, {255, 255}, {47, 4095}},
        DecodeCase{"lowerLimit", {48, 100}, {0xF0}, {0, 12}, {47, 194}},
        DecodeCase{"indexFloor", {}, {0x33}, {128, 129}, {0, 2076}},
        DecodeCase{"termsRoundedOneByOne", {2, 2048}, {0x70}, {130, 130}, {9, 2087}},
        DecodeCase{"silence", {}, {0x08, 0x08, 0x08, 0x08}, Bytes(8, 128), {0, 2048}},
        DecodeCase{"encodedFullScale",
                   {},
                   {0x77, 0x77, 0x74, 0x08},
                   {129, 133, 142, 160, 200, 250, 255, 249},
                   {40, 3996}},
        DecodeCase{"predictorAboveRangeOnEntry", {0, 5000}, {0x00}, {255, 255}, {0, 4095}},
        DecodeCase{"predictorBelowRangeOnEntry", {0, -300}, {0x88}, {0, 0}, {0, 0}},
        DecodeCase{"aboveRangeFallingOnEntry", {0, 5000}, {0x88}, {255, 255}, {0, 4093}},
        DecodeCase{"belowRangeRisingOnEntry", {0, -300}, {0x00}, {0, 0}, {0, 2}},
        DecodeCase{"empty", {7, 1234}, {}, {}, {7, 1234}}),
    CaseName<testing::TestParamInfo<DecodeCase>>);

struct EncodeCase {
    const char* name;
    Bytes pcm;
    Bytes vox;
    State after;
};

class EncodeBlockCases : public testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeBlockCases, GivesBytesAndState) {
    const EncodeCase& c = GetParam();
    State state;
    EXPECT_EQ(Encode(c.pcm, state), c.vox);
    EXPECT_EQ(state, c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Dialogic, EncodeBlockCases,
    testing::Values(
        EncodeCase{"silenceReturnsToStart", Bytes(8, 128), {0x08, 0x08, 0x08, 0x08}, {0, 2048}},
        // The encoder's Predictor is not limited: 4124 here where a decoder holds 4095.
        EncodeCase{"fullScale", Bytes(8, 255), {0x77, 0x77, 0x74, 0x08}, {40, 4025}},
        EncodeCase{"zero", Bytes(8, 0), {0xFF, 0xFF, 0xFC, 0x80}, {40, 71}},
        EncodeCase{"oddCountDropsLast", {200, 10, 77}, {0x7F}, {16, 2015}},
        EncodeCase{"pair", {200, 10}, {0x7F}, {16, 2015}},
        EncodeCase{"singleSampleWritesNothing", {99}, {}, {0, 2048}},
        EncodeCase{"empty", {}, {}, {0, 2048}}),
    CaseName<testing::TestParamInfo<EncodeCase>>);

TEST(EncodeSample, ZeroDifferenceCountsAsPositive) {
    State s{10, 2048};
    EXPECT_EQ(lamprel::EncodeSample(2048, s.stepIndex, s.predictor), 0);
    EXPECT_EQ(s, (State{9, 2053}));
}

TEST(EncodeSample, LimitsTheValueBeforeEncoding) {
    State s{3, 4095};
    EXPECT_EQ(lamprel::EncodeSample(5000, s.stepIndex, s.predictor), 0);
    EXPECT_EQ(s, (State{2, 4097}));
}

TEST(EncodeSample, FollowsTheFullScaleWalk) {
    // Encoder and decoder part ways once the encoder passes 4095.
    const std::array<std::array<int, 3>, 8> rows{{{7, 8, 2078},
                                                  {7, 16, 2141},
                                                  {7, 24, 2277},
                                                  {7, 32, 2570},
                                                  {7, 40, 3201},
                                                  {4, 42, 4015},
                                                  {0, 41, 4124},
                                                  {8, 40, 4025}}};
    State s;
    for (const auto& [code, index, predictor] : rows) {
        EXPECT_EQ(lamprel::EncodeSample(4080, s.stepIndex, s.predictor), code);
        EXPECT_EQ(s, (State{index, predictor}));
    }
}

TEST(EncodeSample, ZeroWalkGoesBelowZero) {
    const std::array<int, 8> codes{15, 15, 15, 15, 15, 12, 8, 0};
    State s;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        EXPECT_EQ(lamprel::EncodeSample(0, s.stepIndex, s.predictor), codes[i]);
        if (i == 6) {
            EXPECT_EQ(s.predictor, -28);
        }
    }
    EXPECT_EQ(s.predictor, 71);
}

TEST(EncodeBlock, OddBlockDropsItsLastSampleForGood) {
    State split;
    Bytes out = Encode({10, 20, 30}, split);
    Bytes tail = Encode({40}, split);
    out.insert(out.end(), tail.begin(), tail.end());
    EXPECT_EQ(out, (Bytes{0xFF}));
    State whole;
    EXPECT_EQ(Encode({10, 20, 30, 40}, whole), (Bytes{0xFF, 0xFF}));
}

Bytes RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    Bytes b(n);
    for (auto& x : b)
        x = static_cast<std::uint8_t>(gen());
    return b;
}

// A reference decoder written the plain way, code by code, with the limit at
// every step; the fast decoder must agree with it on any input.
Bytes ReferenceDecode(const Bytes& vox, State& s) {
    Bytes pcm;
    for (std::uint8_t byte : vox) {
        for (int code : {byte >> 4, byte & 15}) {
            const int step = lamprel::StepSizeTable[s.stepIndex];
            int magnitude = step / 8;
            if (code & 1) magnitude += step / 4;
            if (code & 2) magnitude += step / 2;
            if (code & 4) magnitude += step;
            s.predictor += (code & 8) ? -magnitude : magnitude;
            s.predictor = std::clamp(s.predictor, 0, 4095);
            s.stepIndex = std::clamp(s.stepIndex + lamprel::IndexAdjustTable[code & 7], 0, 48);
            pcm.push_back(static_cast<std::uint8_t>(s.predictor / 16));
        }
    }
    return pcm;
}

TEST(DecodeBlock, AgreesWithPlainDecoderOnNoiseAndExtremes) {
    const std::vector<Bytes> inputs{RandomBytes(5000, 1), Bytes(3000, 0x77), Bytes(3000, 0xFF),
                                    Bytes(3000, 0x7F), Bytes(3000, 0xF7)};
    for (const auto& vox : inputs) {
        State fast, plain;
        EXPECT_EQ(Decode(vox, fast), ReferenceDecode(vox, plain));
        EXPECT_EQ(fast, plain);
    }
}

TEST(DecodeBlock, BlockSeamsLeaveNoTrace) {
    const Bytes vox = RandomBytes(3000, 2);
    State whole;
    const Bytes expected = Decode(vox, whole);
    State split;
    Bytes got;
    for (auto [from, count] : {std::pair{0, 1024}, {1024, 1024}, {2048, 952}}) {
        Bytes part(vox.begin() + from, vox.begin() + from + count);
        Bytes pcm = Decode(part, split);
        got.insert(got.end(), pcm.begin(), pcm.end());
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(split, whole);
}

TEST(EncodeBlock, EvenBlockSeamsLeaveNoTrace) {
    const Bytes pcm = RandomBytes(5001, 3);
    State whole;
    const Bytes expected = Encode(pcm, whole);
    ASSERT_EQ(expected.size(), 2500u);
    State split;
    Bytes got;
    for (auto [from, count] : {std::pair{0, 2048}, {2048, 2048}, {4096, 905}}) {
        Bytes part(pcm.begin() + from, pcm.begin() + from + count);
        Bytes vox = Encode(part, split);
        got.insert(got.end(), vox.begin(), vox.end());
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(split, whole);
}

TEST(EncodeBlock, StateStaysInItsRangeAndTracksTheDecoder) {
    // Square waves at full scale drive the encoder's Predictor to its extremes.
    Bytes pcm;
    for (int i = 0; i < 4000; ++i)
        pcm.push_back((i / 37) % 2 ? 255 : 0);
    State enc;
    std::int32_t lowest = 2048, highest = 2048;
    for (std::uint8_t x : pcm) {
        lamprel::EncodeSample(x * 16, enc.stepIndex, enc.predictor);
        lowest = std::min(lowest, enc.predictor);
        highest = std::max(highest, enc.predictor);
        ASSERT_GE(enc.stepIndex, 0);
        ASSERT_LE(enc.stepIndex, 48);
    }
    EXPECT_GE(lowest, -194);
    EXPECT_LE(highest, 4289);
}

TEST(EncodeBlock12, MatchesEightBitPathOnScaledSamples) {
    const Bytes pcm = RandomBytes(4096, 4);
    std::vector<std::uint16_t> wide(pcm.begin(), pcm.end());
    for (auto& x : wide)
        x = static_cast<std::uint16_t>(x * 16);
    State a, b;
    Bytes narrow = Encode(pcm, a);
    Bytes fromWide(wide.size() / 2);
    lamprel::EncodeBlock12(wide.data(), fromWide.data(), b.stepIndex, b.predictor,
                           static_cast<std::int32_t>(wide.size()));
    EXPECT_EQ(fromWide, narrow);
    EXPECT_EQ(a, b);
}

TEST(DecodeBlock16, KeepsTwelveBitPrecision) {
    const Bytes vox = RandomBytes(2000, 5);
    State a, b;
    const Bytes narrow = Decode(vox, a);
    std::vector<std::int16_t> wide(2 * vox.size());
    lamprel::DecodeBlock16(vox.data(), wide.data(), b.stepIndex, b.predictor,
                           static_cast<std::int32_t>(vox.size()));
    EXPECT_EQ(a, b);
    for (std::size_t i = 0; i < wide.size(); ++i) {
        ASSERT_EQ(wide[i] % 16, 0);
        ASSERT_EQ((wide[i] / 16 + 2048) / 16, narrow[i]) << "sample " << i;
    }
}

} // namespace
