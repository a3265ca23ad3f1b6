#include "components/lamprel/stream.h"

#include <algorithm>
#include <array>

#include "components/lamprel/codec.h"

namespace lamprel {
namespace {

// The codec counts in 32 bits; longer inputs go to it in pieces of this many
// bytes or samples (even, so that no piece splits a byte's pair of samples).
constexpr std::size_t kPieceCount = std::size_t{1} << 30;

std::int32_t PieceCount(std::size_t count) {
    return static_cast<std::int32_t>(std::min(count, kPieceCount));
}

} // namespace

// Every call goes through the variant overloads of the block functions: for
// Dialogic's own variant they are the very same code.
template <class Sample, class Block>
void TDecodeStream::DecodeSamples(std::span<const std::uint8_t> vox, Sample* samples, Block block) {
    while (!vox.empty()) {
        const std::int32_t count = PieceCount(vox.size());
        block(vox.data(), samples, FStepIndex, FPredictor, count);
        vox = vox.subspan(static_cast<std::size_t>(count));
        samples += 2 * static_cast<std::size_t>(count);
    }
}

void TDecodeStream::Decode(std::span<const std::uint8_t> vox, std::uint8_t* samples) {
    DecodeSamples(vox, samples, [this](auto&&... a) { DecodeBlock(a..., FArithmetic, FOrder); });
}

std::span<const std::uint8_t> TDecodeStream::Decode(std::span<const std::uint8_t> vox) {
    FSamples.resize(2 * vox.size());
    Decode(vox, FSamples.data());
    return FSamples;
}

void TDecodeStream::Decode16(std::span<const std::uint8_t> vox, std::int16_t* samples) {
    DecodeSamples(vox, samples, [this](auto&&... a) { DecodeBlock16(a..., FArithmetic, FOrder); });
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
    if (FHasWaiting && !samples.empty()) {
        const std::array<std::uint16_t, 2> pair{
            FWaiting, static_cast<std::uint16_t>(EncoderValue(samples.front()))};
        EncodeBlock12(pair.data(), codes, FStepIndex, FPredictor, 2, FArithmetic, FOrder);
        FHasWaiting = false;
        samples = samples.subspan(1);
        byteCount = 1;
    }
    while (samples.size() >= 2) {
        const std::int32_t count = PieceCount(samples.size() & ~std::size_t{1});
        block(samples.data(), codes + byteCount, FStepIndex, FPredictor, count);
        samples = samples.subspan(static_cast<std::size_t>(count));
        byteCount += static_cast<std::size_t>(count) / 2;
    }
    if (!samples.empty()) {
        FWaiting = static_cast<std::uint16_t>(EncoderValue(samples.front()));
        FHasWaiting = true;
    }
    return byteCount;
}

std::size_t TEncodeStream::Encode(std::span<const std::uint8_t> samples, std::uint8_t* codes) {
    return EncodeSamples(samples, codes,
                         [this](auto&&... a) { EncodeBlock(a..., FArithmetic, FOrder); });
}

std::span<const std::uint8_t> TEncodeStream::Encode(std::span<const std::uint8_t> samples) {
    FCodes.resize((samples.size() + 1) / 2);
    return {FCodes.data(), Encode(samples, FCodes.data())};
}

std::size_t TEncodeStream::Encode12(std::span<const std::uint16_t> samples, std::uint8_t* codes) {
    return EncodeSamples(samples, codes,
                         [this](auto&&... a) { EncodeBlock12(a..., FArithmetic, FOrder); });
}

} // namespace lamprel
