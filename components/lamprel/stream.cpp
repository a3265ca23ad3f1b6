/*
 * Carries ADPCM state from call to call by handing the block functions FStepIndex and FPredictor
 * along with the stream's arithmetic and nibble order. The overloads that return a span size the
 * stream's own vector first and then run the pointer overload. Encoding of 8-bit and 12-bit input
 * shares one template, which pairs samples across call boundaries because a byte holds two codes.
 */
#include "components/lamprel/stream.h"

#include <array>

#include "components/lamprel/codec.h"

namespace lamprel {

// Every call goes through the variant overloads of the block functions: for
// Dialogic's own variant they are the very same code.
void TDecodeStream::Decode(std::span<const std::uint8_t> vox, std::uint8_t* samples) {
    DecodeBlock(vox.data(), samples, FStepIndex, FPredictor, vox.size(), FArithmetic, FOrder);
}

std::span<const std::uint8_t> TDecodeStream::Decode(std::span<const std::uint8_t> vox) {
    FSamples.resize(2 * vox.size());
    Decode(vox, FSamples.data());
    return FSamples;
}

void TDecodeStream::Decode16(std::span<const std::uint8_t> vox, std::int16_t* samples) {
    DecodeBlock16(vox.data(), samples, FStepIndex, FPredictor, vox.size(), FArithmetic, FOrder);
}

std::span<const std::int16_t> TDecodeStream::Decode16(std::span<const std::uint8_t> vox) {
    FWideSamples.resize(2 * vox.size());
    Decode16(vox, FWideSamples.data());
    return FWideSamples;
}

template <class Sample, class Block>
std::size_t TEncodeStream::EncodeSamples(std::span<const Sample> samples, std::uint8_t* codes,
                                         Block block) {
    std::size_t byteCount = 0;
    // The waiting sample is the first of its byte, so it is coded before the rest of this call; an
    // empty call leaves it waiting. It is kept on the 12-bit scale, hence EncodeBlock12 even for
    // 8-bit input.
    if (FHasWaiting && !samples.empty()) {
        const std::array<std::uint16_t, 2> pair{
            FWaiting, static_cast<std::uint16_t>(EncoderValue(samples.front()))};
        EncodeBlock12(pair.data(), codes, FStepIndex, FPredictor, 2, FArithmetic, FOrder);
        FHasWaiting = false;
        samples = samples.subspan(1);
        byteCount = 1;
    }
    // With one sample waiting and 4 given, 1 completes the pair, 2 go to the block and 1 waits: 2
    // bytes, which fit the (4 + 1) / 2 = 2 of room.
    const std::size_t pairedCount = samples.size() & ~std::size_t{1};
    block(samples.data(), codes + byteCount, FStepIndex, FPredictor, pairedCount);
    samples = samples.subspan(pairedCount);
    byteCount += pairedCount / 2;
    if (!samples.empty()) {
        FWaiting = static_cast<std::uint16_t>(EncoderValue(samples.front()));
        FHasWaiting = true;
    }
    return byteCount;
}

std::size_t TEncodeStream::Encode(std::span<const std::uint8_t> samples, std::uint8_t* codes) {
    // The auto&& parameters pass on FStepIndex and FPredictor themselves, not copies, so the state
    // can run on.
    return EncodeSamples(samples, codes,
                         [this](auto&&... a) { EncodeBlock(a..., FArithmetic, FOrder); });
}

std::span<const std::uint8_t> TEncodeStream::Encode(std::span<const std::uint8_t> samples) {
    // Rounded up for a call that completes a waiting sample; the span returned covers only the
    // bytes written, which can be one fewer.
    FCodes.resize((samples.size() + 1) / 2);
    return {FCodes.data(), Encode(samples, FCodes.data())};
}

std::size_t TEncodeStream::Encode12(std::span<const std::uint16_t> samples, std::uint8_t* codes) {
    return EncodeSamples(samples, codes,
                         [this](auto&&... a) { EncodeBlock12(a..., FArithmetic, FOrder); });
}

} // namespace lamprel
