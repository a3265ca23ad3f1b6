// The codec streams: however a stream's input is split, its output and state
// are those of the whole input given to the codec at once.
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "components/lamprel/codec.h"
#include "components/lamprel/stream.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Values from 0 to limit - 1; limit must not be 0. The standard fixes mt19937's sequence, and
// taking the remainder adds nothing that depends on the library, so a seed gives the same data
// everywhere.
template <class T> std::vector<T> Random(std::size_t n, unsigned seed, unsigned limit) {
    std::mt19937 gen(seed);
    std::vector<T> values(n);
    for (auto& x : values)
        x = static_cast<T>(gen() % limit);
    return values;
}

// Copies the values at once, so nothing here relies on a returned span staying valid past the
// stream's next call.
template <class T> void Append(std::vector<T>& to, std::span<const T> values) {
    to.insert(to.end(), values.begin(), values.end());
}

// One way to cut the input. A piece may be empty, and so may the whole list.
struct Split {
    const char* name;
    std::vector<std::size_t> pieces; // lengths, in bytes for decoding, samples for encoding
};

class StreamSplits : public testing::TestWithParam<Split> {
  protected:
    std::size_t Total() const {
        // The start value sets the type of the sum: a plain 0 would add up in int.
        return std::accumulate(GetParam().pieces.begin(), GetParam().pieces.end(), std::size_t{0});
    }
};

TEST_P(StreamSplits, DecodeAsTheWholeAtOnce) {
    const Bytes vox = Random<std::uint8_t>(Total(), 1, 256);
    // A new stream must start from this same state, index 0 and predictor 2048, or its first
    // output would already differ.
    std::int32_t stepIndex = 0, predictor = 2048;
    // Each byte holds two codes and each code gives one sample, hence twice the size.
    Bytes whole(2 * vox.size());
    lamprel::DecodeBlock(vox.data(), whole.data(), stepIndex, predictor,
                         static_cast<std::int32_t>(vox.size()));
    std::int32_t stepIndex16 = 0, predictor16 = 2048;
    std::vector<std::int16_t> whole16(2 * vox.size());
    lamprel::DecodeBlock16(vox.data(), whole16.data(), stepIndex16, predictor16,
                           static_cast<std::int32_t>(vox.size()));

    // One stream for each way of decoding: into the caller's buffer, into a span the stream
    // returns, and to 16 bits. They share the input but no state.
    lamprel::TDecodeStream into, own, wide;
    Bytes gotInto(2 * vox.size() + 1, 0xEE), gotOwn; // one guard byte
    std::vector<std::int16_t> gotWide;
    std::size_t at = 0;
    for (std::size_t count : GetParam().pieces) {
        const std::span<const std::uint8_t> piece{vox.data() + at, count};
        // Output goes to twice the input offset. Writing too much in a middle piece would be
        // covered by the next one, so the guard byte checks the end of the last.
        into.Decode(piece, gotInto.data() + 2 * at);
        Append(gotOwn, own.Decode(piece));
        Append(gotWide, wide.Decode16(piece));
        at += count;
    }
    EXPECT_EQ(gotInto.back(), 0xEE) << "wrote past 2 * count";
    gotInto.pop_back();
    EXPECT_EQ(gotInto, whole);
    EXPECT_EQ(gotOwn, whole);
    EXPECT_EQ(gotWide, whole16);
    // The 16-bit stream is held to the state of the 8-bit decode as well: the width of the output
    // must not change how the state moves.
    for (const auto* s : {&into, &own, &wide}) {
        EXPECT_EQ(s->StepIndex(), stepIndex);
        EXPECT_EQ(s->Predictor(), predictor);
    }
}

// An odd sample at the end of a piece pairs with the first of the next; one
// left at the end is left out, as the codec leaves it.
TEST_P(StreamSplits, EncodeAsTheWholeAtOnce) {
    const Bytes pcm = Random<std::uint8_t>(Total(), 2, 256);
    // Past 4095 too, which the codec limits.
    const auto wide = Random<std::uint16_t>(Total(), 3, 5000);
    std::int32_t stepIndex = 0, predictor = 2048, stepIndex12 = 0, predictor12 = 2048;
    // Rounds down, since the codec drops an odd last sample: 4001 samples give 2000 bytes.
    Bytes whole(pcm.size() / 2), whole12(wide.size() / 2);
    lamprel::EncodeBlock(pcm.data(), whole.data(), stepIndex, predictor,
                         static_cast<std::int32_t>(pcm.size()));
    lamprel::EncodeBlock12(wide.data(), whole12.data(), stepIndex12, predictor12,
                           static_cast<std::int32_t>(wide.size()));

    lamprel::TEncodeStream into, own, into12;
    Bytes gotInto, gotOwn, gotInto12;
    std::size_t at = 0;
    for (std::size_t count : GetParam().pieces) {
        // A sample waiting from the last piece can complete one more byte, so count samples give
        // at most (count + 1) / 2. In the split 3, 1, 1, 5 the calls give 1, 1, 0 and 3 bytes.
        Bytes codes((count + 1) / 2 + 1, 0xEE); // one guard byte
        std::size_t n = into.Encode({pcm.data() + at, count}, codes.data());
        ASSERT_EQ(codes[(count + 1) / 2], 0xEE) << "wrote past (count + 1) / 2";
        gotInto.insert(gotInto.end(), codes.begin(), codes.begin() + static_cast<long>(n));
        Append(gotOwn, own.Encode({pcm.data() + at, count}));
        // Reuses codes, whose bytes from the first stream have been copied out by now.
        n = into12.Encode12({wide.data() + at, count}, codes.data());
        gotInto12.insert(gotInto12.end(), codes.begin(), codes.begin() + static_cast<long>(n));
        at += count;
    }
    EXPECT_EQ(gotInto, whole);
    EXPECT_EQ(gotOwn, whole);
    EXPECT_EQ(gotInto12, whole12);
    for (const auto* s : {&into, &own}) {
        // With an odd total the last sample is still held. It has not touched the state, which
        // therefore equals that of the codec, where it was left out.
        EXPECT_EQ(s->HasWaitingSample(), Total() % 2 == 1);
        EXPECT_EQ(s->StepIndex(), stepIndex);
        EXPECT_EQ(s->Predictor(), predictor);
    }
    EXPECT_EQ(into12.StepIndex(), stepIndex12);
    EXPECT_EQ(into12.Predictor(), predictor12);
}

// A stream of another arithmetic and nibble order carries them through every
// call, the odd sample waiting between calls included.
TEST_P(StreamSplits, OtherVariantsAsTheWholeAtOnce) {
    // Stays within 0 to 4095, so the codec's limiting plays no part here.
    const auto wide = Random<std::uint16_t>(Total(), 4, 4096);
    for (auto arithmetic : {lamprel::TArithmetic::Reference, lamprel::TArithmetic::Product}) {
        const auto order = lamprel::TNibbleOrder::LowFirst;
        std::int32_t stepIndex = 0, predictor = 2048;
        Bytes whole(wide.size() / 2);
        lamprel::EncodeBlock12(wide.data(), whole.data(), stepIndex, predictor,
                               static_cast<std::int32_t>(wide.size()), arithmetic, order);
        std::vector<std::int16_t> decoded(2 * whole.size());
        // Decoding starts afresh from the initial state, not from where the encoder ended.
        stepIndex = 0, predictor = 2048;
        lamprel::DecodeBlock16(whole.data(), decoded.data(), stepIndex, predictor,
                               static_cast<std::int32_t>(whole.size()), arithmetic, order);

        lamprel::TEncodeStream encoder(arithmetic, order);
        lamprel::TDecodeStream decoder(arithmetic, order);
        // Large enough for any piece: none is longer than the total, and the added byte covers a
        // waiting sample.
        Bytes codes(wide.size() / 2 + 1), got;
        std::vector<std::int16_t> gotDecoded;
        std::size_t at = 0;
        for (std::size_t count : GetParam().pieces) {
            const std::size_t n = encoder.Encode12({wide.data() + at, count}, codes.data());
            // The decoder gets what the encoder has just put out, so its pieces are n bytes long
            // and may be empty, as after a first single sample.
            Append(gotDecoded, decoder.Decode16({codes.data(), n}));
            got.insert(got.end(), codes.begin(), codes.begin() + static_cast<long>(n));
            at += count;
        }
        EXPECT_EQ(got, whole);
        EXPECT_EQ(gotDecoded, decoded);
        EXPECT_EQ(decoder.Predictor(), predictor);
    }
}

// Generic over the info type, so the suite below names it with its own parameter type. The names
// must be unique.
template <class Info> std::string CaseName(const Info& info) {
    return info.param.name;
}

// The splits cover odd and even pieces, empty ones, single samples and an odd total after even
// pieces. With "nothing" the loops make no call at all, and the streams must still show the
// initial state.
INSTANTIATE_TEST_SUITE_P(Pieces, StreamSplits,
                         testing::Values(Split{"one", {4001}}, Split{"even", {1024, 1024, 952}},
                                         Split{"odd", {3, 1, 1, 5, 2047, 7}},
                                         Split{"empty_pieces", {0, 9, 0, 0, 4}},
                                         Split{"single_samples", std::vector<std::size_t>(41, 1)},
                                         Split{"odd_total_even_pieces", {2, 2, 3}},
                                         Split{"nothing", {}}),
                         CaseName<testing::TestParamInfo<Split>>);

} // namespace
