// The Dialogic ADPCM codec against worked examples computed term by term, and
// its other arithmetic and nibble order against a plain code-by-code codec.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "components/lamprel/codec.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using lamprel::TArithmetic;
using lamprel::TNibbleOrder;

// Defaults are the codec's starting point: the lowest step index and a Predictor of 2048, the
// middle of 0..4095. The codec takes both fields by reference, so one State passed to successive
// calls carries the stream from block to block.
struct State {
    std::int32_t stepIndex = 0;
    std::int32_t predictor = 2048;
    bool operator==(const State&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so a failed comparison prints the two fields
// by name instead of raw bytes.
void PrintTo(const State& s, std::ostream* os) {
    *os << "{StepIndex " << s.stepIndex << ", Predictor " << s.predictor << "}";
}

// Updates state in place, so a test can go on decoding from it. The extra 0xEE byte sits just past
// the 2 * size samples a block may write and must come back untouched; an empty input leaves only
// that byte, and the result is empty.
Bytes Decode(const Bytes& vox, State& state) {
    Bytes pcm(2 * vox.size() + 1, 0xEE); // one guard byte
    lamprel::DecodeBlock(vox.data(), pcm.data(), state.stepIndex, state.predictor,
                         static_cast<std::int32_t>(vox.size()));
    EXPECT_EQ(pcm.back(), 0xEE) << "wrote past 2 * count";
    pcm.pop_back();
    return pcm;
}

// Two samples make one byte, so an odd count rounds down: three samples leave room for one byte
// plus the guard. As in Decode, state moves on for the caller.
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
    // Values are rounded down: 16 * 1.1^8 is 34.297 and the entry is 34, 16 * 1.1^16 is 73.5 and
    // the entry is 73. The entries between these seven are held only by the strict growth check
    // below.
    const std::array<std::pair<int, int>, 7> everyEighth{
        {{0, 16}, {8, 34}, {16, 73}, {24, 157}, {32, 337}, {40, 724}, {48, 1552}}};
    for (auto [index, step] : everyEighth)
        EXPECT_EQ(lamprel::StepSizeTable[index], step);
    for (std::size_t i = 1; i < lamprel::StepSizeTable.size(); ++i)
        EXPECT_GT(lamprel::StepSizeTable[i], lamprel::StepSizeTable[i - 1]);
    // Indexed by the low three bits of a code, without the sign: codes 0 to 3 lower the step index
    // by one, 4 to 7 raise it by 2, 4, 6 or 8.
    EXPECT_EQ(lamprel::IndexAdjustTable, (std::array<std::int32_t, 8>{-1, -1, -1, -1, 2, 4, 6, 8}));
}

// Names the parameterized cases in test output. GoogleTest needs each name to be unique within its
// suite and made of letters and digits, so a new case must keep to that.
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

// The state is compared as well as the samples because 8-bit output drops the Predictor's low four
// bits: 2048 and 2056 both come out as 128.
TEST_P(DecodeBlockCases, GivesSamplesAndState) {
    const DecodeCase& c = GetParam();
    State state = c.before;
    EXPECT_EQ(Decode(c.vox, state), c.pcm);
    EXPECT_EQ(state, c.after);
}

// Sevens runs 2048 + 30 + 63 + 136 + 293 = 2570 as the step goes 16, 34, 73, 157. In
// termsRoundedOneByOne, code 7 at step 19 adds 19 + 9 + 4 + 2 = 34, where a single division would
// give 35. The OnEntry cases show that the limit acts after the addition and not before: 5000 - 2
// is cut to 4095, then 4095 - 2 leaves 4093; limiting first would end at 4091.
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

// Has no state before the block: these cases all start from a default State.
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

// Silence alternates codes 0 and 8: no code stands for "no change", so the Predictor goes 2048,
// 2050, 2048. In pair, 200 becomes 3200 and gives code 7, then 10 becomes 160 and gives 15, ending
// at 2048 + 30 - 63 = 2015. The odd cases end in the same state as without their last sample, so a
// dropped sample must not step the codec.
INSTANTIATE_TEST_SUITE_P(
    Dialogic, EncodeBlockCases,
    testing::Values(
        EncodeCase{"silenceReturnsToStart", Bytes(8, 128), {0x08, 0x08, 0x08, 0x08}, {0, 2048}},
        // The encoder's Predictor stops at the rails, as the decoder's does.
        EncodeCase{"fullScale", Bytes(8, 255), {0x77, 0x77, 0x74, 0x08}, {40, 3996}},
        EncodeCase{"zero", Bytes(8, 0), {0xFF, 0xFF, 0xFC, 0x80}, {40, 99}},
        EncodeCase{"oddCountDropsLast", {200, 10, 77}, {0x7F}, {16, 2015}},
        EncodeCase{"pair", {200, 10}, {0x7F}, {16, 2015}},
        EncodeCase{"singleSampleWritesNothing", {99}, {}, {0, 2048}},
        EncodeCase{"empty", {}, {}, {0, 2048}}),
    CaseName<testing::TestParamInfo<EncodeCase>>);

// Code 8 would fit a zero difference equally well but would move the Predictor down. At index 10
// the step is 41, so code 0 adds 41 / 8 = 5 and the index drops to 9.
TEST(EncodeSample, ZeroDifferenceCountsAsPositive) {
    State s{10, 2048};
    EXPECT_EQ(lamprel::EncodeSample(2048, s.stepIndex, s.predictor), 0);
    EXPECT_EQ(s, (State{9, 2053}));
}

TEST(EncodeSample, LimitsTheValueBeforeEncoding) {
    // 4095 + step/8 would be 4097: the encoder tracks the decoder, which
    // limits its Predictor to 4095, so the encoder holds it there too.
    State s{3, 4095};
    // The input is limited as well: 5000 taken as it stands would be 905 above the Predictor and
    // give code 7 at step 21, while 4095 gives a difference of 0 and code 0.
    EXPECT_EQ(lamprel::EncodeSample(5000, s.stepIndex, s.predictor), 0);
    EXPECT_EQ(s, (State{2, 4095}));
}

// Each row is the code, then the step index and Predictor after it. The target 4080 is 255 * 16,
// the 8-bit full scale. In the sixth row the difference is 4080 - 3201 = 879 at step 724: the
// remainder of 155 is below 362 and 181, so the code is 4 and the Predictor gains 724 + 90.
TEST(EncodeSample, FollowsTheFullScaleWalk) {
    // Past 4095 the encoder stops where the decoder stops.
    const std::array<std::array<int, 3>, 8> rows{{{7, 8, 2078},
                                                  {7, 16, 2141},
                                                  {7, 24, 2277},
                                                  {7, 32, 2570},
                                                  {7, 40, 3201},
                                                  {4, 42, 4015},
                                                  {0, 41, 4095},
                                                  {8, 40, 3996}}};
    State s;
    for (const auto& [code, index, predictor] : rows) {
        EXPECT_EQ(lamprel::EncodeSample(4080, s.stepIndex, s.predictor), code);
        EXPECT_EQ(s, (State{index, predictor}));
    }
}

TEST(EncodeSample, ZeroWalkStopsAtZero) {
    const std::array<int, 8> codes{15, 15, 15, 15, 15, 12, 8, 0};
    State s;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        EXPECT_EQ(lamprel::EncodeSample(0, s.stepIndex, s.predictor), codes[i]);
        // The seventh code is 8 at step 876, which takes 109 from a Predictor of 81. Stopped at 0,
        // the last code then adds 796 / 8 = 99; without the stop the walk would end elsewhere.
        if (i == 6) {
            EXPECT_EQ(s.predictor, 0) << "-28 unlimited";
        }
    }
    EXPECT_EQ(s.predictor, 99);
}

// No sample is held over between calls: 30 is lost at the end of the first block and 40 alone
// writes nothing. A caller that splits a stream must therefore pass even counts in every block but
// the last.
TEST(EncodeBlock, OddBlockDropsItsLastSampleForGood) {
    State split;
    Bytes out = Encode({10, 20, 30}, split);
    Bytes tail = Encode({40}, split);
    out.insert(out.end(), tail.begin(), tail.end());
    EXPECT_EQ(out, (Bytes{0xFF}));
    State whole;
    EXPECT_EQ(Encode({10, 20, 30, 40}, whole), (Bytes{0xFF, 0xFF}));
}

// The standard fixes the sequence mt19937 gives for a seed, so a failing input can be reproduced
// on any platform.
Bytes RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    Bytes b(n);
    for (auto& x : b)
        x = static_cast<std::uint8_t>(gen());
    return b;
}

// The codec written the plain way, code by code: the fast one must agree
// with it on any input, in every arithmetic and nibble order.
int PlainDifference(TArithmetic arithmetic, int stepIndex, int code) {
    const int step = lamprel::StepSizeTable[stepIndex];
    // Product form: one multiplication and one rounding. Code 7 at step 16 gives 15 * 16 / 8 = 30.
    int magnitude = ((2 * (code & 7) + 1) * step) / 8;
    // Reference form: each term is rounded down by itself, so it can fall below the product form,
    // as 34 against 35 for code 7 at step 19.
    if (arithmetic == TArithmetic::Reference) {
        magnitude = step / 8;
        if (code & 1) magnitude += step / 4;
        if (code & 2) magnitude += step / 2;
        if (code & 4) magnitude += step;
    }
    // The sign goes on after the rounding, so codes c and c + 8 move the Predictor by equal
    // amounts in opposite directions.
    return (code & 8) ? -magnitude : magnitude;
}

void PlainStep(TArithmetic arithmetic, int code, State& s, bool limited = true) {
    // Must come before the index changes: a code is scaled by the step in force when it was made,
    // and only the next code sees the new step.
    s.predictor += PlainDifference(arithmetic, s.stepIndex, code);
    if (limited) s.predictor = std::clamp(s.predictor, 0, 4095);
    // Keeps the index within the 49 entries, which PlainDifference relies on when it reads the
    // table unchecked.
    s.stepIndex = std::clamp(s.stepIndex + lamprel::IndexAdjustTable[code & 7], 0, 48);
}

// The two codes of a byte, the earlier first.
std::array<int, 2> CodesOf(std::uint8_t byte, TNibbleOrder order) {
    // For the byte 0x7F, LowFirst gives 15 then 7, HighFirst 7 then 15.
    if (order == TNibbleOrder::LowFirst) return {byte & 15, byte >> 4};
    return {byte >> 4, byte & 15};
}

Bytes ReferenceDecode(const Bytes& vox, State& s, TArithmetic arithmetic = TArithmetic::Reference,
                      TNibbleOrder order = TNibbleOrder::HighFirst) {
    Bytes pcm;
    for (std::uint8_t byte : vox) {
        for (int code : CodesOf(byte, order)) {
            PlainStep(arithmetic, code, s);
            // Fits a byte because PlainStep has just limited the Predictor: 4095 / 16 is 255.
            pcm.push_back(static_cast<std::uint8_t>(s.predictor / 16));
        }
    }
    return pcm;
}

// The plain encoder: each code by successive approximation (reference:
// against step, step/2, step/4 rounded down; product: the nearest of its
// reconstructions, min(7, 4|d| / step)), then the decoder's step. Without the
// limit it is the encoder as it was before it tracked the decoder.
Bytes PlainEncode(const std::vector<std::uint16_t>& twelve, TArithmetic arithmetic,
                  TNibbleOrder order, bool limited = true) {
    State s;
    Bytes vox;
    // The bound i + 1 drops an unpaired last sample, as the tested encoder does, and keeps an
    // empty input from entering the loop.
    for (std::size_t i = 0; i + 1 < twelve.size(); i += 2) {
        std::array<int, 2> codes{};
        for (int k = 0; k < 2; ++k) {
            const int d = twelve[i + k] - s.predictor;
            const int step = lamprel::StepSizeTable[s.stepIndex];
            int a = std::abs(d), code = 0;
            if (arithmetic == TArithmetic::Product) {
                // Code c covers differences from c/4 up to (c + 1)/4 of a step, and its
                // reconstruction (2c + 1)/8 lies in the middle of that span. Larger differences
                // are held at 7.
                code = std::min(7, 4 * a / step);
            } else {
                for (int bit : {4, 2, 1}) {
                    const int term = bit == 4 ? step : bit == 2 ? step >> 1 : step >> 2;
                    // The comma makes both parts hang on the condition: a term is taken off the
                    // remainder only if its bit is set.
                    if (a >= term) code |= bit, a -= term;
                }
            }
            // Only a difference strictly below zero sets the sign bit, so zero gives code 0.
            codes[k] = d < 0 ? code | 8 : code;
            // Has to run before the second code of the pair is chosen, since that code is measured
            // against the Predictor and step this one leaves behind.
            PlainStep(arithmetic, codes[k], s, limited);
        }
        // The order affects only where the codes sit in the byte. Both have already been applied
        // in time order, so the state is the same either way.
        if (order == TNibbleOrder::LowFirst) std::swap(codes[0], codes[1]);
        vox.push_back(static_cast<std::uint8_t>(codes[0] << 4 | codes[1]));
    }
    return vox;
}

constexpr std::array<std::pair<TArithmetic, TNibbleOrder>, 4> kVariants{{
    {TArithmetic::Reference, TNibbleOrder::HighFirst},
    {TArithmetic::Reference, TNibbleOrder::LowFirst},
    {TArithmetic::Product, TNibbleOrder::HighFirst},
    {TArithmetic::Product, TNibbleOrder::LowFirst},
}};

TEST(DecodeBlock, AgreesWithPlainDecoderOnNoiseAndExtremes) {
    // Noise visits mixed codes; the constant bytes push to the extremes. Repeated code 7 or 15
    // takes the index to 48 in six codes and pins the Predictor to a rail, and the two mixed bytes
    // swing it up and down at the largest step.
    const std::vector<Bytes> inputs{RandomBytes(5000, 1), Bytes(3000, 0x77), Bytes(3000, 0xFF),
                                    Bytes(3000, 0x7F), Bytes(3000, 0xF7)};
    for (const auto& vox : inputs) {
        State fast, plain;
        // Calls DecodeBlock without the last two arguments, so this also holds its defaults to
        // Reference and HighFirst.
        EXPECT_EQ(Decode(vox, fast), ReferenceDecode(vox, plain));
        EXPECT_EQ(fast, plain);
        for (const auto& [arithmetic, order] : kVariants) {
            State variant, plainVariant;
            Bytes pcm(2 * vox.size());
            lamprel::DecodeBlock(vox.data(), pcm.data(), variant.stepIndex, variant.predictor,
                                 static_cast<std::int32_t>(vox.size()), arithmetic, order);
            EXPECT_EQ(pcm, ReferenceDecode(vox, plainVariant, arithmetic, order));
            EXPECT_EQ(variant, plainVariant);
        }
    }
}

TEST(DecodeBlock, ProductArithmeticTakesEachSumAtOnce) {
    // At step 19 code 3 is 2 + 4 + 9 = 15 term by term, (7 * 19) >> 3 = 16
    // at once; at step 16 every term is exact and the two agree.
    const Bytes vox{0x33, 0x33};
    for (const auto& [arithmetic, expected] : {std::pair{TArithmetic::Reference, State{0, 2105}},
                                               std::pair{TArithmetic::Product, State{0, 2106}}}) {
        // Index 2 is step 19. The first code puts the two forms one apart, 2063 against 2064; the
        // next three add 14 each in both, so the gap lasts to the end.
        State s{2, 2048};
        std::vector<std::int16_t> wide(4);
        lamprel::DecodeBlock16(vox.data(), wide.data(), s.stepIndex, s.predictor, 2, arithmetic,
                               TNibbleOrder::HighFirst);
        EXPECT_EQ(s, expected);
    }
    State s;
    Bytes pcm(4);
    // The temporary Bytes lives until the end of the full expression, so its data stays valid for
    // the whole call.
    lamprel::DecodeBlock(Bytes{0x77, 0x77}.data(), pcm.data(), s.stepIndex, s.predictor, 2,
                         TArithmetic::Product, TNibbleOrder::HighFirst);
    EXPECT_EQ(pcm, (Bytes{129, 133, 142, 160}));
    // Only the state tells the forms apart here: at step 157 the product adds 294 where the terms
    // add 293, and 2571 and 2570 both come out as sample 160.
    EXPECT_EQ(s, (State{32, 2571}));
}

TEST(DecodeBlock, LowFirstIsHighFirstWithNibblesSwapped) {
    const Bytes vox = RandomBytes(4000, 9);
    Bytes swapped(vox);
    for (auto& b : swapped)
        b = static_cast<std::uint8_t>(b >> 4 | b << 4);
    for (TArithmetic arithmetic : {TArithmetic::Reference, TArithmetic::Product}) {
        State low, high;
        std::vector<std::int16_t> a(2 * vox.size()), b(2 * vox.size());
        lamprel::DecodeBlock16(vox.data(), a.data(), low.stepIndex, low.predictor,
                               static_cast<std::int32_t>(vox.size()), arithmetic,
                               TNibbleOrder::LowFirst);
        lamprel::DecodeBlock16(swapped.data(), b.data(), high.stepIndex, high.predictor,
                               static_cast<std::int32_t>(vox.size()), arithmetic,
                               TNibbleOrder::HighFirst);
        EXPECT_EQ(a, b);
        EXPECT_EQ(low, high);
    }
}

// A wandering tone with an envelope, on the 12-bit scale: amplitude of
// 2048 * peak around 2048.
std::vector<std::uint16_t> Tone(std::size_t count, double peak) {
    std::vector<std::uint16_t> x(count);
    double phase = 0;
    for (std::size_t n = 0; n < count; ++n) {
        const double t = static_cast<double>(n);
        // Summing the phase keeps the wave continuous while its rate drifts between 0.01 and 0.09
        // radians a sample.
        phase += 0.05 + 0.04 * std::sin(t * 1e-3);
        // A peak above 1 is cut off at 0 and 4095, which drives the encoder to the rails; 0.6
        // stays within about 819 to 3277. The long literals match the type lround returns, as
        // std::clamp needs one type for all three arguments.
        x[n] = static_cast<std::uint16_t>(std::clamp(
            std::lround(2048 + 2048 * peak * std::sin(phase) * std::sin(t * 3e-4)), 0L, 4095L));
    }
    return x;
}

Bytes Encode12(const std::vector<std::uint16_t>& twelve, TArithmetic arithmetic, TNibbleOrder order,
               State& s) {
    Bytes vox(twelve.size() / 2);
    lamprel::EncodeBlock12(twelve.data(), vox.data(), s.stepIndex, s.predictor,
                           static_cast<std::int32_t>(twelve.size()), arithmetic, order);
    return vox;
}

TEST(EncodeBlock12, EveryVariantAgreesWithThePlainEncoder) {
    std::vector<std::uint16_t> noise(6000);
    const Bytes random = RandomBytes(2 * noise.size(), 11);
    // Two random bytes make one sample, low byte first, and the mask keeps 12 of the 16 bits.
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<std::uint16_t>((random[2 * i] | random[2 * i + 1] << 8) & 4095);
    for (const auto& input : {Tone(20000, 1.2), noise}) {
        for (const auto& [arithmetic, order] : kVariants) {
            State s;
            EXPECT_EQ(Encode12(input, arithmetic, order, s), PlainEncode(input, arithmetic, order));
        }
    }
}

TEST(EncodeBlock12, AwayFromTheRailsTheLimitChangesNothing) {
    // A signal that keeps well inside 0..4095 encodes byte for byte as the
    // encoder did before it tracked the decoder's limit.
    const auto quiet = Tone(40000, 0.6);
    for (const auto& [arithmetic, order] : kVariants) {
        State s;
        EXPECT_EQ(Encode12(quiet, arithmetic, order, s),
                  PlainEncode(quiet, arithmetic, order, /*limited=*/false));
    }
    // At the rails the unlimited encoder parts from the decoder for good.
    const auto loud = Tone(40000, 1.2);
    State s;
    EXPECT_NE(Encode12(loud, TArithmetic::Reference, TNibbleOrder::HighFirst, s),
              PlainEncode(loud, TArithmetic::Reference, TNibbleOrder::HighFirst, false));
}

TEST(DecodeBlock, BlockSeamsLeaveNoTrace) {
    const Bytes vox = RandomBytes(3000, 2);
    State whole;
    const Bytes expected = Decode(vox, whole);
    State split;
    Bytes got;
    // The split state is all that links the blocks. A byte holds two whole codes, so a decoder can
    // be cut at any byte.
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
    // The first two counts are even so that no pair is torn apart; only the last, 905, is odd and
    // loses its final sample, just as the whole run of 5001 does.
    for (auto [from, count] : {std::pair{0, 2048}, {2048, 2048}, {4096, 905}}) {
        Bytes part(pcm.begin() + from, pcm.begin() + from + count);
        Bytes vox = Encode(part, split);
        got.insert(got.end(), vox.begin(), vox.end());
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(split, whole);
}

TEST(EncodeBlock, PredictorIsTheDecodersAtEverySample) {
    // Square waves at full scale drive the Predictor into the rails; the
    // decoder of the codes written must hold the encoder's Predictor, sample
    // by sample, in every variant.
    std::vector<std::uint16_t> square;
    // Each level lasts 37 samples, an odd number, so the jumps fall both inside a byte's pair and
    // between pairs.
    for (int i = 0; i < 4000; ++i)
        square.push_back((i / 37) % 2 ? 4080 : 0);
    for (const auto& [arithmetic, order] : kVariants) {
        State enc, dec;
        for (std::size_t i = 0; i < square.size(); i += 2) {
            const Bytes byte = Encode12({square[i], square[i + 1]}, arithmetic, order, enc);
            std::vector<std::int16_t> wide(2);
            lamprel::DecodeBlock16(byte.data(), wide.data(), dec.stepIndex, dec.predictor, 1,
                                   arithmetic, order);
            // One byte is the least the decoder can take, so the states meet after every pair.
            // ASSERT ends the test at the first pair that differs.
            ASSERT_EQ(enc, dec) << "sample " << i;
            ASSERT_GE(enc.predictor, 0);
            ASSERT_LE(enc.predictor, 4095);
        }
    }
}

TEST(EncodeBlock12, MatchesEightBitPathOnScaledSamples) {
    const Bytes pcm = RandomBytes(4096, 4);
    std::vector<std::uint16_t> wide(pcm.begin(), pcm.end());
    // Brings 8-bit samples to the 12-bit scale, 255 becoming 4080, the same scaling the 8-bit
    // encoder has to apply for the bytes to match.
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
        // Checked first so that the division below is exact. Integer division rounds toward zero,
        // so a remainder would shift negative samples the other way from positive ones.
        ASSERT_EQ(wide[i] % 16, 0);
        // Undoes the 16-bit form, which is centred on zero: a Predictor of 2570 is (2570 - 2048) *
        // 16 = 8352, and 8352 / 16 + 2048 gives 2570 again, or 160 as an 8-bit sample.
        ASSERT_EQ((wide[i] / 16 + 2048) / 16, narrow[i]) << "sample " << i;
    }
}

} // namespace
